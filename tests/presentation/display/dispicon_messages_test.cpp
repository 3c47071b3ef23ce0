// The display icon's object and the engine: whether it answers as opaque (shown, with members,
// over its whole extent), the clock pauses that erasing it or failing to show it end, and the
// error boxes a damaged picture reports through the engine's services.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "foundation/services.h"
#include "presentation/display/dispicon.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/rlist.h"

namespace {

std::vector<std::tuple<int, int, int32_t>> g_pauses;

class DisplayIconEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = engine_services();
    EngineServices s = saved_;
    s.clock_end_pause = [](int kind, int icon_kind, int32_t icon) { g_pauses.emplace_back(kind, icon_kind, icon); };
    services_install(s);
    g_pauses.clear();
  }
  void TearDown() override {
    services_install(saved_);
    dmlist_free(dmlist_global());
    rlist_free_pool();
  }
  EngineServices saved_;
};

std::vector<uint8_t> member(RECT r) {
  std::vector<uint8_t> m(size_t(kDmHeader), 0);
  dm_set_handler(m.data(), dispobj_default_handler);
  dm_set_bounds(m.data(), r);
  return m;
}

int32_t opaque(int32_t icon) {
  uint8_t* m = icon_obj_lock(icon, 0);
  if (!m) return -1;
  const int32_t r = dispobj_send(m, DMSG_IS_OPAQUE, nullptr);
  dmlist_unlock(dmlist_global());
  return r;
}

TEST_F(DisplayIconEngine, OpaqueOnlyWhenShownWithMembersOverItsExtent) {
  ASSERT_TRUE(display_icon_add_member(501, member({10, 10, 50, 30}), 1));
  // The members' union (the bounds) differs from the extent the object was made with.
  EXPECT_EQ(opaque(501), 0);
  uint8_t* m = icon_obj_lock(501, 0);
  ASSERT_NE(m, nullptr);
  dm_set_extent(m, dm_bounds(m));
  dmlist_unlock(dmlist_global());
  EXPECT_EQ(opaque(501), 1);
  // An object without members never is.
  std::vector<uint8_t> bare(size_t(kDmHeader + 16), 0);
  dm_set_bounds(bare.data(), RECT{0, 0, 20, 20});
  dm_set_extent(bare.data(), RECT{0, 0, 20, 20});
  ASSERT_NE(icon_obj_create(bare, display_icon_handler, 502, 0, kDmBack, 0), 0u);
  EXPECT_EQ(opaque(502), 0);
}

TEST_F(DisplayIconEngine, ErasingEndsADisplaysClockPauseOnce) {
  ASSERT_TRUE(display_icon_add_member(503, member({0, 0, 10, 10}), 1));
  icon_obj_erase(503, 0);
  icon_obj_erase(503, 0);  // nothing left to erase
  EXPECT_EQ(g_pauses, (std::vector<std::tuple<int, int, int32_t>>{{2, 1, 0}}));
}

TEST_F(DisplayIconEngine, AnIconThatCannotBeShownEndsItsPauses) {
  // No such icon, no picture: nothing is shown, and a pause of kind 1 or 2 it began ends.
  EXPECT_EQ(display_icon_run(0x1000B, 1), 0);
  EXPECT_EQ(g_pauses, (std::vector<std::tuple<int, int, int32_t>>{{1, 1, 0x1000B}, {2, 1, 0x1000B}}));
}

}  // namespace
