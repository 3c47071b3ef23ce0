// Sets of 16-bit and 32-bit values in one memory handle.
//
// Owns: the `IdSet` block {i16 count n, u16 items} and the `LongSet` block {i16 count n, 2 spare
// bytes, i32 items}, little-endian, with 1-based positions. The block size is the item bytes
// rounded up to a multiple of 128 (a new set is 128 zero bytes); blocks are resized in place, so
// an IdSet holds at most 32703 items and a LongSet 16351.
// Promises:
//  - blocks are adopted from stored records: every read trusts the count only as far as the
//    block's real size holds items (a negative count reads as 0), so a damaged set reads as
//    shorter or empty, never out of bounds;
//  - a failed growth leaves the set as it was and reports false.
// Users may read the count and items through the handle's address without locking.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"

using IdSetCompareFn = int (*)(uint16_t a, uint16_t b);
using IdSetIterFn = int (*)(uint16_t value, void* user);
using LongSetIterFn = int (*)(int32_t value, void* user);

// Common to both kinds.
[[nodiscard]] MemHandle set_new();
void set_free(MemHandle h);
[[nodiscard]] MemHandle set_dup(MemHandle h);
int32_t set_count(MemHandle h);  // IdSet items held
void set_clear(MemHandle h);
MemHandle set_lock(MemHandle h);
void set_unlock(MemHandle h);

// IdSet.
uint32_t set_byte_size(MemHandle h);
bool set_contains(MemHandle h, uint16_t value);
[[nodiscard]] bool set_add(MemHandle h, uint16_t value);
[[nodiscard]] bool set_reserve(MemHandle h, uint32_t items);
void set_remove(MemHandle h, uint16_t value);
[[nodiscard]] bool set_insert_at(MemHandle h, uint32_t position, uint16_t value);
uint16_t set_get(MemHandle h, uint32_t position);
void set_subtract(MemHandle h, MemHandle other);
uint32_t set_iterate(MemHandle h, int direction, IdSetIterFn fn, void* user);
void set_sort(MemHandle h, IdSetCompareFn compare);
int32_t set_sorted_update(MemHandle h, int operation, uint16_t value, IdSetCompareFn compare);
// The comparison through the program-wide slot that `set_sort` and `set_sorted_update` fill.
int set_sort_compare(const void* a, const void* b);

// LongSet.
int32_t lset_count(MemHandle h);  // LongSet items held
uint32_t lset_byte_size(MemHandle h);
int32_t lset_get(MemHandle h, uint32_t position);
[[nodiscard]] bool lset_put(MemHandle h, uint32_t position, int32_t value);
[[nodiscard]] bool lset_reserve(MemHandle h, uint32_t items);
[[nodiscard]] bool lset_add(MemHandle h, int32_t value);
[[nodiscard]] bool lset_insert_at(MemHandle h, uint32_t position, int32_t value);
void lset_remove(MemHandle h, int32_t value);
bool lset_contains(MemHandle h, int32_t value);
uint32_t lset_iterate(MemHandle h, int direction, LongSetIterFn fn, void* user);
