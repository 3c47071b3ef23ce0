// Handle tables: ids carry a generation, stale and forged ids are refused, slots are reused.
#include "platform/core/handle_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(HandleTable, StaleAndForgedIdsAreRefused) {
  HandleTable<std::string, 10, 0x7FFF> t;
  uint32_t a = t.insert("a");
  uint32_t b = t.insert("b");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(*t.lookup(a), "a");
  EXPECT_TRUE(t.remove(a));
  EXPECT_EQ(t.lookup(a), nullptr);  // stale
  EXPECT_FALSE(t.remove(a));        // double free detected
  uint32_t c = t.insert("c");       // reuses a's slot with the next generation
  EXPECT_EQ(c & 0x3FF, a & 0x3FF);
  EXPECT_NE(c, a);
  EXPECT_EQ(t.lookup(a), nullptr);
  EXPECT_EQ(*t.lookup(c), "c");
  for (uint32_t forged : {0u, 0x3FFu, b + 0x400u, 0x8000u, 0xFFFFFFFFu}) EXPECT_EQ(t.lookup(forged), nullptr) << forged;
  EXPECT_EQ(t.size(), 2u);
}

TEST(HandleTable, IdsStayWithinTheBoundThroughGenerationWrap) {
  HandleTable<int, 10, 0x7FFF> t;
  std::set<uint32_t> seen;
  uint32_t id = t.insert(0);
  for (int i = 0; i < 100; ++i) {  // one slot, reused across more than 32 generations
    ASSERT_NE(id, 0u);
    ASSERT_LE(id, 0x7FFFu);
    seen.insert(id);
    ASSERT_TRUE(t.remove(id));
    id = t.insert(i);
  }
  EXPECT_EQ(seen.size(), 32u);  // every generation of the slot was used
}

TEST(HandleTable, FullTableAndFirstInFirstOutReuse) {
  HandleTable<int, 2, 0xFFFF> t;  // slots 1..3
  std::vector<uint32_t> ids = {t.insert(1), t.insert(2), t.insert(3)};
  EXPECT_EQ(t.insert(4), 0u);
  int* p = t.lookup(ids[1]);
  t.remove(ids[0]);
  t.remove(ids[2]);
  uint32_t n = t.insert(5);
  EXPECT_EQ(n & 3, ids[0] & 3);  // the oldest free slot first
  EXPECT_EQ(t.lookup(ids[1]), p);  // entries do not move
  t.clear();
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.lookup(n), nullptr);
}

}  // namespace
