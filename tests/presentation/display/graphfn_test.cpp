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

namespace {

LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

int32_t call(int32_t icon, int id, std::initializer_list<int32_t> args) {
  ExprValue a[8], r;
  int n = 0;
  for (int32_t v : args) {
    value_init(&a[n]);
    value_set_int(v, &a[n]);
    ++n;
  }
  value_init(&r);
  sysfn_call_by_id(icon, id, n, a, &r);
  int32_t out = value_type(&r) == VT_INT ? value_int(&r) : -1;
  value_free(&r);
  return out;
}

TEST(GraphicsFunctions, ShapesJoinTheCallersDisplay) {
  wm_reset_for_tests();
  headless_reset();
  ASSERT_NE(sysfn_table_build(), 0);
  graphics_functions_install();
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = "GraphFnTest";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "GraphFnTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, HWND(), HMENU(), HINSTANCE(), nullptr);
  screen_window_set(w);
  erase_brush_set_color(0xFFFFFF);
  screen_update_now();

  EXPECT_EQ(call(0, 31177, {255, 128, 1}), 0x0180FF);  // RGB(r, g, b) = b * 65536 + g * 256 + r
  const int32_t icon = 0x10007;
  call(icon, 31174, {1, 0x0000FF});  // SetFill(1, red as a colour value)
  call(icon, 31066, {1, 10, 10, 30, 20});  // Box
  call(icon, 31174, {0});
  call(icon, 31053, {2, 0, 40, 63, 40});  // Line, pen 2
  EXPECT_TRUE(icon_obj_exists(icon, kFunctionPictureKind)) << "the shapes make the icon's function picture";
  EXPECT_FALSE(icon_obj_exists(icon, 0));
  screen_update_now();
  auto px = [&](int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    ScreenSurface& s = screen_surface();
    return s.pixels[size_t(p.y) * s.stride + p.x] & 0xFFFFFF;
  };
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
  dmlist_free(dmlist_global());
  screen_window_clear();
  display_objects_term();
  rlist_free_pool();
  wm_reset_for_tests();
  headless_reset();
}

}  // namespace
