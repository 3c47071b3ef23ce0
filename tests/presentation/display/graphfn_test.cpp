// The graphics functions: Box, Circle and Line made as members of the calling icon's function
// picture and drawn by the update pass in the current style; the style setters and RGB.
#include <gtest/gtest.h>

#include "platform/backend/headless/headless.h"
#include "platform/gdi/screen.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/graphfn.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/image/shapes.h"
#include "script/functions/sysfn.h"
#include "script/lang/value.h"

#include "graphfn_call.h"

namespace {

LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

// A 64 x 48 presentation window with the graphics functions installed, and its pixels.
HWND open_screen() {
  wm_reset_for_tests();
  headless_reset();
  if (!sysfn_table_build()) return HWND();
  graphics_functions_install();
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = "GraphFnTest";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "GraphFnTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, HWND(), HMENU(), HINSTANCE(), nullptr);
  screen_window_set(w);
  erase_brush_set_color(0xFFFFFF);
  screen_update_now();
  return w;
}
uint32_t pixel(HWND w, int x, int y) {
  POINT p{x, y};
  ClientToScreen(w, &p);
  ScreenSurface& s = screen_surface();
  return s.pixels[size_t(p.y) * s.stride + p.x] & 0xFFFFFF;
}
void close_screen() {
  dmlist_free(dmlist_global());
  screen_window_clear();
  display_objects_term();
  rlist_free_pool();
  wm_reset_for_tests();
  headless_reset();
}

TEST(GraphicsFunctions, ShapesJoinTheCallersDisplay) {
  HWND w = open_screen();
  ASSERT_TRUE(w);

  EXPECT_EQ(call(0, 31177, {255, 128, 1}), 0x0180FF);  // RGB(r, g, b) = b * 65536 + g * 256 + r
  const int32_t icon = 0x10007;
  call(icon, 31174, {1, 0x0000FF});  // SetFill(1, red as a colour value)
  call(icon, 31066, {1, 10, 10, 30, 20});  // Box
  call(icon, 31174, {0});
  call(icon, 31053, {2, 0, 40, 63, 40});  // Line, pen 2
  EXPECT_TRUE(icon_obj_exists(icon, kFunctionPictureKind)) << "the shapes make the icon's function picture";
  EXPECT_FALSE(icon_obj_exists(icon, 0));
  screen_update_now();
  auto px = [&](int x, int y) { return pixel(w, x, y); };
  EXPECT_EQ(px(20, 15), 0xFF0000u);  // the filled box
  EXPECT_EQ(px(10, 10), 0x000000u);  // its frame
  EXPECT_EQ(px(30, 40), 0x000000u);  // the line
  EXPECT_EQ(px(5, 5), 0xFFFFFFu);
  // A shape made in another layer takes the function picture to that layer and its class.
  call(icon, 31045, {5});  // SetLayer(5)
  call(icon, 31066, {1, 50, 2, 60, 8});
  call(icon, 31045, {0});
  if (uint8_t* m = icon_obj_lock(icon, kFunctionPictureKind)) {
    EXPECT_EQ(icon_obj_layer(m), 5);
    EXPECT_EQ(dm_flags(m) & kDmLayerMask, kDmMiddle);
    dmlist_unlock(dmlist_global());
  } else {
    ADD_FAILURE() << "no function picture";
  }
  icon_obj_erase(icon, kFunctionPictureKind);
  screen_update_now();
  EXPECT_EQ(px(20, 15), 0xFFFFFFu) << "erased with the icon";
  close_screen();
}

// Lines go where their picture goes: moved with it, and resized with it keeping the direction
// they were drawn in (a line drawn up and to the right stays one).
TEST(GraphicsFunctions, LinesMoveAndResizeWithTheirPicture) {
  HWND w = open_screen();
  ASSERT_TRUE(w);
  const int32_t icon = 0x10008;
  call(icon, 31053, {1, 4, 20, 20, 4});   // Line up and to the right
  call(icon, 31066, {1, 24, 4, 40, 20});  // Box, the other corner of the picture
  screen_update_now();
  ASSERT_EQ(pixel(w, 12, 12), 0u);
  icon_obj_move(icon, kFunctionPictureKind, 14, 24);  // by (10, 20)
  screen_update_now();
  EXPECT_EQ(pixel(w, 12, 12), 0xFFFFFFu) << "the line left its old place";
  EXPECT_EQ(pixel(w, 22, 32), 0u) << "the line's middle moved with the picture";
  EXPECT_EQ(pixel(w, 14, 40), 0u) << "its start";
  EXPECT_EQ(pixel(w, 30, 24), 0u) << "its end";
  EXPECT_EQ(pixel(w, 34, 24), 0u) << "the box moved too";
  // The line resized to half its width from its left edge (a group passes each member its
  // mapped rectangle): it runs from the bottom left up to the middle of the top.
  if (uint8_t* m = icon_obj_lock(icon, kFunctionPictureKind)) {
    DisplayMemberList l;
    ASSERT_TRUE(display_icon_members(m, &l));
    dmlist_lock(&l);
    uint8_t* line = dmlist_first(&l);
    const RECT e = dm_extent(line);
    EXPECT_EQ(e.left, 14);
    EXPECT_EQ(e.bottom, 40);
    dispobj_send(line, DMSG_INVALIDATE_ALL, nullptr);
    DispMsgBlock b;
    b.rect = RECT{e.left, e.top, e.left + (e.right - e.left) / 2, e.bottom};
    dispobj_send(line, DMSG_SET_BOUNDS, &b);
    dispobj_send(line, DMSG_INVALIDATE, nullptr);
    dmlist_unlock(&l);
    dmlist_unlock(dmlist_global());
  } else {
    ADD_FAILURE() << "no function picture";
  }
  screen_update_now();
  EXPECT_EQ(pixel(w, 14, 40), 0u) << "the start stays at the bottom left";
  EXPECT_EQ(pixel(w, 22, 24), 0u) << "the end is the top of the narrower rectangle";
  EXPECT_EQ(pixel(w, 18, 32), 0u) << "the middle of the narrower line";
  EXPECT_EQ(pixel(w, 14, 24), 0xFFFFFFu) << "not the other diagonal";
  close_screen();
}

}  // namespace
