// String pool; see strpool.h for the layout and the promises.
//
// The end offset is always read through `end_of`, which bounds it to 8 .. the block's size.
#include "foundation/strpool.h"

#include <algorithm>
#include <cstring>

#include "foundation/le_bytes.h"

namespace {

// Bounds the stored end offset before it is used; 0 means there is no usable block. The pool's
// functions work on one handle: strpool_splice opens or closes a gap and strpool_add fills it,
// while strpool_lock counts nested locks around a single GlobalLock.
uint32_t end_of(const uint8_t* b, uint32_t size) {
  if (!b || size < kStrPoolHeader) return 0;
  return std::clamp(le::u32(b + 4), kStrPoolHeader, size);
}

uint8_t* base_of(StrPool* p) { return p->address ? p->address : mem_addr_as<uint8_t>(p->block); }

}  // namespace

// Copies the source, which holds bare strings without a header, and leaves that handle to the
// caller. The old contents of *pool are overwritten, not freed.
bool strpool_init(StrPool* pool, MemHandle source) {
  *pool = StrPool{};
  uint32_t n = source ? mem_handle_size(source) : 0;
  const auto* src = source ? mem_addr_as<uint8_t>(source) : nullptr;
  if (!src) n = 0;
  if (n > 0x7FFFFFFFu - kStrPoolHeader - kStrPoolStep) return false;
  pool->block = mem_alloc_handle(n + kStrPoolHeader + kStrPoolStep, kMemMoveZero);
  if (!pool->block) return false;
  auto* b = mem_addr_as<uint8_t>(pool->block);
  if (n) std::memcpy(b + kStrPoolHeader, src, n);
  le::put32(b + 4, n + kStrPoolHeader);
  return true;
}

// Adopts the block without checking it; end_of bounds the stored end on each later use.
void strpool_init_on(StrPool* pool, MemHandle block) { *pool = StrPool{block, nullptr, 0}; }

void strpool_free(StrPool* pool) {
  mem_free_handle(pool->block);
  *pool = StrPool{};
}

MemHandle strpool_detach(StrPool* pool) {
  // One GlobalUnlock is enough at any lock count, since only the first strpool_lock locked the
  // block.
  if (pool->lock_count > 0 && pool->address) GlobalUnlock(pool->block);
  MemHandle h = pool->block;
  *pool = StrPool{};
  return h;
}

bool strpool_is_allocated(const StrPool* pool) { return pool && pool->block; }

uint32_t strpool_used(StrPool* pool) {
  StrPoolLock lk(pool);
  return end_of(lk.get(), mem_handle_size(pool->block));
}

// The count rises even when null is returned, so each call needs its strpool_unlock.
uint8_t* strpool_lock(StrPool* pool) {
  pool->lock_count += 1;
  if (pool->lock_count == 1) pool->address = pool->block ? static_cast<uint8_t*>(GlobalLock(pool->block)) : nullptr;
  return pool->address;
}

void strpool_unlock(StrPool* pool) {
  if (pool->lock_count <= 0) return;
  pool->lock_count -= 1;
  if (pool->lock_count == 0) {
    if (pool->address) GlobalUnlock(pool->block);
    pool->address = nullptr;
  }
}

bool strpool_resize(StrPool* pool, uint32_t size) {
  if (!pool->block) return false;
  if (mem_handle_size(pool->block) == size) return true;
  if (size > 0x7FFFFFFFu) return false;
  bool locked = pool->lock_count > 0 && pool->address;
  // The block may move, so it is unlocked, resized and locked again. The lock count stays, but
  // addresses obtained earlier become stale.
  if (locked) GlobalUnlock(pool->block);
  MemHandle h = mem_realloc_handle(pool->block, static_cast<int32_t>(size), GMEM_ZEROINIT);
  if (h) pool->block = h;
  if (locked) pool->address = static_cast<uint8_t*>(GlobalLock(pool->block));
  return static_cast<bool>(h);
}

uint32_t strpool_splice(StrPool* pool, uint32_t offset, uint32_t old_length, uint32_t new_length) {
  if (!pool->block) return 0;
  StrPoolLock lk(pool);
  uint32_t size = mem_handle_size(pool->block);
  uint32_t end = end_of(lk.get(), size);
  if (end == 0) return 0;
  // An offset below the header, such as 0, means append.
  if (offset < kStrPoolHeader) offset = end;
  if (offset > end || old_length > end - offset) return 0;
  int64_t d = static_cast<int64_t>(new_length) - old_length;
  // A fresh empty pool has size 2056 and end 8; adding 2048 bytes reaches 2056 and so grows the
  // block to 6152.
  if (end + d >= size) {
    int64_t want = size + d + kStrPoolStep;
    if (want > 0x7FFFFFFF || !strpool_resize(pool, static_cast<uint32_t>(want))) return 0;
  }
  // Read again here, because the resize may have changed the address held by lk.
  uint8_t* b = base_of(pool);
  // Strings behind the gap shift by d, so offsets kept for them must be adjusted by the caller.
  std::memmove(b + offset + new_length, b + offset + old_length, end - offset - old_length);
  le::put32(b + 4, static_cast<uint32_t>(end + d));
  return offset;
}

// s must not point into this pool, whose bytes may move before the copy.
uint32_t strpool_add(StrPool* pool, const char* s, uint32_t offset) {
  size_t n = std::strlen(s) + 1;
  if (n > 0x7FFFFFFF) return 0;
  uint32_t at = strpool_splice(pool, offset, 0, static_cast<uint32_t>(n));
  if (at == 0) return 0;
  std::memcpy(base_of(pool) + at, s, n);
  return at;
}

void strpool_get(StrPool* pool, uint32_t offset, char* buffer, uint32_t size) {
  if (size == 0) return;
  buffer[0] = 0;
  if (!pool->block) return;
  const uint8_t* b = base_of(pool);
  uint32_t end = end_of(b, mem_handle_size(pool->block));
  if (offset < kStrPoolHeader || offset >= end) return;
  uint32_t n = 0;
  // Stops at the buffer's end, the pool's end or the zero byte, whichever comes first.
  while (n + 1 < size && offset + n < end && b[offset + n]) {
    buffer[n] = static_cast<char>(b[offset + n]);
    ++n;
  }
  buffer[n] = 0;
}

uint32_t strpool_data(StrPool* pool, bool with_header, uint8_t** address_out) {
  // This lock stays held on return, even when the result is 0; the caller releases it with
  // strpool_unlock.
  uint8_t* b = strpool_lock(pool);
  uint32_t end = end_of(b, mem_handle_size(pool->block));
  if (!b || end == 0) {
    if (address_out) *address_out = b;
    return 0;
  }
  if (address_out) *address_out = with_header ? b : b + kStrPoolHeader;
  return with_header ? end : end - kStrPoolHeader;
}
