// The window manager's side of host windows: which top-level windows are shown and what part of
// each a host window shows, and the host's moves, resizes, activations and close boxes turned
// into what the program's own would do.
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/gdi/screen.h"
#include "platform/win32/text.h"
#include "platform/window/wm_internal.h"

namespace wm {

namespace {

bool has_caption(const Window& w) { return (w.style & WS_CAPTION) == WS_CAPTION; }

// The window's area without its frame and caption (menu bar, edges and scroll bars stay).
RECT area_of(const Window& w) {
  RECT r = window_rect_on_screen(w);
  if (!has_caption(w) || w.show_state == 1) return r;
  RECT c = client_rect_on_screen(w);
  const int edge = (w.ex_style & WS_EX_CLIENTEDGE) ? 2 : (w.ex_style & WS_EX_STATICEDGE) ? 1 : 0;
  const int b = c.left - r.left - edge;
  const int cap = (w.ex_style & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
  return RECT{r.left + b, r.top + b + cap, r.right - b, r.bottom - b};
}

bool is_popup_class(const Window& w) {
  return w.cls && (w.cls->name == "#32768" || w.cls->name == "tooltips_class32" || (w.ex_style & WS_EX_TOOLWINDOW));
}

}  // namespace

void host_top_windows(std::vector<TopWindow>* out) {
  ensure_init();
  out->clear();
  const ScreenSurface& s = screen_surface();
  for (HWND t : desktop().children) {
    Window* w = win(t);
    if (!w || !(w->style & WS_VISIBLE) || w->destroying || w->show_state == 1) continue;
    TopWindow tw;
    tw.hwnd = t;
    tw.area = area_of(*w);
    if (tw.area.right <= tw.area.left || tw.area.bottom <= tw.area.top) continue;
    tw.caption = has_caption(*w);
    tw.sizable = (w->style & WS_THICKFRAME) != 0;
    tw.enabled = !(w->style & WS_DISABLED);
    RECT c = client_rect_on_screen(*w);
    tw.covers_screen = c.left <= 0 && c.top <= 0 && c.right >= s.width && c.bottom >= s.height;
    tw.popup = !tw.caption && is_popup_class(*w);
    tw.title = text_to_utf8(w->text);
    out->push_back(std::move(tw));
  }
}

void host_window_moved(HWND h, int x, int y) {
  Window* w = win(h);
  if (!w || (w->style & WS_CHILD)) return;
  RECT a = area_of(*w), r = window_rect_on_screen(*w);
  if (a.left == x && a.top == y) return;
  SetWindowPos(h, HWND(), r.left + x - a.left, r.top + y - a.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void host_window_resized(HWND h, int cx, int cy) {
  Window* w = win(h);
  if (!w || (w->style & WS_CHILD)) return;
  RECT a = area_of(*w), r = window_rect_on_screen(*w);
  const int dw = cx - (a.right - a.left), dh = cy - (a.bottom - a.top);
  if (!dw && !dh) return;
  SetWindowPos(h, HWND(), 0, 0, r.right - r.left + dw, r.bottom - r.top + dh,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void host_window_activate(HWND h) {
  Window* w = win(h);
  if (!w || (w->style & WS_DISABLED) || is_popup_class(*w)) return;
  if (g_active != h) SetActiveWindow(h);
}

void host_window_close(HWND h) {
  if (win(h)) PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace wm
