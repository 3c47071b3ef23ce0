// File space of an open record file: free extents, placement of bodies, growth of the file, and
// the directory that maps record numbers to bodies.
//
// Owns: the free-space list, `rec_store` / `rec_file_put`, the directory operations and the
// byte reads and writes at file offsets.
// Promises: the image of the file as last saved stays intact until the next save completes: a
// body of the saved image is never overwritten and its bytes are never reused; only bodies
// placed since the last save (directory flags bit 0) are rewritten in place or freed.
#pragma once

#include <cstdint>

#include "storage/records/recmgr.h"

// Placement modes.
inline constexpr int kPutDeferred = 0;
inline constexpr int kPutReserve = 1;
inline constexpr int kPutImmediate = 2;

// ---- free space ---------------------------------------------------------------------------------
[[nodiscard]] int32_t rec_holes_build(RecordFileSlot* s, int32_t x, int32_t xl);
int32_t rec_hole_take(RecordFileSlot* s, int32_t n);
void rec_hole_add(RecordFileSlot* s, int32_t offset, int32_t length);
void rec_hole_remove(RecordFileSlot* s, int index);
int rec_holes_reset(RecordFileSlot* s);
int extent_cmp_offset(const FreeExtent& a, const FreeExtent& b);
int extent_cmp_length(const FreeExtent& a, const FreeExtent& b);
void extent_sort(FreeExtent* v, int count, int (*cmp)(const FreeExtent&, const FreeExtent&));

[[nodiscard]] int32_t rec_file_grow(RecordFileSlot* s, int32_t delta);
int64_t rec_file_set_size(RecordFileSlot* s, int64_t size);
[[nodiscard]] int32_t rec_file_read_at(RecordFileSlot* s, const OpenFileHandle* file, void* buf, uint32_t n, int64_t offset);
[[nodiscard]] int32_t rec_file_write_at(RecordFileSlot* s, const OpenFileHandle* file, const void* bytes, uint32_t n, int64_t offset);
// Rises with every write and size change made through this layer (read-ahead bytes taken before
// a change are not used after it).
uint32_t rec_file_change_count();

// ---- placement and store ----------------------------------------------------------------------
[[nodiscard]] int32_t rec_store(RecordRef* ref, MemHandle body, uint32_t n, int mode, uint32_t* previous);
[[nodiscard]] int32_t rec_file_put(RecordFileSlot* s, MemHandle body, uint32_t n, int mode, RecordDirEntry* entry);

// ---- directory ----------------------------------------------------------------------------------
int rec_dir_lookup(RecordId id, RecordDirEntry* out, uint32_t* stored_out);
int rec_dir_search(RecordFileSlot* s, uint16_t number);
[[nodiscard]] int32_t rec_dir_store(RecordId id, const RecordDirEntry& e);
[[nodiscard]] int32_t rec_dir_insert(RecordFileSlot* s, int neg_index, int* index_out);
void rec_dir_delete(RecordFileSlot* s, RecordId id);
[[nodiscard]] int32_t rec_dir_place(RecordFileSlot* s, int32_t length);
[[nodiscard]] int32_t rec_dir_write(RecordFileSlot* s);
// The directory's bytes as they are written to the file (full form, `length` bytes).
std::vector<uint8_t> rec_dir_bytes(const RecordFileSlot* s, int32_t length);
void rec_dir_for_each(int slot, void (*fn)(RecordId id, void* arg, const RecordDirEntry& e), void* arg);
int32_t rec_file_count(int slot);

// ---- test seam ----------------------------------------------------------------------------------
// After `n` more successful writes at file offsets, every write fails with 112 (n < 0: never).
void rec_io_fail_writes_after(int n);
