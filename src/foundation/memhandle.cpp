// Memory handles over the platform's movable global memory; see memhandle.h for the promises.
//
// Every block the program makes is movable. A locked block never moves: resizes pass no
// GMEM_MOVEABLE, so the platform resizes a locked block in place or fails, and moves an unlocked
// one freely while keeping its handle.
#include "foundation/memhandle.h"

#include <algorithm>
#include <climits>
#include <cstring>

// Allocates, resizes, copies, compares and frees movable blocks by handle, and works out the
// memory budget. Resizing goes through realloc_keep, so a handle stays the same when its block
// grows or shrinks, and contents are copied only while a lock holds the block in place. Some
// functions hand out an address instead of a handle; mem_free_locked finds the handle again from
// that address. FlexMem keeps its block locked from flexmem_init until flexmem_finish, apart from
// the moments when it grows.
int32_t MemoryBudget = 0;

namespace {

constexpr uint32_t kMinBlock = 8;
constexpr uint64_t kBudgetReserve = 3145728;  // 3 MB kept out of the budget

// Resize keeping the handle; false (block unchanged) when the platform refuses.
bool realloc_keep(MemHandle h, uint32_t size, bool zero) {
  // The zero flag clears only the bytes added by growing; those already in the block are kept.
  if (!h) return false;
  MemHandle r = GlobalReAlloc(h, size, zero ? GMEM_ZEROINIT : 0);
  return static_cast<bool>(r);
}

}  // namespace

int32_t mem_budget_for(uint64_t total_phys) {
  // Tested before the unsigned subtraction, which would otherwise wrap. With 64 MB the budget is
  // 67108864 - 3145728 = 63963136.
  if (total_phys <= kBudgetReserve) return 0;
  uint64_t b = total_phys - kBudgetReserve;
  return b > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(b);
}

void mem_budget_init() {
  MEMORYSTATUSEX st{};
  st.dwLength = sizeof st;
  if (GlobalMemoryStatusEx(&st)) {
    MemoryBudget = mem_budget_for(st.ullTotalPhys);
    return;
  }
  // Fallback for when the extended query fails; its figures are narrower, but go through the same
  // calculation.
  MEMORYSTATUS s32{};
  s32.dwLength = sizeof s32;
  GlobalMemoryStatus(&s32);
  MemoryBudget = mem_budget_for(s32.dwTotalPhys);
}

void* mem_addr(MemHandle h) { return h ? global_block_address(h) : nullptr; }

MemHandle mem_alloc_handle(uint32_t size, uint16_t flags) {
  // A movable block of size 0 would be created in the discarded state, with no memory to address,
  // hence the smallest real size.
  if (size == 0) size = kMinBlock;
  return GlobalAlloc((flags | GMEM_MOVEABLE) & ~GMEM_MODIFY, size);
}

MemHandle mem_handle_from_bytes(const void* src, uint32_t n) {
  // Empty input still yields a real block of at least one byte, and src is then not read.
  MemHandle h = GlobalAlloc(GMEM_MOVEABLE, std::max<uint32_t>(n, 1));
  if (!h) return h;
  if (n) {
    MemLock lk(h);
    if (!lk) {
      GlobalFree(h);
      return MemHandle{};
    }
    std::memcpy(lk.get(), src, n);
  }
  return h;
}

bool mem_resize_handle(MemHandle h, uint32_t size, uint16_t flags) {
  if (!h || size >= kMemResizeLimit) return false;
  // Small sizes are raised, so asking for 3 bytes gives 8. Of the flags only GMEM_ZEROINIT has an
  // effect here.
  if (size < kMinBlock) size = kMinBlock;
  return realloc_keep(h, size, (flags & GMEM_ZEROINIT) != 0);
}

// Returns the same handle on success. A null result means the block was not resized and still
// belongs to the caller, so the result must not overwrite the only copy of the handle. Flags of 0
// also ask for added bytes to be zeroed.
MemHandle mem_realloc_handle(MemHandle h, int32_t size, uint16_t flags) {
  if (!h || size < 0) return MemHandle{};
  uint32_t s = std::max<uint32_t>(static_cast<uint32_t>(size), kMinBlock);
  bool zero = flags == 0 || (flags & GMEM_ZEROINIT) != 0;
  return realloc_keep(h, s, zero) ? h : MemHandle{};
}

void mem_free_handle(MemHandle h) {
  if (h) GlobalFree(h);
}

int mem_set_discardable(MemHandle h, bool on) {
  if (!h) return 0;
  int prev = (GlobalFlags(h) & GMEM_DISCARDABLE) ? 1 : 0;
  (void)GlobalReAlloc(h, 0, GMEM_MODIFY | (on ? GMEM_DISCARDABLE : 0));
  return prev;
}

MemHandle mem_dup_handle(MemHandle h) {
  if (!h) return MemHandle{};
  uint32_t n = mem_handle_size(h);
  // The source stays locked while the new block is allocated, so its address holds until the copy
  // is made.
  MemLock src(h);
  if (!src && n) return MemHandle{};
  return mem_handle_from_bytes(src.get(), n);
}

bool mem_append_bytes(MemHandle h, const void* src, uint32_t n, uint32_t offset) {
  // Added in 64 bits so that the sum cannot wrap: offset 65530 with 5 bytes ends at 65535 and is
  // accepted, with 6 bytes it is refused.
  uint64_t end = static_cast<uint64_t>(offset) + n;
  if (!h || end > 0xFFFF) return false;
  // The block is sized to end exactly where the new bytes end. This comes before the lock, since a
  // locked block could grow only in place.
  if (!realloc_keep(h, std::max<uint32_t>(static_cast<uint32_t>(end), 1), false)) return false;
  if (n) {
    MemLock lk(h);
    if (!lk) return false;
    std::memcpy(lk.bytes() + offset, src, n);
  }
  return true;
}

// Works like mem_append_bytes, but accepts an end anywhere in the 32-bit range and reports success
// by returning the handle.
MemHandle mem_append_realloc(MemHandle h, const void* src, uint32_t n, uint32_t offset) {
  uint64_t end = static_cast<uint64_t>(offset) + n;
  if (!h || end > 0xFFFFFFFFull) return MemHandle{};
  if (!realloc_keep(h, std::max<uint32_t>(static_cast<uint32_t>(end), 1), false)) return MemHandle{};
  if (n) {
    MemLock lk(h);
    if (!lk) return MemHandle{};
    std::memcpy(lk.bytes() + offset, src, n);
  }
  return h;
}

uint32_t mem_handle_size(MemHandle h) {
  if (!h) return 0;
  SIZE_T s = GlobalSize(h);
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

const uint8_t* mem_view(MemHandle h, uint32_t* size) {
  *size = 0;
  if (!h) return nullptr;
  SIZE_T s = 0;
  const auto* p = static_cast<const uint8_t*>(global_block_view(h, &s));
  *size = s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
  return p;
}

// The kept view is cleared first, so a failed lookup leaves epoch 0 and a null handle rather than
// an older address.
const uint8_t* mem_view_watch(MemWatchedView* v, MemHandle h, uint32_t* size) {
  *size = 0;
  *v = MemWatchedView{};
  if (!h) return nullptr;
  SIZE_T s = 0;
  const auto* p = static_cast<const uint8_t*>(global_block_watch(h, &s));
  if (!p) return nullptr;  // a discarded or unknown block is looked up again next time
  *size = s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
  *v = MemWatchedView{global_watch_epoch(), h, p, *size};
  return p;
}

bool mem_is_discarded(MemHandle h) { return h && (GlobalFlags(h) & GMEM_DISCARDED) != 0; }

uint32_t mem_free_page_file() {
  MEMORYSTATUS st{};
  st.dwLength = sizeof st;
  GlobalMemoryStatus(&st);
  return st.dwAvailPageFile;
}

uint32_t mem_free_page_file_arg(int32_t) { return mem_free_page_file(); }

// A null handle sorts before any block. Otherwise the first differing byte decides, and if the
// common length agrees the shorter block comes first: 8 bytes against 16 with the same first 8
// give -1. Blocks that cannot be locked are ordered by size alone.
int mem_compare_handles(MemHandle a, MemHandle b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  uint32_t sa = mem_handle_size(a), sb = mem_handle_size(b);
  MemLock la(a), lb(b);
  uint32_t n = std::min(sa, sb);
  if (n && la && lb) {
    int c = std::memcmp(la.get(), lb.get(), n);
    if (c) return c < 0 ? -1 : 1;
  }
  if (sa == sb) return 0;
  return sa < sb ? -1 : 1;
}

MemHandle mem_alloc_largest(int32_t minimum, int32_t maximum) {
  int64_t avail = mem_free_page_file();
  int32_t size = static_cast<int32_t>(std::max<int64_t>(minimum, std::min<int64_t>(maximum, avail)));
  // Halves the request until an allocation succeeds or the size drops below the minimum. From 5000
  // with minimum 1000 it tries 5000, 2500 and 1250, then gives up at 625; the test for a positive
  // size ends the loop when the minimum is 0 or less.
  while (size >= minimum && size > 0) {
    MemHandle h = GlobalAlloc(kMemMoveZero, static_cast<uint32_t>(size));
    if (h) return h;
    size >>= 1;
  }
  return MemHandle{};
}

// The block comes back still locked and only its address is returned, so it is released with
// mem_free_locked.
void* mem_alloc_locked(uint32_t size, uint16_t flags) {
  MemHandle h = mem_alloc_handle(size, flags);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!p) GlobalFree(h);
  return p;
}

void* mem_alloc_locked_copy(const void* src, uint32_t n) {
  MemHandle h = mem_handle_from_bytes(src, n);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!p) GlobalFree(h);
  return p;
}

void mem_free_locked(void* address) {
  if (!address) return;
  MemHandle h = GlobalHandle(address);
  if (h) GlobalFree(h);
}

// The memory is zero-filled and no lock is taken; counted_free finds the block again from the
// address.
void* counted_alloc(uint32_t size) {
  MemHandle h = mem_alloc_handle(size, kMemMoveZero);
  if (!h) return nullptr;
  void* p = mem_addr(h);
  if (!p) GlobalFree(h);
  return p;
}

void counted_free(void* address) { mem_free_locked(address); }

// ---- FlexMem -----------------------------------------------------------------------------------

bool flexmem_init(FlexMem* buf, uint32_t initial_size, uint32_t step) {
  *buf = FlexMem{};
  buf->step = step;
  buf->block = mem_alloc_handle(initial_size, kMemMoveable);
  if (buf->block) buf->write_pos = static_cast<uint8_t*>(GlobalLock(buf->block));
  // Covers both a failed allocation and a failed lock, as write_pos is null in either case.
  if (!buf->write_pos) {
    mem_free_handle(buf->block);
    buf->block = MemHandle{};
    buf->failed = 1;
    return false;
  }
  buf->free = initial_size;
  return true;
}

bool flexmem_append(FlexMem* buf, const void* src, uint32_t n) {
  if (buf->failed) return false;
  if (buf->free < n) {
    // Unlocked so that the platform may move the block while growing it; write_pos is therefore
    // rebuilt from the new base afterwards.
    GlobalUnlock(buf->block);
    // Reserves a further step beyond what this append needs. With used 80, free 20, step 100 and n
    // 50, the free room becomes 170 and the block 250 bytes; after the copy used is 130 and free
    // 120.
    uint64_t want_free = static_cast<uint64_t>(buf->step) + buf->free + n;
    uint64_t total = buf->used + want_free;
    uint8_t* base = nullptr;
    if (total <= static_cast<uint64_t>(INT32_MAX) &&
        mem_realloc_handle(buf->block, static_cast<int32_t>(total), kMemMoveable))
      base = static_cast<uint8_t*>(GlobalLock(buf->block));
    // A failed growth drops everything written so far. The failed mark stays set, so later appends
    // return false and flexmem_finish gives a null handle.
    if (!base) {
      mem_free_handle(buf->block);
      buf->block = MemHandle{};
      buf->write_pos = nullptr;
      buf->failed = 1;
      return false;
    }
    buf->free = static_cast<uint32_t>(want_free);
    buf->write_pos = base + buf->used;
  }
  if (n) std::memcpy(buf->write_pos, src, n);
  buf->write_pos += n;
  buf->used += n;
  buf->free -= n;
  return true;
}

MemHandle flexmem_finish(FlexMem* buf, uint32_t* size_out) {
  if (buf->failed || !buf->block) {
    if (size_out) *size_out = 0;
    return MemHandle{};
  }
  // Unlocks, then trims the block to the bytes written, at least 8. The result of trimming is
  // ignored because the untrimmed block holds the same data; the caller takes over the handle and
  // should use size_out as the length.
  GlobalUnlock(buf->block);
  buf->write_pos = nullptr;
  (void)mem_realloc_handle(buf->block, static_cast<int32_t>(std::max<uint32_t>(buf->used, kMinBlock)),
                           kMemMoveable);
  if (size_out) *size_out = buf->used;
  MemHandle h = buf->block;
  buf->block = MemHandle{};
  return h;
}
