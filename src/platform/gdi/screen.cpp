/*
 * Keeps the shared pixel buffer and merges reported changes into one bounding rectangle until a
 * caller takes it.
 */
#include "platform/gdi/screen.h"
#include "platform/gdi/pixels.h"
#include "platform/win32/window.h"

#include <algorithm>
#include <vector>

namespace {
ScreenSurface g_screen;
PixelVector g_pixels;
RECT g_dirty{0, 0, 0, 0};
bool g_has_dirty = false;
}  // namespace

void screen_init(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  g_pixels.assign(static_cast<size_t>(width) * height, 0);
  // The assign above may move the buffer, so pixel pointers copied before a re-init go stale.
  g_screen = ScreenSurface{g_pixels.data(), width, height, width};
  g_dirty = RECT{0, 0, width, height};
  g_has_dirty = true;
}

ScreenSurface& screen_surface() { return g_screen; }

void screen_mark_dirty(const RECT& r) {
  RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, g_screen.width),
         std::min<LONG>(r.bottom, g_screen.height)};
  // Off-screen input comes out inverted: left 700 on a 640-wide screen gives 700..640.
  if (c.left >= c.right || c.top >= c.bottom) return;
  if (g_has_dirty)
    UnionRect(&g_dirty, &g_dirty, &c);
  else
    g_dirty = c;
  g_has_dirty = true;
}

bool screen_take_dirty(RECT* r) {
  if (!g_has_dirty) return false;
  *r = g_dirty;
  // The old rectangle stays in g_dirty; this flag alone says whether it counts.
  g_has_dirty = false;
  return true;
}
