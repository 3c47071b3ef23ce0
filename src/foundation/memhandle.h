// Memory handles: the program's unit of storage, over the platform's movable global memory.
//
// Owns: `MemHandle` and its operations, the program-wide `MemoryBudget`, the growable write buffer
// `FlexMem`, the counted allocation of the menu layer, and RAII guards for lock/unlock pairs.
// Promises:
//  - a handle names one block for the block's whole life; `mem_addr` reads the block's current
//    address without locking (null for a discarded block);
//  - allocating 0 bytes gives an 8-byte block; `mem_resize_handle` keeps the handle, refuses
//    sizes of 65505 bytes or more and never moves a locked block;
//  - every failing operation reports by its result (0, null or false) and leaves the block as it
//    was; nothing is raised.
#pragma once

#include "foundation/errcodes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/win32/memory.h"

using MemHandle = HGLOBAL;

// Windows global-memory flags, with their Windows values.
inline constexpr uint16_t kMemMoveable = 0x0002;
inline constexpr uint16_t kMemZeroInit = 0x0040;
inline constexpr uint16_t kMemModify = 0x0080;
inline constexpr uint16_t kMemDiscardable = 0x0100;
inline constexpr uint16_t kMemDiscarded = 0x4000;
inline constexpr uint16_t kMemMoveZero = 0x0042;  // movable, zero-filled

// Largest size `mem_resize_handle` accepts (65505 and above are refused).
inline constexpr uint32_t kMemResizeLimit = 0xFFE1;

// Bytes the program may keep in its record cache: total physical memory less 3 MB, clamped into
// a signed 32-bit count. 0 before `mem_budget_init`.
extern int32_t MemoryBudget;
void mem_budget_init();
// The budget for a given amount of physical memory (never negative, at most INT32_MAX).
int32_t mem_budget_for(uint64_t total_phys);

// The block's current address without locking it; null for a null handle or a discarded block.
// Valid until the block is next resized or freed.
void* mem_addr(MemHandle h);
template <class T>
T* mem_addr_as(MemHandle h) {
  return static_cast<T*>(mem_addr(h));
}

[[nodiscard]] MemHandle mem_alloc_handle(uint32_t size, uint16_t flags);
[[nodiscard]] MemHandle mem_handle_from_bytes(const void* src, uint32_t n);
[[nodiscard]] bool mem_resize_handle(MemHandle h, uint32_t size, uint16_t flags);
[[nodiscard]] MemHandle mem_realloc_handle(MemHandle h, int32_t size, uint16_t flags);
void mem_free_handle(MemHandle h);
int mem_set_discardable(MemHandle h, bool on);
[[nodiscard]] MemHandle mem_dup_handle(MemHandle h);
[[nodiscard]] bool mem_append_bytes(MemHandle h, const void* src, uint32_t n, uint32_t offset);
[[nodiscard]] MemHandle mem_append_realloc(MemHandle h, const void* src, uint32_t n, uint32_t offset);
uint32_t mem_handle_size(MemHandle h);
// The block's current address and size at once (null and 0 for a null handle or a discarded
// block): what `mem_addr` and `mem_handle_size` tell, looked up once.
const uint8_t* mem_view(MemHandle h, uint32_t* size);

// A view of a block kept for reading it in place again and again: while no watched block was
// resized, discarded, reloaded or freed since it was taken, `mem_view_watched` gives the kept
// address and size without looking the handle up; otherwise (or for another handle) it takes
// the view again. What it gives is always what `mem_view` would give.
struct MemWatchedView {
  uint64_t epoch = 0;  // the watch epoch the view was taken at; 0: none kept
  MemHandle handle{};
  const uint8_t* p = nullptr;
  uint32_t size = 0;
};
const uint8_t* mem_view_watch(MemWatchedView* v, MemHandle h, uint32_t* size);
inline const uint8_t* mem_view_watched(MemWatchedView* v, MemHandle h, uint32_t* size) {
  if (v->epoch == global_watch_epoch() && v->handle == h) {
    *size = v->size;
    return v->p;
  }
  return mem_view_watch(v, h, size);
}
bool mem_is_discarded(MemHandle h);
uint32_t mem_free_page_file();
uint32_t mem_free_page_file_arg(int32_t ignored);
int mem_compare_handles(MemHandle a, MemHandle b);
[[nodiscard]] MemHandle mem_alloc_largest(int32_t minimum, int32_t maximum);
[[nodiscard]] void* mem_alloc_locked(uint32_t size, uint16_t flags);
[[nodiscard]] void* mem_alloc_locked_copy(const void* src, uint32_t n);
void mem_free_locked(void* address);
[[nodiscard]] void* counted_alloc(uint32_t size);
void counted_free(void* address);

// Zeroes a display message block and returns its address.
template <class T>
T* clear_record190(T* block) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (block) *block = T{};
  return block;
}

// ---- FlexMem: a growable write buffer --------------------------------------------------------
struct FlexMem {
  MemHandle block;
  uint8_t* write_pos;
  uint32_t used;
  uint32_t free;
  uint32_t step;
  uint32_t failed;
};

[[nodiscard]] bool flexmem_init(FlexMem* buf, uint32_t initial_size, uint32_t step);
[[nodiscard]] bool flexmem_append(FlexMem* buf, const void* src, uint32_t n);
[[nodiscard]] MemHandle flexmem_finish(FlexMem* buf, uint32_t* size_out);

// ---- RAII lock guard ---------------------------------------------------------------------------
// Locks a block for the guard's lifetime. `get()` is null for a null handle or discarded block
// (no lock is then held).
class MemLock {
 public:
  MemLock() = default;
  explicit MemLock(MemHandle h) : h_(h), p_(h ? GlobalLock(h) : nullptr) {}
  MemLock(const MemLock&) = delete;
  MemLock& operator=(const MemLock&) = delete;
  MemLock(MemLock&& o) noexcept : h_(std::exchange(o.h_, MemHandle{})), p_(std::exchange(o.p_, nullptr)) {}
  MemLock& operator=(MemLock&& o) noexcept {
    if (this != &o) {
      release();
      h_ = std::exchange(o.h_, MemHandle{});
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~MemLock() { release(); }

  void* get() const { return p_; }
  uint8_t* bytes() const { return static_cast<uint8_t*>(p_); }
  template <class T>
  T* as() const {
    return static_cast<T*>(p_);
  }
  explicit operator bool() const { return p_ != nullptr; }
  MemHandle handle() const { return h_; }
  // Unlocks now; the guard then holds nothing.
  void release() {
    if (p_) GlobalUnlock(h_);
    p_ = nullptr;
    h_ = MemHandle{};
  }

 private:
  MemHandle h_{};
  void* p_ = nullptr;
};
