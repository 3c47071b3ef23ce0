// A display icon's object is a group: it passes the messages it shares with its members on to
// them (an erased group passes nothing), takes the first member's answer to a press, a point or
// a search, gathers its members' update areas into the pass, draws them in its own pass, maps
// them onto a new rectangle when resized and takes their bounds after a refresh.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/backend/headless/headless.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/rlist.h"
#include "presentation/display/screen.h"
#include "../test_window.h"

namespace {

constexpr int32_t kIcon = 0x10000 | 401;
constexpr int kPrivate = 100;  // a message the members answer when it is dispatched to them

std::vector<std::pair<int, int>> g_seen;  // (member tag, message)
int g_draws = 0;

int tag_of(uint8_t* m) { return le::i32(dm_data(m) + 4); }

int32_t recorder(uint8_t* m, int msg, DispMsgBlock* b) {
  g_seen.emplace_back(tag_of(m), msg);
  switch (msg) {
    case DMSG_MOUSE_DOWN:
    case DMSG_POINT_IN: return le::i32(dm_data(m));
    case kPrivate: return tag_of(m) * 10;
    case DMSG_DRAW: ++g_draws; return 0;
    case 20: {
      RECT r = dm_bounds(m);
      r.bottom += 50;
      dm_set_bounds(m, r);
      return 0;
    }
    default: return dispobj_default_handler(m, msg, b);
  }
}

std::vector<uint8_t> member(int tag, int answer, const RECT& r) {
  std::vector<uint8_t> rec(size_t(kDmHeader + 8), 0);
  dm_set_handler(rec.data(), recorder);
  dm_set_bounds(rec.data(), r);
  dm_set_extent(rec.data(), r);
  le::put32(rec.data() + kDmHeader, uint32_t(answer));
  le::put32(rec.data() + kDmHeader + 4, uint32_t(tag));
  return rec;
}

int32_t send_group(int message, DispMsgBlock* b) {
  uint8_t* g = icon_obj_lock(kIcon, 0);
  if (!g) return -99;
  const int32_t r = dispobj_send(g, message, b);
  dmlist_unlock(dmlist_global());
  return r;
}

int seen(int tag, int message) {
  int n = 0;
  for (auto& [t, m] : g_seen) n += t == tag && m == message;
  return n;
}

int find_tag(uint8_t* m, void* context) {
  return dm_handler(m) == dispobj_class_id(recorder) && tag_of(m) == *static_cast<int*>(context);
}

class GroupMessages : public ::testing::Test {
 protected:
  HWND w{};
  void SetUp() override {
    w = presentation_test_window("GroupTest", 320, 240);
    ASSERT_TRUE(w);
    screen_window_set(w);
    g_seen.clear();
    g_draws = 0;
    // Three members: the first answers nothing, the second and third answer 5 and 7.
    ASSERT_TRUE(display_icon_add_member(kIcon, member(1, 0, RECT{10, 10, 50, 30}), 1));
    ASSERT_TRUE(display_icon_add_member(kIcon, member(2, 5, RECT{60, 10, 100, 30}), 1));
    ASSERT_TRUE(display_icon_add_member(kIcon, member(3, 7, RECT{110, 10, 150, 30}), 1));
  }
  void TearDown() override {
    dmlist_free(dmlist_global());
    screen_window_clear();
    rlist_free_pool();
    wm_reset_for_tests();
    headless_reset();
  }
};

TEST_F(GroupMessages, PassesSharedMessagesOnUnlessErased) {
  for (int message : std::vector<int>{DMSG_MOUSE_MOVE, DMSG_MOUSE_UP, DMSG_CLEAR_FIRST, 54, 55, 56, 20, 21, DMSG_ERASE}) {
    g_seen.clear();
    DispMsgBlock b;
    send_group(message, &b);
    for (int tag : {1, 2, 3}) EXPECT_EQ(seen(tag, message), 1) << "message " << message << " member " << tag;
  }
  // The erase went to the members and to the group itself: an erased group passes nothing on.
  g_seen.clear();
  dmlist_lock(dmlist_global());
  uint8_t* g = dmlist_first(dmlist_global());
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(dm_flags(g) & kDmErased);
  for (int message : std::vector<int>{DMSG_MOUSE_MOVE, DMSG_MOUSE_DOWN, DMSG_POINT_IN, 20, DMSG_INVALIDATE}) {
    DispMsgBlock b;
    dispobj_send(g, message, &b);
  }
  dmlist_unlock(dmlist_global());
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(GroupMessages, TheFirstMemberThatAnswersAnswersForTheGroup) {
  for (int message : {DMSG_MOUSE_DOWN, DMSG_POINT_IN}) {
    g_seen.clear();
    DispMsgBlock b;
    EXPECT_EQ(send_group(message, &b), 5) << message;
    EXPECT_EQ(seen(1, message), 1);
    EXPECT_EQ(seen(3, message), 0) << "the members after the one that answered are not asked";
  }
  // A point with a nonzero flag is no point over the group.
  DispMsgBlock flagged;
  flagged.sub = 1;
  g_seen.clear();
  EXPECT_EQ(send_group(DMSG_POINT_IN, &flagged), 0);
  EXPECT_TRUE(g_seen.empty());
  // Searches by callback and dispatches by id reach the members.
  int tag = 3;
  const uint32_t id = dispobj_find_by_callback(nullptr, find_tag, &tag);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(dispobj_send_to_id(id, kPrivate, nullptr), 30u);
}

TEST_F(GroupMessages, MembersAreasJoinThePassAndTheyDrawInIt) {
  // Everything under the members is to be drawn again: the collection gathers their areas.
  DispMsgBlock b;
  send_group(DMSG_INVALIDATE_ALL, &b);
  EXPECT_TRUE(screen_update_needed());
  const RListId areas = dmlist_chain_back(dmlist_global(), kDmMiddle, 0, HDC{}, DMSG_COLLECT);
  RECT u{};
  ASSERT_TRUE(rlist_union(areas, &u));
  EXPECT_LE(u.left, 10);
  EXPECT_GE(u.right, 150);
  rlist_free_pool();
  // A member's own first list is drawn in the group's pass though nothing else changed, and the
  // group answers the areas on for the members in front of it.
  int tag = 3;
  uint8_t* g = icon_obj_lock(kIcon, 0);
  ASSERT_NE(g, nullptr);
  dm_set_first(g, 0);
  dmlist_unlock(dmlist_global());
  const uint32_t id = dispobj_find_by_callback(nullptr, find_tag, &tag);
  ASSERT_NE(id, 0u);
  struct Ctx {
    int tag;
  } ctx{3};
  auto mark = [](uint8_t* m, void* c) {
    if (dm_handler(m) != dispobj_class_id(recorder) || tag_of(m) != static_cast<Ctx*>(c)->tag) return 0;
    dm_set_first(m, rlist_add_rect(0, RECT{120, 12, 140, 28}));
    return 1;
  };
  ASSERT_NE(dispobj_find_by_callback(nullptr, mark, &ctx), 0u);
  HDC dc = GetDC(w);
  const RListId drawn = dmlist_draw_members(dmlist_global(), kDmMiddle, 0, dc);
  ReleaseDC(w, dc);
  EXPECT_EQ(g_draws, 3);
  ASSERT_TRUE(rlist_union(drawn, &u));
  EXPECT_EQ(u.left, 120);
  EXPECT_EQ(u.bottom, 28);
}

TEST_F(GroupMessages, AResizeMapsTheMembersAndARefreshTakesTheirBounds) {
  struct Case {
    int handle;
    POINT dragged;
    RECT to;
    RECT first;  // where the first member (10, 10, 50, 30) goes
  };
  // The group spans (10, 10, 150, 30).
  const Case cases[] = {
      // Twice as wide, dragged by the bottom-right handle.
      {5, {290, 50}, {10, 10, 290, 50}, {10, 10, 90, 50}},
      // The bottom-right handle dragged past the top-left one: both axes mirror.
      {5, {-130, -10}, {-130, -10, 10, 10}, {-30, -10, 10, 10}},
  };
  for (const Case& c : cases) {
    send_group(DMSG_UPDATE_EXTENT, nullptr);
    DispMsgBlock b;
    b.sub = uint16_t(c.handle);
    b.x = c.dragged.x, b.y = c.dragged.y;
    b.rect = c.to;
    send_group(DMSG_SET_BOUNDS, &b);
    RECT got{};
    auto bounds_of = [](uint8_t* m, void* c) {
      if (dm_handler(m) != dispobj_class_id(recorder) || tag_of(m) != 1) return 0;
      *static_cast<RECT*>(c) = dm_bounds(m);
      return 1;
    };
    ASSERT_NE(dispobj_find_by_callback(nullptr, bounds_of, &got), 0u);
    EXPECT_EQ(got.left, c.first.left) << c.to.left;
    EXPECT_EQ(got.top, c.first.top);
    EXPECT_EQ(got.right, c.first.right);
    EXPECT_EQ(got.bottom, c.first.bottom);
    RECT gb{};
    ASSERT_TRUE(icon_obj_bounds(kIcon, 0, &gb));
    EXPECT_EQ(gb.left, c.to.left);
    EXPECT_EQ(gb.right, c.to.right);
    // Back to where it was for the next case.
    DispMsgBlock back;
    back.rect = RECT{10, 10, 150, 30};
    back.sub = 5;
    back.x = 150, back.y = 30;
    send_group(DMSG_SET_BOUNDS, &back);
  }
  // A refresh passed to the texts leaves the group over their new bounds.
  DispMsgBlock r;
  EXPECT_EQ(display_icon_send_members(kIcon, 20, &r), 1);
  RECT gb{};
  ASSERT_TRUE(icon_obj_bounds(kIcon, 0, &gb));
  EXPECT_EQ(gb.bottom, 80);
}

}  // namespace
