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
// A record's field locked for a scope; unlocked (written back when marked changed) when the scope
// ends, or early with `unlock`. Null data when the record has no such field.
class FieldLock {
 public:
  FieldLock(RecordId id, uint16_t tag) : id_(id), tag_(tag), data_(fg_lock_field(id, tag, &length_)) {}
  // Takes a field that `fg_lock_field` (or `urec_lock_field`) locked.
  FieldLock(RecordId id, uint16_t tag, void* data, uint16_t length)
      : id_(id), tag_(tag), length_(length), data_(data) {}
  FieldLock(FieldLock&& o) noexcept : id_(o.id_), tag_(o.tag_), length_(o.length_), data_(o.data_), changed_(o.changed_) {
    o.data_ = nullptr;
  }
  FieldLock(const FieldLock&) = delete;
  FieldLock& operator=(const FieldLock&) = delete;
  FieldLock& operator=(FieldLock&&) = delete;
  ~FieldLock() { unlock(); }
  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* data() const { return static_cast<uint8_t*>(data_); }
  uint16_t length() const { return length_; }
  void mark_changed() { changed_ = 1; }
  void unlock() {
    if (data_) fg_unlock_field(id_, tag_, changed_, data_);
    data_ = nullptr;
  }

 private:
  RecordId id_;
  uint16_t tag_;
  uint16_t length_ = 0;
  void* data_;
  int changed_ = 0;
};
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
// Whether the chunk's record i is loaded in the record cache (a record that is only ready in its
// file is not).
int chunk_record_in_memory(RecordChunk c, int32_t i);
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
