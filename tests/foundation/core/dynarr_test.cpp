// Growable arrays, sort_array, PtrArray and LinkedList.
#include "foundation/dynarr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/le_bytes.h"

namespace {

// Reads the first four bytes of the elements as little-endian numbers; positions run from 1 to the
// count, not from 0.
std::vector<uint32_t> u32s(DynArr* a) {
  std::vector<uint32_t> v;
  for (uint32_t i = 1; i <= dynarr_count(a); ++i) v.push_back(le::u32(dynarr_item(a, i)));
  return v;
}

// The element size is rounded up to a power of two so that an index can be turned into an offset
// by shifting: 22 becomes 32, which is 1 << 5. Size 0 is treated as 1.
TEST(DynArr, StrideAndShift) {
  struct Case {
    uint16_t size;
    uint32_t stride;
    uint16_t shift;
  };
  for (const Case& c : {Case{22, 32, 5}, Case{0, 1, 0}, Case{1, 1, 0}, Case{4, 4, 2}, Case{5, 8, 3}}) {
    DynArr a;
    ASSERT_TRUE(dynarr_init(&a, c.size, nullptr));
    EXPECT_EQ(a.stride, c.stride) << c.size;
    EXPECT_EQ(a.shift, c.shift) << c.size;
    dynarr_free(&a);
  }
  DynArr a;
  ASSERT_TRUE(dynarr_init(&a, 22, nullptr));
  uint8_t e[22] = {};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dynarr_append(&a, e));
  // Two strides of 32 bytes lie between the first and third elements, not two sizes of 22.
  EXPECT_EQ(static_cast<uint8_t*>(dynarr_item(&a, 3)) - static_cast<uint8_t*>(dynarr_item(&a, 1)), 64);
  dynarr_free(&a);
}

TEST(DynArr, GrowthAndShrinkSteps) {
  DynArr a;
  ASSERT_TRUE(dynarr_init(&a, 4, nullptr));
  EXPECT_EQ(mem_handle_size(a.block), 8u);
  // Block sizes in bytes after each append of a 4-byte element. The capacity goes 2, 3, 5, 7, 10,
  // 13 elements, so the growth step gets larger with the array; the fourth append, for example,
  // finds 3 slots full and makes room for 5.
  const uint32_t want[] = {8, 8, 12, 20, 20, 28, 28, 40, 40, 40, 52, 52};
  for (uint32_t i = 0; i < 12; ++i) {
    ASSERT_EQ(dynarr_append(&a, &i), i + 1);
    EXPECT_EQ(mem_handle_size(a.block), want[i]) << "after " << i + 1;
  }
  // Clearing gives the grown memory back and leaves the array at its starting size, ready for the
  // appends below.
  dynarr_clear(&a);
  EXPECT_EQ(mem_handle_size(a.block), 8u);

  // A 48-byte block shrinks to 32 when 8 elements remain, then stays there.
  for (uint32_t i = 0; i < 12; ++i) ASSERT_TRUE(dynarr_append(&a, &i));
  // The twelve elements would otherwise sit in a 52-byte block. Setting 48 bytes by hand makes
  // them fill it exactly, which fixes the starting point for the shrink check.
  ASSERT_TRUE(mem_resize_handle(a.block, 48, 0));
  while (dynarr_count(&a) > 8) ASSERT_TRUE(dynarr_delete(&a, 1));
  EXPECT_EQ(mem_handle_size(a.block), 32u);
  while (dynarr_count(&a) > 0) ASSERT_TRUE(dynarr_delete(&a, dynarr_count(&a)));
  EXPECT_EQ(mem_handle_size(a.block), 32u);
  EXPECT_FALSE(dynarr_delete(&a, 1));
  dynarr_free(&a);
}

TEST(DynArr, PositionsInsertGetSet) {
  DynArr a;
  ASSERT_TRUE(dynarr_init(&a, 4, nullptr));
  for (uint32_t v : {10u, 20u, 30u}) dynarr_append(&a, &v);
  uint32_t v = 99;
  // An insert position past the end is not an error: the element goes to the end, here as the
  // fourth. Reading or writing outside the range fails instead, as the checks on positions 0 and 6
  // show.
  ASSERT_TRUE(dynarr_insert(&a, 10, &v));
  EXPECT_EQ(u32s(&a), (std::vector<uint32_t>{10, 20, 30, 99}));
  v = 5;
  ASSERT_TRUE(dynarr_insert(&a, 1, &v));
  EXPECT_EQ(u32s(&a), (std::vector<uint32_t>{5, 10, 20, 30, 99}));
  EXPECT_FALSE(dynarr_set(&a, 0, &v));
  EXPECT_FALSE(dynarr_get(&a, 6, &v));
  EXPECT_EQ(dynarr_item(&a, 0), nullptr);
  // A null source appends zeroed elements.
  ASSERT_TRUE(dynarr_append_n(&a, 2, nullptr));
  EXPECT_EQ(u32s(&a).back(), 0u);
  // The callback works like a comparison: returning 0 means found. The array is now 5, 10, 20, 30,
  // 99, 0, 0, so 20 is at position 3.
  EXPECT_EQ(dynarr_find_if(&a, [](const void* e, void*) { return le::u32(e) == 20 ? 0 : 1; }, nullptr), 3u);
  dynarr_free(&a);
}

// The array counts nested locks itself and locks the memory block once, so the block's own lock
// count stays at 1. The address remains valid until the last unlock clears it.
TEST(DynArr, NestedLocks) {
  DynArr a;
  ASSERT_TRUE(dynarr_init(&a, 4, nullptr));
  dynarr_lock(&a);
  dynarr_lock2(&a);
  EXPECT_NE(a.address, nullptr);
  EXPECT_EQ(GlobalFlags(a.block) & GMEM_LOCKCOUNT, 1u);
  dynarr_unlock(&a);
  EXPECT_NE(a.address, nullptr);
  dynarr_unlock(&a);
  EXPECT_EQ(a.address, nullptr);
  EXPECT_EQ(GlobalFlags(a.block) & GMEM_LOCKCOUNT, 0u);
  dynarr_unlock(&a);  // unlocking an unlocked array does nothing
  EXPECT_EQ(a.lock_count, 0u);
  dynarr_free(&a);
}

// Fields of different widths, filled below so that the expected sign differs from key to key. The
// name starts at offset 14 and its first four bytes are equal in both records.
struct Rec {
  uint8_t b;
  uint8_t pad;
  uint16_t w;
  uint32_t l;
  uint16_t t[3];
  char name[6];
};

// A key packs a length and an offset. Lengths 1, 2 and 4 compare as unsigned numbers, so
// 0x80000000 is greater than 1. The 6-byte key returns the difference at the first place that
// differs, 9 - 2 = 7, so callers may rely on the sign but not on the size. Key 0 finds everything
// equal.
TEST(DynArr, KeyDescriptors) {
  Rec x{}, y{};
  x.b = 200, y.b = 100;
  x.w = 1, y.w = 2;
  x.l = 0x80000000u, y.l = 1;
  x.t[0] = 4, x.t[1] = 9, y.t[0] = 4, y.t[1] = 2;
  std::memcpy(x.name, "abcdx", 6);
  std::memcpy(y.name, "abcdy", 6);
  DynArr a;
  ASSERT_TRUE(dynarr_init(&a, sizeof(Rec), nullptr));
  struct Case {
    uint32_t key;
    int want;
  };
  const Case cases[] = {{dynarr_key(1, offsetof(Rec, b)), 1},    {dynarr_key(2, offsetof(Rec, w)), -1},
                        {dynarr_key(4, offsetof(Rec, l)), 1},    {dynarr_key(6, offsetof(Rec, t)), 7},
                        {dynarr_key(0, 0), 0},                   {dynarr_key(6, offsetof(Rec, name)), -1},
                        {dynarr_key(4, offsetof(Rec, name)), 0},  {dynarr_key(5, offsetof(Rec, name)), -1}};
  for (const Case& c : cases) EXPECT_EQ(dynarr_compare_key(&a, &x, &y, c.key), c.want) << std::hex << c.key;
  // Once a compare function is set, it replaces the key's own comparison.
  a.compare = [](const void*, const void*, uint32_t) { return 42; };
  EXPECT_EQ(dynarr_compare_key(&a, &x, &y, dynarr_key(1, 0)), 42);
  dynarr_free(&a);
}

TEST(DynArr, HalvingSearchUsesUnsignedTwoByteKeys) {
  DynArr a;
  // A compare function is present but the 2-byte fast path ignores it.
  ASSERT_TRUE(dynarr_init(&a, 4, [](const void*, const void*, uint32_t) { return 0; }));
  const uint32_t key = dynarr_key(2, 0);
  // As signed numbers the last two values would sort before the first two, and 0x8000 would not
  // land at position 3 below.
  for (uint16_t v : {0x0001, 0x7FFF, 0x8001, 0xFFFF}) {
    uint8_t e[4] = {};
    le::put16(e, v);
    ASSERT_NE(dynarr_sorted_insert(&a, e, nullptr, key), 0u);
  }
  uint8_t k[4] = {};
  le::put16(k, 0x8000);
  EXPECT_EQ(dynarr_sorted_insert(&a, k, nullptr, key), 3u);
  EXPECT_EQ(dynarr_bsearch(&a, k, nullptr, key), 3u);
  le::put16(k, 0x1234);
  EXPECT_EQ(dynarr_bsearch(&a, k, nullptr, key), 0u);
  dynarr_free(&a);
}

TEST(DynArr, SortedInsertSwapsOrMerges) {
  DynArr a;
  ASSERT_TRUE(dynarr_init(&a, 8, nullptr));
  const uint32_t key = dynarr_key(4, 0);
  // Builds an 8-byte element with the key in the first four bytes and a value in the last four, so
  // that a replaced element can be told from its replacement.
  auto el = [](uint32_t k, uint32_t v) {
    std::vector<uint8_t> e(8);
    le::put32(e.data(), k);
    le::put32(e.data() + 4, v);
    return e;
  };
  for (uint32_t k : {30u, 10u, 20u}) {
    auto e = el(k, k * 10);
    ASSERT_NE(dynarr_sorted_insert(&a, e.data(), nullptr, key), 0u);
  }
  // Inserting an existing key keeps the count and exchanges the contents: the caller's buffer is
  // overwritten, so it must be writable and as large as an element.
  auto e = el(20, 999);
  EXPECT_EQ(dynarr_sorted_insert(&a, e.data(), nullptr, key), 2u);
  EXPECT_EQ(le::u32(e.data() + 4), 200u);  // the caller gets the old element back
  EXPECT_EQ(le::u32(static_cast<uint8_t*>(dynarr_item(&a, 2)) + 4), 999u);
  // With a merge function there is no exchange. It receives the new element first and the stored
  // one second, and changes the stored one in place: 1 + 1000 = 1001.
  auto m = el(10, 1);
  EXPECT_EQ(dynarr_sorted_insert(
                &a, m.data(),
                [](void* n, void* s, uint32_t) { le::put32(static_cast<uint8_t*>(s) + 4, le::u32(static_cast<uint8_t*>(n) + 4) + 1000); },
                key),
            1u);
  EXPECT_EQ(le::u32(static_cast<uint8_t*>(dynarr_item(&a, 1)) + 4), 1001u);
  // Just the key has to be filled in; removal copies the whole removed element back, here with the
  // value 300.
  auto r = el(30, 0);
  EXPECT_EQ(dynarr_bsearch_remove(&a, r.data(), key), 3u);
  EXPECT_EQ(le::u32(r.data() + 4), 300u);
  auto f = el(20, 0);
  EXPECT_EQ(dynarr_remove_key(&a, f.data(), key), 2u);
  EXPECT_EQ(dynarr_count(&a), 1u);
  dynarr_free(&a);
}

// Five 6-byte elements take 40 bytes because their stride is 8. The adopting array must be given
// the same element size, or it would step through the block wrongly. After detaching, the first
// array no longer holds the block, so the second one is freed instead.
TEST(DynArr, DetachAndAdoptKeepStride) {
  DynArr a;
  ASSERT_TRUE(dynarr_init(&a, 6, nullptr));
  uint8_t e[6] = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 5; ++i) dynarr_append(&a, e);
  MemHandle block;
  uint32_t count;
  dynarr_detach(&a, &block, &count);
  EXPECT_FALSE(dynarr_is_allocated(&a));
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(mem_handle_size(block), 40u);
  DynArr b;
  dynarr_init_on(&b, 6, nullptr, block, 1000);  // a damaged count is cut to what the block holds
  EXPECT_EQ(dynarr_count(&b), 5u);
  EXPECT_EQ(static_cast<uint8_t*>(dynarr_item(&b, 5))[5], 6);
  dynarr_free(&b);
}

// Counts the comparisons made by cmp_u32; a test that checks it resets it first.
int g_compares = 0;
int cmp_u32(const void* a, const void* b) {
  ++g_compares;
  uint32_t x = le::u32(a), y = le::u32(b);
  // Compares instead of subtracting, since a difference of two full-range unsigned values does not
  // fit in an int.
  return x < y ? -1 : x > y;
}

TEST(SortArray, OrderedInputIsOnePass) {
  std::vector<uint8_t> buf(4 * 50);
  for (uint32_t i = 0; i < 50; ++i) le::put32(buf.data() + 4 * i, i);
  auto before = buf;
  g_compares = 0;
  sort_array(buf.data(), 50, 4, cmp_u32);
  // One comparison for each neighbouring pair, 50 - 1 = 49, is the least that can prove the order.
  EXPECT_EQ(g_compares, 49);
  EXPECT_EQ(buf, before);
}

TEST(SortArray, SortsEveryShape) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  for (uint32_t n : {2u, 3u, 7u, 64u, 1000u}) {
    // The shapes are many duplicates, descending, all equal and full-range random; std::sort
    // supplies the expected order.
    for (int shape = 0; shape < 4; ++shape) {
      std::vector<uint32_t> v(n);
      for (uint32_t i = 0; i < n; ++i)
        v[i] = shape == 0 ? rng() % 10 : shape == 1 ? n - i : shape == 2 ? 5 : static_cast<uint32_t>(rng());
      std::vector<uint8_t> buf(4 * n);
      for (uint32_t i = 0; i < n; ++i) le::put32(buf.data() + 4 * i, v[i]);
      sort_array(buf.data(), n, 4, cmp_u32);
      std::sort(v.begin(), v.end());
      for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(le::u32(buf.data() + 4 * i), v[i]) << n << "/" << shape;
    }
  }
}

TEST(PtrArray, GrowsByStepAndDeletes) {
  PtrArray p;
  ptrarray_init(&p, 10, 10, 1);
  ASSERT_EQ(ptrarray_alloc(&p), 0);
  EXPECT_EQ(p.capacity, 10);
  void* item = std::malloc(8);
  // Indexes start at 0 here, so index 10 is just past the capacity of 10 and adds one step of 10.
  // The used count becomes the index plus one, which takes in the empty slots below it.
  ASSERT_EQ(ptrarray_set(&p, 10, item), 0);
  EXPECT_EQ(p.capacity, 20);
  EXPECT_EQ(p.used, 11);
  EXPECT_EQ(ptrarray_get(&p, 10), item);
  EXPECT_EQ(ptrarray_get(&p, 11), nullptr);
  // Slot 3 was never filled, so deleting it is refused. Deleting the last slot lowers the used
  // count by one and does not skip back over the empty slots before it.
  EXPECT_EQ(ptrarray_delete(&p, 3), kErrBadArgument);
  EXPECT_EQ(ptrarray_delete(&p, 10), 0);
  EXPECT_EQ(p.used, 10);
  ptrarray_free(&p);
}

// The nodes live on the test's stack, so destroy counts the call and releases nothing.
struct Node final : ListMember {
  explicit Node(int* d) : destroyed(d) {}
  void destroy(uint32_t) override { ++*destroyed; }
  int* destroyed;
};

TEST(LinkedList, UnlinkCountAndClear) {
  int destroyed = 0;
  Node a(&destroyed), b(&destroyed), c(&destroyed);
  LinkedList l;
  linkedlist_init(&l);
  for (Node* n : {&a, &b, &c}) linkedlist_append(&l, n);
  EXPECT_EQ(l.count(), 3u);
  EXPECT_EQ(l.count_links(&c), 3u);
  // Unlinking clears the node's own link and does not destroy it. That is why clearing the list
  // later destroys two nodes, and why b can join another list afterwards.
  linkedlist_unlink(&l, &b);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  EXPECT_EQ(b.next, nullptr);
  ListCursor cur;
  listcursor_init(&cur, &l);
  EXPECT_EQ(listcursor_next(&cur), &a);
  EXPECT_EQ(listcursor_next(&cur), &c);
  EXPECT_EQ(listcursor_next(&cur), nullptr);
  linkedlist_clear(&l);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(l.first, nullptr);
  LinkedList* counted = linkedlist_create();
  ASSERT_NE(counted, nullptr);
  linkedlist_append(counted, &b);
  // Destroying the list also destroys its remaining member, raising the count from 2 to 3.
  counted->destroy(1);
  EXPECT_EQ(destroyed, 3);
}

}  // namespace
