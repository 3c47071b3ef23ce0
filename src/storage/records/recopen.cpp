// Opening, saving and closing record files.
//
// Invariants: the header on disk always points at a directory and bodies that were completely
// written and flushed before it; a slot that failed to attach is cleared; a closed slot holds no
// memory.
#include "storage/records/recopen.h"

#include <algorithm>
#include <cstring>

#include "foundation/le_bytes.h"
#include "platform/win32/file.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/records/recpack.h"
#include "storage/records/recspace.h"

namespace {

void clear_slot(RecordFileSlot* s) { *s = RecordFileSlot{}; }

// Setting bit 0x20 folds ASCII capitals, so "EXE" and "Exe" match as "exe" does. The test on
// ext[3] rejects longer extensions such as "exe1". A name whose extension cannot be read counts as
// not exe and keeps its writable flag.
bool extension_is_exe(FileSpec* spec) {
  char ext[kFspPathMax + 1] = {};
  if (spec->get_extension(ext, sizeof ext) != 0) return false;
  return (ext[0] | 0x20) == 'e' && (ext[1] | 0x20) == 'x' && (ext[2] | 0x20) == 'e' && ext[3] == 0;
}

// Creates the file only when it does not exist yet (never truncating an existing one).
int32_t create_exclusive(FileSpec* spec) {
  const int32_t folders = fs_create_folder_path(spec);
  if (folders != 0) return folders;
  char path[kFspPathMax + 1];
  if (fsp_mgr_full_path(spec, path, sizeof path) != 0) return kErrBadName;
  SetLastError(0);
  // CREATE_NEW fails if another process made the file after the failed open. The handle is closed
  // straight away because rec_file_open opens the file again through fs_open, which gives the
  // handle type that slots keep.
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, HANDLE{});
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // A failure without a system error code still needs a non-zero result, since 0 means success
    // to the caller.
    return err ? int32_t(err) : kErrOperationFailed;
  }
  CloseHandle(h);
  return 0;
}

int32_t flush_file(const OpenFileHandle& f) { return fs_flush(f); }

}  // namespace

// ---- opening ------------------------------------------------------------------------------------
int32_t rec_file_open(const RecordOpenRequest& req) {
  rec_last_error = 0;
  OpenFileHandle file{};
  bool created = false;
  uint16_t flags = req.flags;
  // Without a spec this whole block is skipped, and rec_file_attach gets no file: the store lives
  // in memory.
  if (req.spec) {
    // A piece packaged in a program file is only ever read.
    if (extension_is_exe(req.spec)) flags &= uint16_t(~kOpenWritable);
    const bool writable = flags & kOpenWritable;
    uint32_t mode = writable ? kFsModeReadWrite : kFsModeRead | kFsModeForceRead;
    SetLastError(0);
    file = fs_open(req.spec, mode);
    DWORD err = file ? 0 : GetLastError();
    // Other open errors, a sharing violation for instance, are returned as they are. Creation is
    // tried just for a writable request whose file or folder is missing.
    if (!file && writable && (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)) {
      const int32_t c = create_exclusive(req.spec);
      if (c != 0) {
        rec_last_error = c;
        return c;
      }
      // Remembered so that a later failure removes the new, still empty file again. A file that
      // existed before the call is not deleted.
      created = true;
      SetLastError(0);
      file = fs_open(req.spec, mode);
      err = file ? 0 : GetLastError();
    }
    if (!file) {
      if (created) fs_delete(req.spec);
      rec_last_error = err ? int32_t(err) : kErrOperationFailed;
      return rec_last_error;
    }
  }
  const int32_t r = rec_file_attach(req.spec, req.spec ? &file : nullptr, req.slot, flags, req.callback,
                                    req.kind, req.empty_ok);
  // rec_file_attach does not close the handle when it fails, so it still belongs to this function.
  // After success the slot holds it and rec_file_close closes it.
  if (r != 0 && req.spec) {
    fs_close(file);
    if (created) fs_delete(req.spec);
  }
  rec_last_error = r;
  return r;
}

// Fills the slot, then hands over to rec_file_read_header for a file with content or to
// rec_file_init_new for an empty store. Each failure after the slot is found clears it again. The
// caller keeps ownership of the file until this returns 0.
int32_t rec_file_attach(FileSpec* spec, const OpenFileHandle* file, int slot, uint16_t flags, KindCallback callback,
                        uint32_t kind, int empty_ok) {
  RecordFileSlot* s = rec_slot(slot);
  if (!s) return kErrOutOfMemory;
  clear_slot(s);
  int64_t size = 0;
  if (spec && file) {
    size = fs_size(*file);
    // A volume that gives no allocation unit grows the file in steps of 4096 bytes.
    int32_t c = fsp_cluster_size(spec);
    // The growth step is capped at 4096: a unit of 512 stays 512, one of 65536 becomes 4096.
    s->cluster = c > 0 ? std::min(c, 4096) : 4096;
    fs_get_file_time(*file, &s->file_time);
  }
  std::string path;
  if (spec) {
    char full[kFspPathMax + 1];
    if (fsp_mgr_absolute_path(spec, full, sizeof full) == 0) path = full;
  }
  // The header lies at offset 32 unless the callback moves it. The callback's first argument tells
  // the occasion: 0 here, 1 in rec_file_save, 2 in rec_file_save_as.
  int32_t h = 32, format = 0;
  int32_t r = callback ? callback(0, file, &h, kind, &format) : 0;
  // A refusal by the callback is overlooked just when there is no content yet and the caller
  // accepts an empty file. A memory-only store also has size 0 here.
  if (r != 0 && !(size == 0 && empty_ok)) {
    clear_slot(s);
    return r == kErrShortRead ? err_damaged() : r;
  }
  const bool read_only = !(flags & kOpenWritable);
  if (size < 0) {
    clear_slot(s);
    const DWORD err = GetLastError();
    return err ? int32_t(err) : kErrShortRead;
  }
  // Positions are kept in 32 bits, so a larger size is clamped to INT32_MAX. For a file with
  // content, rec_file_read_header then replaces both ends with the one its header records.
  s->saved_end = int32_t(std::min<int64_t>(size, INT32_MAX));
  if (file) {
    s->file = *file;
    s->has_file = true;
  }
  s->number = int16_t(slot);
  s->path = path;
  s->callback = callback;
  s->kind = kind;
  s->format = format;
  s->header_offset = h;
  s->data_end = s->saved_end;
  s->flags = kSlotOpen | (read_only ? kSlotReadOnly : 0) | ((flags & kOpenWriteThrough) ? kSlotWriteThrough : 0) |
             ((flags & kOpenDropChanges) ? kSlotDropChanges : 0);
  // An empty store can be started just when it is writable. This holds for a memory-only store
  // too: without kOpenWritable it ends as damaged.
  if (size != 0) {
    r = rec_file_read_header(slot);
  } else if (read_only) {
    r = err_damaged();
  } else {
    r = rec_file_init_new(slot);
  }
  // A file that ends before the structures it names is cut short: damaged.
  if (r == kErrShortRead) r = err_damaged();
  if (r != 0) clear_slot(s);
  return r;
}

// Builds an empty store in memory and reserves room for its header. Nothing is encoded here;
// kSlotModified makes the next rec_file_save write the header even if no record is added.
int32_t rec_file_init_new(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  if (!s) return kErrOutOfMemory;
  s->header = RecordFileHeader{};
  s->header.version = 5;
  s->header.order_mark = 1;
  s->flags |= kSlotModified;
  s->dir.clear();
  s->dir_capacity = 0;
  s->compact = false;
  rec_holes_reset(s);
  // With the header at 32 and an empty file this grows by 32 - 0 + 74 = 106 bytes. The sum is done
  // in 64 bits before it is narrowed.
  return rec_file_grow(s, int32_t(int64_t(s->header_offset) - s->saved_end + kRecHeaderSize));
}

// Validates the header before copying it into the slot, then loads the directory. A writable slot
// also needs its free space and a place for the next directory; a read-only one stops after the
// directory.
int32_t rec_file_read_header(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  if (!s) return kErrOutOfMemory;
  uint8_t raw[kRecHeaderSize];
  int32_t r = rec_file_read_at(s, s->has_file ? &s->file : nullptr, raw, kRecHeaderSize, s->header_offset);
  if (r != 0) return r;
  RecordFileHeader h = rec_header_decode(std::span<const uint8_t, 74>(raw, 74));
  if (h.order_mark == 0) h.order_mark = 1;
  const int64_t size = s->has_file ? fs_size(s->file) : 0;
  r = rec_header_check(h, s->header_offset, size);
  if (r != 0) return r;
  s->header = h;
  // The header's end counts, not the file's length. If a 5000-byte file has a header that says
  // 4200, the last 800 bytes are not part of the store, and closing it writable without a save
  // cuts it to 4200.
  s->saved_end = s->data_end = h.end;
  int32_t old_offset = 0, old_length = 0;
  r = rec_dir_read(slot, &old_offset, &old_length);
  if (r != 0 || (s->flags & kSlotReadOnly)) return r;
  // The extent of the directory on disk has to be passed separately, because rec_dir_read has
  // already set header.dir_offset to 0.
  r = rec_holes_build(s, old_offset, old_length);
  if (r != 0) return r;
  // Room is set aside for the larger of the recorded directory length and what the loaded entries
  // need in full form. A directory loaded from the compact form can differ between the two.
  s->dir_capacity = std::max<int32_t>(s->header.dir_length, int32_t(s->dir.size() * kDirEntrySize));
  if (s->dir_capacity == 0) return 0;
  return rec_dir_place(s, s->dir_capacity);
}

// Loads the directory and turns the in-memory header to version 5. The extent found on disk goes
// out through old_offset and old_length before those fields are rewritten.
int32_t rec_dir_read(int slot, int32_t* old_offset, int32_t* old_length) {
  RecordFileSlot* s = rec_slot_open(slot);
  if (!s) return kErrOutOfMemory;
  RecordFileHeader& h = s->header;
  // Up to version 3 the directory's place follows from the data size: header at 32, 74 header
  // bytes and 1000 data bytes put it at 1106.
  if (h.version <= 3) h.dir_offset = int32_t(int64_t(s->header_offset) + kRecHeaderSize + h.data_bytes);
  *old_offset = h.dir_offset;
  *old_length = h.dir_length;
  // The sum is widened to 64 bits so that two large values cannot wrap and pass the test against
  // the end.
  if (int64_t(h.dir_offset) + h.dir_length > h.end || h.dir_offset < 0) return err_damaged();
  std::vector<uint8_t> block(size_t(h.dir_length));
  int32_t r = rec_file_read_at(s, s->has_file ? &s->file : nullptr, block.data(), uint32_t(block.size()), h.dir_offset);
  if (r != 0) return r;
  bool compact = false;
  // The third argument is how far the header lies beyond its usual 32: 0 for a plain file, 5000
  // for a header at 5032.
  r = rec_dir_decode(h, block, int64_t(s->header_offset) - 32, &s->dir, &compact);
  if (r != 0) return r;
  s->compact = compact;
  if (h.version < 5) h.dir_length = int32_t(s->dir.size() * kDirEntrySize);
  h.version = 5;
  // Zero means that the directory has no place in the file yet; rec_file_save returns the field to
  // this state after a full save.
  h.dir_offset = 0;
  h.entry_count = int32_t(s->dir.size());
  s->dir_capacity = compact ? 0 : h.dir_length;
  return 0;
}

// ---- saving -------------------------------------------------------------------------------------
int32_t rec_header_write(int, const OpenFileHandle* file, RecordFileHeader* header, int32_t h) {
  // The caller's header is changed as well as the encoded bytes. The null slot in the write below
  // lets the same code serve the slot's own file and a foreign target.
  header->order_mark = 1;
  uint8_t raw[kRecHeaderSize];
  rec_header_encode(*header, std::span<uint8_t, 74>(raw, 74));
  return rec_file_write_at(nullptr, file, raw, kRecHeaderSize, h);
}

// Gives the last free extent back to the file. With data_end at 9000, a hole at 8000 of length
// 1000 reaches the end, so the file shrinks to 8000. A hole that ends earlier is left for reuse.
int32_t rec_file_trim_tail(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  if (!s) return 0;
  for (size_t i = 0; i < s->holes.size(); ++i) {
    const FreeExtent x = s->holes[i];
    if (int64_t(x.offset) + x.length < s->data_end) continue;
    const int32_t before = s->data_end;
    const int32_t r = rec_file_grow(s, -x.length);
    if (r != 0) return r;
    // The hole goes just when the end really moved; otherwise its space is still inside the file
    // and must stay listed. The loop ends here because the removal changes the list it walks.
    if (s->data_end < before) rec_hole_remove(s, int(i));
    return 0;
  }
  return 0;
}

namespace {

struct SaveBodies {
  RecordFileSlot* s;
  // The callback returns nothing and so cannot stop the walk. Once this is set, the remaining
  // calls return at once, and the first error is the one reported.
  int32_t error = 0;
};

void save_dirty_body(int, void* arg, RecordCacheEntry* e) {
  auto* c = static_cast<SaveBodies*>(arg);
  if (c->error || !e->body || !(e->flags & kCacheDirty)) return;
  RecordDirEntry de;
  if (!rec_dir_lookup(e->id, &de, nullptr)) return;
  RecordBody b = rec_body_from_entry(de, e->body, c->s->number);
  // A cached body is held unpacked and in native order, whatever the entry says about its stored
  // form, so the lengths and order are set to match before packing.
  b.stored_length = de.unpacked_length;
  b.byte_order = 1;
  // This is a request. rec_body_pack sets kPackPlain when deflating does not make the body
  // shorter, so the entry below takes its packing from b and not from the type.
  b.packing = rec_packing_for_type(e->id, de.type);
  // Copied out so that nothing after packing and placing relies on e; the entry is looked up again
  // by id at the end.
  const MemHandle body = e->body;
  const RecordId id = e->id;
  int32_t r = rec_body_pack(&b);
  if (r == 0) {
    // The body may have changed in place since it was stored: when its packed form no longer
    // fits the space set aside for it, it takes a new place (never beyond its own extent).
    RecordDirEntry placed = de;
    r = rec_file_put(c->s, b.body, b.stored_length, kPutImmediate, &placed);
    if (r == 0) {
      placed.packing = b.packing;
      placed.byte_order = b.byte_order;
      // The put was given the packed length, so the unpacked one is carried over from the old
      // entry. Without it the body could not be inflated to its exact size.
      placed.unpacked_length = de.unpacked_length;
      r = rec_dir_store(id, placed);
    }
  }
  // Packing may have made a new block, which belongs to this function; the cached block stays with
  // the cache.
  if (b.body != body) mem_free_handle(b.body);
  else if (b.byte_order != 1) (void)rec_body_set_order(&b, 1);
  if (r != 0) {
    // The entry stays dirty after a failure, so a later save tries it again.
    c->error = r;
    return;
  }
  RecordCacheEntry* again;
  if (rec_cache_find(id, &again)) again->flags &= uint8_t(~kCacheDirty);
}

}  // namespace

// Writes dirty bodies, then the directory, then the header. Read-only, unmodified and memory-only
// slots return 0 without doing anything. Until the header is written, saved_end still marks the
// previous end.
int32_t rec_file_save(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  if (!s || (s->flags & kSlotReadOnly) || !(s->flags & kSlotModified) || !s->has_file) return 0;
  int32_t h = s->header_offset, format = s->format;
  int32_t r = s->callback ? s->callback(1, &s->file, &h, s->kind, &format) : 0;
  if (r != 0) return r;
  s->header_offset = h;
  s->format = format;
  s->header.version = 5;
  SaveBodies ctx{s};
  rec_cache_for_each(slot, save_dirty_body, &ctx);
  if (ctx.error) return ctx.error;
  if (rec_dir_write(s) != 0) return kErrOperationFailed;
  // Trimming has to come after the directory is written and before hdr.end is taken, since it can
  // lower data_end.
  r = rec_file_trim_tail(slot);
  if (r != 0) return r;
  // Worked on as a copy, so a failed flush or write leaves the slot's header as it was. With end
  // 10000, directory 400 and header at 32, data_bytes is 10000 - 400 - 32 - 74 = 9494; 500 free
  // bytes leave 8994 live.
  RecordFileHeader hdr = s->header;
  hdr.end = s->data_end;
  hdr.data_bytes = hdr.end - hdr.dir_length - s->header_offset - int32_t(kRecHeaderSize);
  hdr.live_bytes = hdr.data_bytes - hdr.free_bytes;
  hdr.entry_count = int32_t(s->dir.size());
  // Bodies and directory reach the disk before the header that points at them.
  r = flush_file(s->file);
  if (r != 0) return r;
  r = rec_header_write(slot, &s->file, &hdr, s->header_offset);
  if (r != 0) return r;
  s->header = hdr;
  // The header is already written at this point, so the slot takes on the new end even if this
  // flush fails. The failure is still returned afterwards.
  const int32_t flushed = flush_file(s->file);
  s->flags = uint16_t((s->flags & ~kSlotModified) | kSlotSaved);
  s->saved_end = s->data_end;
  if (flushed != 0) return flushed;
  r = rec_holes_build(s, 0, 0);
  for (auto& e : s->dir) e.flags &= uint16_t(~kDirPlaced);
  rec_cache_drop_clean(slot);
  s->header.dir_offset = 0;
  return r;
}

// ---- saving into another file -------------------------------------------------------------------
void rec_copy_flush(int, RecordCopyState* c) {
  // Errors go to rec_last_error because there is no result; callers must test it after each call.
  // The position advances and the buffer empties either way.
  if (c->fill == 0) return;
  const int32_t r = rec_file_write_at(nullptr, c->dest, c->buffer, c->fill, c->dest_offset);
  if (r != 0) rec_last_error = r;
  c->dest_offset += c->fill;
  c->fill = 0;
}

void rec_copy_span(int slot, RecordCopyState* c) {
  while (c->left > 0) {
    // Flushing first ensures at least one free byte, so the loop makes progress. With a buffer of
    // 1000 holding 900 and a body of 2500, it flushes 900, copies 1000, flushes, copies 1000,
    // flushes, and leaves the last 500 for a later flush.
    if (uint64_t(c->left) > c->size - c->fill) {
      rec_copy_flush(slot, c);
      if (rec_last_error) return;
    }
    const uint32_t take = uint32_t(std::min<int64_t>(c->left, c->size - c->fill));
    if (c->source_in_memory) {
      std::memcpy(c->buffer + c->fill, c->source_mem + c->source_pos, take);
    } else {
      const int32_t r = rec_file_read_at(nullptr, c->source, c->buffer + c->fill, take, c->source_pos);
      if (r != 0) {
        rec_last_error = r;
        return;
      }
    }
    c->source_pos += take;
    c->fill += take;
    c->left -= take;
  }
}

// Works on copies of the directory and header, giving each body a new offset as it is streamed
// out. Bodies in the cache are packed afresh; others are copied byte for byte with their stored
// packing and order.
int32_t rec_file_save_as(int slot, const OpenFileHandle& target) {
  RecordFileSlot* s = rec_slot_open(slot);
  if (!s) return kErrOperationFailed;
  rec_last_error = 0;
  std::vector<RecordDirEntry> dir = s->dir;
  RecordFileHeader hdr = s->header;
  int32_t h = 32, format = s->format;
  int32_t r = s->callback ? s->callback(2, &target, &h, s->kind, &format) : 0;
  if (r != 0) return r;
  // Takes up the header's space ahead of the bodies. These are still the slot's old values; the
  // final header replaces them once everything else is flushed.
  r = rec_header_write(slot, &target, &hdr, h);
  if (r != 0) return r;
  int64_t pos = int64_t(h) + kRecHeaderSize;
  MemHandle buf = mem_alloc_largest(512, 0x40000);
  if (!buf) return kErrOutOfMemory;
  MemLock blk(buf);
  RecordCopyState c;
  c.source = s->has_file ? &s->file : nullptr;
  c.dest = &target;
  c.buffer = blk.bytes();
  c.size = mem_handle_size(buf);
  c.dest_offset = pos;
  for (auto& e : dir) {
    const RecordId id = rec_id(slot, e.number);
    RecordCacheEntry* ce;
    // The cached body comes first because it may hold changes that the file does not. A discarded
    // block has no content to copy.
    const bool cached = rec_cache_find(id, &ce) && ce->body && !mem_is_discarded(ce->body);
    MemHandle packed{};
    MemLock src;
    if (cached) {
      RecordBody b = rec_body_from_entry(e, ce->body, slot);
      b.stored_length = e.unpacked_length;
      b.byte_order = 1;
      b.packing = rec_packing_for_type(id, e.type);
      r = rec_body_pack(&b);
      if (r != 0) break;
      if (b.body != ce->body) packed = b.body;
      e.packing = b.packing;
      e.byte_order = b.byte_order;
      e.stored_length = std::min(b.stored_length, mem_handle_size(b.body));
      src = MemLock(b.body);
      c.source_in_memory = true;
      c.source_mem = src.bytes();
      c.source_pos = 0;
    } else {
      c.source_in_memory = false;
      // The old offset must be read here, before e.offset is overwritten with the new one below.
      c.source_pos = e.offset;
    }
    e.offset = e.stored_length >= 1 ? uint32_t(pos) : 0;
    e.flags = 0;
    pos += e.stored_length;
    c.left = e.stored_length;
    // A memory-only store has no file to fall back on, so a non-empty body missing from the cache
    // cannot be supplied.
    if (c.left > 0 && !c.source_in_memory && !c.source) rec_last_error = kErrShortRead;
    else rec_copy_span(slot, &c);
    src.release();
    if (packed) mem_free_handle(packed);
    if (cached && rec_cache_find(id, &ce) && ce->uses == 0) {
      ce->flags &= uint8_t(~kCacheDirty);
      mem_set_discardable(ce->body, true);
      rec_lru_add(rec_cache_find(id, nullptr));
    }
    // Offsets and the header's end are signed 32-bit values, so a copy that grows past INT32_MAX
    // is given up as a full disk.
    if (rec_last_error || pos > INT32_MAX) {
      r = rec_last_error ? rec_last_error : kErrDiskFull;
      break;
    }
  }
  if (r == 0) {
    // The tail of the last bodies is still in the buffer and must be out before the directory is
    // written behind it.
    rec_copy_flush(slot, &c);
    r = rec_last_error;
  }
  blk.release();
  mem_free_handle(buf);
  if (r != 0) return r;
  // The copy is always a full directory of exactly its entries, written last.
  RecordFileSlot copy;
  // A bare slot that serves just to pass the rewritten entries to rec_dir_bytes.
  copy.dir = dir;
  const int32_t dir_len = int32_t(dir.size() * kDirEntrySize);
  // The slot may have been loaded from a compact file, and its flag would make a reader misread
  // the full directory.
  hdr.flags &= uint16_t(~kRecHeaderCompact);
  hdr.dir_length = dir_len;
  hdr.entry_count = int32_t(dir.size());
  hdr.dir_offset = 0;
  if (dir_len != 0) {
    std::vector<uint8_t> bytes = rec_dir_bytes(&copy, dir_len);
    r = rec_file_write_at(nullptr, &target, bytes.data(), uint32_t(bytes.size()), pos);
    if (r != 0) return r;
    hdr.dir_offset = int32_t(pos);
    pos += dir_len;
  }
  hdr.free_bytes = 0;
  // What remains is the sum of the bodies: header at 32, 5000 body bytes and a 400-byte directory
  // give pos 5506, and 5506 - 32 - 400 - 74 = 5000.
  hdr.data_bytes = hdr.live_bytes = int32_t(pos - h - dir_len - kRecHeaderSize);
  hdr.end = int32_t(pos);
  hdr.version = 5;
  r = flush_file(target);
  if (r == 0) r = rec_header_write(slot, &target, &hdr, h);
  if (r == 0) r = flush_file(target);
  return r;
}

// Has rec_file_save_as write the full form, reads it back and rewrites it in place with the
// directory in front. The types are checked first so that an unsuitable slot fails before the
// target is touched.
int32_t rec_file_save_compact(int slot, const OpenFileHandle& target) {
  RecordFileSlot* s = rec_slot_open(slot);
  if (!s) return kErrOperationFailed;
  for (const RecordDirEntry& e : s->dir)
    if (e.type < -3 || e.type > 252) return kErrCompactDir;
  // The full form first; its bodies lie contiguously from H + 74 in number order.
  const int32_t k = s->callback ? fs_size(target) : 0;
  if (k < 0) return kErrOperationFailed;
  int32_t r = rec_file_save_as(slot, target);
  if (r != 0) return r;
  // k was measured before the full form was written, so it marks where the new store begins; its
  // header is expected 32 bytes further on. Without a callback rec_file_save_as puts the header at
  // 32.
  const int64_t h = s->callback ? int64_t(k) + 32 : 32;
  uint8_t raw[kRecHeaderSize];
  r = rec_file_read_at(nullptr, &target, raw, kRecHeaderSize, h);
  if (r != 0) return r;
  RecordFileHeader hdr = rec_header_decode(std::span<const uint8_t, 74>(raw, 74));
  const int64_t first = h + kRecHeaderSize;
  // An empty directory has offset 0, so the bodies then run up to the end instead.
  const int64_t bodies_end = hdr.dir_length ? hdr.dir_offset : hdr.end;
  if (bodies_end < first) return err_damaged();
  std::vector<uint8_t> full(size_t(hdr.dir_length));
  // The bodies are held in memory as a whole because they move up by dir_len within the same file,
  // and the new directory overwrites their beginning.
  std::vector<uint8_t> bodies(size_t(bodies_end - first));
  r = rec_file_read_at(nullptr, &target, full.data(), uint32_t(full.size()), hdr.dir_offset);
  if (r == 0) r = rec_file_read_at(nullptr, &target, bodies.data(), uint32_t(bodies.size()), first);
  if (r != 0) return r;
  std::vector<RecordDirEntry> dir;
  bool compact = false;
  r = rec_dir_decode(hdr, full, k, &dir, &compact);
  if (r != 0) return r;
  const uint32_t highest = dir.empty() ? 0 : (dir.back().number & 0xFFFF);
  // One more than the highest number, for the end entry. Highest 3 gives 4 entries and 56 bytes,
  // of which 40 are filled and the rest stay zero. An empty store still gets its end entry.
  const int64_t count = int64_t(highest) + 1;
  const int64_t dir_len = count * 14;
  std::vector<uint8_t> cd(size_t(dir_len), 0);
  int64_t pos = first + dir_len;
  size_t next = 0;
  for (uint32_t n = 1; n <= highest; ++n) {
    uint8_t* p = cd.data() + size_t(n - 1) * kCompactEntrySize;
    // No stored length is written, so it can be told just from the next entry's offset. Take
    // bodies of 100 and 50 bytes for numbers 1 and 3, starting at 162: the offsets are 162, 262,
    // 262 and 312 at the end, which leaves number 2 empty.
    const int64_t at = pos;
    uint32_t unpacked = 0;
    uint8_t type = 255, flags = 2;
    if (next < dir.size() && (dir[next].number & 0xFFFF) == n) {
      const RecordDirEntry& e = dir[next++];
      // The bodies are moved as one block, so each must already lie exactly dir_len below its new
      // place. A gap or another order would make the offsets wrong.
      if (e.stored_length != 0 && int64_t(e.offset) + dir_len != pos) return kErrOperationFailed;
      unpacked = e.unpacked_length;
      // The type takes one byte, and negative ones wrap to the top: -3 becomes 253 and -1 becomes
      // 255, while 252 stays 252.
      type = uint8_t(e.type < 0 ? e.type + 256 : e.type);
      flags = uint8_t((e.packing == kPackZlib ? 1 : 0) | (e.byte_order == 1 ? 2 : 0));
      pos += e.stored_length;
    }
    le::put32(p, uint32_t(at));
    le::put32(p + 4, unpacked);
    p[8] = type;
    p[9] = flags;
  }
  if (pos > INT32_MAX) return kErrDiskFull;
  le::put32(cd.data() + size_t(highest) * kCompactEntrySize, uint32_t(pos));  // the end entry
  r = rec_file_write_at(nullptr, &target, cd.data(), uint32_t(cd.size()), first);
  if (r == 0) r = rec_file_write_at(nullptr, &target, bodies.data(), uint32_t(bodies.size()), first + dir_len);
  if (r != 0) return r;
  SetLastError(0);
  // The compact form can end before the full one did; setting the length removes what is left of
  // the full directory.
  if (fs_set_size(target, int32_t(pos)) < 0) {
    const DWORD err = GetLastError();
    return err ? int32_t(err) : kErrOperationFailed;
  }
  hdr.flags |= kRecHeaderCompact;
  hdr.entry_count = int32_t(count);
  hdr.dir_length = int32_t(dir_len);
  hdr.dir_offset = int32_t(first);
  hdr.end = int32_t(pos);
  hdr.free_bytes = 0;
  hdr.data_bytes = hdr.live_bytes = int32_t(pos - first - dir_len);
  r = flush_file(target);
  if (r == 0) r = rec_header_write(slot, &target, &hdr, int32_t(h));
  if (r == 0) r = flush_file(target);
  return r;
}

// ---- closing ------------------------------------------------------------------------------------
int32_t rec_file_close(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  if (!s) return 0;
  rec_cache_drop_slot(slot);
  int32_t r = 0;
  if (s->has_file) {
    if (!(s->flags & kSlotReadOnly)) {
      SetLastError(0);
      // saved_end moves just on open and save, so this removes whatever was appended since. It
      // needs the open handle and so comes before fs_close.
      if (rec_file_set_size(s, s->saved_end) < 0) {
        const DWORD err = GetLastError();
        r = err ? int32_t(err) : kErrOperationFailed;
      }
      // Growing and cutting back can change the file's time; without a save the time noted on
      // opening is put back.
      if (!(s->flags & kSlotSaved)) fs_set_file_time(s->file, &s->file_time);
    }
    fs_close(s->file);
  }
  clear_slot(s);
  return r;
}

// Has no result, so a failed cut is ignored and the remaining slots are still closed.
void rec_files_close_all() {
  for (int i = 1; i <= kRecSlotCount; ++i) {
    RecordFileSlot* s = rec_slot(i);
    if (s->number != 0 && s->has_file) {
      if (!(s->flags & kSlotReadOnly)) (void)rec_file_set_size(s, s->saved_end);
      fs_close(s->file);
    }
    clear_slot(s);
  }
  record_tables_free();
}

// Returns 0 when the slot holds this file read-only, 1 when it holds it writable, and 2 when there
// is no match or no file.
int rec_file_access_of(FileSpec* spec, int slot, FileSpec* other) {
  RecordFileSlot* s = rec_slot_open(slot);
  if (!s || !s->has_file || !spec || !other || !fsp_mgr_equals(spec, other)) return 2;
  return (s->flags & kSlotReadOnly) ? 0 : 1;
}
// The pointer refers into the slot, so it must not be used after the slot is closed or attached
// anew.
const OpenFileHandle* rec_file_handle(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  return (s && s->has_file) ? &s->file : nullptr;
}
// Gives the flag bit itself, so test for non-zero. A slot that is not open gives 0, the same as a
// writable one.
int rec_file_is_read_only(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  return s ? (s->flags & kSlotReadOnly) : 0;
}
// The size as of the last open or save; growth since then is not counted.
int32_t rec_file_size(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  return s ? s->saved_end : -1;
}
int32_t rec_file_disk_free(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  return (s && s->has_file) ? fs_disk_free_of_open(s->file) : -1;
}
