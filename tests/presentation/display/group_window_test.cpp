// A display icon's object passes the presentation window's coming (38) and going (39) on to its
// members, so that its texts draw in the window they are shown in; an erased object passes
// nothing on.
#include <gtest/gtest.h>

#include <vector>

#include "presentation/display/dmlist.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/rlist.h"

namespace {

std::vector<int> g_seen;

int32_t recorder(uint8_t* m, int msg, DispMsgBlock* b) {
  if (msg == DMSG_WINDOW_SHOWN || msg == DMSG_CLOSING) g_seen.push_back(msg);
  return dispobj_default_handler(m, msg, b);
}

void broadcast(int message) {
  DispMsgBlock b;
  dmlist_broadcast(dmlist_global(), 0, message, &b);
}

TEST(DisplayIconGroup, PassesTheWindowMessagesToItsMembers) {
  g_seen.clear();
  std::vector<uint8_t> member(size_t(kDmHeader), 0);
  dm_set_handler(member.data(), recorder);
  dm_set_bounds(member.data(), RECT{10, 10, 50, 30});
  ASSERT_TRUE(display_icon_add_member(401, member, 1));
  ASSERT_TRUE(display_icon_add_member(401, member, 1));
  broadcast(DMSG_WINDOW_SHOWN);
  broadcast(DMSG_CLOSING);
  EXPECT_EQ(g_seen, (std::vector<int>{DMSG_WINDOW_SHOWN, DMSG_WINDOW_SHOWN, DMSG_CLOSING, DMSG_CLOSING}));
  g_seen.clear();
  icon_obj_erase(401, 0);
  broadcast(DMSG_WINDOW_SHOWN);
  EXPECT_TRUE(g_seen.empty());
  dmlist_free(dmlist_global());
  rlist_free_pool();
}

}  // namespace
