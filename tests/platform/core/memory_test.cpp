// Movable global memory: handles, locks, resizing, discarding, the address lookup.
#include "platform/win32/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct GlobalMemory : ::testing::Test {
  size_t blocks_before = global_block_count();
  void TearDown() override {
    global_set_allocation_limit(0);
    EXPECT_EQ(global_block_count(), blocks_before) << "blocks leaked";
  }
};

TEST_F(GlobalMemory, AllocLockAndFlags) {
  HGLOBAL h = GlobalAlloc(GHND | GMEM_DISCARDABLE, 100);
  ASSERT_TRUE(h);
  EXPECT_EQ(GlobalSize(h), 100u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h), 2u | GMEM_DISCARDABLE);
  EXPECT_EQ(global_block_address(h), p);
  EXPECT_TRUE(GlobalUnlock(h));   // still locked once
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  EXPECT_FALSE(GlobalUnlock(h));  // never below zero
  EXPECT_EQ(GlobalFlags(h), UINT(GMEM_DISCARDABLE));
  EXPECT_FALSE(GlobalFree(h));
  EXPECT_EQ(GlobalFlags(h), UINT(GMEM_INVALID_HANDLE));  // stale handle
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFree(h), h);  // a bad handle comes back
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define Q5W_TEST_ASAN 1
#endif
#endif

TEST_F(GlobalMemory, ReAllocZeroFillsAndKeepsContents) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(h), "abcd", 4);
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  auto* p = static_cast<unsigned char*>(global_block_address(h));
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  for (int i = 4; i < 5000; ++i) ASSERT_EQ(p[i], 0) << i;
  // Shrink, scribble past the end, grow again with zero fill: the re-added bytes are zero.
  ASSERT_EQ(GlobalReAlloc(h, 2, 0), h);
  p = static_cast<unsigned char*>(global_block_address(h));
  // The slack past a block's size is poisoned under the address sanitizer; this scribble stands
  // for a caller that wrote there anyway.
#ifdef Q5W_TEST_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p + 2, 1);
#endif
  p[2] = 'x';
  ASSERT_EQ(GlobalReAlloc(h, 4, GMEM_ZEROINIT), h);
  p = static_cast<unsigned char*>(global_block_address(h));
  EXPECT_EQ(p[1], 'b');
  EXPECT_EQ(p[2], 0);
  GlobalFree(h);
}

TEST_F(GlobalMemory, LockedBlockResizesOnlyInPlace) {
  HGLOBAL h = GlobalAlloc(GHND, 64);
  void* p = GlobalLock(h);
  EXPECT_FALSE(GlobalReAlloc(h, 1 << 20, GMEM_ZEROINIT));  // would have to move
  EXPECT_EQ(GlobalSize(h), 64u);                           // unchanged
  EXPECT_EQ(GlobalReAlloc(h, 8, 0), h);                    // shrinking stays in place
  EXPECT_EQ(GlobalLock(h), p);
  GlobalUnlock(h);
  // With GMEM_MOVEABLE a locked movable block may move; the handle still names it.
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalSize(h), size_t(1) << 20);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
  GlobalUnlock(h);
  // A fixed block never moves without GMEM_MOVEABLE.
  HGLOBAL f = GlobalAlloc(GPTR, 32);
  EXPECT_FALSE(GlobalReAlloc(f, 1 << 20, 0));
  GlobalFree(f);
  GlobalFree(h);
}

TEST_F(GlobalMemory, DiscardAndRevive) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 16);
  GlobalLock(h);
  EXPECT_FALSE(GlobalDiscard(h));  // locked blocks stay
  GlobalUnlock(h);
  ASSERT_EQ(GlobalDiscard(h), h);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFlags(h), UINT(GMEM_DISCARDED | GMEM_DISCARDABLE));
  EXPECT_EQ(global_block_address(h), nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);  // a failed lock does not count
  ASSERT_EQ(GlobalReAlloc(h, 10, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 10u);
  EXPECT_EQ(GlobalFlags(h), UINT(GMEM_DISCARDABLE));
  // GMEM_MODIFY changes only the flags.
  EXPECT_EQ(GlobalReAlloc(h, 999, GMEM_MODIFY), h);
  EXPECT_EQ(GlobalFlags(h), 0u);
  EXPECT_EQ(GlobalSize(h), 10u);
  // A movable block of 0 bytes starts out discarded.
  HGLOBAL z = GlobalAlloc(GMEM_MOVEABLE, 0);
  EXPECT_EQ(GlobalFlags(z) & GMEM_DISCARDED, UINT(GMEM_DISCARDED));
  GlobalFree(z);
  GlobalFree(h);
}

TEST_F(GlobalMemory, HandleFromAnyAddressInTheBlock) {
  HGLOBAL a = GlobalAlloc(GHND, 100);
  HGLOBAL b = GlobalAlloc(GMEM_FIXED, 1);
  auto* pa = static_cast<char*>(GlobalLock(a));
  EXPECT_EQ(GlobalHandle(pa), a);
  EXPECT_EQ(GlobalHandle(pa + 99), a);
  EXPECT_EQ(GlobalHandle(GlobalLock(b)), b);
  int on_stack = 0;
  EXPECT_FALSE(GlobalHandle(&on_stack));
  EXPECT_FALSE(GlobalHandle(nullptr));
  GlobalUnlock(a);
  GlobalFree(a);
  EXPECT_FALSE(GlobalHandle(pa));  // freed
  GlobalUnlock(b);
  GlobalFree(b);
}

TEST_F(GlobalMemory, AddressLookupAndStaleHandlesSurviveChurn) {
  // Thousands of blocks come and go, grow and move: every live block is still found from its
  // start and from inside, a freed handle stays refused after its slot is reused.
  std::vector<HGLOBAL> live;
  std::vector<HGLOBAL> freed;
  for (int i = 0; i < 6000; ++i) {
    live.push_back(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(8 + i % 300)));
    if (i % 3 == 2) {
      ASSERT_TRUE(GlobalReAlloc(live[static_cast<size_t>(i - 1)], 5000, GMEM_MOVEABLE));
    }
    if (i % 5 == 4) {
      freed.push_back(live[static_cast<size_t>(i - 2)]);
      GlobalFree(live[static_cast<size_t>(i - 2)]);
      live[static_cast<size_t>(i - 2)] = HGLOBAL();
    }
  }
  for (HGLOBAL h : live) {
    if (!h) continue;
    auto* p = static_cast<char*>(global_block_address(h));
    ASSERT_EQ(GlobalHandle(p), h);
    ASSERT_EQ(GlobalHandle(p + GlobalSize(h) - 1), h);
  }
  for (HGLOBAL h : freed) EXPECT_EQ(GlobalFlags(h), UINT(GMEM_INVALID_HANDLE));
  for (HGLOBAL h : live)
    if (h) GlobalFree(h);
}

TEST_F(GlobalMemory, AllocationLimitMakesAllocationsFail) {
  global_set_allocation_limit(4096);
  HGLOBAL h = GlobalAlloc(GHND, 1000);
  ASSERT_TRUE(h);
  EXPECT_FALSE(GlobalAlloc(GHND, 8192));
  EXPECT_FALSE(GlobalReAlloc(h, 8192, GMEM_MOVEABLE));
  EXPECT_EQ(GlobalSize(h), 1000u);
  MEMORYSTATUS ms{};
  GlobalMemoryStatus(&ms);
  EXPECT_LE(ms.dwAvailPageFile, 4096u);
  GlobalFree(h);
  EXPECT_FALSE(GlobalAlloc(GHND, 0x80000000u));  // beyond any 32-bit block
}

TEST_F(GlobalMemory, MemoryStatusReportsRealClampedFigures) {
  MEMORYSTATUS ms{};
  GlobalMemoryStatus(&ms);
  EXPECT_EQ(ms.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_GT(ms.dwTotalPhys, 0u);
  EXPECT_LE(ms.dwTotalPhys, 0x7FFFFFFFu);
  EXPECT_LE(ms.dwAvailPhys, ms.dwTotalPhys);
  MEMORYSTATUSEX ex{};
  ex.dwLength = sizeof ex;
  ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
  EXPECT_GE(ex.ullTotalPhys, ms.dwTotalPhys);
  EXPECT_EQ(ms.dwTotalPhys, ex.ullTotalPhys > 0x7FFFFFFF ? 0x7FFFFFFFu : DWORD(ex.ullTotalPhys));
}

}  // namespace

#ifdef Q5W_TEST_ASAN
// Under the address sanitizer the bytes between a block's size and its rounded-up storage are
// poisoned, at every size a block takes, so that a read past the size asked for is reported.
TEST_F(GlobalMemory, SlackPastTheSizeIsPoisoned) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 50);
  auto* p = static_cast<char*>(global_block_address(h));
  EXPECT_FALSE(__asan_address_is_poisoned(p + 49));
  EXPECT_TRUE(__asan_address_is_poisoned(p + 50));
  ASSERT_EQ(GlobalReAlloc(h, 40, 0), h);  // shrunk in place
  EXPECT_TRUE(__asan_address_is_poisoned(p + 40));
  ASSERT_EQ(GlobalReAlloc(h, 60, GMEM_ZEROINIT), h);  // grown in place
  EXPECT_FALSE(__asan_address_is_poisoned(p + 59));
  EXPECT_TRUE(__asan_address_is_poisoned(p + 60));
  ASSERT_EQ(GlobalReAlloc(h, 500, GMEM_MOVEABLE), h);  // moved
  p = static_cast<char*>(global_block_address(h));
  EXPECT_FALSE(__asan_address_is_poisoned(p + 499));
  EXPECT_TRUE(__asan_address_is_poisoned(p + 500));
  GlobalFree(h);
}
#endif
