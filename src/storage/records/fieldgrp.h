// Field groups, record groups and chunks on top of the record manager.
//
// Owns: records whose body is a `TagList` of fields addressed by tag, record groups (fields with
// two leading bytes the enumeration skips), and chunks (a `LongSet` naming the records of one
// piece of data: element 1 the owning node, then record numbers of that node's file).
// Promises: a read that fails leaves no error behind (it is reported and cleared); setting a
// field reserves its space first, so a full disk fails before anything changes; deleting the
// last field deletes the record.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"

using FieldFn = int (*)(uint16_t tag, void* data, uint16_t length, void* arg, int* changed);

void fg_report(const char* operation, RecordId id);
uint16_t fg_get_block(RecordId id, uint16_t tag, void* buffer, uint16_t size);
uint16_t fg_get_size(RecordId id, uint16_t tag);
uint16_t fg_get_str(RecordId id, uint16_t tag, char* buffer, uint16_t size);
[[nodiscard]] MemHandle fg_get_hand_g(RecordId id, uint16_t tag);
[[nodiscard]] int32_t fg_set_block(RecordId id, int16_t type, uint16_t tag, const void* data, uint32_t length);
void* fg_lock_field(RecordId id, uint16_t tag, uint16_t* length);
void fg_unlock_field(RecordId id, uint16_t tag, int changed, void* data);
void fg_delete_field(RecordId id, uint16_t tag);
int32_t fg_delete_field_typed(RecordId id, uint16_t tag, int16_t type);
uint16_t fg_for_each(RecordId id, FieldFn fn, void* arg);
uint16_t rgroup_for_each(RecordId id, FieldFn fn, void* arg);

// Chunks.
using RecordChunk = MemHandle;
int32_t chunk_world_key(RecordChunk c);
bool chunk_set_world_key(RecordChunk c, int32_t value);
void chunk_free(RecordChunk c);
uint32_t chunk_file_slot(RecordChunk c);
int32_t chunk_count(RecordChunk c);
uint32_t chunk_byte_size(RecordChunk c);
uint32_t chunk_total_size(RecordChunk c, int unpacked);
uint32_t chunk_record_size(RecordChunk c, int32_t i);
int chunk_record_available(RecordChunk c, int32_t i);
int chunk_record_prefetch(RecordChunk c, int32_t i);
void chunk_discard_all(RecordChunk c);
[[nodiscard]] MemHandle chunk_load_record(RecordChunk c, int32_t i);
void chunk_release_record(RecordChunk c, int32_t i);

[[nodiscard]] RecordChunk node_chunk_get(NodeId node);
RecordChunk node_chunk_free(RecordChunk c);
uint32_t node_chunk_total_size(NodeId node);
void node_chunk_discard(NodeId node);
inline int32_t node_chunk_count(RecordChunk c) { return chunk_count(c); }
inline uint32_t node_chunk_record_size(RecordChunk c, int32_t i) { return chunk_record_size(c, i); }
[[nodiscard]] inline MemHandle node_chunk_load_record(RecordChunk c, int32_t i) { return chunk_load_record(c, i); }
inline void node_chunk_release_record(RecordChunk c, int32_t i) { chunk_release_record(c, i); }
