// The display icon's object and the engine: whether it answers as opaque (shown, with members,
// over its whole extent), the clock pauses that erasing it or failing to show it end, and the
// error boxes a damaged picture reports through the engine's services.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "foundation/services.h"
#include "platform/backend/headless/headless.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"
#include "presentation/display/dispicon.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/rlist.h"
#include "presentation/display/screen.h"
#include "presentation/transitions/transition.h"
#include "../test_window.h"

namespace {

std::vector<std::tuple<int, int, int32_t>> g_pauses;

class DisplayIconEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    HWND w = presentation_test_window("DisplayIconEngine", 64, 48);
    ASSERT_TRUE(w);
    screen_window_set(w);
    erase_brush_set_color(0xFFFFFF);
    MSG msg;
    while (PeekMessageA(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    saved_ = engine_services();
    EngineServices s = saved_;
    s.clock_end_pause = [](int kind, int icon_kind, int32_t icon) { g_pauses.emplace_back(kind, icon_kind, icon); };
    services_install(s);
    g_pauses.clear();
  }
  void TearDown() override {
    services_install(saved_);
    DisplayMemberList* g = dmlist_global();
    dmlist_broadcast(g, 0, DMSG_DESTROY, nullptr);
    dmlist_free(g);
    screen_update_now();
    screen_window_clear();
    display_objects_term();
    rlist_free_pool();
    wm_reset_for_tests();
    headless_reset();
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

// The walks over icon objects: front to back or back to front, the first the callback selects,
// erased objects left out; a flush asked for during a walk waits for its end.
int select_icon(uint8_t* m, void* context, void* user) {
  auto* seen = static_cast<std::vector<int32_t>*>(user);
  seen->push_back(icon_obj_icon(m));
  EXPECT_TRUE(icon_obj_walking());
  screen_set_update_needed();
  exwind_flush_transition(false);
  EXPECT_TRUE(screen_update_needed()) << "no flush inside a walk";
  return icon_obj_icon(m) == *static_cast<int32_t*>(context) ? 0 : 1;
}

TEST_F(DisplayIconEngine, WalksSelectAndHoldTheFlush) {
  for (int32_t icon : {601, 602, 603, 604})
    ASSERT_TRUE(display_icon_add_member(icon, member({0, 0, 10, 10}), 1));
  icon_obj_erase(603, 0);
  for (bool newest : {true, false}) {
    std::vector<int32_t> seen;
    int32_t want = 602, icon = -1;
    uint16_t kind = 9;
    ASSERT_TRUE((newest ? obj_for_each : obj_for_each_oldest)(select_icon, &want, &seen, &icon, &kind));
    EXPECT_EQ(seen, newest ? (std::vector<int32_t>{604, 602}) : (std::vector<int32_t>{601, 602}));
    EXPECT_EQ(icon, 602);
    EXPECT_EQ(kind, 0);
    want = 603;  // erased: never offered
    seen.clear();
    EXPECT_FALSE((newest ? obj_for_each : obj_for_each_oldest)(select_icon, &want, &seen, &icon, &kind));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(icon, 0);
  }
  EXPECT_FALSE(icon_obj_walking());
}

TEST_F(DisplayIconEngine, CentreAndHide) {
  ASSERT_TRUE(display_icon_add_member(701, member({10, 20, 31, 45}), 1));
  POINT c{};
  ASSERT_TRUE(icon_obj_center(701, 0, &c));
  EXPECT_EQ(c.x, 20);
  EXPECT_EQ(c.y, 32);
  EXPECT_FALSE(icon_obj_center(702, 0, &c));
  icon_obj_hide(701, 0);
  uint8_t* m = icon_obj_lock(701, 0);
  ASSERT_NE(m, nullptr) << "a hidden object stays in the list";
  EXPECT_FALSE(dm_flags(m) & kDmShown);
  EXPECT_NE(dm_second(m), 0u) << "what it covered is repainted";
  dmlist_unlock(dmlist_global());
}

// Finding a member by id: the top level only, or also inside the groups' nested lists.
TEST_F(DisplayIconEngine, FindSearchesNestedListsWhenAsked) {
  const uint32_t before = dmlist_peek_next_id();
  ASSERT_TRUE(display_icon_add_member(801, member({0, 0, 10, 10}), 1));
  ASSERT_TRUE(display_icon_add_member(801, member({5, 5, 15, 15}), 1));
  const uint32_t after = dmlist_peek_next_id();
  DisplayMemberList* l = dmlist_global();
  uint32_t group = 0, nested = 0;
  for (uint32_t id = before; id < after; ++id) {
    if (dmlist_find_top(l, id)) group = id;
    else if (dmlist_find(l, id)) nested = id;
  }
  ASSERT_NE(group, 0u);
  ASSERT_NE(nested, 0u);
  uint8_t* m = dmlist_find(l, nested);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(dm_id(m), nested);
  EXPECT_EQ(dmlist_find(l, after + 100), nullptr);
  EXPECT_EQ(l->locks, 0) << "every list the search locked is unlocked";
  // A rectangle for the first list goes there whatever the member's layer class.
  dm_set_first(m, 0);
  dm_set_second(m, 0);
  dispobj_invalidate_rect_first(m, RECT{1, 1, 4, 4});
  EXPECT_NE(dm_first(m), 0u);
  EXPECT_EQ(dm_second(m), 0u);
  dispobj_invalidate_rect(m, RECT{1, 1, 4, 4});
  EXPECT_NE(dm_second(m), 0u);
}

}  // namespace
