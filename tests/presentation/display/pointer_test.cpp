// Pointer messages (entered 79, left 80, within 81): asked for only while some icon object that
// carries member flag 0x0200 is shown, and handed only to such objects.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/services.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/rlist.h"
#include "presentation/present_init.h"

namespace {

std::vector<int> g_got;

int32_t tracker_class(uint8_t* m, int msg, DispMsgBlock* b) {
  if (msg == DMSG_MOUSE_ENTER || msg == DMSG_MOUSE_LEAVE || msg == DMSG_MOUSE_OVER) {
    g_got.push_back(icon_obj_icon(m) * 100 + msg);
    return 1;
  }
  return dispobj_default_handler(m, msg, b);
}

uint32_t make(int32_t icon, bool tracking) {
  std::vector<uint8_t> rec(size_t(kDmHeader), 0);
  dm_set_bounds(rec.data(), RECT{0, 0, 10, 10});
  if (tracking) dm_set_flags(rec.data(), kDmTracking);
  return icon_obj_create(rec, tracker_class, icon, 0, kDmBack, 1);
}

}  // namespace

TEST(PointerTracking, OnlyObjectsThatAskGetPointerMessages) {
  PresentationServices s;
  display_services_fill(&s);
  g_got.clear();
  ASSERT_NE(make(3, false), 0u);
  EXPECT_EQ(s.pointer_tracking(), 0);
  ASSERT_NE(make(4, true), 0u);
  EXPECT_EQ(s.pointer_tracking(), 1);
  EXPECT_EQ(s.pointer_message(3, 0, DMSG_MOUSE_ENTER, 1, 1), 0);
  EXPECT_EQ(s.pointer_message(4, 0, DMSG_MOUSE_ENTER, 1, 1), 1);
  EXPECT_EQ(s.pointer_message(4, 0, DMSG_MOUSE_OVER, 2, 1), 1);
  EXPECT_EQ(s.pointer_message(9, 0, DMSG_MOUSE_LEAVE, 2, 1), 0);  // no such object
  EXPECT_EQ(g_got, (std::vector<int>{479, 481}));
  // Once the last object that asked is erased, nobody asks any more.
  icon_obj_erase(4, 0);
  EXPECT_EQ(s.pointer_tracking(), 0);
  EXPECT_EQ(s.pointer_message(4, 0, DMSG_MOUSE_LEAVE, 2, 1), 0);
  dmlist_free(dmlist_global());
  rlist_free_pool();
}
