// Sets of 16-bit and 32-bit values: block growth, positions, iteration, sorted update, damage.
#include "foundation/idset.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/le_bytes.h"

namespace {

// Positions are 1-based. The values are widened to int so that they compare directly with the
// expected lists.
std::vector<int> items(MemHandle s) {
  std::vector<int> v;
  for (int32_t i = 1; i <= set_count(s); ++i) v.push_back(set_get(s, static_cast<uint32_t>(i)));
  return v;
}

// Position 0x7FFF lies past the end and so appends. Unlike set_add this keeps the given order and
// repeated values, which the sort test needs.
MemHandle make(std::initializer_list<uint16_t> values) {
  MemHandle s = set_new();
  for (uint16_t v : values) EXPECT_TRUE(set_insert_at(s, 0x7FFF, v));
  return s;
}

TEST(IdSet, GrowthInStepsOf128) {
  MemHandle s = set_new();
  EXPECT_EQ(mem_handle_size(s), 128u);
  EXPECT_EQ(set_count(s), 0);
  // A set is a 2-byte count and 2 bytes per value: 63 values fill 128 bytes exactly, and the 64th
  // needs 130 and takes the next step.
  for (uint16_t v = 1; v <= 63; ++v) ASSERT_TRUE(set_add(s, v));
  EXPECT_EQ(mem_handle_size(s), 128u);
  ASSERT_TRUE(set_add(s, 64));
  EXPECT_EQ(mem_handle_size(s), 256u);
  EXPECT_TRUE(set_add(s, 10));  // already present
  EXPECT_EQ(set_count(s), 64);
  EXPECT_EQ(set_byte_size(s), 130u);
  set_free(s);
}

TEST(IdSet, LargestSetAndRefusedGrowth) {
  MemHandle s = set_new();
  // 32703 values need 65408 bytes, which is 511 steps of 128. One more would round up to 65536,
  // above the 65504 bytes that an in-place resize allows.
  ASSERT_TRUE(set_reserve(s, 32703));
  EXPECT_EQ(mem_handle_size(s), 65408u);
  EXPECT_FALSE(set_reserve(s, 32704));  // would pass the in-place limit
  EXPECT_EQ(mem_handle_size(s), 65408u);
  set_free(s);
}

TEST(IdSet, InsertPositionsAndRemove) {
  MemHandle s = make({10, 20, 30});
  // Position 0 is refused, while a position past the end, such as 100, appends.
  EXPECT_FALSE(set_insert_at(s, 0, 5));
  ASSERT_TRUE(set_insert_at(s, 100, 40));
  ASSERT_TRUE(set_insert_at(s, 1, 5));
  EXPECT_EQ(items(s), (std::vector<int>{5, 10, 20, 30, 40}));
  // Positions outside the set read as 0, so a stored 0 can't be told from a missing value by
  // set_get alone.
  EXPECT_EQ(set_get(s, 0), 0);
  EXPECT_EQ(set_get(s, 6), 0);
  set_remove(s, 20);
  set_remove(s, 99);
  EXPECT_EQ(items(s), (std::vector<int>{5, 10, 30, 40}));
  // 7 is not in s, so subtracting it must change nothing; only 5 and 40 go.
  MemHandle o = make({40, 5, 7});
  set_subtract(s, o);
  EXPECT_EQ(items(s), (std::vector<int>{10, 30}));
  set_clear(s);
  EXPECT_EQ(set_count(s), 0);
  set_free(s);
  set_free(o);
}

TEST(IdSet, IterateStopPositions) {
  MemHandle s = make({10, 20, 30});
  auto stop20 = [](uint16_t v, void*) { return v == 20 ? 0 : 1; };
  auto never = [](uint16_t, void*) { return 1; };
  // A callback result of 0 stops the walk, and the 1-based position of that value is returned. A
  // walk that reaches the end returns 0, and a start of 0 counts as 1.
  EXPECT_EQ(set_iterate(s, 1, stop20, nullptr), 2u);
  EXPECT_EQ(set_iterate(s, 0, stop20, nullptr), 2u);
  EXPECT_EQ(set_iterate(s, 1, never, nullptr), 0u);
  set_free(s);
}

TEST(IdSet, SortedUpdate) {
  struct Case {
    int op;
    uint16_t value;
    int32_t result;
    std::vector<int> after;
  };
  // Op 0 only searches and returns the position, so 8 gives 2 and 9 gives 0. Op 1 inserts at the
  // sorted place, leaves a value already present single, and returns 1. Op 2 removes and returns 0
  // whether or not the value was there. Op 3 is shown only for a present value, which it keeps.
  const Case cases[] = {
      {0, 8, 2, {5, 8, 13}},     {0, 9, 0, {5, 8, 13}},     {1, 9, 1, {5, 8, 9, 13}},
      {2, 8, 0, {5, 13}},        {1, 8, 1, {5, 8, 13}},     {3, 8, 1, {5, 8, 13}},
      {2, 7, 0, {5, 8, 13}},     {1, 1, 1, {1, 5, 8, 13}},
  };
  for (const Case& c : cases) {
    MemHandle s = make({5, 8, 13});
    EXPECT_EQ(set_sorted_update(s, c.op, c.value, nullptr), c.result) << c.op << "/" << c.value;
    EXPECT_EQ(items(s), c.after) << c.op << "/" << c.value;
    set_free(s);
  }
}

TEST(IdSet, SortWithDefaultAndCustomOrder) {
  MemHandle s = make({300, 7, 1000, 7, 2});
  set_sort(s, nullptr);
  EXPECT_EQ(items(s), (std::vector<int>{2, 7, 7, 300, 1000}));
  // The values are widened to int before subtracting, so the sign of the result is right for any
  // two 16-bit values.
  set_sort(s, [](uint16_t a, uint16_t b) { return static_cast<int>(b) - static_cast<int>(a); });
  EXPECT_EQ(items(s), (std::vector<int>{1000, 300, 7, 7, 2}));
  set_free(s);
}

TEST(LongSet, GrowthPutAndInsert) {
  MemHandle s = set_new();
  // Here the values start at offset 4 and take 4 bytes each: 31 values fill 128 bytes, and the
  // insert below needs 132 and moves to 256.
  for (int32_t v = 1; v <= 31; ++v) ASSERT_TRUE(lset_add(s, v * 1000));
  EXPECT_EQ(mem_handle_size(s), 128u);
  ASSERT_TRUE(lset_insert_at(s, 1, -5));
  EXPECT_EQ(mem_handle_size(s), 256u);
  EXPECT_EQ(lset_count(s), 32);
  EXPECT_EQ(lset_get(s, 1), -5);
  EXPECT_EQ(lset_get(s, 32), 31000);
  EXPECT_TRUE(lset_contains(s, 17000));
  lset_remove(s, 17000);
  EXPECT_FALSE(lset_contains(s, 17000));
  EXPECT_EQ(lset_byte_size(s), 4u + 4u * 31u);
  set_free(s);

  MemHandle e = set_new();
  // A put past the end extends the set and fills the skipped positions with zeros.
  ASSERT_TRUE(lset_put(e, 5, 77));
  EXPECT_EQ(lset_count(e), 5);
  for (uint32_t i = 1; i <= 4; ++i) EXPECT_EQ(lset_get(e, i), 0);
  EXPECT_EQ(lset_get(e, 5), 77);
  EXPECT_FALSE(lset_put(e, 0, 1));
  EXPECT_EQ(lset_iterate(e, 0, [](int32_t v, void*) { return v == 77 ? 0 : 1; }, nullptr), 5u);
  set_free(e);
}

TEST(SetDamaged, CountBoundedByBlock) {
  struct Case {
    int16_t stored_count;
    uint32_t block;
    int32_t idset_count;
    int32_t lset_count;
  };
  // The stored count is cut to what the block can hold. In 128 bytes that is (128 - 2) / 2 = 63
  // short or (128 - 4) / 4 = 31 long values; in 8 bytes it is 3 and 1. A negative count, or a
  // block too short for the count itself, reads as empty.
  const Case cases[] = {{32767, 128, 63, 31}, {-3, 128, 0, 0}, {5, 1, 0, 0}, {100, 8, 3, 1}};
  for (const Case& c : cases) {
    MemHandle s = mem_alloc_handle(c.block, kMemMoveZero);
    if (c.block >= 2) le::put16(mem_addr(s), static_cast<uint16_t>(c.stored_count));
    EXPECT_EQ(set_count(s), c.idset_count) << c.stored_count << "/" << c.block;
    EXPECT_EQ(lset_count(s), c.lset_count) << c.stored_count << "/" << c.block;
    EXPECT_EQ(set_get(s, 200), 0);
    EXPECT_FALSE(set_contains(s, 1));
    set_free(s);
  }
}

}  // namespace
