// Invalid areas, WM_PAINT, BeginPaint/EndPaint, exposing uncovered screen areas and the classic
// non-client look (frame, caption bar, caption text).
//
// The invalid area of a window is kept as its bounding box in client coordinates. WM_PAINT goes
// to windows from the bottom of the z-order upwards, a parent before its children, so that what
// is painted last is what lies on top.
#include <algorithm>
#include <cstring>

#include "platform/backend/backend.h"
#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/screen.h"
#include "platform/win32/gdi.h"
#include "platform/window/ui_hooks.h"
#include "platform/window/wm_internal.h"

namespace wm {
namespace {

// Trims r in place to the client area, whose own origin is 0,0. False means nothing is left of it.
bool clip_to_client(const Window& w, RECT* r) {
  RECT c{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
  return IntersectRect(r, r, &c) != FALSE;
}

// Depth first: a window that needs painting is returned before its children are looked at, and an
// invisible window hides its whole subtree. The filter must match exactly, but the search still
// descends through windows that do not match. The desktop itself is never returned.
HWND paint_search(HWND h, HWND filter) {
  Window* w = win(h);
  if (!w || !(w->style & WS_VISIBLE)) return HWND();
  if (h != desktop_handle() && (w->update || w->ncpaint || w->internal_paint) && (!filter || filter == h)) return h;
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
    if (HWND f = paint_search(*it, filter)) return f;
  return HWND();
}

}  // namespace

void invalidate_client(Window& w, const RECT* rc, bool erase, bool children) {
  RECT r = rc ? *rc : RECT{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
  // An area wholly outside the client leaves the flags as they were and reaches no child.
  if (!clip_to_client(w, &r)) return;
  // update_rect means something only while update is set, so a first area replaces it and later
  // ones widen it: {0,0,10,10} and then {50,50,60,60} give {0,0,60,60}.
  if (w.update)
    UnionRect(&w.update_rect, &w.update_rect, &r);
  else
    w.update_rect = r;
  w.update = true;
  // An erase once asked for survives later calls that do not ask for one.
  w.erase |= erase;
  if (!children) return;
  for (HWND k : w.children) {
    Window* c = win(k);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    RECT cr;
    if (!IntersectRect(&cr, &r, &c->rect)) continue;
    // The frame is marked only if the area reaches outside the child's client. With rect
    // {10,10,110,60} and client {12,12,108,58}, the area {0,0,50,50} touches the frame, while
    // {20,20,50,50} does not.
    if (!EqualRect(&c->rect, &c->client)) {
      RECT inner;
      if (!IntersectRect(&inner, &cr, &c->client) || !EqualRect(&inner, &cr)) c->ncpaint = true;
    }
    // A child's rect and client are in its parent's client coordinates. In the example
    // {10,10,50,50} becomes {-2,-2,38,38}, which the recursive call clips to {0,0,38,38}.
    OffsetRect(&cr, -c->client.left, -c->client.top);
    invalidate_client(*c, &cr, erase, true);
  }
}

// Fills the uncovered desktop at once but only marks windows, which paint later. The except window
// and windows being destroyed count as absent, so the desktop is filled where they stood unless
// another window covers it.
void expose_screen_rect(const RECT& area, HWND except) {
  RECT a;
  RECT scr{0, 0, screen_surface().width, screen_surface().height};
  if (!IntersectRect(&a, &area, &scr)) return;
  // What no top-level window covers shows the desktop.
  std::vector<RECT> bare{a};
  // Each window is tested against the whole area, not against what is still bare, so overlapped
  // windows are marked too and the bottom-up painting order settles what shows.
  for (HWND t : desktop().children) {
    Window* w = win(t);
    if (!w || t == except || !(w->style & WS_VISIBLE) || w->destroying) continue;
    RECT wr = window_rect_on_screen(*w), hit;
    if (!IntersectRect(&hit, &a, &wr)) continue;
    rect_list_subtract(bare, hit);
    w->ncpaint = true;
    RECT cr = hit;
    POINT o = client_origin_on_screen(*w);
    OffsetRect(&cr, -o.x, -o.y);
    invalidate_client(*w, &cr, true, true);
  }
  ScreenSurface& s = screen_surface();
  uint32_t bg = 0x00008080;  // the classic desktop colour
  // The caret and cursor are drawn over the screen: take them off while the desktop is filled.
  gdi_overlays_lift();
  // The bare pieces lie within a, which was clipped to the surface, so the fill stays inside the
  // pixel buffer. The stride counts pixels, not bytes.
  for (const RECT& r : bare) {
    for (LONG y = r.top; y < r.bottom; ++y)
      std::fill(s.pixels + static_cast<size_t>(y) * s.stride + r.left, s.pixels + static_cast<size_t>(y) * s.stride + r.right, bg);
    screen_mark_dirty(r);
  }
  gdi_overlays_drop();
}

HWND find_paint_window(HWND filter) { return paint_search(desktop_handle(), filter); }

void draw_frame(HWND h) {
  Window* w = win(h);
  if (!w || !is_visible_on_screen(*w) || EqualRect(&w->rect, &w->client)) return;
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  int ww = w->rect.right - w->rect.left, wh = w->rect.bottom - w->rect.top;
  RECT c = w->client;
  // The window DC has its origin at the window's top left corner, so the client rectangle is moved
  // to match.
  OffsetRect(&c, -w->rect.left, -w->rect.top);
  // Everything outside the client area in the frame colour, then the caption bar.
  RECT parts[4] = {{0, 0, ww, c.top}, {0, c.bottom, ww, wh}, {0, c.top, c.left, c.bottom}, {c.right, c.top, ww, c.bottom}};
  for (const RECT& p : parts)
    if (!IsRectEmpty(&p)) FillRect(dc, &p, HBRUSH(COLOR_BTNFACE + 1));
  if (w->style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) {
    RECT edges[4] = {{0, 0, ww, 1}, {0, wh - 1, ww, wh}, {0, 0, 1, wh}, {ww - 1, 0, ww, wh}};
    // A window with only WS_BORDER gets a plain dark line. The other frames look raised: highlight
    // on the top and left edges (0 and 2), shadow on the bottom and right.
    bool dark = (w->style & (WS_DLGFRAME | WS_THICKFRAME)) == 0;
    for (int i = 0; i < 4; ++i)
      FillRect(dc, &edges[i], HBRUSH((dark ? COLOR_WINDOWFRAME : (i == 0 || i == 2) ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW) + 1));
  }
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Without the full comparison a
  // merely bordered window would get a caption bar.
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    int b = (w->style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
    int ch = (w->ex_style & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
    // With ww 200, b 4 and ch 19 this is {4,4,196,22}; the last caption row keeps the frame
    // colour.
    RECT cap{b, b, ww - b, b + ch - 1};
    bool active = GetActiveWindow() == top_level_of(h);
    FillRect(dc, &cap, HBRUSH((active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION) + 1));
    if (!w->text.empty()) {
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
      HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      TextOutA(dc, cap.left + 4, cap.top + 2, w->text.c_str(), static_cast<int>(w->text.size()));
      SelectObject(dc, old);
    }
  }
  if (w->menu && !(w->style & WS_CHILD)) {
    RECT bar{c.left, c.top - GetSystemMetrics(SM_CYMENU), c.right, c.top};
    menu_paint_bar(h, dc, bar);
  }
  ReleaseDC(h, dc);
}

}  // namespace wm

using namespace wm;

BOOL InvalidateRect(HWND h, const RECT* rc, BOOL erase) {
  if (!h) {
    // The whole screen.
    RECT all{0, 0, screen_surface().width, screen_surface().height};
    expose_screen_rect(all, HWND());
    return TRUE;
  }
  Window* w = win(h);
  if (!w) return FALSE;
  invalidate_client(*w, rc, erase != 0, !(w->style & WS_CLIPCHILDREN));
  return TRUE;
}

// The region is reduced to its bounding box. A null region, or one whose box cannot be read,
// invalidates everything.
BOOL InvalidateRgn(HWND h, HRGN rgn, BOOL erase) {
  RECT box;
  if (rgn && GetRgnBox(rgn, &box) != 0) return InvalidateRect(h, &box, erase);
  return InvalidateRect(h, nullptr, erase);
}

BOOL ValidateRect(HWND h, const RECT* rc) {
  Window* w = win(h);
  if (!w) return FALSE;
  // Without a rectangle the pending frame and internal paints are dropped too; with one, only the
  // update box and its erase flag can change.
  if (!rc) {
    w->update = false;
    w->erase = false;
    w->internal_paint = false;
    w->ncpaint = false;
    return TRUE;
  }
  // A box can only shrink by whole bands.
  RECT r = *rc, left;
  if (w->update) {
    RECT i;
    // From {0,0,100,100}, validating {0,0,100,40} leaves {0,40,100,100}, but validating
    // {20,20,40,40} leaves the box whole.
    if (IntersectRect(&i, &w->update_rect, &r) && EqualRect(&i, &w->update_rect)) {
      w->update = false;
      w->erase = false;
    } else if (SubtractRect(&left, &w->update_rect, &r)) {
      w->update_rect = left;
    }
  }
  return TRUE;
}

BOOL ValidateRgn(HWND h, HRGN rgn) {
  RECT box;
  if (rgn && GetRgnBox(rgn, &box) != 0) return ValidateRect(h, &box);
  return ValidateRect(h, nullptr);
}

BOOL GetUpdateRect(HWND h, RECT* rc, BOOL erase) {
  Window* w = win(h);
  if (!w) return FALSE;
  if (!w->update) {
    if (rc) *rc = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (rc) *rc = w->update_rect;
  if (erase && w->erase) {
    // Erase now, as BeginPaint would.
    HDC dc = GetDC(h);
    RECT u = w->update_rect;
    IntersectClipRect(dc, u.left, u.top, u.right, u.bottom);
    // The handler may destroy the window, so it is looked up again. If it returns 0 the erase
    // stays pending for BeginPaint.
    if (send(h, WM_ERASEBKGND, static_cast<WPARAM>(dc.id), 0) && (w = win(h))) w->erase = false;
    ReleaseDC(h, dc);
  }
  return TRUE;
}

// Sends WM_PAINT directly, past the queue, parent before children. The child list is copied
// because a paint handler may change it.
BOOL UpdateWindow(HWND h) {
  Window* w = win(h);
  if (!w) return FALSE;
  if ((w->update || w->ncpaint || w->internal_paint) && is_visible_on_screen(*w)) send(h, WM_PAINT, 0, 0);
  w = win(h);
  if (!w) return TRUE;
  std::vector<HWND> kids = w->children;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) UpdateWindow(*it);
  return TRUE;
}

BOOL RedrawWindow(HWND h, const RECT* rc, HRGN rgn, UINT flags) {
  HWND target = h ? h : desktop_handle();
  Window* w = win(target);
  if (!w) return FALSE;
  RECT box;
  const RECT* area = rc;
  if (!area && rgn && GetRgnBox(rgn, &box) != 0) area = &box;
  // RDW_ALLCHILDREN wins over RDW_NOCHILDREN; with neither, WS_CLIPCHILDREN decides.
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
  if (!h) {
    RECT all{0, 0, screen_surface().width, screen_surface().height};
    if (flags & RDW_INVALIDATE) expose_screen_rect(area ? *area : all, HWND());
  } else {
    if (flags & RDW_INVALIDATE) {
      invalidate_client(*w, area, (flags & RDW_ERASE) != 0, children);
      if (flags & RDW_FRAME) w->ncpaint = true;
    }
    if (flags & RDW_INTERNALPAINT) w->internal_paint = true;
    if (flags & RDW_VALIDATE) {
      ValidateRect(h, area);
      if (flags & RDW_NOFRAME) w->ncpaint = false;
    }
    if (flags & RDW_NOINTERNALPAINT) w->internal_paint = false;
    if (flags & RDW_NOERASE) w->erase = false;
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(target);
  return TRUE;
}

HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
  Window* w = win(h);
  if (!w || !ps) return HDC();
  *ps = PAINTSTRUCT{};
  // The frame comes first, so whatever its handler invalidates is still included in the update
  // area read below.
  if (w->ncpaint) {
    w->ncpaint = false;
    send(h, WM_NCPAINT, 1, 0);
    if (!(w = win(h))) return HDC();
  }
  RECT upd = w->update ? w->update_rect : RECT{0, 0, 0, 0};
  bool erase = w->erase;
  // Cleared before WM_ERASEBKGND is sent, so an area invalidated from here on waits for another
  // WM_PAINT. Left set, the flags would make find_paint_window return this window again and again.
  w->update = false;
  w->erase = false;
  w->internal_paint = false;
  HDC dc = GetDC(h);
  if (!dc) return HDC();
  // When only the frame or an internal paint was pending, upd is empty and the DC clips away all
  // drawing.
  IntersectClipRect(dc, upd.left, upd.top, upd.right, upd.bottom);
  ps->hdc = dc;
  ps->rcPaint = upd;
  // fErase is TRUE when the handler returned 0, which leaves the erasing to the program.
  if (erase) ps->fErase = send(h, WM_ERASEBKGND, static_cast<WPARAM>(dc.id), 0) ? FALSE : TRUE;
  return dc;
}

// Only releases the DC. BeginPaint already validated the window, so areas invalidated since then
// stay pending.
BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return FALSE;
  ReleaseDC(h, ps->hdc);
  return TRUE;
}

BOOL LockWindowUpdate(HWND) { return TRUE; }
