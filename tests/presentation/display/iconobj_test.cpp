// Icon objects: sorted by layer, looked up by (icon, kind), erased by sequence range and by the
// erase-previous rule, found under a point front layer first; a display icon's picture record
// shown through the update pass.
#include <gtest/gtest.h>

#include <vector>

#include "presentation/display/dmlist.h"
#include "presentation/display/dispicon.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/rlist.h"

namespace {

int32_t box_class(uint8_t* m, int msg, DispMsgBlock* b) {
  if (msg == DMSG_HIT_TEST) {
    RECT r = dm_bounds(m);
    if (b->x < r.left || b->x >= r.right || b->y < r.top || b->y >= r.bottom) return 0;
    b->ptr = m;
    return -1;
  }
  return dispobj_default_handler(m, msg, b);
}

uint32_t make(int32_t icon, int32_t layer, uint16_t bits = kDmBack, RECT r = {0, 0, 10, 10}, bool erase_prev = false) {
  std::vector<uint8_t> rec(size_t(kDmHeader), 0);
  dm_set_bounds(rec.data(), r);
  return icon_obj_create(rec, box_class, icon, 0, bits, layer, erase_prev);
}

std::vector<int32_t> order() {
  std::vector<int32_t> out;
  DisplayMemberList* l = dmlist_global();
  dmlist_lock(l);
  for (uint8_t* m = dmlist_first(l); m; m = dmlist_next(l, m))
    if (is_icon_obj(m) && !(dm_flags(m) & kDmErased)) out.push_back(icon_obj_icon(m));
  dmlist_unlock(l);
  return out;
}

class IconObjects : public ::testing::Test {
 protected:
  void TearDown() override {
    dmlist_free(dmlist_global());
    rlist_free_pool();
  }
};

TEST_F(IconObjects, LayersLookupAndErasing) {
  // Layers 3, 1, 3, 2: back to front 1, 2, the first 3, the second 3; the front key appends.
  make(101, 3);
  make(102, 1);
  make(103, 3);
  make(104, 2);
  make(105, kLayerFront);
  EXPECT_EQ(order(), (std::vector<int32_t>{102, 104, 101, 103, 105}));
  EXPECT_EQ(make(101, 9), 0u) << "one object per icon and kind";
  for (int32_t i = 101; i <= 105; ++i) icon_obj_set_seq(i, 0, uint16_t(i - 100), i != 104);
  icon_obj_erase_range(2, 4);  // 104 (sequence 4) is not erasable
  EXPECT_EQ(order(), (std::vector<int32_t>{104, 101, 105}));
  EXPECT_FALSE(icon_obj_exists(102, 0));
  make(106, 3, kDmBack, {0, 0, 10, 10}, true);  // erase previous: erasable objects at or below 3
  EXPECT_EQ(order(), (std::vector<int32_t>{104, 106, 105}));
  icon_obj_erase(105, 0);
  EXPECT_EQ(order(), (std::vector<int32_t>{104, 106}));
}

TEST_F(IconObjects, FrontLayerClassWinsThePointSearch) {
  make(201, 5, kDmMiddle, {0, 0, 50, 50});
  make(202, 1, kDmFront, {40, 40, 60, 60});
  make(203, 9, kDmBack, {0, 0, 100, 100});
  int32_t icon = 0;
  uint16_t kind = 9;
  ASSERT_TRUE(icon_obj_find_at_point({45, 45}, &icon, &kind));
  EXPECT_EQ(icon, 202);
  EXPECT_EQ(kind, 0);
  ASSERT_TRUE(icon_obj_find_at_point({10, 10}, &icon, &kind));
  EXPECT_EQ(icon, 201);
  ASSERT_TRUE(icon_obj_find_at_point({90, 90}, &icon, &kind));
  EXPECT_EQ(icon, 203);
  EXPECT_FALSE(icon_obj_find_at_point({200, 200}, &icon, &kind));
  // Moved, the object is found at its new place only.
  icon_obj_move(202, 0, 300, 300);
  RECT r;
  ASSERT_TRUE(icon_obj_bounds(202, 0, &r));
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.bottom, 320);
  ASSERT_TRUE(icon_obj_find_at_point({45, 45}, &icon, &kind));
  EXPECT_EQ(icon, 201);
}

// The motion task's step: message 15 with its value set reaches the objects flagged for stepping
// (newest first), not the others nor erased ones; one that answers is no longer flagged; the walk
// counts the objects that stay flagged.
std::vector<int32_t> g_stepped;
int32_t stepping_class(uint8_t* m, int msg, DispMsgBlock* b) {
  if (msg == DMSG_TICK) {
    g_stepped.push_back(b && b->value ? icon_obj_icon(m) : -icon_obj_icon(m));
    return icon_obj_icon(m) == 303 ? 1 : 0;  // 303 takes one step only
  }
  return dispobj_default_handler(m, msg, b);
}

TEST_F(IconObjects, StepsGoToTheObjectsFlaggedForThem) {
  for (int32_t icon : {301, 302, 303, 304}) {
    std::vector<uint8_t> rec(size_t(kDmHeader), 0);
    dm_set_bounds(rec.data(), RECT{0, 0, 10, 10});
    ASSERT_NE(icon_obj_create(rec, stepping_class, icon, 0, kDmBack, 0, false), 0u);
    if (icon == 302) continue;  // not flagged
    uint8_t* m = icon_obj_lock(icon, 0);
    ASSERT_NE(m, nullptr);
    icon_obj_set_stepping(m, 1);
    dmlist_unlock(dmlist_global());
  }
  if (uint8_t* m = icon_obj_lock(304, 0)) {
    dispobj_erase(m);
    dmlist_unlock(dmlist_global());
  }
  g_stepped.clear();
  EXPECT_EQ(exwind_send_steps(), 1);
  EXPECT_EQ(g_stepped, (std::vector<int32_t>{303, 301}));
  g_stepped.clear();
  EXPECT_EQ(exwind_send_steps(), 1);
  EXPECT_EQ(g_stepped, (std::vector<int32_t>{301})) << "303 answered and is no longer flagged";
}

}  // namespace

namespace {
TEST(DisplayLayerOverride, HoldsForOneShowOfItsIcon) {
  display_layer_override_set(0x10009, 3);
  int32_t layer = 0;
  EXPECT_FALSE(display_layer_override(0x1000A, &layer)) << "another icon";
  ASSERT_TRUE(display_layer_override(0x10009, &layer));
  EXPECT_EQ(layer, 3);
  display_icon_run(0x1000A, 1);  // any show ends it, also one of another icon
  EXPECT_FALSE(display_layer_override(0x10009, &layer));
  dmlist_free(dmlist_global());
  rlist_free_pool();
}
}  // namespace
