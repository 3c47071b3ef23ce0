// String pool: offsets, growth, reads, and damaged pool headers.
#include "foundation/strpool.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/le_bytes.h"

namespace {

// The size counts the terminating zero and must not exceed the 64 bytes of the buffer.
std::string get(StrPool* p, uint32_t off, uint32_t size = 64) {
  char buf[64];
  strpool_get(p, off, buf, size);
  return buf;
}

TEST(StrPool, OffsetsAndGrowth) {
  StrPool p;
  ASSERT_TRUE(strpool_init(&p, MemHandle{}));
  // Offsets count from the start of the block, whose header takes 8 bytes, so an empty pool has 8
  // used and the first string sits at 8. The block starts at 8 + 2048.
  EXPECT_EQ(strpool_used(&p), 8u);
  EXPECT_EQ(mem_handle_size(p.block), 2056u);
  EXPECT_EQ(strpool_add(&p, "ab", 0), 8u);
  EXPECT_EQ(strpool_used(&p), 11u);
  EXPECT_EQ(strpool_add(&p, "c", 0), 11u);
  // An add that reaches the block size grows the block by its bytes plus 2048.
  std::string big(2043, 'x');
  // The string needs 2044 bytes with its zero, which would end at 13 + 2044 = 2057, one byte past
  // the block.
  uint32_t off = strpool_add(&p, big.c_str(), 0);
  EXPECT_EQ(off, 13u);
  EXPECT_EQ(mem_handle_size(p.block), 2056u + 2044u + 2048u);
  EXPECT_EQ(get(&p, 8), "ab");
  EXPECT_EQ(get(&p, 11), "c");
  EXPECT_EQ(get(&p, 8, 2), "a");
  // Offsets inside the header or at the end of the used part read as an empty string.
  EXPECT_EQ(get(&p, 4), "");
  EXPECT_EQ(get(&p, strpool_used(&p)), "");
  EXPECT_EQ(p.lock_count, 0);
  strpool_free(&p);
}

TEST(StrPool, InitFromSourceDetachAdopt) {
  // The 8 bytes include the literal's own final zero. Copied behind the header they end at 16, and
  // "two" starts at 8 + 4.
  MemHandle src = mem_handle_from_bytes("one\0two", 8);
  StrPool p;
  ASSERT_TRUE(strpool_init(&p, src));
  EXPECT_EQ(strpool_used(&p), 16u);
  EXPECT_EQ(get(&p, 12), "two");
  uint8_t* data = nullptr;
  // Returns the length without the header and leaves the pool locked, so each call needs a
  // strpool_unlock before the block may move.
  EXPECT_EQ(strpool_data(&p, false, &data), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "one");
  EXPECT_EQ(p.lock_count, 1);
  strpool_unlock(&p);
  MemHandle b = strpool_detach(&p);
  EXPECT_FALSE(strpool_is_allocated(&p));
  StrPool q;
  // The pool takes over the detached block, and freeing q releases it; src was only copied and is
  // freed separately.
  strpool_init_on(&q, b);
  EXPECT_EQ(get(&q, 8), "one");
  strpool_free(&q);
  mem_free_handle(src);
}

TEST(StrPool, SpliceRefusesOffsetsBeyondEnd) {
  StrPool p;
  ASSERT_TRUE(strpool_init(&p, MemHandle{}));
  ASSERT_EQ(strpool_add(&p, "abc", 0), 8u);
  // The result 0 can mean refusal because real offsets start at 8.
  EXPECT_EQ(strpool_splice(&p, 100, 0, 4), 0u);
  // The used part ends at 12, and removing 5 bytes from 10 would reach 15. The next call removes 8
  // to 12 exactly and is allowed.
  EXPECT_EQ(strpool_splice(&p, 10, 5, 0), 0u);  // the removed range would pass the end
  EXPECT_EQ(strpool_splice(&p, 8, 4, 0), 8u);
  EXPECT_EQ(strpool_used(&p), 8u);
  strpool_free(&p);
}

TEST(StrPoolDamaged, EndAndTerminatorsBoundedByBlock) {
  struct Case {
    uint32_t end;
    uint32_t block;
    uint32_t used;
  };
  // A stored end past the block is cut to the block size, one inside the header is raised to 8,
  // and a block too short for the header counts as having nothing used.
  for (const Case& c : {Case{0xFFFFFFFF, 16, 16}, Case{3, 16, 8}, Case{16, 16, 16}, Case{9, 4, 0}}) {
    MemHandle h = mem_alloc_handle(c.block, kMemMoveZero);
    auto* b = mem_addr_as<uint8_t>(h);
    if (c.block >= 8) {
      le::put32(b + 4, c.end);
      for (uint32_t i = 8; i < c.block; ++i) b[i] = 'q';  // no terminator at all
    }
    StrPool p;
    strpool_init_on(&p, h);
    EXPECT_EQ(strpool_used(&p), c.used) << c.end;
    std::string s = get(&p, 8);
    // With no zero byte anywhere, only the block's end stops the read, so at most 16 - 8
    // characters may come back.
    EXPECT_LE(s.size(), c.block > 8 ? c.block - 8 : 0u) << c.end;
    strpool_free(&p);
  }
}

}  // namespace
