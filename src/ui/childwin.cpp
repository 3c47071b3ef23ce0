// Window helpers, the child-window registry and windoids.
#include "ui/childwin.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "foundation/utils.h"
#include "platform/win32/gdi.h"
#include "platform/win32/module.h"

namespace {

// One entry of the registry. A window has at most one record, because child_window_register
// updates an existing one in place. The vector keeps registration order, and lookups are linear
// scans.
struct ChildWindowRec {
  uint32_t value;
  uint16_t kind;
  HWND window;
};
std::vector<ChildWindowRec> g_children;
HWND g_active_child;
HWND g_capture;
// Measured caption height in pixels; 0 means not measured yet. windoid_metrics_refresh clears it,
// and it stays 0 where the shell supplies the height.
int g_caption_cache = 0;
bool g_metrics_decided = false;
bool g_metrics_system = false;

// The pointer goes into g_children, so it is good until the next registration or removal. Don't
// hold it across a call that may change the registry.
ChildWindowRec* find(HWND w) {
  for (auto& r : g_children)
    if (r.window == w) return &r;
  return nullptr;
}


// The close box as a square at the left of the caption, relative to the window's top left corner
// and not to the screen. With frame 1 and caption 14 it is {2, 2, 14, 14}. When the window has no
// rectangle, out is left untouched.
bool close_box(HWND w, RECT* out) {
  RECT wr;
  if (!GetWindowRect(w, &wr)) return false;
  int ch = windoid_caption_height();
  int f = windoid_frame_width();
  *out = RECT{f + 1, f + 1, f + ch - 1, f + ch - 1};
  return true;
}

}  // namespace

bool child_windows_init() {
  g_children.clear();
  g_active_child = HWND();
  windoid_metrics_refresh();
  return true;
}
void child_windows_term() { g_children.clear(); }

// Registering a window again replaces its kind and value but keeps its place in the list, so the
// order child_window_find_by_key searches in does not change.
bool child_window_register(HWND w, uint16_t kind, uint32_t value) {
  if (!w) return false;
  if (ChildWindowRec* r = find(w)) {
    r->kind = kind;
    r->value = value;
    return true;
  }
  g_children.push_back({value, kind, w});
  return true;
}

void child_window_unregister(HWND w) {
  g_children.erase(std::remove_if(g_children.begin(), g_children.end(), [&](const ChildWindowRec& r) { return r.window == w; }),
                   g_children.end());
}

// 0 is the answer for an unregistered window as well as for one registered with value 0, so it
// can't serve as a test for registration.
uint32_t child_window_value(HWND w) {
  ChildWindowRec* r = find(w);
  return r ? r->value : 0;
}
uint16_t child_window_kind(HWND w) {
  ChildWindowRec* r = find(w);
  return r ? r->kind : 0;
}
// When several windows share a kind, the one registered earliest is returned.
HWND child_window_find_by_key(uint16_t kind) {
  for (auto& r : g_children)
    if (r.kind == kind) return r.window;
  return HWND();
}

// The z-order is copied before the first callback runs, so a callback may restack, unregister or
// destroy windows without upsetting the walk. Records are looked up just before the call, so a
// window unregistered meanwhile is skipped.
HWND child_windows_walk(int (*fn)(HWND, uint32_t, uint16_t, void*), void* data) {
  HWND m = ui_main_window();
  if (!m || !fn) return HWND();
  HWND top = GetWindow(m, GW_CHILD);
  if (!top) return HWND();
  std::vector<HWND> order;
  // GW_HWNDLAST jumps to the bottom sibling and GW_HWNDPREV climbs from there. The limit of 4096
  // ends the loop even if the z-order shifts while it is being read.
  for (HWND c = GetWindow(top, GW_HWNDLAST); c && order.size() < 4096; c = GetWindow(c, GW_HWNDPREV)) order.push_back(c);
  for (HWND c : order) {
    ChildWindowRec* r = find(c);
    if (r && fn(c, r->value, r->kind, data) == 0) return c;
  }
  return HWND();
}

// Tells a child that it gains or loses activation and keeps g_active_child in step. The messages
// run the window's own code, which may destroy it, so IsWindow is asked again before w is used
// further.
void child_window_activate(HWND w, bool active) {
  if (!IsWindow(w)) {
    // A window that is already gone gets no messages, but its handle must not linger as the active
    // child.
    if (!active && g_active_child == w) g_active_child = HWND();
    return;
  }
  // A thread has one caret, so this replaces any earlier one. It stays invisible until something
  // calls ShowCaret.
  if (active) CreateCaret(w, HBITMAP(), 1, 1);
  // A nonzero answer means that the window sees to the focus itself; with 0 the focus is set on it
  // below.
  LRESULT own = SendMessageA(w, WM_CHILD_ACTIVATE_Q5, active ? 1 : 0, 0);
  if (IsWindow(w)) SendMessageA(w, WM_NCACTIVATE, active ? TRUE : FALSE, 0);
  if (active) {
    g_active_child = w;
    if (!own && IsWindow(w)) window_set_focus(w);
  } else if (g_active_child == w) {
    g_active_child = HWND();
  }
}

HWND child_window_active() { return g_active_child; }

// The order matters: the window is deactivated while its record still exists, so its handler can
// look up its kind and value. The next top child is activated after the destruction, when
// main_top_child can no longer return w.
void child_window_destroy(HWND w) {
  // Read first, because the deactivation clears g_active_child.
  bool was_active = g_active_child == w;
  if (was_active) child_window_activate(w, false);
  child_window_unregister(w);
  if (IsWindow(w)) DestroyWindow(w);
  if (was_active)
    if (HWND top = main_top_child()) child_window_activate(top, true);
}

void window_set_focus(HWND w) { SetFocus(w); }

HWND capture_mouse(HWND w) {
  HWND previous = SetCapture(w);
  g_capture = w;
  return previous;
}
void release_mouse() {
  ReleaseCapture();
  g_capture = HWND();
}

// Searched for at each call and not cached, so the answer is null before the window is created and
// after it is destroyed.
HWND ui_main_window() { return FindWindowA("QBXMainClass", nullptr); }

HWND window_parent_if_child(HWND w) { return (window_style(w) & WS_CHILD) ? GetParent(w) : HWND(); }

void window_rect_in_parent(HWND w, RECT* out) {
  GetWindowRect(w, out);
  // A RECT is laid out as two POINTs, so a count of 2 converts both corners. A window without
  // WS_CHILD keeps screen coordinates.
  if (HWND p = window_parent_if_child(w)) MapWindowPoints(HWND(), p, reinterpret_cast<POINT*>(out), 2);
}

POINT window_pos_in_parent(HWND w) {
  RECT r{};
  window_rect_in_parent(w, &r);
  return POINT{r.left, r.top};
}

void window_client_rect(HWND w, RECT* out) { GetClientRect(w, out); }
SIZE window_client_size(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}
void main_client_rect(RECT* out) {
  *out = RECT{};
  if (HWND m = ui_main_window()) GetClientRect(m, out);
}

// Thickness of the non-client area on the four sides. A window at {100, 100, 300, 250} whose
// client area is 192 x 123 and starts at (104, 123) gives {4, 23, 4, 4}.
void window_frame_insets(HWND w, RECT* out) {
  RECT wr, cr;
  GetWindowRect(w, &wr);
  GetClientRect(w, &cr);
  POINT o{0, 0};
  ClientToScreen(w, &o);
  *out = RECT{o.x - wr.left, o.y - wr.top, wr.right - (o.x + cr.right), wr.bottom - (o.y + cr.bottom)};
}

// Here x, y is the outer top left corner. If the style adds 4 at the sides and bottom and 23 on
// top, a 200 x 100 client at (10, 10) first gives {-4, -23, 204, 104} and then {10, 10, 218, 137}.
void window_rect_for_client_at(DWORD style, bool menu, int x, int y, int width, int height, RECT* out) {
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, style, menu);
  OffsetRect(&r, x - r.left, y - r.top);
  *out = r;
}

// Here x, y is the top left corner of the client area, so the frame extends beyond it. The same
// numbers as above give {6, -13, 214, 114}.
void window_rect_for_client_offset(DWORD style, bool menu, int x, int y, int width, int height, RECT* out) {
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, style, menu);
  OffsetRect(&r, x, y);
  *out = r;
}

// Moves the rectangle without resizing it. Top and left are corrected last, so one larger than the
// screen ends with its top left corner at 0, 0 and runs over the far edges.
void rect_keep_on_screen(RECT* r) {
  int sw = system_metrics(SM_CXSCREEN), sh = system_metrics(SM_CYSCREEN);
  if (r->bottom > sh) OffsetRect(r, 0, sh - r->bottom);
  if (r->right > sw) OffsetRect(r, sw - r->right, 0);
  if (r->top < 0) OffsetRect(r, 0, -r->top);
  if (r->left < 0) OffsetRect(r, -r->left, 0);
}

void rect_keep_in_main(RECT* r, bool screen_test) {
  RECT c;
  main_client_rect(&c);
  RECT both;
  // The intersection equals r when r lies wholly inside the client area; in that case the screen
  // correction is skipped.
  if (screen_test && !(IntersectRect(&both, r, &c) && EqualRect(&both, r))) rect_keep_on_screen(r);
  // The top edge may not rise above the client area, and at least 6 pixels must remain within it
  // on the other sides. In a 640 x 480 client {700, -20, 800, 80} moves down to {700, 0, 800,
  // 100}, then left to {634, 0, 734, 100}.
  if (r->top < c.top) OffsetRect(r, 0, c.top - r->top);
  if (r->top > c.bottom - 6) OffsetRect(r, 0, c.bottom - 6 - r->top);
  if (r->left > c.right - 6) OffsetRect(r, c.right - 6 - r->left, 0);
  if (r->right < c.left + 6) OffsetRect(r, c.left + 6 - r->right, 0);
}

DWORD window_style(HWND w) { return static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)); }

// With the new shell the position is read back and set again until it holds, at most five times,
// so a window that insists on another place can't keep the loop going. For a child window x and y
// are in its parent's coordinates.
void window_move(HWND w, int x, int y) {
  int tries = os_has_new_shell() ? 5 : 1;
  for (int i = 0; i < tries; ++i) {
    SetWindowPos(w, HWND(), x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
    POINT p = window_pos_in_parent(w);
    if (p.x == x && p.y == y) break;
  }
}

void window_set_size(HWND w, int width, int height) {
  SetWindowPos(w, HWND(), 0, 0, width, height, SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
}

void window_raise_enable(HWND w) {
  BringWindowToTop(w);
  EnableWindow(w, TRUE);
}

// With no window to go behind, w goes to the top and is also enabled; the other branch leaves the
// enabled state alone.
void window_place_after(HWND w, HWND after) {
  if (after)
    SetWindowPos(w, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  else
    window_raise_enable(w);
}

// Affects the siblings below w in the z-order. The window w itself and those above it keep their
// state.
void windows_enable_after(HWND w, HWND except, bool enable) {
  for (HWND c = GetWindow(w, GW_HWNDNEXT); c; c = GetWindow(c, GW_HWNDNEXT))
    if (c != except) EnableWindow(c, enable ? TRUE : FALSE);
}

HWND main_top_child() {
  HWND m = ui_main_window();
  return m ? GetWindow(m, GW_CHILD) : HWND();
}
HWND main_bottom_child() {
  HWND top = main_top_child();
  return top ? GetWindow(top, GW_HWNDLAST) : HWND();
}

void system_metrics_reset() { g_metrics_decided = false; }

// The first call decides whether the system's multi-monitor answers can be used, and later calls
// reuse that until system_metrics_reset. Otherwise the virtual screen is reported as the primary
// screen at 0, 0 with one monitor.
int system_metrics(int index) {
  if (!g_metrics_decided) {
    g_metrics_decided = true;
    g_metrics_system = false;
    HMODULE user = GetModuleHandleA("USER32");
    static const char* kNames[7] = {"GetSystemMetrics", "MonitorFromWindow", "MonitorFromRect", "MonitorFromPoint",
                                    "EnumDisplayMonitors", "GetMonitorInfoA", "EnumDisplayDevicesA"};
    bool all = user != HMODULE();
    for (const char* n : kNames) all = all && GetProcAddress(user, n) != nullptr;
    // GetSystemMetrics returns 0 for an index it doesn't know, so a system without virtual screen
    // metrics fails this comparison.
    if (all && GetSystemMetrics(SM_CXVIRTUALSCREEN) >= GetSystemMetrics(SM_CXSCREEN) &&
        GetSystemMetrics(SM_CYVIRTUALSCREEN) >= GetSystemMetrics(SM_CYSCREEN))
      g_metrics_system = true;
  }
  if (g_metrics_system) return GetSystemMetrics(index);
  switch (index) {
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    case SM_CXVIRTUALSCREEN: return GetSystemMetrics(SM_CXSCREEN);
    case SM_CYVIRTUALSCREEN: return GetSystemMetrics(SM_CYSCREEN);
    case SM_CMONITORS:
    case SM_SAMEDISPLAYFORMAT: return 1;
    default: return GetSystemMetrics(index);
  }
}

// ---- windoids ----------------------------------------------------------------------------------
namespace {
// The caption's font: interface font 8 (the stock font while the presentation is not built).
HGDIOBJ caption_font() {
  HFONT f(presentation_services().ui_font_handle(8));
  return f ? HGDIOBJ(f) : GetStockObject(ANSI_VAR_FONT);
}
}  // namespace

// The shell's small caption height, or else one derived from the caption font and cached: a text
// height of 13 gives 14, or 17 when the language letter is J.
int windoid_caption_height() {
  if (os_has_new_shell()) return GetSystemMetrics(SM_CYSMCAPTION);
  if (g_caption_cache) return g_caption_cache;
  HDC dc = GetDC(HWND());
  HGDIOBJ old = SelectObject(dc, caption_font());
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The old font goes back before the release, so the shared screen DC does not keep the caption
  // font selected.
  SelectObject(dc, old);
  ReleaseDC(HWND(), dc);
  g_caption_cache = tm.tmHeight + 1 + (str_language_letter() == 'J' ? 3 : 0);
  return g_caption_cache;
}

// Must run after the interface font changes, or the old height stays in use for layout, painting
// and hit testing.
void windoid_metrics_refresh() {
  g_caption_cache = 0;
  windoid_caption_height();
}

int windoid_frame_width() { return os_has_new_shell() ? GetSystemMetrics(SM_CXBORDER) + 2 : 1; }
int windoid_frame_height() { return os_has_new_shell() ? GetSystemMetrics(SM_CYBORDER) + 3 : 1; }

// Measures with the font selected in dc, so the caller must select the caption font first. If even
// the dots are too wide they are still returned, so a cut title does not come out empty.
void windoid_fit_title(HDC dc, const char* title, int width, char* out, int size) {
  char t[64];
  str_copy_n(t, title ? title : "", sizeof t);
  SIZE s{};
  GetTextExtentPoint32A(dc, t, static_cast<int>(std::strlen(t)), &s);
  if (s.cx <= width) {
    str_copy_n(out, t, size);
    return;
  }
  int n = static_cast<int>(std::strlen(t));
  while (n > 0) {
    --n;
    // At most 62 characters are left here, so with the dots and the terminator 66 bytes are used.
    char buf[70];
    std::memcpy(buf, t, static_cast<size_t>(n));
    std::strcpy(buf + n, "...");
    GetTextExtentPoint32A(dc, buf, n + 3, &s);
    if (s.cx <= width) {
      str_copy_n(out, buf, size);
      return;
    }
  }
  str_copy_n(out, "...", size);
}

namespace {
// Draws the whole non-client area of a windoid: border, caption bar, close box and title. The
// "Active" property picks the colours, so it must be set before this is called.
void paint_frame(HWND w) {
  if (!IsWindowVisible(w)) return;
  // A window DC has its origin at the window's corner, which is why the rectangles below start at
  // 0, 0.
  HDC dc = GetWindowDC(w);
  if (!dc) return;
  RECT wr;
  GetWindowRect(w, &wr);
  RECT r{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
  int ch = windoid_caption_height(), f = windoid_frame_width();
  bool active = GetPropA(w, "Active").id != 0;
  RECT cap{f, f, r.right - f, f + ch};
  FillRect(dc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  RECT box;
  close_box(w, &box);
  FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
  // A 7 x 3 bar in the middle of the box: {2, 2, 14, 14} gives {5, 7, 12, 10}. The black frame
  // leaves a white line one pixel high.
  RECT bar{(box.left + box.right) / 2 - 3, (box.top + box.bottom) / 2 - 1, (box.left + box.right) / 2 + 4,
           (box.top + box.bottom) / 2 + 2};
  FillRect(dc, &bar, HBRUSH(GetStockObject(WHITE_BRUSH)));
  FrameRect(dc, &bar, HBRUSH(GetStockObject(BLACK_BRUSH)));
  char title[64], shown[64];
  GetWindowTextA(w, title, sizeof title);
  HGDIOBJ old = SelectObject(dc, caption_font());
  windoid_fit_title(dc, title, cap.right - cap.left - 2 - ch, shown, sizeof shown);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  RECT tr{cap.left + ch, cap.top - 1, cap.right, cap.bottom};
  DrawTextA(dc, shown, -1, &tr, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(w, dc);
}
}  // namespace

// True means handled, with the answer in result; false leaves the message to the caller. With the
// new shell the system draws and hit-tests the caption, so just the activation state and its
// cleanup are dealt with here.
bool windoid_nc_message(HWND w, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  bool new_shell = os_has_new_shell();
  if (new_shell && msg != WM_NCDESTROY && msg != WM_NCACTIVATE) return false;
  switch (msg) {
    case WM_SETTEXT:
      *result = DefWindowProcA(w, msg, wp, lp);
      paint_frame(w);
      return true;
    case WM_NCPAINT: paint_frame(w); *result = 0; return true;
    // Returns false so that the caller still does its own cleanup for this message.
    case WM_NCDESTROY: RemovePropA(w, "Active"); return false;
    case WM_NCCALCSIZE: {
      // lp points to the proposed window rectangle, which is shrunk to the client area. For wParam
      // TRUE the structure begins with that same rectangle. With caption 14 and frame 1, {100,
      // 100, 300, 250} becomes {101, 114, 299, 249}.
      auto* rc = reinterpret_cast<RECT*>(lp);
      if (!rc) return false;
      int ch = windoid_caption_height();
      if (window_style(w) & WS_THICKFRAME) {
        int b = GetSystemMetrics(SM_CXFRAME);
        InflateRect(rc, -b, -b);
        rc->top += ch - 1;
      } else {
        rc->top += ch;
        rc->left += windoid_frame_width();
        rc->right -= windoid_frame_width();
        rc->bottom -= windoid_frame_height();
      }
      *result = 0;
      return true;
    }
    case WM_NCHITTEST: {
      RECT wr, cr;
      GetWindowRect(w, &wr);
      GetClientRect(w, &cr);
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      POINT o{0, 0};
      ClientToScreen(w, &o);
      RECT client{o.x, o.y, o.x + cr.right, o.y + cr.bottom};
      int ch = windoid_caption_height(), f = windoid_frame_width();
      RECT cap{wr.left + f, wr.top + f, wr.right - f, wr.top + f + ch};
      // The caption is tested first and includes the close box, so a press on the box arrives
      // below as WM_NCLBUTTONDOWN with HTCAPTION.
      if (PtInRect(&cap, p)) *result = HTCAPTION;
      else if (PtInRect(&client, p) || !PtInRect(&wr, p)) *result = HTCLIENT;
      else if (!(window_style(w) & WS_THICKFRAME)) *result = HTBORDER;
      else {
        // Corners reach further along the edges than the frame is thick: frame 4 and caption 14
        // give 16 pixels. Client points were answered above, so this does not take any from the
        // client area.
        int zone = GetSystemMetrics(SM_CXFRAME) + ch - 2;
        bool l = p.x < wr.left + zone, r = p.x >= wr.right - zone, t = p.y < wr.top + zone, b = p.y >= wr.bottom - zone;
        int fb = GetSystemMetrics(SM_CXFRAME);
        if (t && l) *result = HTTOPLEFT;
        else if (t && r) *result = HTTOPRIGHT;
        else if (b && l) *result = HTBOTTOMLEFT;
        else if (b && r) *result = HTBOTTOMRIGHT;
        else if (p.y < wr.top + fb) *result = HTTOP;
        else if (p.y >= wr.bottom - fb) *result = HTBOTTOM;
        else if (p.x < wr.left + fb) *result = HTLEFT;
        else if (p.x >= wr.right - fb) *result = HTRIGHT;
        else *result = HTCLIENT;
      }
      return true;
    }
    case WM_NCACTIVATE:
      // Recorded before painting, which reads it. A stored 0 reads back the same as a missing
      // property, so both mean inactive.
      SetPropA(w, "Active", HANDLE(wp ? 1u : 0u));
      if (!new_shell) paint_frame(w);
      *result = 1;
      return true;
    case WM_NCLBUTTONDOWN: {
      RECT wr, box;
      GetWindowRect(w, &wr);
      close_box(w, &box);
      // From window to screen coordinates, to match lp here and m.pt in the loop.
      OffsetRect(&box, wr.left, wr.top);
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (wp == HTCAPTION && PtInRect(&box, p)) {
        // Follow the press until the button is released; released inside, the window closes.
        SetCapture(w);
        bool inside = true;
        MSG m;
        while (GetMessageA(&m, HWND(), 0, 0) > 0) {
          if (m.message == WM_CANCELMODE) {
            inside = false;
            break;
          }
          if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
            inside = PtInRect(&box, m.pt) != 0;
            break;
          }
          if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) continue;
          TranslateMessage(&m);
          DispatchMessageA(&m);
        }
        ReleaseCapture();
        // Messages dispatched in the loop may have destroyed the window, hence the check.
        if (inside && IsWindow(w)) SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
      } else {
        DefWindowProcA(w, msg, wp, lp);
      }
      *result = 0;
      return true;
    }
    default: return false;
  }
}

// Window procedure body for windoids: non-client handling first, then the windoid's own state,
// then DefWindowProcA for the rest.
LRESULT windoid_handle_message(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Answered before windoid_nc_message sees it, so on this path "Active" keeps the 1 given at
  // WM_NCCREATE and the caption is not repainted.
  if (msg == WM_NCACTIVATE) return 1;
  LRESULT r = 0;
  if (windoid_nc_message(w, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_SHOWWINDOW:
      if (wp) RemovePropA(w, "Hidden");
      break;
    case WM_ACTIVATEAPP:
      if (wp) {
        HWND owner = GetWindow(w, GW_OWNER);
        // When the program becomes active again, the windoid returns without taking activation,
        // unless its owner is minimized or it carries "Hidden".
        if (!(owner && IsIconic(owner)) && !GetPropA(w, "Hidden")) ShowWindow(w, SW_SHOWNA);
      } else {
        ShowWindow(w, SW_HIDE);
        if (HWND owner = GetWindow(w, GW_OWNER)) SendMessageA(owner, WM_NCACTIVATE, 0, 0);
      }
      break;
    case WM_NCCREATE:
      SetPropA(w, "Windoid", HANDLE(1u));
      SetPropA(w, "Active", HANDLE(1u));
      break;
    case WM_NCDESTROY:
      RemovePropA(w, "Windoid");
      RemovePropA(w, "Hidden");
      RemovePropA(w, "Height");
      break;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off. Closing hides
      // the window, which keeps its contents and properties for the next showing.
      if ((wp & 0xFFF0) == SC_CLOSE) {
        ShowWindow(w, SW_HIDE);
        return 0;
      }
      break;
    default: break;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

// For the main window's WM_NCACTIVATE. When it is losing activation to a window marked "Windoid",
// the answer 1 replaces the default handling, so its caption goes on looking active. In other
// cases false leaves the message to the caller.
bool windoid_main_ncactivate(WPARAM wp, LPARAM lp, LRESULT* result) {
  if (wp != 0) return false;
  HWND other(static_cast<uint32_t>(lp & 0xFFFF));
  if (!other || !GetPropA(other, "Windoid")) return false;
  *result = 1;
  return true;
}
