// The graphics functions' style rules and their edges: SetMode takes the low byte and only 0-4,
// RGB takes the low bytes, a negative pen draws in black and ink 4 and leaves the style as it was,
// and the mouse forms draw nothing while the button is up.
#include <gtest/gtest.h>

#include "platform/backend/headless/headless.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/graphfn.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/image/shapes.h"
#include "script/functions/sysfn.h"
#include "script/lang/value.h"
#include "script/script_init.h"

#include "graphfn_call.h"

namespace {

class GraphicsStyle : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    ASSERT_NE(script_init(), 0);
    graphics_functions_install();
  }
  void TearDown() override {
    dmlist_free(dmlist_global());
    rlist_free_pool();
    graphics_functions_reset();
    wm_reset_for_tests();
    headless_reset();
  }
};

TEST_F(GraphicsStyle, SettersTakeTheirLowBytes) {
  const struct {
    int mode;
    uint8_t ink;
  } modes[] = {{2, 2}, {7, 2}, {260, 4}, {0, 0}, {5, 0}};
  for (const auto& c : modes) {
    call(0, 31173, {c.mode});
    EXPECT_EQ(graphics_current_style().ink, c.ink) << "SetMode(" << c.mode << ")";
  }
  const struct {
    int r, g, b;
    int32_t want;
  } rgb[] = {{255, 0, 0, 255}, {0, 0, 255, 16711680}, {256, 0, 0, 0}, {-1, 0, 0, 255}, {1, 2, 3, 0x030201}};
  for (const auto& c : rgb) EXPECT_EQ(call(0, 31177, {c.r, c.g, c.b}), c.want) << c.r << "," << c.g << "," << c.b;
  call(0, 31174, {1});
  EXPECT_EQ(graphics_current_style().fill_on, 1);
  call(0, 31175, {0, 0x00FF00});
  EXPECT_EQ(graphics_current_style().pen_on, 0);
  EXPECT_EQ(graphics_current_style().pen_colour, 0x00FF00u);
}

TEST_F(GraphicsStyle, NegativePenKeepsTheStyle) {
  const int32_t icon = 0x10009;
  call(0, 31173, {2});
  call(0, 31174, {1, 0x0000FF});
  call(icon, 31066, {-1, 10, 10, 50, 50});  // Box(-1, ...): black, ink 4, for this box only
  EXPECT_EQ(graphics_current_style().ink, 2);
  EXPECT_EQ(graphics_current_style().fill_fore, 0x0000FFu);
  ASSERT_TRUE(icon_obj_exists(icon, kFunctionPictureKind));
}

TEST_F(GraphicsStyle, MouseFormsDoNothingWithTheButtonUp) {
  const int32_t icon = 0x1000A;
  for (int id : {31081, 31082, 31083}) EXPECT_EQ(call(icon, id, {1}), 0);
  EXPECT_FALSE(icon_obj_exists(icon, kFunctionPictureKind));
  EXPECT_EQ(call(icon, 31041, {10, 10}), 0) << "ZoomRect without a window";
}

}  // namespace
