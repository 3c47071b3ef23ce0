// Record manager: slots, the record cache with use counts and its LRU list, and the record
// operations callers use to load, take, release, write, reserve and delete records.
//
// Invariants:
//  - an entry is on the LRU list exactly when its flags have bit 2; such an entry has a body, is
//    clean, is not reserved and has use count 0;
//  - `rec_loaded_bytes` is the sum of the unpacked lengths of the bodies the cache holds;
//  - an entry's index may change when another entry of its chain is removed: code that may have
//    removed entries finds an entry again by its id.
#include "storage/records/recmgr.h"

#include <algorithm>
#include <cstring>

#include "foundation/services.h"
#include "platform/win32/text.h"
#include "storage/records/recpack.h"
#include "storage/records/recspace.h"

int32_t rec_last_error = 0;
int32_t rec_loaded_bytes = 0;

namespace {

RecordFileSlot g_slots[kRecSlotCount + 1];

// Index 0 unused; 1..1024 the hash table; 1025.. overflow entries.
std::vector<RecordCacheEntry> g_cache;
int g_overflow_used = 0;     // never-used overflow entries start after this many
uint16_t g_overflow_free = 0;  // free list through chain links
uint16_t g_lru_head = 0, g_lru_tail = 0;
int g_lru_count = 0;
int g_lru_limit = 500;

// Bodies deleted while still in use: freed at their last release.
struct Orphan {
  RecordId id;
  MemHandle body;
  uint32_t uses;
};
std::vector<Orphan> g_orphans;

int hash_index(RecordId id) {
  const uint32_t slot = id >> 16;
  return int(((slot - 1) * 64 + (id & 0xFFFF)) % kCacheHashSize) + 1;
}

bool tables_ready() { return !g_cache.empty(); }

void adjust_loaded(int64_t delta) {
  const int64_t v = int64_t(rec_loaded_bytes) + delta;
  rec_loaded_bytes = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

RecordFileSlot* slot_of(RecordId id) { return rec_slot_open(rec_id_slot(id)); }

void free_entry_body(RecordCacheEntry* e) {
  if (e->body) mem_free_handle(e->body);
  e->body = MemHandle{};
}

// Frees the body of the entry at index and removes it, lowering the loaded bytes by its
// unpacked length (looked up when not given).
void drop_entry(int index, int64_t unpacked = -1) {
  RecordCacheEntry* e = rec_cache_entry(index);
  if (!e) return;
  const RecordId id = e->id;
  adjust_loaded(-(unpacked >= 0 ? unpacked : int64_t(rec_dir_value(id, 1))));
  free_entry_body(e);
  rec_cache_remove(id);
}

}  // namespace

// ---- refs ---------------------------------------------------------------------------------------
void recref_clear(RecordRef* r) { *r = RecordRef{0, 0, 0}; }
void recref_set(RecordRef* r, RecordId id, int16_t type) { *r = RecordRef{1, type, id}; }
void recref_set_any(RecordRef* r, RecordId id) { *r = RecordRef{1, -1, id}; }

RecordFileSlot* rec_slot(int slot) {
  if (slot < 1 || slot > kRecSlotCount) return nullptr;
  return &g_slots[slot];
}
RecordFileSlot* rec_slot_open(int slot) {
  RecordFileSlot* s = rec_slot(slot);
  return (s && s->number != 0) ? s : nullptr;
}

// ---- tables -------------------------------------------------------------------------------------
int rec_file_hold_of(const char* full_path) {
  int answer = 2;
  for (int i = 1; i <= kRecSlotCount; ++i) {
    const RecordFileSlot& s = g_slots[i];
    if (s.number == 0 || !s.has_file || s.path.empty() || lstrcmpiA(s.path.c_str(), full_path) != 0) continue;
    if (!(s.flags & kSlotReadOnly)) return 1;
    answer = 0;
  }
  return answer;
}

int record_tables_alloc() {
  fs_set_hold_query(rec_file_hold_of);
  g_cache.assign(size_t(kCacheHashSize + 1 + 100), RecordCacheEntry{});
  g_overflow_used = 0;
  g_overflow_free = 0;
  g_lru_head = g_lru_tail = 0;
  g_lru_count = 0;
  for (auto& s : g_slots) s = RecordFileSlot{};
  return 1;
}

void record_tables_free() {
  for (auto& e : g_cache)
    if (e.body) mem_free_handle(e.body);
  for (auto& o : g_orphans) mem_free_handle(o.body);
  g_orphans.clear();
  std::vector<RecordCacheEntry>().swap(g_cache);
  g_overflow_used = 0;
  g_overflow_free = 0;
  g_lru_head = g_lru_tail = 0;
  g_lru_count = 0;
  rec_loaded_bytes = 0;
}

RecordCacheEntry* rec_cache_entry(int index) {
  if (index < 1 || size_t(index) >= g_cache.size()) return nullptr;
  return &g_cache[size_t(index)];
}

int rec_cache_find(RecordId id, RecordCacheEntry** out) {
  if (out) *out = nullptr;
  if (!tables_ready() || id < 0x10000) return 0;
  int i = hash_index(id);
  for (int guard = 0; i != 0 && guard <= kCacheOverflowMax + 1; ++guard) {
    RecordCacheEntry& e = g_cache[size_t(i)];
    if (e.id == id) {
      if (out) *out = &e;
      return i;
    }
    i = e.chain;
  }
  return 0;
}

int rec_cache_get(RecordId id, RecordCacheEntry* copy) {
  RecordCacheEntry* e;
  const int i = rec_cache_find(id, &e);
  if (i) *copy = *e;
  else *copy = RecordCacheEntry{id, {}, 0, 0, 0, 0, 0};
  return i;
}

int rec_cache_update(const RecordCacheEntry& copy) {
  RecordCacheEntry* e;
  if (!rec_cache_find(copy.id, &e)) return 0;
  e->body = copy.body;
  e->flags = copy.flags;
  e->uses = copy.uses;
  return 1;
}

static int rec_cache_alloc_overflow() {
  if (g_overflow_free) {
    const int i = g_overflow_free;
    g_overflow_free = g_cache[size_t(i)].chain;
    g_cache[size_t(i)] = RecordCacheEntry{};
    return i;
  }
  const size_t next = size_t(kCacheHashSize + 1 + g_overflow_used);
  if (next >= g_cache.size()) {
    if (g_overflow_used >= kCacheOverflowMax) {
      rec_last_error = kErrTooMany;
      return 0;
    }
    g_cache.resize(g_cache.size() + 100);
  }
  ++g_overflow_used;
  return int(next);
}

RecordCacheEntry* rec_cache_insert(RecordId id) {
  if (!tables_ready()) return nullptr;
  for (;;) {
    const int h = hash_index(id);
    RecordCacheEntry& head = g_cache[size_t(h)];
    if (head.id == 0) {
      head = RecordCacheEntry{};
      head.id = id;
      return &head;
    }
    const int o = rec_cache_alloc_overflow();
    if (o) {
      RecordCacheEntry& head2 = g_cache[size_t(h)];  // the table may have moved
      RecordCacheEntry& e = g_cache[size_t(o)];
      e = RecordCacheEntry{};
      e.id = id;
      e.chain = head2.chain;
      head2.chain = uint16_t(o);
      return &e;
    }
    if (rec_lru_purge(1, 0, 1, 0) == 0 && rec_lru_purge(1, 0, 0, 0) == 0) return nullptr;
    rec_last_error = 0;
  }
}

void rec_cache_remove(RecordId id) {
  if (!tables_ready()) return;
  const int h = hash_index(id);
  int prev = 0, i = h;
  for (int guard = 0; i != 0 && g_cache[size_t(i)].id != id; ++guard) {
    if (guard > kCacheOverflowMax + 1) return;
    prev = i;
    i = g_cache[size_t(i)].chain;
  }
  if (i == 0) return;
  rec_lru_unlink(i);
  RecordCacheEntry& e = g_cache[size_t(i)];
  if (i != h) {
    g_cache[size_t(prev)].chain = e.chain;
    e = RecordCacheEntry{};
    e.chain = g_overflow_free;
    g_overflow_free = uint16_t(i);
    return;
  }
  if (e.chain == 0) {
    e = RecordCacheEntry{};
    return;
  }
  // Move the first overflow entry of the chain into the hash slot.
  const int o = e.chain;
  RecordCacheEntry moved = g_cache[size_t(o)];
  const bool on_lru = moved.flags & kCacheOnLru;
  e = moved;
  if (on_lru) {
    if (moved.lru_prev) g_cache[moved.lru_prev].lru_next = uint16_t(h);
    else g_lru_head = uint16_t(h);
    if (moved.lru_next) g_cache[moved.lru_next].lru_prev = uint16_t(h);
    else g_lru_tail = uint16_t(h);
  }
  g_cache[size_t(o)] = RecordCacheEntry{};
  g_cache[size_t(o)].chain = g_overflow_free;
  g_overflow_free = uint16_t(o);
}

void rec_cache_for_each(int slot, void (*fn)(int, void*, RecordCacheEntry*), void* arg) {
  if (!tables_ready()) return;
  auto visit = [&](int i) {
    RecordCacheEntry& e = g_cache[size_t(i)];
    if (e.id == 0 || (slot != 0 && rec_id_slot(e.id) != slot)) return;
    fn(i, arg, &e);
  };
  // Overflow entries first: removing a hash entry moves its first overflow entry into the hash
  // slot, and that entry must not be visited twice.
  for (int i = kCacheHashSize + 1; i < kCacheHashSize + 1 + g_overflow_used; ++i) visit(i);
  // An entry moved into a hash slot by a removal was visited already among the overflow entries.
  for (int i = 1; i <= kCacheHashSize; ++i) visit(i);
}

// ---- LRU ---------------------------------------------------------------------------------------
void rec_lru_unlink(int index) {
  RecordCacheEntry* e = rec_cache_entry(index);
  if (!e || !(e->flags & kCacheOnLru)) return;
  if (e->lru_prev) g_cache[e->lru_prev].lru_next = e->lru_next;
  else g_lru_head = e->lru_next;
  if (e->lru_next) g_cache[e->lru_next].lru_prev = e->lru_prev;
  else g_lru_tail = e->lru_prev;
  e->lru_next = e->lru_prev = 0;
  e->flags &= uint8_t(~kCacheOnLru);
  --g_lru_count;
}

void rec_lru_add(int index) {
  RecordCacheEntry* e = rec_cache_entry(index);
  if (!e || (e->flags & kCacheOnLru)) return;
  if (g_lru_count > g_lru_limit) {
    const RecordId id = e->id;
    rec_lru_purge(1, 0, 0, 0);
    index = rec_cache_find(id, &e);
    if (!index) return;
  }
  e->lru_prev = g_lru_tail;
  e->lru_next = 0;
  if (g_lru_tail) g_cache[g_lru_tail].lru_next = uint16_t(index);
  else g_lru_head = uint16_t(index);
  g_lru_tail = uint16_t(index);
  e->flags |= kCacheOnLru;
  ++g_lru_count;
}

int rec_lru_purge(int n, int slot, int discarded_only, int32_t target) {
  if (!g_lru_head) return 0;
  int freed = 0;
  int64_t left = target;
  int i = g_lru_head;
  while (i) {
    RecordCacheEntry& e = g_cache[size_t(i)];
    const int next = e.lru_next;
    const bool skip = !e.body || (slot && rec_id_slot(e.id) != slot) ||
                      (discarded_only && !mem_is_discarded(e.body));
    if (!skip) {
      const uint32_t len = rec_dir_value(e.id, 1);
      ++freed;
      left -= len;
      rec_lru_unlink(i);
      drop_entry(i, len);
      if ((n && freed >= n) || (target && left < 1)) break;
      // Removing a hash entry may have moved the next entry into this index.
      if (next && g_cache[size_t(next)].id == 0) {
        i = g_lru_head;
        continue;
      }
    }
    i = next;
  }
  return freed;
}

int32_t rec_cache_bytes() { return rec_loaded_bytes; }

int32_t rec_lru_bytes() {
  int64_t sum = 0;
  for (int i = g_lru_tail; i; i = g_cache[size_t(i)].lru_prev) sum += rec_dir_value(g_cache[size_t(i)].id, 1);
  return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

void rec_lru_set_limit(int16_t n) {
  g_lru_limit = std::clamp<int>(n, 0, 1000);
  if (g_lru_count > g_lru_limit) rec_lru_purge(g_lru_count - g_lru_limit, 0, 0, 0);
}
int rec_lru_limit() { return g_lru_limit; }
int rec_lru_count() { return g_lru_count; }
int rec_purge_discardable() { return rec_lru_purge(0, 0, 1, 0); }
int rec_purge_lru_all() { return rec_lru_purge(0, 0, 0, 0); }
int rec_purge_for_memory() {
  const int a = rec_purge_discardable();
  return a + rec_lru_purge(1, 0, 0, 0);
}

int recref_discard(RecordRef* ref) {
  RecordCacheEntry* e;
  const int i = rec_cache_find(ref->id, &e);
  if (!i || !(e->flags & kCacheOnLru)) return 0;
  rec_lru_unlink(i);
  drop_entry(i);
  return 1;
}
int rec_discard(RecordId id) {
  RecordRef r{1, -1, id};
  return recref_discard(&r);
}

void rec_cache_drop_slot(int slot) {
  rec_cache_for_each(slot, [](int i, void*, RecordCacheEntry*) { drop_entry(i); }, nullptr);
  for (auto it = g_orphans.begin(); it != g_orphans.end();) {
    if (rec_id_slot(it->id) == slot) {
      mem_free_handle(it->body);
      it = g_orphans.erase(it);
    } else {
      ++it;
    }
  }
}

void rec_cache_drop_clean(int slot) {
  rec_cache_for_each(slot, [](int i, void*, RecordCacheEntry* e) {
    if (e->uses == 0 && !(e->flags & (kCacheDirty | kCacheReserved)) && e->body) {
      rec_lru_unlink(i);
      drop_entry(i);
    }
  }, nullptr);
}

int rec_orphan_count() { return int(g_orphans.size()); }

// ---- loading ------------------------------------------------------------------------------------
// A new block of `n` bytes, freeing idle records while memory is short; null with 8.
static MemHandle alloc_body(uint32_t n, uint16_t flags) {
  MemHandle block = mem_alloc_handle(n, flags);
  while (!block) {
    if (rec_lru_purge(1, 0, 0, 0) == 0) {
      rec_last_error = kErrOutOfMemory;
      return MemHandle{};
    }
    block = mem_alloc_handle(n, flags);
  }
  return block;
}

// The stored bytes of a record: a pointer into the slot's read-ahead bytes or into `scratch`,
// valid until the next load. Loads that follow each other through a read-only file are served
// from one larger read (growing from 64 KB to 256 KB while they keep following each other);
// any other load reads exactly its range.
static int32_t read_stored(RecordFileSlot* s, const RecordDirEntry& de, uint32_t n, std::vector<uint8_t>* scratch,
                           const uint8_t** out) {
  const OpenFileHandle* file = s->has_file ? &s->file : nullptr;
  const int64_t off = de.offset;
  RecordFileSlot::ReadAhead& a = s->ahead;
  const bool sequential = off >= a.last_end && off - a.last_end <= 4096;
  a.run = sequential ? a.run + 1 : 0;
  a.last_end = off + n;
  if (file && (s->flags & kSlotReadOnly)) {
    if (a.changes != rec_file_change_count()) a.length = 0;
    if (off >= a.start && off + n <= a.start + a.length) {
      *out = a.bytes.data() + (off - a.start);
      return 0;
    }
    constexpr uint32_t kAheadMax = 256u << 10;
    if (a.run >= 2 && n <= kAheadMax / 2) {
      const int64_t want = std::min<int64_t>(int64_t(64u << 10) << std::min(a.run - 2, 2), kAheadMax);
      const uint32_t len = uint32_t(std::max<int64_t>(std::min<int64_t>(want, int64_t(s->saved_end) - off), n));
      if (a.bytes.size() < len) a.bytes.resize(kAheadMax);
      a.length = 0;
      if (rec_file_read_at(s, file, a.bytes.data(), len, off) == 0) {
        a.start = off;
        a.length = len;
        a.changes = rec_file_change_count();
        *out = a.bytes.data();
        return 0;
      }
    }
  }
  if (scratch->size() < n) scratch->resize(n);
  const int32_t r = rec_file_read_at(s, file, scratch->data(), n, off);
  *out = scratch->data();
  return r;
}

// The bytes of a plain body, read into their own block: its unpacked length, which the stored
// extent may exceed by padding.
static MemHandle load_plain(RecordFileSlot* s, const RecordDirEntry& de) {
  const uint32_t n = de.stored_length == 0 ? 0 : de.unpacked_length;
  MemHandle block = alloc_body(n, n == 0 ? kMemMoveZero : kMemMoveable);
  if (!block || n == 0) return block;
  static std::vector<uint8_t> scratch;
  const uint8_t* bytes = nullptr;
  int32_t r = read_stored(s, de, n, &scratch, &bytes);
  if (r == 0) {
    MemLock lk(block);
    if (lk) std::memcpy(lk.bytes(), bytes, n);
    else r = kErrOutOfMemory;
  }
  if (scratch.size() > (1u << 20)) std::vector<uint8_t>().swap(scratch);
  if (r != 0) {
    mem_free_handle(block);
    rec_last_error = r;
    return MemHandle{};
  }
  return block;
}

// A packed body: its stored bytes are inflated straight from where they were read into a block
// of exactly the unpacked length.
static MemHandle load_packed(RecordFileSlot* s, const RecordDirEntry& de) {
  static std::vector<uint8_t> scratch;
  const uint8_t* bytes = nullptr;
  int32_t r = read_stored(s, de, de.stored_length, &scratch, &bytes);
  MemHandle block;
  if (r == 0) {
    r = rec_inflate_bytes(bytes, de.stored_length, de.unpacked_length, &block);
    while (r == kErrOutOfMemory && rec_lru_purge(1, 0, 0, 0) != 0)
      r = rec_inflate_bytes(bytes, de.stored_length, de.unpacked_length, &block);
  }
  if (scratch.size() > (1u << 20)) std::vector<uint8_t>().swap(scratch);
  if (r != 0) {
    rec_last_error = r;
    return MemHandle{};
  }
  return block;
}

// The most bytes a body of each record type can hold when unpacked, from its layout; 0: no cap
// of its own (the packing bound and the memory budget still apply). A body beyond its cap is
// damaged: its type's readers could never use the bytes, and unpacking them would only spend
// memory and time. Layouts counted by node (32768 node numbers, 256 to a block), by a 16-bit
// number or by a 24-bit pool offset are bounded by that count; tagged lists stay below the
// block limit; field groups (any number of fields of up to 65498 bytes), the layouts with
// 32-bit counts or offsets and the opaque ones get a general bound, and the media data a
// larger one.
uint32_t rec_unpacked_cap(uint32_t file_kind, int16_t type) {
  if (file_kind == kKindUserRecords) return 0;  // its records are typed by sections of their own
  constexpr uint32_t kFixed = 4096;           // one fixed record (the largest is 1212 bytes)
  constexpr uint32_t kTagListMax = 65504;     // a tagged list stays below this
  constexpr uint32_t kNodesPerBlock = 256;
  constexpr uint32_t kNodesMax = 32768;
  constexpr uint32_t k16 = 65536;             // entries counted or numbered by a 16-bit word
  constexpr uint32_t kPool = (1u << 24) + 65536;  // offsets of 24 bits, then one last string
  constexpr uint32_t kGeneral = 1u << 24;     // 16 MB
  constexpr uint32_t kMedia = 1u << 28;       // 256 MB: pictures, bitmaps, imported media
  switch (type) {
    case 1: case 8: case 54: return kFixed;   // the index record (606 words); 18 and 48 bytes
    case 2: case 6: case 9: return kPool;     // title, link-name and name pools
    case 3: return kNodesMax * 8;             // a u32 and a bit-field word per node
    case 4: return kNodesMax * 4;             // the name table: a word per node
    case 5: return 16 * (k16 + 1);            // link table: a header, then a link per 16-bit index
    case 7: return 512 * (32768 + 1);         // library list: a header, then 16-bit entry numbers
    case 28: return kNodesMax * 2;            // the title hashes: a half-word per node
    case 36: return k16 + k16;                // node headers: 16-bit offsets, then the last header
    case 37: return (kNodesPerBlock + 1) * 4 + kNodesPerBlock * kTagListMax;  // property block
    case 38: case 39: return 4 * (k16 + 1) + 2 * k16;  // sets of 16-bit ids: offset table, ids
    case 40: case 57: return kTagListMax;     // font map, tagged list
    case 41: case 42: return 2 + 2 * k16;     // a 16-bit count, then that many words
    case 52: case 53: case 59: case 62: return kMedia;
    default:
      if ((type >= 10 && type <= 35) || (type >= 50 && type <= 62)) return kGeneral;
      return 0;
  }
}

void rec_memory_check(uint32_t unpacked) {
  if (MemoryBudget <= 0) return;  // no budget set yet
  // The bitmap cache and the idle loaded assets join this sum; the part of the excess that the
  // records' half leaves comes from whichever of the two has held its oldest object longer (none
  // held, 0xFFFFFFFF, is never older than a real time).
  const PresentationServices& p = presentation_services();
  const PluginServices& a = plugin_services();
  const int64_t cached = int64_t(p.bitmap_cache_bytes()) + int64_t(a.asset_cache_total());
  const int64_t over = int64_t(rec_loaded_bytes) + cached + unpacked - MemoryBudget;
  if (over <= 0) return;
  rec_lru_purge(0, 0, 0, int32_t(std::min<int64_t>(over / 2, INT32_MAX)));
  const int64_t left = int64_t(rec_loaded_bytes) + cached + unpacked - MemoryBudget;
  if (left <= 0 || cached <= 0) return;
  const uint32_t n = uint32_t(std::min<int64_t>(left, UINT32_MAX));
  if (a.asset_cache_oldest() < p.bitmap_cache_oldest()) (void)a.asset_cache_purge(n);
  else (void)p.bitmap_cache_free_bytes(n);
}

MemHandle recref_load(RecordRef* ref) {
  rec_last_error = 0;
  RecordFileSlot* s = slot_of(ref->id);
  RecordDirEntry de;
  if (!s || rec_id_number(ref->id) == 0 || !rec_dir_lookup(ref->id, &de, nullptr)) return MemHandle{};
  ref->type = de.type;
  RecordCacheEntry* e;
  int i = rec_cache_find(ref->id, &e);
  if (i) {
    rec_lru_unlink(i);
    if (e->body && !mem_is_discarded(e->body)) {
      if (e->uses == 0 && !(e->flags & kCacheDirty)) mem_set_discardable(e->body, false);
      ++e->uses;
      return e->body;
    }
    if (e->uses > 0 || (e->flags & (kCacheDirty | kCacheReserved))) return MemHandle{};
    drop_entry(i);
  }
  // A body's bytes must be able to give exactly its recorded length: a plain body's stored extent
  // holds at least its unpacked length (the rest is padding). A compact directory's extents come
  // from the following entry's offset and are checked against the file here.
  const bool packed = de.packing == kPackZlib && de.stored_length != 0;
  if (de.unpacked_length > INT32_MAX || (packed && de.unpacked_length > zlib_inflate_bound(de.stored_length)) ||
      (!packed && de.unpacked_length > de.stored_length) ||
      (s->compact && int64_t(de.offset) + de.stored_length > s->saved_end)) {
    rec_last_error = err_damaged();
    return MemHandle{};
  }
  if (const uint32_t cap = rec_unpacked_cap(s->kind, de.type); cap && de.unpacked_length > cap) {
    rec_last_error = err_damaged();
    return MemHandle{};
  }
  rec_memory_check(de.unpacked_length);
  MemHandle block = packed ? load_packed(s, de) : load_plain(s, de);
  if (!block) return MemHandle{};
  if (de.stored_length != 0) {
    RecordBody b = rec_body_from_entry(de, block, rec_id_slot(ref->id));
    b.stored_length = de.unpacked_length;
    const int32_t r = rec_body_set_order(&b, 1);
    if (r != 0) {
      mem_free_handle(block);
      rec_last_error = r;
      return MemHandle{};
    }
  }
  RecordCacheEntry* ne = rec_cache_insert(ref->id);
  if (!ne) {
    mem_free_handle(block);
    rec_last_error = kErrOutOfMemory;
    return MemHandle{};
  }
  ne->body = block;
  ne->uses = 1;
  ne->flags = 0;
  adjust_loaded(de.unpacked_length);
  return block;
}

MemHandle rec_load(RecordId id) {
  RecordRef r{1, -1, id};
  return recref_load(&r);
}

MemHandle recref_take(RecordRef* ref) {
  MemHandle b = recref_load(ref);
  if (!b) return MemHandle{};
  RecordCacheEntry* e;
  const int i = rec_cache_find(ref->id, &e);
  if (!i) {
    recref_release(ref, 0);
    rec_last_error = kErrOutOfMemory;
    return MemHandle{};
  }
  if (e->uses >= 2 || (e->flags & kCacheDirty)) {
    MemHandle copy = mem_dup_handle(b);
    recref_release(ref, 0);
    if (!copy) rec_last_error = kErrOutOfMemory;
    return copy;
  }
  adjust_loaded(-int64_t(rec_dir_value(ref->id, 1)));
  e->body = MemHandle{};
  rec_cache_remove(ref->id);
  return b;
}
MemHandle rec_take(RecordId id) {
  RecordRef r{1, -1, id};
  return recref_take(&r);
}

void recref_release(RecordRef* ref, int all) {
  if (rec_id_slot(ref->id) == 0) return;
  for (auto it = g_orphans.begin(); it != g_orphans.end(); ++it) {
    if (it->id != ref->id) continue;
    if (all || it->uses <= 1) {
      mem_free_handle(it->body);
      g_orphans.erase(it);
    } else {
      --it->uses;
    }
    return;
  }
  RecordCacheEntry* e;
  const int i = rec_cache_find(ref->id, &e);
  if (!i || e->uses == 0) return;
  e->uses = all ? 0 : e->uses - 1;
  if (e->uses == 0 && !(e->flags & kCacheDirty) && e->body) {
    mem_set_discardable(e->body, true);
    if (!(e->flags & kCacheReserved)) rec_lru_add(i);
  }
}
void rec_release(RecordId id, int all) {
  RecordRef r{1, -1, id};
  recref_release(&r, all);
}

MemHandle recref_peek(RecordRef* ref) {
  RecordCacheEntry* e;
  if (!rec_cache_find(ref->id, &e) || e->uses == 0) return MemHandle{};
  return e->body;
}
MemHandle rec_peek(RecordId id) {
  RecordRef r{1, -1, id};
  return recref_peek(&r);
}

int recref_replace_handle(RecordRef* ref, MemHandle h) {
  RecordCacheEntry* e;
  if (!rec_cache_find(ref->id, &e) || e->uses != 1) return 0;
  e->body = h;
  return 1;
}
int rec_replace_handle(RecordId id, MemHandle h) {
  RecordRef r{1, -1, id};
  return recref_replace_handle(&r, h);
}

uint32_t rec_dir_value(RecordId id, int unpacked) {
  RecordDirEntry de;
  if (!rec_dir_lookup(id, &de, nullptr)) return 0;
  return unpacked ? de.unpacked_length : de.stored_length;
}
uint32_t recref_size(RecordRef* ref, int unpacked) { return rec_dir_value(ref->id, unpacked); }

int rec_is_available(RecordId id) {
  RecordFileSlot* s = slot_of(id);
  RecordDirEntry de;
  if (!s || !rec_dir_lookup(id, &de, nullptr)) return 0;
  RecordCacheEntry* e;
  if (rec_cache_find(id, &e) && e->body && !mem_is_discarded(e->body)) return 1;
  if (!s->has_file) return 0;
  return fs_range_ready(s->file, int32_t(de.offset), int32_t(de.stored_length)) ? 1 : 0;
}

int rec_prefetch(RecordId id) {
  RecordFileSlot* s = slot_of(id);
  RecordDirEntry de;
  if (!s || !rec_dir_lookup(id, &de, nullptr)) return 0;
  RecordCacheEntry* e;
  if (rec_cache_find(id, &e) && e->body && !mem_is_discarded(e->body)) return 1;
  if (!s->has_file) return 0;
  rec_last_error = fs_prefetch_range(s->file, int32_t(de.offset), int32_t(de.stored_length));
  return rec_last_error == 0;
}

// ---- writing ------------------------------------------------------------------------------------
int32_t recref_write(RecordRef* ref, MemHandle body, uint32_t length) {
  rec_last_error = 0;
  if (!body) {
    recref_delete(ref);
    return 0;
  }
  RecordFileSlot* s = slot_of(ref->id);
  if (mem_is_discarded(body) || !s || rec_id_number(ref->id) == 0) return 0;
  uint32_t previous = 0;
  bool had_entry = false;
  RecordCacheEntry* e;
  int i = rec_cache_find(ref->id, &e);
  if (i) {
    had_entry = true;
    rec_lru_unlink(i);
    if (e->uses == 0) e->uses = 1;
    MemHandle old{};
    if (e->body != body) {
      old = e->body;
      e->body = body;
    }
    const int32_t r = rec_store(ref, body, length, 0, &previous);
    if (r != 0) {
      if (rec_cache_find(ref->id, &e)) e->body = old ? old : e->body;
      rec_last_error = r;
      return r;
    }
    if (old) mem_free_handle(old);
  } else {
    e = rec_cache_insert(ref->id);
    if (!e) {
      // A full overflow table says so (5003); anything else is a lack of memory.
      if (rec_last_error != kErrTooMany) rec_last_error = kErrOutOfMemory;
      return rec_last_error;
    }
    e->body = body;
    e->uses = 1;
    const int32_t r = rec_store(ref, body, length, 0, &previous);
    if (r != 0) {
      if (rec_cache_find(ref->id, &e)) e->body = MemHandle{};
      rec_cache_remove(ref->id);
      rec_last_error = r;
      return r;
    }
  }
  adjust_loaded(int64_t(length) - (had_entry ? int64_t(previous) : 0));
  s->flags |= kSlotModified;
  return 0;
}
int32_t rec_write(RecordId id, int16_t type, MemHandle body, uint32_t length) {
  RecordRef r{1, type, id};
  return recref_write(&r, body, length);
}

int recref_reserve(RecordRef* ref, uint32_t size) {
  RecordFileSlot* s = slot_of(ref->id);
  if (!s || rec_id_number(ref->id) == 0) return 0;
  if (size == 0) return 1;
  const bool had = rec_cache_find(ref->id, nullptr) != 0;
  uint32_t previous = 0;
  const int32_t r = rec_store(ref, MemHandle{}, size, 1, &previous);
  if (r != 0) {
    rec_last_error = r;
    return 0;
  }
  adjust_loaded(int64_t(size) - (had ? int64_t(previous) : 0));
  s->flags |= kSlotModified;
  return 1;
}

void recref_delete(RecordRef* ref) {
  RecordFileSlot* s = slot_of(ref->id);
  RecordDirEntry de;
  if (!s || !rec_dir_lookup(ref->id, &de, nullptr)) return;
  RecordCacheEntry* e;
  const int i = rec_cache_find(ref->id, &e);
  if (i) {
    adjust_loaded(-int64_t(de.unpacked_length));
    if (e->body && e->uses > 0) {
      // Still held: the holders keep the body until the last of them releases it.
      g_orphans.push_back(Orphan{ref->id, e->body, e->uses});
      e->body = MemHandle{};
    }
    free_entry_body(e);
    rec_cache_remove(ref->id);
  }
  if (de.stored_length != 0 && (de.flags & kDirPlaced))
    rec_hole_add(s, int32_t(de.offset), int32_t(de.stored_length));
  rec_dir_delete(s, ref->id);
  s->flags |= kSlotModified;
}
void rec_delete(RecordId id) {
  RecordRef r{1, -1, id};
  recref_delete(&r);
}

uint16_t rec_free_number(RecordId id) {
  RecordFileSlot* s = slot_of(id);
  if (!s || s->compact) return 0;
  uint32_t n = rec_id_number(id);
  if (n == 0) n = 1;
  int idx = rec_dir_search(s, uint16_t(n));
  if (idx < 0) return uint16_t(n);
  for (size_t k = size_t(idx); k < s->dir.size() && (s->dir[k].number & 0xFFFF) == n; ++k) ++n;
  if (n > 0xFFFF) {
    rec_last_error = kErrTooMany;
    return 0;
  }
  return uint16_t(n);
}

uint16_t recref_new(RecordRef* ref) {
  const uint16_t n = rec_free_number(ref->id);
  if (n == 0) return 0;
  MemHandle b = mem_alloc_handle(0, kMemMoveZero);
  if (!b) {
    rec_last_error = kErrOutOfMemory;
    return 0;
  }
  RecordRef r{1, ref->type, rec_id(rec_id_slot(ref->id), n)};
  if (recref_write(&r, b, 0) != 0) {
    mem_free_handle(b);
    return 0;
  }
  recref_release(&r, 0);
  return n;
}

int32_t recref_alloc(RecordRef* ref, int slot, int16_t type) {
  const uint16_t n = rec_free_number(rec_id(slot, 2));
  if (n == 0) {
    recref_clear(ref);
    return kErrTooMany;
  }
  recref_set(ref, rec_id(slot, n), type);
  return 0;
}
