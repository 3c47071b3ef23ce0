// Memory handles: size rules, limits, failure leaving blocks unchanged, nested locks, FlexMem.
#include "foundation/memhandle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// The limit holds for the whole process, so it is tied to a scope: left set, it would fail
// allocations in later tests. The destructor sets 0, which lifts the limit altogether instead of
// restoring an earlier one, so guards must not be nested.
struct AllocLimitGuard {
  explicit AllocLimitGuard(size_t bytes) { global_set_allocation_limit(bytes); }
  ~AllocLimitGuard() { global_set_allocation_limit(0); }
};

// Stores the characters without the terminating zero, so "keep me" makes a block of 7 bytes. A
// text can't contain a zero byte here.
MemHandle from_text(const char* s) { return mem_handle_from_bytes(s, static_cast<uint32_t>(std::strlen(s))); }

TEST(MemHandle, ZeroByteAllocIsEightZeroedBytes) {
  MemHandle h = mem_alloc_handle(0, kMemMoveZero);
  ASSERT_TRUE(h);
  ASSERT_GE(mem_handle_size(h), 8u);
  EXPECT_FALSE(mem_is_discarded(h));
  auto* p = mem_addr_as<uint8_t>(h);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0) << i;
  mem_free_handle(h);
}

TEST(MemHandle, ResizeInPlaceLimit) {
  MemHandle h = mem_handle_from_bytes("abcd", 4);
  ASSERT_TRUE(h);
  // 65504 (0xFFE0) is the largest size an in-place resize grants. One byte more is refused, and
  // size and contents must both stay as they were.
  EXPECT_TRUE(mem_resize_handle(h, 65504, 0));
  EXPECT_EQ(mem_handle_size(h), 65504u);
  EXPECT_FALSE(mem_resize_handle(h, 65505, 0));
  EXPECT_EQ(mem_handle_size(h), 65504u);
  EXPECT_EQ(std::memcmp(mem_addr(h), "abcd", 4), 0);
  EXPECT_TRUE(mem_resize_handle(h, 3, 0));
  EXPECT_EQ(mem_handle_size(h), 8u);  // below 8 becomes 8
  EXPECT_FALSE(mem_resize_handle(MemHandle{}, 16, 0));
  mem_free_handle(h);
}

TEST(MemHandle, ResizeZeroFillsOnlyWithFlag) {
  MemHandle h = mem_alloc_handle(8, kMemMoveable);
  // The 0xAB pattern separates kept bytes from new ones: byte 7 must survive, and bytes 8 to 31
  // must come back as zero.
  std::memset(mem_addr(h), 0xAB, 8);
  ASSERT_TRUE(mem_resize_handle(h, 32, kMemZeroInit));
  auto* p = mem_addr_as<uint8_t>(h);
  EXPECT_EQ(p[7], 0xAB);
  for (int i = 8; i < 32; ++i) EXPECT_EQ(p[i], 0) << i;
  mem_free_handle(h);
}

TEST(MemHandle, FailedReallocLeavesBlockUnchanged) {
  MemHandle h = from_text("keep me");
  ASSERT_TRUE(h);
  {
    // The inner scope lifts the limit before the 100000-byte realloc further down, which has to
    // succeed.
    AllocLimitGuard limit(4096);
    EXPECT_FALSE(mem_realloc_handle(h, 1 << 20, 0));
  }
  // A null result means only that the realloc failed. The old handle remains valid and still has
  // to be freed by the caller.
  EXPECT_EQ(mem_handle_size(h), 7u);
  EXPECT_EQ(std::memcmp(mem_addr(h), "keep me", 7), 0);
  EXPECT_FALSE(mem_realloc_handle(h, -1, 0));
  EXPECT_FALSE(mem_realloc_handle(MemHandle{}, 8, 0));
  // 100000 is beyond what mem_resize_handle accepts. The handle value stays the same even when the
  // memory behind it moves, so other holders of the handle need no update.
  EXPECT_EQ(mem_realloc_handle(h, 100000, 0), h);  // no upper limit
  mem_free_handle(h);
}

TEST(MemHandle, LockedBlockDoesNotMoveAndLocksNest) {
  MemHandle h = mem_alloc_handle(16, kMemMoveZero);
  void* a = GlobalLock(h);
  // Each lock adds one to the count and needs its own unlock; the block is free to move again only
  // at 0.
  void* b = GlobalLock(h);
  EXPECT_EQ(a, b);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  // While locked, a resize either happens in place or fails; the address never changes.
  (void)mem_resize_handle(h, 60000, 0);
  EXPECT_EQ(mem_addr(h), a);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
  GlobalUnlock(h);
  {
    // MemLock takes one lock and gives it back at the end of the scope, which the count shows as 1
    // inside and 0 after it.
    MemLock lk(h);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
  }
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  mem_free_handle(h);
}

TEST(MemHandle, DiscardedBlockHasSizeZeroAndNullAddress) {
  MemHandle h = mem_alloc_handle(32, kMemMoveZero);
  // The return value is the previous state of the flag, hence 0 at first and 1 on the second call.
  EXPECT_EQ(mem_set_discardable(h, true), 0);
  EXPECT_EQ(mem_set_discardable(h, true), 1);
  ASSERT_TRUE(GlobalDiscard(h));
  // Discarding drops the memory but keeps the handle, so the block is told apart from a null
  // handle and still needs its free.
  EXPECT_TRUE(mem_is_discarded(h));
  EXPECT_EQ(mem_handle_size(h), 0u);
  EXPECT_EQ(mem_addr(h), nullptr);
  EXPECT_FALSE(mem_is_discarded(MemHandle{}));
  mem_free_handle(h);
}

TEST(MemHandle, ViewTellsTheAddressAndSizeAsTheyStandNow) {
  MemHandle h = from_text("abcdef");
  // The size starts at 99, here and before later calls, so that a view that leaves it unwritten is
  // noticed.
  uint32_t size = 99;
  const uint8_t* p = mem_view(h, &size);
  EXPECT_EQ(p, mem_addr(h));
  EXPECT_EQ(size, 6u);
  ASSERT_TRUE(p);
  EXPECT_EQ(std::memcmp(p, "abcdef", 6), 0);
  ASSERT_TRUE(mem_resize_handle(h, 4096, 0));  // grown, perhaps moved
  // An address from before a resize may be stale, so the view has to be asked for again after
  // every change.
  p = mem_view(h, &size);
  EXPECT_EQ(p, mem_addr(h));
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(mem_set_discardable(h, true), 0);
  ASSERT_TRUE(GlobalDiscard(h));
  EXPECT_EQ(mem_view(h, &size), nullptr);
  EXPECT_EQ(size, 0u) << "discarded";
  mem_free_handle(h);
  size = 99;
  // Even a freed handle may be asked about: the answer is null and size 0, the same as for no
  // handle.
  EXPECT_EQ(mem_view(h, &size), nullptr);
  EXPECT_EQ(size, 0u) << "freed";
  size = 99;
  EXPECT_EQ(mem_view(MemHandle{}, &size), nullptr);
  EXPECT_EQ(size, 0u) << "no handle";
}

// A kept view is given again only while no watched block changed; after any change of the
// watched block it is taken afresh and equals what mem_view tells then.
TEST(MemHandle, WatchedViewFollowsEveryChangeOfItsBlock) {
  struct Case {
    const char* what;
    bool (*change)(MemHandle h);  // false: the change itself failed
    // Says whether the first two bytes outlive the change. Only two are compared because that is
    // the smallest size asked for in the cases.
    bool keeps_bytes;
    // The change has already freed the handle, so the loop must not free it again.
    bool freed;
  };
  const Case cases[] = {
      {"grown within its slack", [](MemHandle h) { return mem_resize_handle(h, 10, 0); }, true, false},
      {"grown far (moves)", [](MemHandle h) { return mem_resize_handle(h, 60000, kMemZeroInit); }, true, false},
      {"shrunk", [](MemHandle h) { return mem_resize_handle(h, 2, 0); }, true, false},
      {"discarded", [](MemHandle h) { return mem_set_discardable(h, true) == 0 && bool(GlobalDiscard(h)); }, false, false},
      {"discarded and loaded again",
       [](MemHandle h) {
         // The order matters: the block is marked discardable before it is discarded, and the
         // resize then gives the same handle memory again, without the old bytes.
         return mem_set_discardable(h, true) == 0 && bool(GlobalDiscard(h)) && mem_resize_handle(h, 300, kMemZeroInit);
       },
       false, false},
      {"freed", [](MemHandle h) { mem_free_handle(h); return true; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemHandle h = from_text("abcdefgh");
    MemWatchedView v;
    uint32_t size = 0;
    const uint8_t* p = mem_view_watched(&v, h, &size);
    ASSERT_TRUE(p);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    // The epoch is read after the first watched view, because only from then on does a change of
    // this block count.
    const uint64_t epoch = global_watch_epoch();
    // Blocks that nobody watches come and go without ending the view.
    MemHandle other = from_text("other");
    ASSERT_TRUE(mem_resize_handle(other, 5000, 0));
    mem_free_handle(other);
    EXPECT_EQ(global_watch_epoch(), epoch);
    // With the epoch unchanged the kept address is handed out again.
    EXPECT_EQ(mem_view_watched(&v, h, &size), p);
    ASSERT_TRUE(c.change(h));
    EXPECT_NE(global_watch_epoch(), epoch) << "the change of a watched block ends its views";
    uint32_t now = 99;
    const uint8_t* fresh = mem_view(h, &now);
    // The size is spoiled again so that the comparison with a fresh mem_view proves it was
    // written. Comparing with mem_view, not with fixed numbers, also covers sizes that the resize
    // adjusts, such as 2 becoming 8.
    size = 77;
    EXPECT_EQ(mem_view_watched(&v, h, &size), fresh);
    EXPECT_EQ(size, now);
    if (c.freed) {
      EXPECT_EQ(fresh, nullptr);
      EXPECT_EQ(size, 0u);
    } else {
      EXPECT_EQ(size, mem_handle_size(h));
      if (c.keeps_bytes) EXPECT_EQ(std::memcmp(fresh, "ab", 2), 0) << "the bytes kept over the change";
      mem_free_handle(h);
    }
  }
  // Another handle never gets the view kept for the first.
  MemHandle a = from_text("aaaa"), b = from_text("bbbbbb");
  // One view object serves two handles in turn without any change between them. The epoch alone
  // would call the kept view current, so the handle must be part of the check.
  MemWatchedView v;
  uint32_t size = 0;
  ASSERT_EQ(mem_view_watched(&v, a, &size), mem_addr(a));
  EXPECT_EQ(mem_view_watched(&v, b, &size), mem_addr(b));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(mem_view_watched(&v, MemHandle{}, &size), nullptr);
  EXPECT_EQ(size, 0u);
  mem_free_handle(a);
  mem_free_handle(b);
}

TEST(MemHandle, AppendBytesLimit) {
  MemHandle h = mem_alloc_handle(8, kMemMoveZero);
  // The last argument is the offset to write at, not the block size: the block grows from 8 bytes
  // to 65530 + 5. This limit of 65535 lies above that of mem_resize_handle.
  EXPECT_TRUE(mem_append_bytes(h, "xyzzy", 5, 65530));  // 65535
  EXPECT_EQ(mem_handle_size(h), 65535u);
  EXPECT_EQ(std::memcmp(mem_addr_as<uint8_t>(h) + 65530, "xyzzy", 5), 0);
  EXPECT_FALSE(mem_append_bytes(h, "abcdef", 6, 65530));  // 65536
  EXPECT_EQ(mem_handle_size(h), 65535u);
  // The realloc form has no such limit, so the same six bytes that were just refused now bring the
  // block to 65536.
  EXPECT_EQ(mem_append_realloc(h, "abcdef", 6, 65530), h);
  EXPECT_EQ(mem_handle_size(h), 65536u);
  mem_free_handle(h);
}

TEST(MemHandle, CompareHandles) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // The first differing byte decides before the length does, so "b" is above "abc"; with equal
  // beginnings the shorter block is lower. Bytes compare as unsigned, which puts 0x80 above 0x7F,
  // and a null handle is below a block with contents.
  const Case cases[] = {{"ab", "abc", -1}, {"b", "abc", 1}, {"abc", "abc", 0}, {nullptr, nullptr, 0},
                        {"a", nullptr, 1},  {nullptr, "a", -1}, {"\x80", "\x7f", 1}};
  for (const Case& c : cases) {
    MemHandle a = c.a ? from_text(c.a) : MemHandle{};
    MemHandle b = c.b ? from_text(c.b) : MemHandle{};
    EXPECT_EQ(mem_compare_handles(a, b), c.want) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    mem_free_handle(a);
    mem_free_handle(b);
  }
}

TEST(MemHandle, DupAndFromBytes) {
  // No bytes still give a real handle with a usable block, so callers can reserve null for
  // failure.
  MemHandle h = mem_handle_from_bytes(nullptr, 0);
  EXPECT_GE(mem_handle_size(h), 1u);
  MemHandle a = from_text("hello");
  MemHandle d = mem_dup_handle(a);
  EXPECT_NE(d, a);
  EXPECT_EQ(mem_compare_handles(a, d), 0);
  EXPECT_FALSE(mem_dup_handle(MemHandle{}));
  for (MemHandle x : {h, a, d}) mem_free_handle(x);
}

TEST(MemHandle, AllocLargest) {
  // Asks for 4000 bytes and settles for less down to 1000. When even the minimum can't be had, as
  // under the limit of 1 byte, the result is null.
  MemHandle h = mem_alloc_largest(1000, 4000);
  ASSERT_TRUE(h);
  EXPECT_EQ(mem_handle_size(h), 4000u);
  EXPECT_EQ(mem_addr_as<uint8_t>(h)[3999], 0);
  mem_free_handle(h);
  {
    AllocLimitGuard limit(1);
    EXPECT_FALSE(mem_alloc_largest(1000, 4000));
  }
}

TEST(MemHandle, LockedAndCountedAllocations) {
  void* p = mem_alloc_locked_copy("abc", 3);
  ASSERT_NE(p, nullptr);
  // The caller holds only an address, so the handle is found from it. The block stays locked for
  // its whole life, since a move would leave that address dangling.
  MemHandle h = GlobalHandle(p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
  // The count is taken while p exists, so it is one lower after the free and again after the
  // counted block has come and gone.
  size_t before = global_block_count();
  mem_free_locked(p);
  EXPECT_EQ(global_block_count(), before - 1);
  void* c = counted_alloc(24);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(GlobalFlags(GlobalHandle(c)) & GMEM_LOCKCOUNT, 0u);
  counted_free(c);
  EXPECT_EQ(global_block_count(), before - 1);
}

TEST(MemoryBudget, PhysicalLessThreeMegabytesClampedToInt32) {
  // The budget is the physical memory less 3145728 bytes, never below 0: 64 MB leaves 63963136.
  // With 16 GB the difference no longer fits in 32 bits and is held at INT32_MAX.
  EXPECT_EQ(mem_budget_for(0), 0);
  EXPECT_EQ(mem_budget_for(3145728), 0);
  EXPECT_EQ(mem_budget_for(64u << 20), (64 << 20) - 3145728);
  EXPECT_EQ(mem_budget_for(uint64_t{16} << 30), INT32_MAX);
  mem_budget_init();
  EXPECT_GT(MemoryBudget, 0);
}

TEST(FlexMem, GrowthStepsAndFinish) {
  FlexMem f;
  // Starts with no room and a step of 16, so the very first append has to grow the block.
  ASSERT_TRUE(flexmem_init(&f, 0, 16));
  ASSERT_TRUE(flexmem_append(&f, "abcde", 5));
  EXPECT_EQ(f.used, 5u);
  EXPECT_EQ(f.free, 16u);  // grew to exactly n + step
  EXPECT_EQ(mem_handle_size(f.block), 21u);
  std::vector<uint8_t> more(20, 'x');
  ASSERT_TRUE(flexmem_append(&f, more.data(), 20));
  // The 20 bytes don't fit in the 16 free ones, so the block grows by 20 + 16 to 57 bytes. 25 are
  // used, which leaves 32 free.
  EXPECT_EQ(f.free, 16u + 16u);  // step + old free remain free
  uint32_t size = 0;
  // Finishing cuts the block to the used bytes, drops the lock and passes the handle to the
  // caller, who frees it.
  MemHandle h = flexmem_finish(&f, &size);
  ASSERT_TRUE(h);
  EXPECT_EQ(size, 25u);
  EXPECT_EQ(mem_handle_size(h), 25u);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(std::memcmp(mem_addr(h), "abcdex", 6), 0);
  mem_free_handle(h);
}

TEST(FlexMem, FailureIsSticky) {
  FlexMem f;
  ASSERT_TRUE(flexmem_init(&f, 4, 4));
  size_t before = global_block_count();
  {
    AllocLimitGuard limit(64);
    std::vector<uint8_t> big(4096, 1);
    EXPECT_FALSE(flexmem_append(&f, big.data(), 4096));
  }
  EXPECT_EQ(global_block_count(), before - 1);  // the block is already freed
  // After one failure even a tiny append fails, although the limit is gone. A caller can thus make
  // a run of appends and check only the finish, which gives a null handle and size 0.
  EXPECT_FALSE(flexmem_append(&f, "a", 1));
  uint32_t size = 99;
  EXPECT_FALSE(flexmem_finish(&f, &size));
  EXPECT_EQ(size, 0u);
}

}  // namespace
