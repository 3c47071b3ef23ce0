// Rectangle helpers, system metrics of the classic look and the visible area of windows.
//
// The screen metrics come from the virtual screen; frames, captions and the rest are the sizes of
// the classic look with small fonts. A single monitor: the virtual screen is the screen.
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/screen.h"
#include "platform/win32/gdi.h"
#include "platform/window/wm_internal.h"

// Holds the state behind this platform's frame sizes, taskbar and system colours, and works out
// which parts of a window can be seen. Frame metrics, taskbar and colours live in file-level
// variables: setters replace them, and later queries build their answers from them. The rectangle
// helpers come first because the visible-area code is built on them, above all on IntersectRect.
// GDI gets its colours and visible areas through two callbacks, so install_gdi_hooks has to run
// before drawing can use either.
BOOL SetRect(RECT* rc, int l, int t, int r, int b) {
  if (!rc) return FALSE;
  *rc = RECT{l, t, r, b};
  return TRUE;
}
BOOL SetRectEmpty(RECT* rc) { return SetRect(rc, 0, 0, 0, 0); }
BOOL CopyRect(RECT* d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
// Each side moves outward, so the width changes by twice dx. Negative values shrink and may turn
// the rectangle inside out: a width of 10 with dx = -6 puts left past right, which IsRectEmpty
// reports as empty.
BOOL InflateRect(RECT* rc, int dx, int dy) {
  if (!rc) return FALSE;
  rc->left -= dx, rc->top -= dy, rc->right += dx, rc->bottom += dy;
  return TRUE;
}
BOOL OffsetRect(RECT* rc, int dx, int dy) {
  if (!rc) return FALSE;
  rc->left += dx, rc->top += dy, rc->right += dx, rc->bottom += dy;
  return TRUE;
}
// Null counts as empty, and so do zero-sized and inverted rectangles.
BOOL IsRectEmpty(const RECT* rc) { return !rc || rc->left >= rc->right || rc->top >= rc->bottom; }
BOOL IntersectRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // The result is built in a local first, so d may be the same object as a or b; visible_area
  // clips its rectangles in place this way. Rectangles that only share an edge give left == right
  // here and count as not meeting.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL UnionRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // An empty input must not stretch the union, so its coordinates are ignored and the other
  // rectangle is copied unchanged.
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (ea) *d = *b;
  else if (eb) *d = *a;
  else
    *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}
// Takes b away from a only where the rest is still one rectangle; otherwise a is copied whole.
// With a = {0,0,100,100}, b = {0,0,100,30} leaves {0,30,100,100}, while b = {20,20,40,40} changes
// nothing. FALSE means that nothing is left or that a pointer was null.
BOOL SubtractRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r = *a, i;
  if (IntersectRect(&i, a, b)) {
    // Only a full band can be taken away and leave a rectangle.
    if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top) r.top = i.bottom;
      else if (i.bottom == r.bottom) r.bottom = i.top;
    } else if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left) r.left = i.right;
      else if (i.right == r.right) r.right = i.left;
    }
  }
  *d = r;
  return IsRectEmpty(d) ? FALSE : TRUE;
}
// Compares coordinates, so two empty rectangles at different places are not equal. A null pointer
// gives FALSE.
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
// The right and bottom edges lie outside: {0,0,10,10} contains (9,9) but not (10,10).
BOOL PtInRect(const RECT* rc, POINT p) {
  return rc && p.x >= rc->left && p.x < rc->right && p.y >= rc->top && p.y < rc->bottom;
}

namespace {
// The parts of the non-client metrics a program may set: the sizing border, the caption and the
// menu bar's heights (without their one-pixel lines).
struct NcMetrics {
  int border = 1, caption = 18, menu = 18;
} g_nc;
struct Taskbar {
  // Zero means there is no taskbar; SHAppBarMessage then reports state 0 and gives no position.
  int height = 0;
  unsigned state = 0;
} g_taskbar;
}  // namespace

namespace wm {
void reset_metrics() {
  g_nc = NcMetrics{};
  g_taskbar = Taskbar{};
}
// A negative height is stored as 0, the value for no taskbar.
void taskbar_set(int height, unsigned state) { g_taskbar = Taskbar{height > 0 ? height : 0, state}; }
}  // namespace wm

// Answers only the state and position queries. The position is a full-width strip at the bottom:
// on a 1024x768 screen a height of 28 gives {0,740,1024,768}. On FALSE, data is left untouched.
UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data) {
  if (message == ABM_GETSTATE) return g_taskbar.height ? g_taskbar.state : 0;
  if (message == ABM_GETTASKBARPOS) {
    if (!data || !g_taskbar.height) return FALSE;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    data->uEdge = 3;  // the bottom
    data->rc = RECT{0, h - g_taskbar.height, w, h};
    return TRUE;
  }
  return FALSE;
}

int GetSystemMetrics(int index) {
  const ScreenSurface& s = screen_surface();
  // Until the screen surface has a size, 1024x768 stands in, so callers don't get a zero-sized
  // screen.
  int w = s.width ? s.width : 1024, h = s.height ? s.height : 768;
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXFULLSCREEN: return w;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return h;
    case SM_CYFULLSCREEN: return h - 19;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    case SM_CMONITORS:
    case SM_SAMEDISPLAYFORMAT: return 1;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 16;
    // The stored height leaves out the one-pixel line, so it is added back: the default 18 is
    // reported as 19. SM_CYMENU does the same.
    case SM_CYCAPTION: return g_nc.caption + 1;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    // The sizing border comes on top of the fixed 3-pixel dialog frame, so the default border of 1
    // gives 4.
    case SM_CYFRAME: return g_nc.border + 3;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
    case SM_CXICONSPACING:
    // Relies on the numeric order of the SM_ constants: both spacing indices are higher than the
    // icon and cursor ones, which therefore get 32.
    case SM_CYICONSPACING: return index >= SM_CXICONSPACING ? 75 : 32;
    case SM_CYMENU: return g_nc.menu + 1;
    case SM_CYKANJIWINDOW: return 0;
    case SM_MOUSEPRESENT: return 1;
    case SM_DEBUG: return 0;
    case SM_SWAPBUTTON: return 0;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 27;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_MENUDROPALIGNMENT: return 0;
    case SM_DBCSENABLED: return 0;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 15;
    case SM_CXSMSIZE:
    case SM_CYSMSIZE: return 13;
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE: return 18;
    case SM_CXMINIMIZED: return 160;
    case SM_CYMINIMIZED: return 24;
    case SM_CXMAXTRACK: return w + 12;
    case SM_CYMAXTRACK: return h + 12;
    case SM_CXMAXIMIZED: return w + 8;
    case SM_CYMAXIMIZED: return h + 8;
    case SM_NETWORK: return 1;
    case SM_CLEANBOOT: return 0;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_SHOWSOUNDS: return 0;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 13;
    case SM_MIDEASTENABLED: return 0;
    case SM_MOUSEWHEELPRESENT: return 1;
    default: return 0;
  }
}

namespace {
LOGFONTA ui_font(LONG weight) {
  LOGFONTA lf{};
  // A negative height asks for the character height without internal leading; 11 pixels is 8
  // points at 96 dpi.
  lf.lfHeight = -11;
  lf.lfWeight = weight;
  lf.lfCharSet = 0;
  lf.lfPitchAndFamily = 0x22;  // variable pitch, Swiss
  std::strcpy(lf.lfFaceName, "MS Sans Serif");
  return lf;
}
}  // namespace

// The second and last arguments are ignored, and the size of a metrics structure is checked
// through its cbSize. FALSE means a null pointer, an action not handled here or a refused
// structure.
BOOL SystemParametersInfoA(UINT action, UINT, LPVOID pv, UINT) {
  if (!pv) return FALSE;
  if (action == SPI_SETNONCLIENTMETRICS) {
    // Only this program's own frames follow (the desktop's are the window manager's); sizes
    // outside what a frame can show are refused.
    const auto* m = static_cast<const NONCLIENTMETRICSA*>(pv);
    if (m->cbSize != sizeof(NONCLIENTMETRICSA)) return FALSE;
    if (m->iBorderWidth < 0 || m->iBorderWidth > 50 || m->iCaptionHeight < 0 || m->iCaptionHeight > 100 ||
        m->iMenuHeight < 0 || m->iMenuHeight > 100)
      return FALSE;
    // Only these three values are kept; fonts and the other sizes in the structure are dropped,
    // and a later get returns the built-in ones. The order must match the fields of NcMetrics.
    g_nc = NcMetrics{m->iBorderWidth, m->iCaptionHeight, m->iMenuHeight};
    return TRUE;
  }
  if (action == SPI_GETWORKAREA) {
    *static_cast<RECT*>(pv) = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
  }
  if (action == SPI_GETNONCLIENTMETRICS) {
    auto* m = static_cast<NONCLIENTMETRICSA*>(pv);
    if (m->cbSize != sizeof(NONCLIENTMETRICSA)) return FALSE;
    m->iBorderWidth = g_nc.border;
    m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    m->iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
    m->iCaptionHeight = g_nc.caption;
    m->lfCaptionFont = ui_font(700);
    m->iSmCaptionWidth = GetSystemMetrics(SM_CXSMSIZE);
    // The metric includes the one-pixel line and the structure's field does not, so 15 becomes 14.
    m->iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION) - 1;
    m->lfSmCaptionFont = ui_font(700);
    m->iMenuWidth = GetSystemMetrics(SM_CXMENUSIZE);
    m->iMenuHeight = g_nc.menu;
    m->lfMenuFont = ui_font(400);
    m->lfStatusFont = ui_font(400);
    m->lfMessageFont = ui_font(400);
    return TRUE;
  }
  return FALSE;
}

// ---- system colours ------------------------------------------------------------------------
namespace {
// Bounds the default table, the current colours and the brush cache, which all share the same
// index.
constexpr int kSysColors = 25;
// clang-format off
const COLORREF kClassic[kSysColors] = {
  RGB(192, 192, 192), RGB(0, 128, 128), RGB(0, 0, 128), RGB(128, 128, 128), RGB(192, 192, 192),
  RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255),
  RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128), RGB(255, 255, 255),
  RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0), RGB(192, 192, 192),
  RGB(255, 255, 255), RGB(0, 0, 0), RGB(223, 223, 223), RGB(0, 0, 0), RGB(255, 255, 225),
};
// clang-format on
COLORREF g_sys_colors[kSysColors];
bool g_sys_colors_set = false;
// Created on first request and kept until SetSysColors changes that colour.
HBRUSH g_sys_brushes[kSysColors];

// Copies the defaults once. Every read or write of g_sys_colors must come after this call, or a
// late first copy would overwrite colours already set.
void init_sys_colors() {
  if (g_sys_colors_set) return;
  g_sys_colors_set = true;
  std::copy(kClassic, kClassic + kSysColors, g_sys_colors);
}

COLORREF sys_color_for_gdi(int index) { return GetSysColor(index); }
}  // namespace

// An index out of range gives 0, which can't be told apart from black.
DWORD GetSysColor(int index) {
  init_sys_colors();
  return index >= 0 && index < kSysColors ? g_sys_colors[index] : 0;
}

// The brush is shared and stays owned by the cache, so callers must not delete it. A handle kept
// across a SetSysColors call for the same index is no longer valid.
HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColors) return HBRUSH();
  if (!g_sys_brushes[index]) g_sys_brushes[index] = CreateSolidBrush(GetSysColor(index));
  return g_sys_brushes[index];
}

BOOL SetSysColors(int count, const int* elements, const COLORREF* values) {
  init_sys_colors();
  // A count of 0 is accepted even with null arrays, and still sends the notifications below.
  if (count < 0 || (count && (!elements || !values))) return FALSE;
  for (int i = 0; i < count; ++i) {
    int e = elements[i];
    // Unknown indices are skipped without failing the call. If an index appears twice, its last
    // value wins.
    if (e < 0 || e >= kSysColors) continue;
    // Keeps only the three colour bytes: 0x02123456 is stored as 0x00123456.
    g_sys_colors[e] = values[i] & 0x00FFFFFF;
    // The cached brush still has the old colour; clearing the slot makes GetSysColorBrush create a
    // new one.
    if (g_sys_brushes[e]) {
      DeleteObject(g_sys_brushes[e]);
      g_sys_brushes[e] = HBRUSH();
    }
  }
  // A copy, because a window's handler may create or destroy top-level windows and so change the
  // desktop's list during the loop.
  std::vector<HWND> tops = wm::desktop().children;
  for (HWND t : tops) SendMessageA(t, WM_SYSCOLORCHANGE, 0, 0);
  InvalidateRect(HWND(), nullptr, TRUE);
  return TRUE;
}

namespace wm {
void install_gdi_hooks() {
  gdi_set_sys_color_provider(sys_color_for_gdi);
  gdi_set_visible_area_provider(visible_area);
}
}  // namespace wm

// ---- visible areas -------------------------------------------------------------------------
namespace wm {
// Replaces each rectangle that meets the cut with up to four pieces that don't overlap. Cutting
// {20,30,60,70} from {0,0,100,100} leaves {0,0,100,30}, {0,70,100,100}, {0,30,20,70} and
// {60,30,100,70}. A rectangle that is fully covered adds nothing and disappears.
void rect_list_subtract(std::vector<RECT>& rs, const RECT& cut) {
  std::vector<RECT> out;
  for (const RECT& r : rs) {
    RECT i;
    if (!IntersectRect(&i, &r, &cut)) {
      out.push_back(r);
      continue;
    }
    if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
    // The side pieces span only the height of the cut, since the bands above and below already
    // take the full width.
    if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
  }
  rs.swap(out);
}

namespace {
// Removes the visible siblings above `h` (that cover it) from the area.
void cut_siblings_above(std::vector<RECT>& rs, const Window& w) {
  Window* p = win(w.parent);
  if (!p) return;
  bool child = (w.style & WS_CHILD) != 0;
  // A child without WS_CLIPSIBLINGS may draw over its siblings, so nothing is removed. Windows
  // without WS_CHILD are always cut.
  if (child && !(w.style & WS_CLIPSIBLINGS)) return;
  for (HWND s : p->children) {
    // The list runs from front to back, so the siblings after this window lie behind it and can't
    // cover it.
    if (s == w.self) break;
    Window* sw = win(s);
    if (sw && (sw->style & WS_VISIBLE)) rect_list_subtract(rs, window_rect_on_screen(*sw));
  }
}
}  // namespace

// Fills out with screen rectangles, starting from the whole window or only its client area. An
// unknown or invisible window gives an empty list, and the result is still true.
bool visible_area(HWND h, bool whole, std::vector<RECT>* out) {
  Window* w = win(h);
  out->clear();
  if (!w) return true;
  if (!is_visible_on_screen(*w)) return true;
  std::vector<RECT> rs{whole ? window_rect_on_screen(*w) : client_rect_on_screen(*w)};
  // Ancestors clip to their client areas; each level's siblings above cover it.
  for (Window* c = w; c && c->self != desktop_handle(); c = win(c->parent)) {
    // Runs for the window and then for each ancestor, because whatever covers an ancestor also
    // covers what is inside it.
    cut_siblings_above(rs, *c);
    Window* p = win(c->parent);
    // Top-level windows are not clipped to the desktop's client area.
    if (p && p->self != desktop_handle()) {
      RECT pc = client_rect_on_screen(*p);
      for (RECT& r : rs) IntersectRect(&r, &r, &pc);
      // IntersectRect leaves a zero rectangle where a piece falls outside the parent; these are
      // removed so they don't reach the caller.
      rs.erase(std::remove_if(rs.begin(), rs.end(), [](const RECT& r) { return IsRectEmpty(&r); }), rs.end());
    }
  }
  // Children are cut only from the window's own area, not at each ancestor level, and only visible
  // ones count.
  if (w->style & WS_CLIPCHILDREN)
    for (HWND k : w->children)
      if (Window* cw = win(k); cw && (cw->style & WS_VISIBLE)) rect_list_subtract(rs, window_rect_on_screen(*cw));
  *out = std::move(rs);
  return true;
}

}  // namespace wm
