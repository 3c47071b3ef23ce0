// Window device contexts: GetDC, GetWindowDC, ReleaseDC and the visible area of a window on the
// virtual screen.
//
// Promises: a window DC draws at the window's place on the screen, clipped to its client area
// (GetDC) or whole window (GetWindowDC) and to the client areas of its ancestors; the window
// manager may refine that area (overlapping windows) through gdi_set_visible_area_provider.
#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/win32/window.h"

namespace gdi {
HDC new_dc(DcKind kind, HWND hwnd, bool whole);
void free_dc(HDC h);

namespace {
GdiVisibleAreaFn g_provider = nullptr;
}

bool window_area(Dc* dc, Region* vis, int* ox, int* oy) {
  RECT area{};
  POINT org{0, 0};
  if (dc->whole_window) {
    if (!GetWindowRect(dc->hwnd, &area)) return false;
    org = POINT{area.left, area.top};
  } else {
    RECT cr{};
    if (!GetClientRect(dc->hwnd, &cr) || !ClientToScreen(dc->hwnd, &org)) return false;
    area = RECT{org.x, org.y, org.x + cr.right, org.y + cr.bottom};
  }
  Region v(area);
  if (g_provider) {
    std::vector<RECT> rects;
    if (g_provider(dc->hwnd, dc->whole_window, &rects)) {
      Region p;
      for (const RECT& r : rects) p.unite_rect(r);
      v.intersect(p);
    }
  } else {
    if (!IsWindowVisible(dc->hwnd)) v.clear();
    for (HWND p = GetParent(dc->hwnd); p; p = GetParent(p)) {
      RECT pr{};
      POINT po{0, 0};
      if (!GetClientRect(p, &pr) || !ClientToScreen(p, &po)) break;
      v.intersect_rect(RECT{po.x, po.y, po.x + pr.right, po.y + pr.bottom});
    }
  }
  v.translate(-org.x, -org.y);
  *vis = v;
  *ox = org.x;
  *oy = org.y;
  return true;
}
}  // namespace gdi

using namespace gdi;

void gdi_set_visible_area_provider(GdiVisibleAreaFn fn) { g_provider = fn; }

HDC GetDC(HWND hwnd) {
  window_dc_area = window_area;
  return new_dc(DcKind::Window, hwnd, false);
}
HDC GetWindowDC(HWND hwnd) {
  window_dc_area = window_area;
  return new_dc(DcKind::Window, hwnd, true);
}
int ReleaseDC(HWND, HDC hdc) {
  Dc* dc = dc_of(hdc);
  if (!dc || dc->kind != DcKind::Window) return 0;
  free_dc(hdc);
  return 1;
}
HWND WindowFromDC(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc && dc->kind == DcKind::Window ? dc->hwnd : HWND();
}
