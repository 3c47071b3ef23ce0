// String pool: many zero-terminated strings in one memory handle, named by byte offset.
//
// Owns: the pool block {u32 0, u32 end (first free byte; 8 when empty), the strings each with its
// zero byte, free space}, little-endian, which is also the stored form of a pool in a record;
// the `StrPool` record that a user keeps for it.
// Promises:
//  - valid offsets are 8 .. end - 1; offset 0 names no string and is what failures return;
//  - an adopted block is trusted only as far as its real size: the end is bounded by it and a
//    string without its zero byte ends at the end, so a damaged pool reads as "" or cut short;
//  - out of memory leaves the pool as it was, lock count included; growth is by 2048 bytes.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"

inline constexpr uint32_t kStrPoolHeader = 8;
inline constexpr uint32_t kStrPoolStep = 2048;

struct StrPool {
  MemHandle block;
  uint8_t* address;  // the locked block while lock_count > 0, else null
  int16_t lock_count;
};

[[nodiscard]] bool strpool_init(StrPool* pool, MemHandle source);
void strpool_init_on(StrPool* pool, MemHandle block);
void strpool_free(StrPool* pool);
[[nodiscard]] MemHandle strpool_detach(StrPool* pool);
bool strpool_is_allocated(const StrPool* pool);
uint32_t strpool_used(StrPool* pool);
uint8_t* strpool_lock(StrPool* pool);
void strpool_unlock(StrPool* pool);
[[nodiscard]] bool strpool_resize(StrPool* pool, uint32_t size);
uint32_t strpool_splice(StrPool* pool, uint32_t offset, uint32_t old_length, uint32_t new_length);
uint32_t strpool_add(StrPool* pool, const char* s, uint32_t offset);
void strpool_get(StrPool* pool, uint32_t offset, char* buffer, uint32_t size);
uint32_t strpool_data(StrPool* pool, bool with_header, uint8_t** address_out);

// Holds a pool locked for the guard's lifetime.
class StrPoolLock {
 public:
  explicit StrPoolLock(StrPool* p) : p_(p), a_(strpool_lock(p)) {}
  StrPoolLock(const StrPoolLock&) = delete;
  StrPoolLock& operator=(const StrPoolLock&) = delete;
  ~StrPoolLock() { strpool_unlock(p_); }
  uint8_t* get() const { return a_; }

 private:
  StrPool* p_;
  uint8_t* a_;
};
