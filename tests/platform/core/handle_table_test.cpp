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

// Many entries over many chunks of storage: survivors keep their address and their id while slots
// are freed and reused oldest first (also after the free list was compacted), and the table
// fills to its last slot exactly.
TEST(HandleTable, GrowthKeepsAddressesAndReuseOrder) {
  HandleTable<int, 12, 0xFFFFF> t;  // slots 1..4095
  std::vector<uint32_t> ids;
  std::vector<int*> at;
  for (int i = 0; i < 4095; ++i) {
    ids.push_back(t.insert(i));
    ASSERT_NE(ids.back(), 0u) << i;
    at.push_back(t.lookup(ids.back()));
  }
  EXPECT_EQ(t.insert(-1), 0u);
  std::vector<uint32_t> freed;
  for (size_t i = 0; i < ids.size(); i += 2) {
    ASSERT_TRUE(t.remove(ids[i]));
    freed.push_back(ids[i] & 0xFFF);
  }
  for (size_t i = 0; i < freed.size(); ++i) {
    uint32_t n = t.insert(static_cast<int>(i));
    ASSERT_EQ(n & 0xFFF, freed[i]) << i;  // the oldest free slot first
    if (i * 2 < ids.size()) ASSERT_EQ(t.lookup(ids[i * 2]), nullptr) << i;
    if (i < 1500) {  // freed again: they come back after the rest, in this order
      ASSERT_TRUE(t.remove(n));
      freed.push_back(n & 0xFFF);
      if (freed.size() > 3600) break;
    }
  }
  for (size_t i = 1; i < ids.size(); i += 2) {
    ASSERT_EQ(t.lookup(ids[i]), at[i]) << i;
    ASSERT_EQ(*at[i], static_cast<int>(i));
  }
  std::vector<uint32_t> live;
  t.ids(live);
  EXPECT_EQ(live.size(), t.size());
  size_t n = 0;
  t.for_each([&](uint32_t id, int&) { EXPECT_EQ(id, live[n++]); });
  EXPECT_EQ(n, live.size());
}

}  // namespace
