// Byte-order conversion: templates, bit-field groups, tagged lists and record converters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/le_bytes.h"
#include "storage/records/recpack.h"
#include "storage/records/swap.h"

namespace {

struct SwapOn {
  explicit SwapOn(int direction) {
    swap_set_on(1);
    swap_set_direction(direction);
  }
  ~SwapOn() {
    swap_set_direction(0);
    swap_set_on(0);
  }
};

TEST(Swap, SwitchOffTouchesNothing) {
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  static constexpr uint8_t t[] = {4, 4, 0};
  swap_u16(b);
  swap_u32_array(b, 2);
  EXPECT_EQ(swap_record(b, t), nullptr);
  uint8_t list[] = {0, 1, 2, 0, 9, 9, 0, 0};
  EXPECT_EQ(swap_tagged_list(list, 1, nullptr, 0, sizeof list), 0);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 1);
}

TEST(Swap, TemplateInterpreter) {
  struct Case {
    std::vector<uint8_t> tmpl;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    int direction;
  } cases[] = {
      // The file-kind header: 8 bytes untouched, two u32 reversed.
      {{1, 4, 1, 4, 4, 4, 0},
       {'P', 'C', 'R', 'S', 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 22, 0xFF, 0xFF, 0xFF, 0xF8},
       {'P', 'C', 'R', 'S', 0xAA, 0xBB, 0xCC, 0xDD, 22, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF}, 1},
      // A bit-field word of widths 9,1,1,1,1,2,1 with the first field 3 in the other order.
      {{16, 9, 16, 1, 16, 1, 16, 1, 16, 1, 16, 2, 16, 1, 0}, {0x01, 0x80}, {0x03, 0x00}, 1},
      // A zero word stays zero and the template goes on after the group.
      {{16, 8, 16, 8, 2, 0}, {0, 0, 0x12, 0x34}, {0, 0, 0x34, 0x12}, 1},
      // Native to other: the first field goes to the most significant bits.
      {{32, 1, 32, 7, 32, 24, 0}, {0x01, 0, 0, 0}, {0x80, 0, 0, 0}, 0},
      // u16, real, unknown code stops.
      {{2, 5, 99, 2, 0},
       {1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9},
       {2, 1, 8, 7, 6, 5, 4, 3, 2, 1, 9, 9}, 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = c.in;
    SwapOn on(c.direction);
    swap_record(b.data(), c.tmpl.data());
    EXPECT_EQ(b, c.out);
  }
}

TEST(Swap, BitFieldRoundTrip) {
  static constexpr uint8_t t[] = {32, 20, 32, 1, 32, 1, 32, 2, 32, 4, 32, 4, 2, 2, 2, 0};
  uint8_t b[10] = {0x12, 0x34, 0x56, 0x78, 1, 2, 3, 4, 5, 6};
  uint8_t orig[10];
  std::memcpy(orig, b, sizeof b);
  {
    SwapOn on(0);
    swap_record(b, t);
  }
  {
    SwapOn on(1);
    swap_record(b, t);
  }
  EXPECT_EQ(std::memcmp(b, orig, sizeof b), 0);
  EXPECT_EQ(swap_template_size(t), 10u);
}

void count_items(uint16_t, uint8_t*, uint16_t, int, intptr_t user) { ++*reinterpret_cast<int*>(user); }

TEST(Swap, TaggedListOverrunKeepsEarlierItemsConverted) {
  // Other order: item (tag 1, len 2, data), then an item whose length runs past the block.
  uint8_t list[] = {0, 1, 0, 2, 0xAB, 0xCD, 0, 2, 0, 40, 1, 2};
  int items = 0;
  SwapOn on(1);
  EXPECT_EQ(swap_tagged_list(list, 1, count_items, reinterpret_cast<intptr_t>(&items), sizeof list), 5000);
  EXPECT_EQ(items, 1);
  EXPECT_EQ(le::u16(list), 1);      // the first header is native now
  EXPECT_EQ(le::u16(list + 2), 2);
  EXPECT_EQ(list[6], 0);            // the overrunning one is left as it was
  EXPECT_EQ(list[7], 2);
  uint8_t empty[] = {0, 0};
  EXPECT_EQ(swap_tagged_list(empty, 1, count_items, reinterpret_cast<intptr_t>(&items), sizeof empty), 0);
  // A list without its end tag inside the block is damaged, not read beyond.
  uint8_t open_end[] = {0, 1, 0, 0};
  EXPECT_EQ(swap_tagged_list(open_end, 1, nullptr, 0, sizeof open_end), 5000);
}

TEST(Swap, FieldListLayout4Tag1OnlyAtLength96) {
  std::vector<uint8_t> list = {0, 1, 0, 4, 0x11, 0x22, 0x33, 0x44, 0, 0};  // tag 1, length 4
  SwapOn on(1);
  EXPECT_EQ(swap_field_list(list.data(), static_cast<uint32_t>(list.size()), 4, 1), 0);
  EXPECT_EQ(le::u16(list.data()), 1);
  EXPECT_EQ(list[4], 0x11);  // data unconverted
}

MemHandle block_of(const std::vector<uint8_t>& bytes) {
  return mem_handle_from_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(Swap, RecordConvertersRoundTrip) {
  struct Case {
    int16_t type;
    std::vector<uint8_t> bytes;  // native order
  } cases[] = {
      {2, {1, 0, 0, 0, 2, 0, 0, 0, 7}},
      {5, {2, 0, 3, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 9, 9,
           1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0, 0}},
      {20, {1, 0, 4, 0, 1, 2, 3, 4, 0, 0}},
      {29, {1, 2, 3, 4, 0x03, 0x80, 0x01, 0x21}},
      {30, {0, 1, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0}},
      {36, {4, 0, 14, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0x12, 0x34, 0x56, 0x78, 1, 0, 2, 0, 3, 0}},
      {41, {3, 0, 1, 0, 2, 0, 3, 0}},
      {54, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
            24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47}},
  };
  for (const auto& c : cases) {
    RecordBody b;
    b.type = c.type;
    b.unpacked_length = static_cast<uint32_t>(c.bytes.size());
    b.body = block_of(c.bytes);
    ASSERT_TRUE(b.body);
    EXPECT_EQ(swap40_record(&b, 0), 0) << c.type;
    std::vector<uint8_t> other(c.bytes.size());
    std::memcpy(other.data(), mem_addr(b.body), other.size());
    EXPECT_NE(other, c.bytes) << c.type;
    EXPECT_EQ(swap40_record(&b, 1), 0) << c.type;
    std::vector<uint8_t> back(c.bytes.size());
    std::memcpy(back.data(), mem_addr(b.body), back.size());
    EXPECT_EQ(back, c.bytes) << c.type;
    mem_free_handle(b.body);
  }
  EXPECT_EQ(swap_is_on(), 0);
}

TEST(Swap, TypeRulesAndShortRecords) {
  RecordBody b;
  b.type = -1;
  EXPECT_EQ(swap40_record(&b, 1), 8006);
  b.type = -2;
  EXPECT_EQ(swap40_record(&b, 1), 0);
  b.type = 50;
  EXPECT_EQ(swap40_record(&b, 1), 8005);
  EXPECT_EQ(swap_type_conversion_kind(-3), 0x4001);
  EXPECT_EQ(swap_type_conversion_kind(43), 1);
  EXPECT_EQ(swap_type_conversion_kind(62), 0x4001);
  // A type-1 record shorter than its layout is converted only within its bytes.
  std::vector<uint8_t> small = {1, 2, 3};
  b.type = 1;
  b.unpacked_length = 1212;  // claims more than the block holds
  b.body = block_of(small);
  EXPECT_EQ(swap40_record(&b, 1), 0);
  EXPECT_EQ(static_cast<uint8_t*>(mem_addr(b.body))[0], 2);
  mem_free_handle(b.body);
  // The property block needs the code-block converter for tags 1000..2999.
  std::vector<uint8_t> prop = {8, 0, 0, 0, 16, 0, 0, 0, 0xE8, 0x03, 2, 0, 1, 2, 0, 0};
  b.type = 37;
  b.unpacked_length = static_cast<uint32_t>(prop.size());
  b.body = block_of(prop);
  EXPECT_EQ(swap40_record(&b, 0), 8005);
  mem_free_handle(b.body);
}

}  // namespace
