// Field groups, record groups and chunks.
//
// Invariants: every load made here is released before the operation returns (except a field
// locked by `fg_lock_field`, released by `fg_unlock_field`); a list block once written belongs
// to the cache and is never freed here.
#include "storage/records/fieldgrp.h"

#include <cstring>

#include "foundation/idset.h"
#include "foundation/taglist.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/recfile.h"
#include "storage/records/recpack.h"
#include "storage/records/recspace.h"

namespace {

// Rounds up to the next even number: 5 gives 6, 6 stays 6. Used to work out the room a field's
// data takes in a list.
uint32_t even(uint32_t n) { return (n + 1) & ~1u; }

// The loaded body of a record that has fields, or null (released again) when it has none.
MemHandle load_fields(RecordId id) {
  // A record of unpacked length 0 is answered without a load, so callers simply return on null and
  // release nothing.
  if (rec_dir_value(id, 1) == 0) return MemHandle{};
  MemHandle b = rec_load(id);
  return b;
}

uint32_t list_limit(MemHandle h) { return mem_handle_size(h); }

// A field rewritten with as many bytes as it holds, in a record whose changed body already waits
// in memory for the next save: the bytes are put in place, and the record keeps its place, its
// length, its directory entry and its cache state, just as storing the whole record again would
// leave them; the save writes the body as it then stands. Anything else (a record not yet
// changed, one written through to the disk at once, a packed or converted body, a type still to
// be settled, a field of another length) goes the general way. True when the field was written.
bool rewrite_in_place(RecordId id, int16_t type, uint16_t tag, const void* data, uint32_t n) {
  // The length is cast to 16 bits for the rewrite below, so a larger one must not get that far.
  if (n > 0xFFFF || rec_orphan_count() != 0) return false;
  RecordFileSlot* s = rec_slot_open(rec_id_slot(id));
  if (!s || s->compact || (s->flags & (kSlotWriteThrough | kSlotDropChanges))) return false;
  RecordDirEntry de;
  if (!rec_dir_lookup(id, &de, nullptr)) return false;
  // The body must be stored just as it stands in memory: plain, unpacked, in byte order 1 and of
  // an unconverted type. A record of type -1 with a conversion kind goes the general way when a
  // definite type is given, since that write also settles the type.
  if (!(de.flags & kDirPlaced) || de.offset == 0 || de.stored_length != de.unpacked_length ||
      de.packing != kPackPlain || de.byte_order != 1 || rec_type_is_converted(de.type) ||
      (de.type == -1 && de.conversion_kind != 0 && type != 0 && type != -1))
    return false;
  RecordCacheEntry* e = nullptr;
  // Only an entry that is already dirty qualifies, because nothing here marks it for the next
  // save.
  if (!rec_cache_find(id, &e) || !e->body || (e->flags & (kCacheReserved | kCacheOnLru)) ||
      !(e->flags & kCacheDirty) || mem_is_discarded(e->body))
    return false;
  void* b = mem_addr(e->body);
  const uint32_t limit = mem_handle_size(e->body);
  // The directory entry is kept as it is, so the list measured in memory must agree with the
  // length recorded there.
  if (!b || taglist_size(b, limit) != de.unpacked_length) return false;
  if (!taglist_rewrite(b, limit, tag, data, uint16_t(n))) return false;
  rec_last_error = 0;
  s->flags |= kSlotModified;
  return true;
}

}  // namespace

// Uses neither argument and clears the last error, so after a getter's empty result rec_last_error
// no longer tells a failed load from an absent field.
void fg_report(const char*, RecordId) { rec_last_error = 0; }

// Loads the record only for the copy. When there is no body the whole buffer is zeroed, so it must
// really have `size` bytes even if a short field is expected.
uint16_t fg_get_block(RecordId id, uint16_t tag, void* buffer, uint16_t size) {
  MemHandle b = load_fields(id);
  if (!b) {
    if (rec_last_error) fg_report("fg_get_block", id);
    std::memset(buffer, 0, size);
    return 0;
  }
  const uint16_t n = taglist_get_record(mem_addr(b), tag, buffer, size, list_limit(b));
  rec_release(id, 0);
  return n;
}

uint16_t fg_get_size(RecordId id, uint16_t tag) {
  MemHandle b = load_fields(id);
  if (!b) {
    if (rec_last_error) fg_report("fg_get_size", id);
    return 0;
  }
  const uint16_t n = taglist_get_len(mem_addr(b), tag, list_limit(b));
  rec_release(id, 0);
  return n;
}

// Without a body the result is an empty string; with size 0 the buffer is not touched.
uint16_t fg_get_str(RecordId id, uint16_t tag, char* buffer, uint16_t size) {
  MemHandle b = load_fields(id);
  if (!b) {
    if (rec_last_error) fg_report("fg_get_str", id);
    if (size) buffer[0] = 0;
    return 0;
  }
  const uint16_t n = taglist_get_string(mem_addr(b), tag, buffer, size, list_limit(b));
  rec_release(id, 0);
  return n;
}

MemHandle fg_get_hand_g(RecordId id, uint16_t tag) {
  MemHandle b = load_fields(id);
  if (!b) {
    if (rec_last_error) fg_report("fg_get_hand_g", id);
    return MemHandle{};
  }
  MemHandle h = taglist_entry_to_handle(mem_addr(b), tag, list_limit(b));
  rec_release(id, 0);
  // The out-of-memory marker is turned into a null handle, so callers need to test for null only.
  if (h == kTagNoMemory) {
    rec_last_error = kErrOutOfMemory;
    fg_report("fg_get_hand_g", id);
    return MemHandle{};
  }
  return h;
}

int32_t fg_delete_field_typed(RecordId id, uint16_t tag, int16_t type) {
  RecordRef ref{1, -1, id};
  const bool has_fields = recref_size(&ref, 1) != 0;
  MemHandle b = recref_load(&ref);
  if (!has_fields) {
    if (b) {
      // The record has no fields, but its type may still be open: writing zero bytes under the
      // given type settles it.
      if (ref.type == -1 && type != -1) {
        RecordRef typed{1, type, id};
        (void)recref_write(&typed, b, 0);
      }
      recref_release(&ref, 0);
    }
    return 0;
  }
  if (!b) return rec_last_error;
  // Cleared so that the value returned at the end speaks only of the deletion and the write, whose
  // own results are not looked at.
  rec_last_error = 0;
  if (taglist_find(mem_addr(b), tag, mem_handle_size(b))) {
    taglist_delete(b, tag);
    const uint32_t size = taglist_size(mem_addr(b), mem_handle_size(b));
    // When the last field goes, the record itself is deleted instead of being stored as an empty
    // list.
    if (size <= taglist_empty_size()) rec_delete(id);
    else (void)rec_write(id, ref.type, b, size);
  }
  recref_release(&ref, 0);
  return rec_last_error;
}

void fg_delete_field(RecordId id, uint16_t tag) { (void)fg_delete_field_typed(id, tag, -1); }

int32_t fg_set_block(RecordId id, int16_t type, uint16_t tag, const void* data, uint32_t n) {
  if (n == 0) return fg_delete_field_typed(id, tag, type);
  // Nothing is written for record number 0 or tag 0, yet the result is 0 as for a success.
  if (rec_id_number(id) == 0 || tag == 0) return 0;
  if (n > kTagMaxEntry) return kErrOutOfMemory;
  if (rewrite_in_place(id, type, tag, data, n)) return 0;
  RecordRef ref{1, type, id};
  MemHandle list{};
  bool fresh = false;
  uint64_t size;
  // A new list belongs to this function until it is written; a loaded one belongs to the cache.
  // Each failure below therefore frees the first and releases the second.
  if (recref_size(&ref, 1) == 0) {
    list = taglist_new();
    if (!list) return kErrOutOfMemory;
    fresh = true;
    size = taglist_empty_size() + 4 + even(n);
  } else {
    RecordRef load{1, -1, id};
    list = recref_load(&load);
    if (!list) return rec_last_error ? rec_last_error : kErrMissingRecord;
    const uint32_t old = taglist_get_len(mem_addr(list), tag, mem_handle_size(list));
    // An entry takes 4 bytes plus its padded data. In a record of 40 bytes, replacing a 5-byte
    // field by 8 bytes gives 40 + 8 - 6 = 42; adding 8 bytes as a new field gives 40 + 8 + 4 = 52.
    size = uint64_t(rec_dir_value(id, 1)) + even(n) - (old ? even(old) : 0) + (old ? 0 : 4);
  }
  ref.type = type;
  // Space is reserved before the list is touched, so a failure here leaves the old fields as they
  // were.
  if (!recref_reserve(&ref, uint32_t(size))) {
    const int32_t r = rec_last_error ? rec_last_error : kErrOutOfMemory;
    if (fresh) taglist_free(list);
    else rec_release(id, 0);
    return r;
  }
  MemHandle before = list;
  // The list must stay in the same handle, since the cache knows a loaded record by it; a moved
  // list counts as a failure.
  if (!taglist_put(&list, tag, data, n, true) || list != before) {
    if (fresh) taglist_free(list);
    else rec_release(id, 0);
    return kErrOutOfMemory;
  }
  const int32_t r = recref_write(&ref, list, taglist_size(mem_addr(list), mem_handle_size(list)));
  if (r != 0) {
    if (fresh) taglist_free(list);
    else rec_release(id, 0);
    return r;
  }
  // Once written, a new list is the cache's too, so both cases end with a release and no free.
  rec_release(id, 0);
  return 0;
}

// Returns a pointer into the record's own body. On success the block stays locked and the record
// in use until fg_unlock_field; on null nothing stays held, and `length` may not have been set.
void* fg_lock_field(RecordId id, uint16_t tag, uint16_t* length) {
  MemHandle b = load_fields(id);
  if (!b) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(GlobalLock(b));
  void* data = p ? taglist_entry_data(p, tag, length, mem_handle_size(b)) : nullptr;
  if (!data) {
    if (p) GlobalUnlock(b);
    rec_release(id, 0);
  }
  return data;
}

void fg_unlock_field(RecordId id, uint16_t, int changed, void* data) {
  if (!data) return;
  MemHandle b = rec_peek(id);
  if (!b) return;
  GlobalUnlock(b);
  // Written back with the length from the directory, so the holder may change the field's bytes
  // but not its size.
  if (changed) (void)rec_write(id, -1, b, rec_dir_value(id, 1));
  rec_release(id, 0);
}

uint16_t fg_for_each(RecordId id, FieldFn fn, void* arg) {
  MemHandle b = load_fields(id);
  if (!b) return 0;
  uint32_t flags = 0;
  const uint16_t tag = taglist_walk(mem_addr(b), fn, arg, &flags, mem_handle_size(b));
  // Changes made during the walk are stored by one write afterwards, with the list measured anew.
  if (flags) (void)rec_write(id, -1, b, taglist_size(mem_addr(b), mem_handle_size(b)));
  rec_release(id, 0);
  return tag;
}

namespace {
struct GroupCall {
  FieldFn fn;
  void* arg;
};
// Hides the first two bytes of each field from the callback: a field of 6 bytes arrives as 4 bytes
// starting at offset 2. One shorter than 2 bytes arrives with length 0.
int rgroup_call(uint16_t tag, void* data, uint16_t length, void* arg, int* changed) {
  auto* g = static_cast<GroupCall*>(arg);
  if (length < 2) return g->fn(tag, data, 0, g->arg, changed);
  return g->fn(tag, static_cast<uint8_t*>(data) + 2, uint16_t(length - 2), g->arg, changed);
}
}  // namespace

uint16_t rgroup_for_each(RecordId id, FieldFn fn, void* arg) {
  GroupCall g{fn, arg};
  return fg_for_each(id, rgroup_call, &g);
}

// ---- chunks -------------------------------------------------------------------------------------
int32_t chunk_world_key(RecordChunk c) { return c ? lset_get(c, 1) : 0; }
// Element 1 of the list holds the key; the record numbers start at element 2.
bool chunk_set_world_key(RecordChunk c, int32_t value) { return c && lset_put(c, 1, value); }
void chunk_free(RecordChunk c) {
  if (c) set_free(c);
}
// The key's upper half is the file slot, repeated here in both halves: key 0x00030012 gives
// 0x00030003.
uint32_t chunk_file_slot(RecordChunk c) { return (uint32_t(chunk_world_key(c)) >> 16) * 65537u; }
int32_t chunk_count(RecordChunk c) {
  const int32_t n = c ? lset_count(c) : 0;
  return n > 0 ? n - 1 : 0;
}
uint32_t chunk_byte_size(RecordChunk c) { return c ? lset_byte_size(c) : 0; }

// Positions count from 1, and record i sits in element i + 1. The slot comes from the key, so no
// record resolves before the key is set. Returns 0 for a position out of range or a zero number.
static RecordId chunk_record_id(RecordChunk c, int32_t i) {
  if (!c || i <= 0 || i > chunk_count(c)) return 0;
  const uint32_t slot = chunk_file_slot(c) & 0xFFFF;
  const uint32_t number = uint32_t(lset_get(c, uint32_t(i) + 1)) & 0xFFFF;
  if (slot == 0 || number == 0) return 0;
  return rec_id(int(slot), number);
}

// Summed in 64 bits and capped at UINT32_MAX, so a huge chunk cannot wrap to a small size.
uint32_t chunk_total_size(RecordChunk c, int unpacked) {
  uint64_t total = 0;
  for (int32_t i = 1; i <= chunk_count(c); ++i)
    if (const RecordId id = chunk_record_id(c, i)) total += rec_dir_value(id, unpacked);
  return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}
uint32_t chunk_record_size(RecordChunk c, int32_t i) {
  const RecordId id = chunk_record_id(c, i);
  return id ? rec_dir_value(id, 1) : 0;
}
// A position that names no record counts as available, as there is nothing to fetch.
int chunk_record_available(RecordChunk c, int32_t i) {
  const RecordId id = chunk_record_id(c, i);
  return id ? rec_is_available(id) : 1;
}
// Looks in the cache without loading; an entry whose body was discarded does not count.
int chunk_record_in_memory(RecordChunk c, int32_t i) {
  const RecordId id = chunk_record_id(c, i);
  if (!id) return 1;
  RecordCacheEntry* e = nullptr;
  return rec_cache_find(id, &e) && e->body && !mem_is_discarded(e->body) ? 1 : 0;
}
// The result 1 does not mean that a prefetch was started: it is also returned for a position that
// names no record.
int chunk_record_prefetch(RecordChunk c, int32_t i) {
  if (!c || i == 0) return 0;
  if (const RecordId id = chunk_record_id(c, i)) rec_prefetch(id);
  return 1;
}
void chunk_discard_all(RecordChunk c) {
  for (int32_t i = 1; i <= chunk_count(c); ++i)
    if (const RecordId id = chunk_record_id(c, i)) rec_discard(id);
}
// A loaded record is given back with chunk_release_record at the same position, while the chunk
// still has the same key.
MemHandle chunk_load_record(RecordChunk c, int32_t i) {
  const RecordId id = chunk_record_id(c, i);
  return id ? rec_load(id) : MemHandle{};
}
void chunk_release_record(RecordChunk c, int32_t i) {
  if (const RecordId id = chunk_record_id(c, i)) rec_release(id, 0);
}

// The caller owns the returned list and frees it. The node id is stored as the key, so its upper
// half makes the record numbers resolve in the node's own file.
RecordChunk node_chunk_get(NodeId node) {
  MemHandle h = node_prop_to_handle(node, kPropDataChunk);
  if (!h || h == kTagNoMemory) return MemHandle{};
  if (!lset_put(h, 1, int32_t(node))) {
    mem_free_handle(h);
    return MemHandle{};
  }
  return h;
}
// Returns an empty handle, so a caller can free and clear its variable in one assignment.
RecordChunk node_chunk_free(RecordChunk c) {
  chunk_free(c);
  return MemHandle{};
}
// Adds up the stored lengths, not the unpacked ones; a node without a chunk gives 0.
uint32_t node_chunk_total_size(NodeId node) {
  RecordChunk c = node_chunk_get(node);
  const uint32_t n = chunk_total_size(c, 0);
  chunk_free(c);
  return n;
}
void node_chunk_discard(NodeId node) {
  RecordChunk c = node_chunk_get(node);
  chunk_discard_all(c);
  chunk_free(c);
}
