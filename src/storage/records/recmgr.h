// Record manager: the 25 record-file slots, the record cache and the lending of record bodies.
//
// Owns: `RecordId`, `RecordRef`, `RecordFileSlot`, the cache (a 1024-entry hash table and up to
// 4000 overflow entries), the LRU list of idle clean bodies, `rec_last_error` and
// `rec_loaded_bytes`.
// Promises: every load raises a use count that the matching release lowers; a body on the LRU
// list is clean and held by nobody; a dirty body is never purged; a body that is deleted while
// others still hold it is freed only at its last release; use counts never wrap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memhandle.h"
#include "storage/files/fs_w.h"
#include "storage/records/recfile.h"

using RecordId = uint32_t;
inline constexpr int kRecSlotCount = 25;
inline constexpr int kUserRecordsSlot = 23;
inline constexpr int kScratchSlot = 22;

constexpr RecordId rec_id(int slot, uint32_t number) { return RecordId(uint32_t(slot) << 16 | (number & 0xFFFF)); }
constexpr int rec_id_slot(RecordId id) { return int(id >> 16); }
constexpr uint16_t rec_id_number(RecordId id) { return uint16_t(id & 0xFFFF); }

struct RecordRef {
  uint32_t set = 0;
  int16_t type = -1;
  RecordId id = 0;
};
void recref_clear(RecordRef* r);
void recref_set(RecordRef* r, RecordId id, int16_t type);
void recref_set_any(RecordRef* r, RecordId id);

// Slot flags.
inline constexpr uint16_t kSlotOpen = 0x0001;
inline constexpr uint16_t kSlotReadOnly = 0x0002;
inline constexpr uint16_t kSlotModified = 0x0004;
inline constexpr uint16_t kSlotWriteThrough = 0x0008;
inline constexpr uint16_t kSlotSaved = 0x0010;
inline constexpr uint16_t kSlotDropChanges = 0x0100;

struct FreeExtent {
  int32_t offset = 0;
  int32_t length = 0;
};

// mode 0 read, 1 write, 2 append; file null for a store without a file.
using KindCallback = int32_t (*)(int mode, const OpenFileHandle* file, int32_t* header_offset,
                                 uint32_t expected_kind, int32_t* format);

struct RecordFileSlot {
  uint16_t flags = 0;
  int16_t number = 0;  // 0: not in use
  OpenFileHandle file{};
  bool has_file = false;
  int32_t saved_end = 0;
  int32_t data_end = 0;
  uint16_t last_hit_number = 0;
  int32_t last_hit_index = -1;
  RecordFileHeader header{};
  std::vector<RecordDirEntry> dir;  // sorted by record number
  bool compact = false;             // the directory came in compact form and cannot change
  int32_t header_offset = 0;
  KindCallback callback = nullptr;
  uint32_t kind = 0;
  int32_t format = 0;
  std::vector<FreeExtent> holes;  // sorted by ascending length
  bool has_holes = false;
  int32_t cluster = 4096;
  FILETIME file_time{};
  int32_t dir_capacity = 0;  // bytes the directory may take before it must grow
  std::string path;          // the file's absolute path (answers the in-use query of other copies)
  // Bytes of a read-only file read ahead of loads that follow each other through the file (a
  // read-only file never changes while its slot is open); emptied with the slot.
  struct ReadAhead {
    int64_t start = 0;
    uint32_t length = 0;
    int64_t last_end = -1;  // end of the last stored range loaded
    int run = 0;            // loads in a row that followed the one before
    uint32_t changes = 0;   // `rec_file_change_count` when the bytes were read
    std::vector<uint8_t> bytes;
  } ahead;
};

// The slot structure of a slot number 1..25, or null.
RecordFileSlot* rec_slot(int slot);
// The slot when it is in use, else null.
RecordFileSlot* rec_slot_open(int slot);

extern int32_t rec_last_error;
extern int32_t rec_loaded_bytes;

// ---- loading and releasing --------------------------------------------------------------------
[[nodiscard]] MemHandle rec_load(RecordId id);
[[nodiscard]] MemHandle recref_load(RecordRef* ref);
[[nodiscard]] MemHandle rec_take(RecordId id);
[[nodiscard]] MemHandle recref_take(RecordRef* ref);
void rec_release(RecordId id, int all);
void recref_release(RecordRef* ref, int all);
MemHandle rec_peek(RecordId id);
MemHandle recref_peek(RecordRef* ref);
int rec_replace_handle(RecordId id, MemHandle h);
int recref_replace_handle(RecordRef* ref, MemHandle h);
uint32_t rec_dir_value(RecordId id, int unpacked);
uint32_t recref_size(RecordRef* ref, int unpacked);

// A record loaded for a scope: the use `rec_load` took is given back (`rec_release` with all 0)
// when the scope ends, unless `keep` handed it to an owner that releases it later.
class RecordUse {
 public:
  explicit RecordUse(RecordId id) : id_(id), handle_(rec_load(id)) {}
  ~RecordUse() {
    if (handle_) rec_release(id_, 0);
  }
  RecordUse(const RecordUse&) = delete;
  RecordUse& operator=(const RecordUse&) = delete;
  explicit operator bool() const { return static_cast<bool>(handle_); }
  MemHandle handle() const { return handle_; }
  // The loaded body; its use now belongs to the caller.
  [[nodiscard]] MemHandle keep() {
    MemHandle h = handle_;
    handle_ = MemHandle{};
    return h;
  }

 private:
  RecordId id_;
  MemHandle handle_;
};
int rec_is_available(RecordId id);
int rec_prefetch(RecordId id);

// The cap on the unpacked length of a loaded body of `type` in a file of `file_kind` (0: none of
// its own); a body beyond it loads as damaged (5000).
uint32_t rec_unpacked_cap(uint32_t file_kind, int16_t type);

// ---- writing ----------------------------------------------------------------------------------
// Stores a new body; the cache adopts it (the writer keeps one use). A null body deletes.
[[nodiscard]] int32_t rec_write(RecordId id, int16_t type, MemHandle body, uint32_t length);
[[nodiscard]] int32_t recref_write(RecordRef* ref, MemHandle body, uint32_t length);
int recref_reserve(RecordRef* ref, uint32_t size);
void rec_delete(RecordId id);
void recref_delete(RecordRef* ref);
uint16_t rec_free_number(RecordId id);
uint16_t recref_new(RecordRef* ref);
[[nodiscard]] int32_t recref_alloc(RecordRef* ref, int slot, int16_t type);

// ---- memory -----------------------------------------------------------------------------------
int32_t rec_cache_bytes();
int32_t rec_lru_bytes();
void rec_lru_set_limit(int16_t n);
int rec_lru_limit();
int rec_lru_count();
int rec_purge_discardable();
int rec_purge_lru_all();
int rec_purge_for_memory();
// The memory check before a body of `unpacked` bytes is loaded: when the records, the bitmap cache
// and the idle loaded assets hold more than MemoryBudget with it, half of the excess comes from
// the records' LRU list and the rest from the bitmap or the asset cache, whichever has held its
// oldest object longer.
void rec_memory_check(uint32_t unpacked);
int rec_discard(RecordId id);
int recref_discard(RecordRef* ref);
// How this copy holds a file, for the in-use query of other running copies: 1 open for writing,
// 0 read-only, 2 not held.
int rec_file_hold_of(const char* full_path);
// Start-up: allocates the cache tables; every slot is closed; installs the in-use answer.
// Returns 1.
int record_tables_alloc();
// Frees both cache tables (part of closing everything at shutdown).
void record_tables_free();

// ---- cache internals (shared with placement and saving) --------------------------------------
inline constexpr uint8_t kCacheDirty = 0x01;
inline constexpr uint8_t kCacheReserved = 0x02;
inline constexpr uint8_t kCacheOnLru = 0x04;

struct RecordCacheEntry {
  RecordId id = 0;
  MemHandle body{};
  uint8_t flags = 0;
  uint32_t uses = 0;  // outstanding loads
  uint16_t chain = 0;
  uint16_t lru_next = 0;  // next newer
  uint16_t lru_prev = 0;  // next older
};
inline constexpr int kCacheHashSize = 1024;
inline constexpr int kCacheOverflowMax = 4000;

RecordCacheEntry* rec_cache_entry(int index);
int rec_cache_find(RecordId id, RecordCacheEntry** entry_out);
int rec_cache_get(RecordId id, RecordCacheEntry* copy);
RecordCacheEntry* rec_cache_insert(RecordId id);
int rec_cache_update(const RecordCacheEntry& copy);
void rec_cache_remove(RecordId id);
// Calls fn(position, arg, entry) for every used entry of the slot (0: all); fn may remove the
// entry it is given.
void rec_cache_for_each(int slot, void (*fn)(int position, void* arg, RecordCacheEntry* e), void* arg);
void rec_lru_add(int index);
void rec_lru_unlink(int index);
int rec_lru_purge(int n, int slot, int discarded_only, int32_t target);
// Frees every cached body of a slot whatever its use count (closing).
void rec_cache_drop_slot(int slot);
// Frees the cached bodies of a slot that are neither dirty nor in use.
void rec_cache_drop_clean(int slot);
// Bodies deleted while still held, waiting for their last release.
int rec_orphan_count();
