// Tagged-entry blocks: exact bytes, replace/resize/delete, limits, reads, and damaged blocks.
#include "foundation/taglist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Takes the length from the list itself, end tag included, so spare bytes of the block would not
// show up.
std::vector<uint8_t> bytes_of(MemHandle h) {
  auto* p = mem_addr_as<uint8_t>(h);
  return std::vector<uint8_t>(p, p + taglist_size(p));
}

class TagListTest : public ::testing::Test {
 protected:
  void SetUp() override { h = taglist_new(); }
  void TearDown() override { taglist_free(h); }
  // taglist_put receives the address of this handle and may replace it, so TearDown frees whatever
  // it holds at that point.
  MemHandle h{};
};

TEST_F(TagListTest, ExactBytesOfSmallBlock) {
  // An empty list is just the 2-byte end tag 0.
  EXPECT_EQ(taglist_size(mem_addr(h)), 2u);
  EXPECT_TRUE(taglist_is_empty(h));
  const uint8_t d[] = {0xD0, 0xD1, 0xD2};
  ASSERT_TRUE(taglist_set(h, 5, d, 3));
  // An entry is a 16-bit tag, a 16-bit length, both low byte first, then the data padded to an
  // even length. The length field holds the unpadded 3, so the total is 4 + 3 + 1 + 2 = 10.
  std::vector<uint8_t> want = {5, 0, 3, 0, 0xD0, 0xD1, 0xD2, 0 /*pad*/, 0, 0};
  auto got = bytes_of(h);
  ASSERT_EQ(got.size(), 10u);
  got[7] = 0;  // the pad byte's value is not part of the format
  EXPECT_EQ(got, want);
  EXPECT_FALSE(taglist_is_empty(h));

  // 4 bytes pad to the same length: only the length field changes.
  ASSERT_TRUE(taglist_set(h, 5, "abcd", 4));
  EXPECT_EQ(bytes_of(h), (std::vector<uint8_t>{5, 0, 4, 0, 'a', 'b', 'c', 'd', 0, 0}));
  // 5 bytes move the end tag by 2.
  ASSERT_TRUE(taglist_set(h, 5, "abcde", 5));
  EXPECT_EQ(taglist_size(mem_addr(h)), 12u);
}

TEST_F(TagListTest, OrderKeptAcrossResizeAndDelete) {
  ASSERT_TRUE(taglist_set(h, 1, "a", 1));
  ASSERT_TRUE(taglist_set(h, 2, "bb", 2));
  ASSERT_TRUE(taglist_set(h, 3, "ccc", 3));
  ASSERT_TRUE(taglist_set(h, 1, "AAAAAAA", 7));  // grows in place, keeps first position
  std::vector<uint16_t> order;
  // Starts at 1 to show that the walk clears the flags itself. Its result 0 means that no callback
  // stopped it.
  uint32_t flags = 1;
  EXPECT_EQ(taglist_iterate(
                h,
                [](uint16_t tag, void*, uint16_t, void* u, int*) {
                  static_cast<std::vector<uint16_t>*>(u)->push_back(tag);
                  return 1;
                },
                &order, &flags),
            0);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(order, (std::vector<uint16_t>{1, 2, 3}));
  char buf[16];
  EXPECT_EQ(taglist_get_string(mem_addr(h), 3, buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "cc");  // "ccc" stored without zero: the last copied byte becomes the end
  taglist_delete(h, 2);
  EXPECT_EQ(taglist_find(mem_addr(h), 2), nullptr);
  EXPECT_EQ(taglist_get_len(mem_addr(h), 3), 3);
  // The end tag takes 2 bytes, entry 1 takes 4 + 7 + 1 pad and entry 3 takes 4 + 3 + 1 pad.
  EXPECT_EQ(taglist_size(mem_addr(h)), 2u + 12u + 8u);
  EXPECT_EQ(mem_handle_size(h), 22u);  // the block shrinks with it
}

TEST_F(TagListTest, DeleteAndRefusals) {
  ASSERT_TRUE(taglist_set(h, 7, "xy", 2));
  EXPECT_TRUE(taglist_set(h, 7, nullptr, 0));  // length 0 deletes
  EXPECT_TRUE(taglist_is_empty(h));
  ASSERT_TRUE(taglist_set_string(h, 8, "abc"));
  // A string is stored with its terminating zero, hence 4 for "abc". An empty string deletes the
  // entry, so it reads the same as an absent one.
  EXPECT_EQ(taglist_get_len(mem_addr(h), 8), 4);
  EXPECT_TRUE(taglist_set_string(h, 8, ""));
  EXPECT_TRUE(taglist_is_empty(h));
  // Tag 0 marks the end of the list; an entry stored under it would cut off everything behind it.
  EXPECT_FALSE(taglist_set(h, 0, "a", 1));
  EXPECT_EQ(taglist_find(mem_addr(h), 0), nullptr);
}

TEST_F(TagListTest, EntryLimit) {
  std::vector<uint8_t> big(65499, 0x5A);
  EXPECT_FALSE(taglist_put(&h, 9, big.data(), 65499, false));
  // 65498 is the largest entry: with 4 bytes of header and the 2-byte end tag the list is 65504
  // bytes. One byte more would also need a pad byte.
  ASSERT_TRUE(taglist_put(&h, 9, big.data(), 65498, false));
  EXPECT_EQ(taglist_get_len(mem_addr(h), 9), 65498);
  EXPECT_EQ(taglist_size(mem_addr(h)), 65504u);
  // The whole block may not pass 0xFFE0 without large blocks.
  EXPECT_FALSE(taglist_set(h, 10, "z", 1));
  EXPECT_EQ(taglist_size(mem_addr(h)), 65504u);
  // The last argument allows a block above the in-place limit, for which the handle is passed by
  // address.
  EXPECT_TRUE(taglist_put(&h, 10, "z", 1, true));
}

TEST_F(TagListTest, RecordAndStringReads) {
  uint8_t twelve[12];
  std::memset(twelve, 7, sizeof twelve);
  ASSERT_TRUE(taglist_set(h, 4, twelve, 12));
  ASSERT_TRUE(taglist_set(h, 6, "abc", 4));
  uint8_t rec[10];
  std::memset(rec, 0xEE, sizeof rec);
  // A record that doesn't fit is not cut short: the length is 0 and the target is zeroed, so no
  // old bytes pass for data.
  EXPECT_EQ(taglist_get_record(mem_addr(h), 4, rec, 10), 0);  // too long: nothing copied
  for (uint8_t b : rec) EXPECT_EQ(b, 0);
  std::memset(rec, 0xEE, sizeof rec);
  // A shorter entry is copied and the rest of the record is cleared, so fields beyond the stored
  // length read as 0.
  EXPECT_EQ(taglist_get_record(mem_addr(h), 6, rec, 10), 4);
  EXPECT_EQ(rec[3], 0);
  EXPECT_EQ(rec[9], 0);
  std::memset(rec, 0xEE, sizeof rec);
  EXPECT_EQ(taglist_get_record(nullptr, 6, rec, 10), 0);
  EXPECT_EQ(rec[0], 0xEE);  // null address: record untouched
  char s[3];
  // Strings, unlike records, are cut to the buffer: two characters and the zero.
  EXPECT_EQ(taglist_get_string(mem_addr(h), 6, s, 3), 2);
  EXPECT_STREQ(s, "ab");
  EXPECT_EQ(taglist_get_string(mem_addr(h), 99, s, 3), 0);
  EXPECT_STREQ(s, "");
}

TEST_F(TagListTest, HandlesAndLockedEntries) {
  EXPECT_FALSE(taglist_get_handle(h, 3));  // absent: 0
  ASSERT_TRUE(taglist_set(h, 3, "data", 4));
  // The result has three cases: 0 for an absent tag, kTagNoMemory when the copy can't be made, or
  // a new handle that the caller frees.
  MemHandle c = taglist_get_handle(h, 3);
  ASSERT_TRUE(c);
  ASSERT_NE(c, kTagNoMemory);
  EXPECT_EQ(std::memcmp(mem_addr(c), "data", 4), 0);
  ASSERT_TRUE(taglist_set_from_handle(h, 11, c, 4));
  EXPECT_EQ(taglist_get_len(mem_addr(h), 11), 4);
  // The source holds 4 bytes, so a length of 100 is refused before anything is read past its end.
  EXPECT_FALSE(taglist_set_from_handle(h, 12, c, 100));  // more than the source holds
  // A null source deletes the entry, as length 0 does in taglist_set.
  EXPECT_TRUE(taglist_set_from_handle(h, 11, MemHandle{}, 4));
  EXPECT_EQ(taglist_find(mem_addr(h), 11), nullptr);
  mem_free_handle(c);

  uint16_t len = 0;
  // The entry's address is good only while the whole block stays put, so success leaves one lock
  // that taglist_unlock_entry must give back. An absent tag leaves no lock.
  void* d = taglist_lock_entry(h, 3, &len);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
  taglist_unlock_entry(h, 0, 0, d);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(taglist_lock_entry(h, 77, &len), nullptr);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
}

TEST_F(TagListTest, WalkStopsAndCollectsChangedFlags) {
  for (uint16_t t = 1; t <= 4; ++t) ASSERT_TRUE(taglist_set(h, t, "q", 1));
  uint32_t flags = 0;
  uint16_t stop = taglist_iterate(
      h,
      [](uint16_t tag, void* data, uint16_t, void*, int* changed) {
        static_cast<uint8_t*>(data)[0] = 'w';
        *changed = tag == 2 ? 4 : 0;
        return tag == 3 ? 0 : 1;
      },
      nullptr, &flags);
  // The result is the tag at which the callback stopped, so tag 4 is never visited.
  EXPECT_EQ(stop, 3);
  EXPECT_EQ(flags, 4u);
  char s[2];
  taglist_get_string(mem_addr(h), 1, s, 2);
  // The callback gets the address of the stored data, so its writes change the list directly.
  EXPECT_EQ(static_cast<uint8_t*>(taglist_entry_data(mem_addr(h), 1, nullptr))[0], 'w');
}

// Damaged blocks read as what fits and never past the block.
TEST(TagListDamaged, WalksStopAtTheBlockEnd) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t find_tag;
    bool found;
  };
  // An entry counts only when its header and all its data lie inside the block. A missing pad byte
  // or end tag is tolerated, and entries of length 0 are stepped over by their 4 header bytes, so
  // tag 4 is found behind tag 3.
  const Case cases[] = {
      {"no end tag", {1, 0, 2, 0, 'a', 'b'}, 1, true},
      {"length past end", {1, 0, 2, 0, 'a', 'b', 2, 0, 0xFF, 0xFF, 'c'}, 2, false},
      {"header cut", {1, 0, 2, 0, 'a', 'b', 2, 0}, 2, false},
      {"odd single byte", {7}, 7, false},
      {"zero lengths", {3, 0, 0, 0, 4, 0, 0, 0}, 4, true},
      {"odd last entry, no pad, no end tag", {1, 0, 5, 0, 'a', 'b', 'c', 'd', 'e'}, 1, true},
  };
  for (const Case& c : cases) {
    MemHandle h = mem_handle_from_bytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    const void* p = mem_addr(h);
    EXPECT_EQ(taglist_find(p, c.find_tag) != nullptr, c.found) << c.name;
    EXPECT_LE(taglist_size(p), c.bytes.size()) << c.name;  // callers write back that many bytes
    // Needs no starting value, since taglist_iterate sets it before the walk.
    uint32_t flags;
    taglist_iterate(h, [](uint16_t, void*, uint16_t, void*, int*) { return 1; }, nullptr, &flags);
    // A store repairs the block into a well-formed list.
    ASSERT_TRUE(taglist_set(h, 9, "zz", 2)) << c.name;
    EXPECT_EQ(taglist_get_len(mem_addr(h), 9), 2) << c.name;
    // After the store the list fills its block exactly, so no damaged tail is left behind the end
    // tag.
    EXPECT_EQ(taglist_size(mem_addr(h)) + 0u, mem_handle_size(h)) << c.name;
    if (c.found) {
      // Entries that were readable before the repair must come through it.
      EXPECT_NE(taglist_find(mem_addr(h), c.find_tag), nullptr) << c.name;
    }
    taglist_free(h);
  }
}

// The limit stands in for the block size when a list is embedded in a larger record. Entry 5 takes
// bytes 0 to 5; the data of entry 6 would run from 10 to 18, past 16. With a limit of 4 only the
// header of entry 5 fits, so it isn't found either.
TEST(TagListDamaged, ExplicitLimitInsideLargerRecord) {
  uint8_t rec[16] = {5, 0, 2, 0, 'h', 'i', 6, 0, 9, 0};
  EXPECT_NE(taglist_find(rec, 5, 16), nullptr);
  EXPECT_EQ(taglist_find(rec, 6, 16), nullptr);  // its 9 bytes would pass the limit
  EXPECT_EQ(taglist_find(rec, 5, 4), nullptr);
}

}  // namespace
