// File space of an open record file: the free-space list, placement of bodies and of the
// directory, growth of the file, and the directory itself.
//
// Invariants:
//  - the free extents never overlap a body or directory of the last saved image, the header
//    area or each other; `header.free_bytes` is the sum of their lengths;
//  - `dir` is sorted by record number (low 16 bits, unsigned) and `header.entry_count` is its size;
//  - the data end never falls below the saved end.
#include "storage/records/recspace.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/file.h"
#include "storage/records/recconv.h"
#include "storage/records/recpack.h"

namespace {

// Countdown for the test seam: a negative value sets no limit, 0 makes rec_file_write_at fail, and
// a positive value drops by one for each write that gets past the check.
int g_fail_writes_after = -1;

uint16_t num16(const RecordDirEntry& e) { return uint16_t(e.number & 0xFFFF); }

void sync_count(RecordFileSlot* s) { s->header.entry_count = int32_t(s->dir.size()); }

}  // namespace

void rec_io_fail_writes_after(int n) { g_fail_writes_after = n; }

// ---- bytes at offsets ---------------------------------------------------------------------------
int32_t rec_file_read_at(RecordFileSlot*, const OpenFileHandle* file, void* buf, uint32_t n, int64_t offset) {
  if (!file) return kErrShortRead;
  if (n == 0) return 0;
  if (offset < 0 || offset > INT32_MAX) return kErrShortRead;
  // Clearing the last error first lets a short read without a system error come back as
  // kErrShortRead instead of as some older, unrelated code.
  SetLastError(0);
  const int32_t got = fs_read(*file, buf, n, 0, int32_t(offset));
  if (got >= 0 && uint32_t(got) == n) return 0;
  const DWORD err = GetLastError();
  return err ? int32_t(err) : kErrShortRead;
}

namespace {
uint32_t g_file_changes = 0;
}  // namespace

uint32_t rec_file_change_count() { return g_file_changes; }

int32_t rec_file_write_at(RecordFileSlot*, const OpenFileHandle* file, const void* bytes, uint32_t n, int64_t offset) {
  if (!file) return kErrDiskFull;
  if (n == 0) return 0;
  // Counted before the write is tried, so a failed write raises the number too. A missing file or
  // an empty write returns above and leaves it alone.
  ++g_file_changes;
  if (g_fail_writes_after == 0) return kErrDiskFull;
  if (g_fail_writes_after > 0) --g_fail_writes_after;
  if (offset < 0 || offset + n > INT32_MAX) return kErrDiskFull;
  SetLastError(0);
  const int32_t put = fs_write(*file, bytes, n, 0, int32_t(offset));
  if (put >= 0 && uint32_t(put) == n) return 0;
  const DWORD err = GetLastError();
  return err ? int32_t(err) : kErrDiskFull;
}

int64_t rec_file_set_size(RecordFileSlot* s, int64_t size) {
  if (!s->has_file || size < 0 || size > INT32_MAX) return -1;
  ++g_file_changes;
  return fs_set_size(s->file, int32_t(size));
}

int32_t rec_file_grow(RecordFileSlot* s, int32_t delta) {
  if (delta == 0 || (s->flags & kSlotReadOnly)) return 0;
  // The new data end is the old one plus `delta`, but not below saved_end, so a negative delta
  // cannot uncover the saved image. With data_end 5000, delta 300 and a cluster of 4096, the file
  // is extended to 8192 bytes while data_end becomes 5300.
  int64_t want = std::max<int64_t>(int64_t(s->data_end) + delta, s->saved_end);
  if (want > INT32_MAX) return kErrDiskFull;
  if (s->has_file) {
    const int64_t size = fs_size(s->file);
    if (size >= 0 && size < want) {
      const int64_t c = std::max(s->cluster, 1);
      const int64_t rounded = std::min<int64_t>((want + c - 1) / c * c, INT32_MAX);
      SetLastError(0);
      if (rec_file_set_size(s, rounded) < 0) {
        const DWORD err = GetLastError();
        return err ? int32_t(err) : kErrDiskFull;
      }
    }
  }
  s->data_end = int32_t(want);
  return 0;
}

// ---- free extents -------------------------------------------------------------------------------
int extent_cmp_offset(const FreeExtent& a, const FreeExtent& b) {
  if (a.offset != b.offset) return a.offset < b.offset ? -1 : 1;
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  return 0;
}
int extent_cmp_length(const FreeExtent& a, const FreeExtent& b) {
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  if (a.offset != b.offset) return a.offset < b.offset ? -1 : 1;
  return 0;
}

void extent_sort(FreeExtent* v, int count, int (*cmp)(const FreeExtent&, const FreeExtent&)) {
  // Shell sort over the gaps 1, 4, 13, 40 and so on. For 100 elements count / 9 is 11, so the
  // passes run with gaps 13, 4 and 1; the final pass with gap 1 is a plain insertion sort and
  // guarantees the order.
  int gap = 1;
  while (gap <= count / 9) gap = gap * 3 + 1;
  for (; gap > 0; gap /= 3) {
    for (int i = gap; i < count; ++i) {
      const FreeExtent t = v[i];
      int j = i;
      while (j >= gap && cmp(v[j - gap], t) > 0) {
        v[j] = v[j - gap];
        j -= gap;
      }
      v[j] = t;
    }
  }
}

int rec_holes_reset(RecordFileSlot* s) {
  s->holes.clear();
  s->holes.reserve(32);
  s->has_holes = true;
  s->header.free_bytes = 0;
  return 1;
}

// Derives the free list from what is in use: bodies, the directory, the extra extent `x` of length
// `xl` and the header area are sorted by offset, and each gap between them becomes a free extent.
// With used ranges 0-100, 150-200 and 180-220 and a data end of 300, the gaps are 50 bytes at 100
// and 80 at 220, so free_bytes is 130.
int32_t rec_holes_build(RecordFileSlot* s, int32_t x, int32_t xl) {
  std::vector<FreeExtent> used;
  used.reserve(s->dir.size() + 4);
  for (const auto& e : s->dir)
    if (e.stored_length) used.push_back({int32_t(e.offset), int32_t(e.stored_length)});
  if (s->header.dir_offset != 0) used.push_back({s->header.dir_offset, s->header.dir_length});
  if (x != 0 && x != s->header.dir_offset) used.push_back({x, xl});
  used.push_back({0, int32_t(s->header_offset + kRecHeaderSize)});
  // A one-byte marker at the data end closes the sweep, so the gap after the last used extent is
  // found as well.
  used.push_back({s->data_end, 1});
  extent_sort(used.data(), int(used.size()), extent_cmp_offset);
  s->holes.clear();
  int64_t total = 0;
  int64_t reach = 0;
  for (const auto& u : used) {
    if (u.offset > reach) {
      s->holes.push_back({int32_t(reach), int32_t(u.offset - reach)});
      total += u.offset - reach;
    }
    reach = std::max<int64_t>(reach, int64_t(u.offset) + u.length);
    if (u.offset >= s->data_end) break;
  }
  extent_sort(s->holes.data(), int(s->holes.size()), extent_cmp_length);
  s->holes.shrink_to_fit();
  s->has_holes = true;
  s->header.free_bytes = int32_t(std::min<int64_t>(total, INT32_MAX));
  return 0;
}

void rec_hole_remove(RecordFileSlot* s, int index) {
  if (index < 0 || size_t(index) >= s->holes.size()) return;
  s->header.free_bytes -= s->holes[size_t(index)].length;
  s->holes.erase(s->holes.begin() + index);
}

// Best fit: the list is sorted by length, so the first extent that is long enough is also the
// shortest one. Asking for 60 bytes with extents of 40 and 100 takes the front of the 100 and puts
// the other 40 back. The result 0 means nothing fits, which cannot be confused with an extent
// because offset 0 lies in the header area.
int32_t rec_hole_take(RecordFileSlot* s, int32_t n) {
  if (!s->has_holes || n <= 0) return 0;
  for (size_t i = 0; i < s->holes.size(); ++i) {
    const FreeExtent h = s->holes[i];
    if (h.length < n) continue;
    rec_hole_remove(s, int(i));
    if (h.length > n) rec_hole_add(s, h.offset + n, h.length - n);
    return h.offset;
  }
  return 0;
}

// Merges the range with the free neighbours that touch it before inserting it. Adding 50 bytes at
// 150 to extents {100, 50} and {200, 30} leaves the single extent {100, 130}; rec_hole_remove
// first lowers free_bytes by 80 and the insert adds 130.
void rec_hole_add(RecordFileSlot* s, int32_t a, int32_t b) {
  if (b <= 0 || !s->has_holes) return;
  for (size_t i = 0; i < s->holes.size();) {
    const FreeExtent h = s->holes[i];
    if (int64_t(h.offset) + h.length == a) {
      a = h.offset;
      b += h.length;
      rec_hole_remove(s, int(i));
    } else if (h.offset == int64_t(a) + b) {
      b += h.length;
      rec_hole_remove(s, int(i));
    } else {
      ++i;
    }
  }
  auto at = std::find_if(s->holes.begin(), s->holes.end(), [&](const FreeExtent& h) { return h.length >= b; });
  s->holes.insert(at, FreeExtent{a, b});
  s->header.free_bytes += b;
}

// ---- directory ----------------------------------------------------------------------------------
int rec_dir_search(RecordFileSlot* s, uint16_t number) {
  const int count = int(s->dir.size());
  if (count == 0) return -1;
  if (s->last_hit_index >= 0 && s->last_hit_index < count && number == s->last_hit_number &&
      num16(s->dir[size_t(s->last_hit_index)]) == number)
    return s->last_hit_index;
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int mid = int((unsigned(lo) + unsigned(hi)) / 2);
    const uint16_t d = num16(s->dir[size_t(mid)]);
    // Guesses where the number would sit if the numbers ran without gaps from `mid`. With entries
    // 10 to 19 and 17 wanted, mid is 4, its number is 14, and the guess 17 - 14 + 4 = 7 hits at
    // once. A wrong guess falls back to halving.
    const int g = int(number) - int(d) + mid;
    int found = -1;
    if (g >= lo && g <= hi && num16(s->dir[size_t(g)]) == number) found = g;
    else if (number < d) hi = mid - 1;
    else if (number > d) lo = mid + 1;
    else found = mid;
    if (found >= 0) {
      s->last_hit_index = found;
      s->last_hit_number = number;
      return found;
    }
  }
  // A miss encodes the insert position as a negative number, so that position 0 stays distinct
  // from a hit at 0. Looking for 25 among 10, 20 and 30 ends with lo = 2 and returns -3, which
  // rec_dir_insert turns back into 2.
  return -lo - 1;
}

int rec_dir_lookup(RecordId id, RecordDirEntry* out, uint32_t* stored_out) {
  RecordFileSlot* s = rec_slot_open(rec_id_slot(id));
  if (!s || rec_id_number(id) == 0) return 0;
  const int i = rec_dir_search(s, rec_id_number(id));
  if (i < 0) return 0;
  *out = s->dir[size_t(i)];
  if (stored_out && s->compact) *stored_out = out->stored_length;
  return 1;
}

std::vector<uint8_t> rec_dir_bytes(const RecordFileSlot* s, int32_t length) {
  std::vector<uint8_t> b(size_t(std::max(length, 0)), 0);
  const size_t fit = b.size() / kDirEntrySize;
  for (size_t i = 0; i < s->dir.size() && i < fit; ++i)
    dir_entry_encode(s->dir[i], std::span<uint8_t, 30>(b.data() + i * kDirEntrySize, 30));
  return b;
}

// Places the directory through rec_file_put by describing it as a body. Entry number 0 keeps it
// out of the record cache, and kDirPlaced on an existing directory lets its old extent be reused
// or freed. The header gets the new position only after the put succeeded.
int32_t rec_dir_place(RecordFileSlot* s, int32_t n) {
  RecordDirEntry e;
  e.number = 0;
  e.offset = uint32_t(s->header.dir_offset);
  e.stored_length = e.unpacked_length = uint32_t(s->header.dir_length);
  e.flags = s->header.dir_offset != 0 ? kDirPlaced : 0;
  std::vector<uint8_t> bytes = rec_dir_bytes(s, n);
  MemHandle h = mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size()));
  if (!h) return kErrOutOfMemory;
  const int32_t r = rec_file_put(s, h, uint32_t(n), kPutImmediate, &e);
  mem_free_handle(h);
  if (r != 0) return r;
  s->header.dir_length = n;
  s->header.dir_offset = int32_t(e.offset);
  return 0;
}

int32_t rec_dir_write(RecordFileSlot* s) {
  if (s->header.dir_length == 0) return 0;
  if (s->header.dir_offset != 0) {
    std::vector<uint8_t> bytes = rec_dir_bytes(s, s->header.dir_length);
    if (rec_file_write_at(s, s->has_file ? &s->file : nullptr, bytes.data(), uint32_t(bytes.size()),
                          s->header.dir_offset) != 0)
      return kErrOperationFailed;
    return 0;
  }
  return rec_dir_place(s, s->header.dir_length) == 0 ? 0 : kErrOperationFailed;
}

int32_t rec_dir_insert(RecordFileSlot* s, int neg_index, int* index_out) {
  if (s->compact) return kErrCompactDir;
  const int index = -neg_index - 1;
  if (index < 0 || size_t(index) > s->dir.size()) return kErrOperationFailed;
  const int64_t need = int64_t(s->dir.size() + 1) * kDirEntrySize;
  if (s->dir_capacity < need) {
    if (need + 960 > INT32_MAX) return kErrTooMany;
    // The extra 960 bytes hold 32 more entries of 30 bytes, so the directory is not moved on each
    // insert.
    s->dir_capacity = int32_t(need + 960);
    const int32_t r = rec_dir_place(s, s->dir_capacity);
    if (r != 0) return r;
  }
  // The blank entry has number 0 and may break the sort order until the caller fills it in, as
  // rec_dir_store does right after.
  s->dir.insert(s->dir.begin() + index, RecordDirEntry{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  sync_count(s);
  s->last_hit_index = -1;
  s->last_hit_number = 0;
  if (index_out) *index_out = index;
  return 0;
}

// Removes only the entry; the extent of its body is not returned to the free list here.
void rec_dir_delete(RecordFileSlot* s, RecordId id) {
  if (s->compact) return;
  const int i = rec_dir_search(s, rec_id_number(id));
  if (i < 0) return;
  s->dir.erase(s->dir.begin() + i);
  sync_count(s);
  s->last_hit_index = -1;
  s->last_hit_number = 0;
}

int32_t rec_dir_store(RecordId id, const RecordDirEntry& e) {
  RecordFileSlot* s = rec_slot_open(rec_id_slot(id));
  if (!s) return kErrOperationFailed;
  if (s->compact) return kErrCompactDir;
  int i = rec_dir_search(s, rec_id_number(id));
  if (i < 0) {
    const int32_t r = rec_dir_insert(s, i, &i);
    if (r != 0) return r;
  }
  // Taken after the insert, which can move the vector's storage. The number comes from `id`, not
  // from `e`.
  RecordDirEntry& d = s->dir[size_t(i)];
  d.number = rec_id_number(id);
  d.flags = e.flags;
  d.offset = e.offset;
  d.stored_length = e.stored_length;
  d.type = e.type;
  d.conversion_kind = e.conversion_kind;
  d.byte_order = e.byte_order;
  d.packing = e.packing;
  d.unpacked_length = e.unpacked_length;
  return 0;
}

void rec_dir_for_each(int slot, void (*fn)(RecordId, void*, const RecordDirEntry&), void* arg) {
  RecordFileSlot* s = rec_slot_open(slot);
  if (!s) return;
  // Works on a copy so that `fn` may add or delete entries without invalidating the loop.
  const std::vector<RecordDirEntry> copy = s->dir;
  for (const auto& e : copy) fn(rec_id(slot, e.number), arg, e);
}

int32_t rec_file_count(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  return s ? s->header.entry_count : 0;
}

// ---- placement ----------------------------------------------------------------------------------
int32_t rec_file_put(RecordFileSlot* s, MemHandle body, uint32_t n, int mode, RecordDirEntry* entry) {
  // Chooses a position in this order: the body's own extent if it was placed since the last save
  // and the length is unchanged, then the free list, then the data end. `entry` changes only once
  // the position is secured, so a failure leaves it as it was.
  const bool writable = s->has_file && !(s->flags & kSlotReadOnly);
  const bool placed = entry->flags & kDirPlaced;
  const bool drop = s->flags & kSlotDropChanges;
  if (n > uint32_t(INT32_MAX)) return kErrDiskFull;
  int64_t place = 0;
  bool have_place = false, from_list = false;
  if (n != 0) {
    have_place = true;
    if (placed && entry->offset != 0 && entry->stored_length == n) {
      place = entry->offset;
    } else {
      place = rec_hole_take(s, int32_t(n));
      if (place != 0) from_list = true;
      else place = s->data_end;
    }
  }
  if (have_place && place + n > INT32_MAX) {
    if (from_list) rec_hole_add(s, int32_t(place), int32_t(n));
    return kErrDiskFull;
  }
  uint8_t cflags = 0;
  // An extent taken from the list has to go back on each later failure, or its bytes would be lost
  // to the free list.
  auto fail = [&](int32_t r) {
    if (from_list) rec_hole_add(s, int32_t(place), int32_t(n));
    return r;
  };
  if (mode == kPutReserve) {
    if (writable && have_place && place + n > s->data_end) {
      const int32_t r = rec_file_grow(s, int32_t(n));
      if (r != 0) return fail(r);
    }
    cflags = kCacheReserved;
  } else if (!writable) {
    cflags = drop ? 0 : kCacheDirty;
  } else if (mode == kPutImmediate || (s->flags & kSlotWriteThrough)) {
    if (have_place) {
      MemLock lk(body);
      if (!lk) return fail(kErrOutOfMemory);
      const int32_t r = rec_file_write_at(s, &s->file, lk.bytes(), n, place);
      if (r != 0) return fail(r);
    }
    cflags = 0;
  } else {
    // Claims the file space now although the bytes are not written here, so a failure to extend
    // the file shows up at this call.
    if (have_place && place + n > s->data_end) {
      const int32_t r = rec_file_grow(s, int32_t(n));
      if (r != 0) return fail(r);
    }
    cflags = drop ? 0 : kCacheDirty;
  }
  if (have_place) {
    if (place + n > s->data_end) s->data_end = int32_t(place + n);
    // The old extent is released only after the new one is secured, and only if it was placed
    // since the last save; an unflagged extent may belong to the saved image.
    if (placed && entry->offset != 0 && entry->stored_length != 0 && place != entry->offset)
      rec_hole_add(s, int32_t(entry->offset), int32_t(entry->stored_length));
    entry->flags |= kDirPlaced;
    entry->offset = uint32_t(place);
    entry->stored_length = entry->unpacked_length = n;
  }
  if (entry->number != 0) {
    const RecordId id = rec_id(s->number, entry->number);
    RecordCacheEntry* ce;
    if (!rec_cache_find(id, &ce)) ce = rec_cache_insert(id);
    if (ce) ce->flags = uint8_t((ce->flags & kCacheOnLru) | cflags);
  }
  return 0;
}

// Stores a body under its id: the directory entry is found or created, the body packed, placed by
// rec_file_put and the result written back to the directory. The caller keeps ownership of `body`;
// a packed copy is freed here.
int32_t rec_store(RecordRef* ref, MemHandle body, uint32_t n, int mode, uint32_t* previous) {
  RecordFileSlot* s = rec_slot_open(rec_id_slot(ref->id));
  if (!s) return kErrOperationFailed;
  if (s->compact) return kErrCompactDir;
  RecordDirEntry e;
  bool created = false;
  if (!rec_dir_lookup(ref->id, &e, nullptr)) {
    e = RecordDirEntry{};
    e.number = rec_id_number(ref->id);
    e.type = ref->type;
    e.conversion_kind = rec_conversion_kind(ref->type);
    e.packing = kPackPlain;
    e.byte_order = 1;
    const int32_t r = rec_dir_store(ref->id, e);
    if (r != 0) return r;
    created = true;
  } else if (e.type == -1 && e.conversion_kind != 0 && ref->type != 0 && ref->type != -1) {
    e.type = ref->type;
    e.conversion_kind = rec_conversion_kind(ref->type);
    const int32_t r = rec_dir_store(ref->id, e);
    if (r != 0) return r;
  }
  if (previous) *previous = e.unpacked_length;
  const bool has_bytes = body && n != 0;
  RecordBody b = rec_body_from_entry(e, body, s->number);
  b.stored_length = b.unpacked_length = n;
  if (has_bytes) b.byte_order = 1;
  b.packing = has_bytes ? rec_packing_for_type(ref->id, e.type) : kPackPlain;
  auto undo = [&](int32_t r) {
    if (created) rec_dir_delete(s, ref->id);
    return r;
  };
  if (has_bytes) {
    rec_loaded_bytes += int32_t(std::min<uint32_t>(n, INT32_MAX / 2));
    const int32_t r = rec_body_pack(&b);
    rec_loaded_bytes -= int32_t(std::min<uint32_t>(n, INT32_MAX / 2));
    if (r != 0) return undo(r);
  }
  RecordDirEntry placed = e;
  int32_t r = rec_file_put(s, b.body, b.stored_length, mode, &placed);
  if (has_bytes) {
    if (b.body != body) mem_free_handle(b.body);
    else if (b.byte_order != 1) {
      // Packing may have reordered the caller's own block in place, so it is brought back to
      // native order before returning.
      RecordBody back = b;
      if (rec_body_set_order(&back, 1) == 0) b.byte_order = 1;
    }
  }
  if (r != 0) return undo(r);
  placed.packing = b.packing;
  placed.byte_order = b.byte_order;
  if (s->number != 25 || b.stored_length == placed.stored_length) {
    // rec_file_put sets both lengths to the stored size, so the unpacked length has to be put
    // back. A body of 1000 bytes packed to 400 leaves the put as 400 and 400 and is recorded as
    // 400 and 1000.
    placed.stored_length = b.stored_length;
    placed.unpacked_length = n;
  } else {
    placed.stored_length = e.stored_length;
    placed.unpacked_length = e.unpacked_length;
  }
  r = rec_dir_store(ref->id, placed);
  if (r != 0) return undo(r);
  return 0;
}
