// Host streams: the handle stream, a stream over one movable memory block (growable or fixed),
// which plug-ins read and write and which the host saves and restores plug-in objects through,
// or over one record of the open piece (loaded while the stream is open); the piece stream, a
// read-only stream over the records of a chunk of the open piece; and the file stream, a
// read-only stream over a local file through a small buffer.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/file.h"
#include "plugins/host.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recmgr.h"

namespace plux {

// Provides three kinds of stream behind one stream interface: over a memory block or single
// record, over the records of a chunk, and over a file. An operation goes from its interface
// pointer to the owning class instance, so the interfaces of one object share one data struct. A
// setup call must supply the block, record, chunk or path before the stream is opened; the chunk
// and file kinds then only read. Reading and peeking build on each other and differ in whether the
// position moves. The init and term functions reset the struct, and term releases what is still
// held.
struct HandleStreamData {
  // `borrowed` marks a block that belongs to the record cache and must be neither freed nor handed
  // out; `growable` lets hs_write enlarge the block.
  uint8_t has_buffer, borrowed, delete_at_end, open, growable;
  // What an opening may ask for: 0 permits only access 0, 2 permits only access 2, and 1 permits
  // all three.
  int32_t allowed;
  // Access 0 reads, 2 writes and 1 does both. Positioning 0 forbids hs_set_position.
  int32_t access, positioning;
  // `size` is the length of the data and never exceeds `capacity`, the bytes usable in the block.
  // `position` may lie beyond both.
  uint32_t position, size, capacity, growth;
  MemHandle buffer;
  uint8_t attached;  // reads `record`, loaded while open (the buffer is the record's, borrowed)
  RecordRef record;
};

MemHandle handle_of(VuxHandle h) { return MemHandle(static_cast<uint32_t>(h)); }
VuxHandle handle_value(MemHandle h) { return h.id; }

namespace {

// A movable block can change its address while the handle stays the same, so getting `h` back
// means success, and on failure the old block is still valid. An address obtained before the call
// must not be used after it.
bool resize(MemHandle h, uint64_t n) {
  return n <= 0x7FFFFFF0u && GlobalReAlloc(h, static_cast<SIZE_T>(n), GMEM_MOVEABLE | GMEM_ZEROINIT) == h;
}

HandleStreamData* data_of(void* iface) { return host_class_data<HandleStreamData>(host_object_of(iface)->owner); }

// The attached record's use ends (it stays in the record cache).
void release_record(HandleStreamData* d) {
  // An attached stream that is closed holds no record, and a second release would upset the
  // record's use.
  if (!d->has_buffer) return;
  recref_release(&d->record, 0);
  d->buffer = MemHandle();
  d->has_buffer = 0;
  d->borrowed = 0;
}

// ---- the stream interface ----------------------------------------------------------------------

VuxResult hs_open(VuxStream* self, int32_t access, int32_t positioning) {
  HandleStreamData* d = data_of(self);
  if (d->open) return VUX_E_STREAM_OPEN;
  // The record is loaded anew at each opening, and its whole block is the stream, so size and
  // capacity are both read from the block.
  if (d->attached) {
    if (access != 0) return VUX_E_ACCESS;
    MemHandle h = recref_load(&d->record);
    if (!h) return VUX_E_NO_FILE;
    d->buffer = h;
    d->has_buffer = 1;
    d->borrowed = 1;
    d->size = d->capacity = mem_handle_size(h);
  }
  if (!d->has_buffer) return VUX_E_BAD_STATE;
  if (access < 0 || access > 2 || positioning < 0 || positioning > 2) return VUX_E_STREAM_PARAM;
  // With allowed 0, as vux_read_stream sets it, an opening with access 1 or 2 is refused here.
  if ((access == 0 && d->allowed == 2) || (access == 1 && d->allowed != 1) || (access == 2 && d->allowed == 0))
    return VUX_E_ACCESS;
  d->open = 1;
  d->access = access;
  d->positioning = positioning;
  // Only the position starts over; the size stays, so data written in one opening can be read in
  // the next.
  d->position = 0;
  return VUX_OK;
}

// A buffer that was set stays in place for another opening or for hc_take_buffer, while an
// attached record is given back.
VuxResult hs_close(VuxStream* self) {
  HandleStreamData* d = data_of(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  d->open = 0;
  if (d->attached) release_record(d);
  return VUX_OK;
}

// Delivers what there is and reports a shortfall: at position 90 of 100 bytes, a request for 20
// copies 10, sets `done` to 10 and returns VUX_E_END_OF_FILE.
VuxResult hs_peek(VuxStream* self, void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  HandleStreamData* d = data_of(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (d->access == 2) return VUX_E_ACCESS;
  // A seek may have put the position past the size; the test keeps the unsigned subtraction from
  // wrapping to a huge count.
  uint32_t avail = d->position < d->size ? d->size - d->position : 0;
  uint32_t n = std::min(count, avail);
  if (n) {
    if (!buffer) return VUX_E_NOT_FOUND;
    // The address is fetched for each call, because growing the block may have moved it since the
    // last one.
    const auto* src = static_cast<const uint8_t*>(mem_addr(d->buffer));
    if (!src) return VUX_E_IO;
    std::memcpy(buffer, src + d->position, n);
  }
  if (done) *done = n;
  return n < count ? VUX_E_END_OF_FILE : VUX_OK;
}

// Moves on by what the peek delivered. On an error that count is 0, so the position stays where it
// was.
VuxResult hs_read(VuxStream* self, void* buffer, uint32_t count, uint32_t* done) {
  uint32_t got = 0;
  VuxResult r = hs_peek(self, buffer, count, &got);
  data_of(self)->position += got;
  if (done) *done = got;
  return r;
}

// Stores what fits and returns an error for the rest: with a fixed capacity of 100 and position
// 90, a write of 20 bytes stores 10, sets `done` to 10 and returns VUX_E_BUFFER_FULL.
VuxResult hs_write(VuxStream* self, const void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  HandleStreamData* d = data_of(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (d->access == 0) return VUX_E_ACCESS;
  // Summed in 64 bits because the position can be any 32-bit value; the cap keeps the later
  // conversion back to 32 bits exact.
  uint64_t end = static_cast<uint64_t>(d->position) + count;
  if (end > 0xFFFFFFFFu) end = 0xFFFFFFFFu;
  VuxResult r = VUX_OK;
  if (end > d->capacity) {
    // With capacity 8192, growth 1024 and an end of 8200 the candidates are 9224 and 12288, so the
    // block grows to 12288. Near 0x7FFFFFF0, the most that resize accepts, the spare room is
    // trimmed so that a write which fits by itself still succeeds.
    if (d->growable) {
      // At least half the capacity more, so that a long run of small writes copies little.
      uint64_t want = std::min<uint64_t>(std::max<uint64_t>(end + d->growth, d->capacity + d->capacity / 2u),
                                         std::max<uint64_t>(end, 0x7FFFFFF0u));
      if (resize(d->buffer, want))
        d->capacity = static_cast<uint32_t>(want);
      else
        r = VUX_E_NO_MEMORY;
    } else {
      r = VUX_E_BUFFER_FULL;
    }
    if (end > d->capacity) end = d->capacity;
  }
  // Comes out as 0 when the position already lies beyond the capacity that could be had.
  uint32_t n = d->position < end ? static_cast<uint32_t>(end - d->position) : 0;
  if (n) {
    if (!buffer) return VUX_E_NOT_FOUND;
    auto* dst = static_cast<uint8_t*>(mem_addr(d->buffer));
    if (!dst) return VUX_E_IO;
    std::memcpy(dst + d->position, buffer, n);
    d->position += n;
    // Overwriting earlier bytes leaves the size alone; it grows only when the position passes it.
    d->size = std::max(d->size, d->position);
  }
  if (done) *done = n;
  return r;
}

VuxResult hs_get_position(VuxStream* self, uint32_t* out) {
  HandleStreamData* d = data_of(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (out) *out = d->position;
  return VUX_OK;
}
// Positions past the size are accepted: a read there finds the end of the file, and a write
// extends the data up to its own end.
VuxResult hs_set_position(VuxStream* self, uint32_t p) {
  HandleStreamData* d = data_of(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (d->positioning == 0) return VUX_E_SEEK_RANGE;
  d->position = p;
  return VUX_OK;
}
VuxResult hs_get_size(VuxStream* self, uint32_t* out) {
  HandleStreamData* d = data_of(self);
  // A closed attached stream has no loaded block to measure, so the size is asked of the record.
  if (out) *out = d->attached && !d->open ? recref_size(&d->record, 0) : d->size;
  return VUX_OK;
}
VuxResult hs_flush(VuxStream* self) { return data_of(self)->open ? VUX_OK : VUX_E_STREAM_CLOSED; }
// Answers on a closed stream as well, with the values of the last successful opening, or 0 before
// any.
VuxResult hs_params(VuxStream* self, int32_t* access, int32_t* positioning) {
  HandleStreamData* d = data_of(self);
  if (access) *access = d->access;
  if (positioning) *positioning = d->positioning;
  return VUX_OK;
}

constexpr VuxStreamOps kStreamOps = {HOST_COMMON_OPS(VuxStream), hs_open, hs_close, hs_read, hs_peek, hs_write,
                                     hs_get_position, hs_set_position, hs_get_size, hs_flush, hs_params};

// ---- the second stream interface: the same operations through the stream interface --------------

struct AdapterOps {
  VuxResult (*query)(VuxUnknown*, const VuxGuid*, void**);
  uint32_t (*addref)(VuxUnknown*);
  uint32_t (*release)(VuxUnknown*);
  // Index 0 is slot 3, because the three calls above take slots 0 to 2.
  void* slots[18];
};
// Fills the slots that are not offered, so that a call through one returns an error code instead
// of jumping to a null address.
VuxResult not_offered() { return VUX_E_NO_PROC; }
VuxResult ad_open(VuxStream* s, int32_t a, int32_t p) { return hs_open(s, a, p); }
VuxResult ad_close1(VuxStream* s, int32_t) { return hs_close(s); }
// Copies entries by position: slot 3 is hs_open and slot 12 is hs_params. The order of kStreamOps
// is therefore part of this table, and an entry inserted there would shift the slots here.
AdapterOps make_adapter() {
  AdapterOps t{hio_query, hio_addref, hio_release, {}};
  // Slots 3-12 are those of the stream interface; 16 is close with one argument; the rest are
  // not offered.
  for (auto& s : t.slots) s = reinterpret_cast<void*>(not_offered);
  const void* const* st = reinterpret_cast<const void* const*>(&kStreamOps);
  for (int i = 3; i <= 12; ++i) t.slots[i - 3] = const_cast<void*>(st[i]);
  t.slots[16 - 3] = reinterpret_cast<void*>(ad_close1);
  (void)ad_open;
  return t;
}
// Cannot be constexpr like the other tables, since reinterpret_cast is not allowed in a constant
// expression.
const AdapterOps kAdapterOps = make_adapter();

// ---- the control interface ------------------------------------------------------------------------

HandleStreamData* cdata(VuxHandleStreamControl* c) { return data_of(c); }

// After success the stream owns the block, until hc_take_buffer hands it out or handle_stream_term
// frees it. After a failure the caller still owns `handle`, because the struct is filled in only
// at the end. A second buffer is refused while one is set.
VuxResult hc_set_buffer(VuxHandleStreamControl* self, uint32_t capacity, int32_t allowed, VuxHandle handle,
                        uint32_t length, uint32_t growth) {
  HandleStreamData* d = cdata(self);
  if (d->has_buffer) return VUX_E_STREAM_OPEN;
  // Capacity 0 asks for a growable buffer. With length 0 and growth 1024 it starts with 1024 bytes
  // and size 0; capacity 500 with length 500 is fixed and full from the start.
  bool growable = capacity == 0;
  if (growable) capacity = length ? length : growth;
  MemHandle h = handle_of(handle);
  if (!h) {
    h = mem_alloc_handle(capacity, kMemMoveZero);
    if (!h) return VUX_E_NO_MEMORY;
  } else {
    uint32_t have = mem_handle_size(h);
    // A supplied block that is too small is enlarged under the same handle, so the caller's copy
    // of the handle stays valid.
    if (have < capacity) {
      if (!resize(h, capacity)) return VUX_E_NO_MEMORY;
    } else {
      capacity = std::max(length, std::min(have, capacity));
    }
  }
  d->buffer = h;
  d->has_buffer = 1;
  d->growable = growable ? 1 : 0;
  d->allowed = allowed;
  d->capacity = capacity;
  d->size = std::min(length, capacity);
  d->growth = growth;
  d->position = 0;
  d->open = 0;
  return VUX_OK;
}

// The caller must free the handle it receives; without a place for it, the block is freed here.
// The stream then returns to its empty state and can take a new buffer. A borrowed block is
// refused, as it belongs to the record cache.
VuxResult hc_take_buffer(VuxHandleStreamControl* self, VuxHandle* handle, uint32_t* size) {
  HandleStreamData* d = cdata(self);
  if (handle) *handle = 0;
  if (size) *size = 0;
  if (!d->has_buffer || d->borrowed) return VUX_E_STREAM_CLOSED;
  // Cuts off the spare room left by growing. The result can be ignored, since `size` gives the
  // data length either way; an empty stream keeps its block as it is.
  if (d->growable && d->size && mem_handle_size(d->buffer) != d->size) (void)resize(d->buffer, d->size);
  if (handle) *handle = handle_value(d->buffer);
  else mem_free_handle(d->buffer);
  if (size) *size = d->size;
  *d = HandleStreamData{};
  return VUX_OK;
}

// Binds the stream to a record (a RecordRef of the open piece): each opening for reading loads
// it, closing lets it go. Not while a buffer is set.
VuxResult hc_attach_record(VuxHandleStreamControl* self, const void* record_reference) {
  HandleStreamData* d = cdata(self);
  if (!record_reference) return VUX_E_STREAM_PARAM;
  if (d->has_buffer || d->open) return VUX_E_STREAM_OPEN;
  d->record = *static_cast<const RecordRef*>(record_reference);
  d->attached = 1;
  // Allowed 0 makes an attached record read-only.
  d->allowed = 0;
  return VUX_OK;
}
// GlobalLock counts its locks, so each one needs its own hc_unlock. An attached record has a block
// to lock only once an opening has loaded it.
VuxResult hc_lock(VuxHandleStreamControl* self, void** address) {
  HandleStreamData* d = cdata(self);
  if (address) *address = d->has_buffer ? GlobalLock(d->buffer) : nullptr;
  return d->has_buffer ? VUX_OK : VUX_E_STREAM_CLOSED;
}
VuxResult hc_unlock(VuxHandleStreamControl* self) {
  HandleStreamData* d = cdata(self);
  if (d->has_buffer) GlobalUnlock(d->buffer);
  return VUX_OK;
}
VuxResult hc_delete_at_end(VuxHandleStreamControl* self) {
  cdata(self)->delete_at_end = 1;
  return VUX_OK;
}
constexpr VuxHandleStreamControlOps kControlOps = {HOST_COMMON_OPS(VuxHandleStreamControl),
                                                   hc_set_buffer,
                                                   hc_take_buffer,
                                                   hc_attach_record,
                                                   hc_lock,
                                                   hc_unlock,
                                                   hc_delete_at_end};

}  // namespace

uint32_t handle_stream_data_size() { return sizeof(HandleStreamData); }
VuxResult handle_stream_init(VuxClassInstance* inst) {
  *host_class_data<HandleStreamData>(inst) = HandleStreamData{};
  return VUX_OK;
}
void handle_stream_term(VuxClassInstance* inst) {
  HandleStreamData* d = host_class_data<HandleStreamData>(inst);
  // Must come before the test below: it clears has_buffer, so that only a block the stream owns is
  // freed.
  if (d->attached) release_record(d);
  if (d->has_buffer && !d->borrowed) mem_free_handle(d->buffer);
  *d = HandleStreamData{};
}
const void* handle_stream_ops() { return &kStreamOps; }
const void* handle_stream_adapter_ops() { return &kAdapterOps; }
const void* handle_stream_control_ops() { return &kControlOps; }

}  // namespace plux

// ---- the piece stream: a read-only stream over the records of a chunk of the open piece -----------

namespace plux {

// While the stream is open, position equals current_start + offset; reading and seeking have to
// change them together.
struct PieceStreamData {
  RecordChunk chunk;
  uint8_t open;
  int32_t access, second;
  uint32_t position, total;
  // Records are numbered from 1, and `current` is 0 until one has been loaded.
  int32_t count, current;
  uint32_t offset, current_size, current_start;
  // Null when no record is held, which is how release_current knows there is nothing to give back.
  MemHandle block;
  // `last_readahead` is the position of the latest read-ahead. It starts at -1, so that position 0
  // does not count as already done.
  int32_t lookahead, last_readahead;
};

// Turns a stream position into a record number from 1 and an offset in it. With sizes 100 and 50,
// position 99 is record 1 offset 99, position 100 is record 2 offset 0, and the end, 150, is
// record 2 offset 50. With no records both results are 0.
void piece_stream_locate(const uint32_t* sizes, int32_t count, uint32_t p, int32_t* record, uint32_t* offset) {
  uint32_t start = 0;
  for (int32_t i = 1; i <= count; ++i) {
    // The last record takes whatever is left, so a position at or past the end still gets a
    // record, with its offset held to that record's size.
    if (p < start + sizes[i - 1] || i == count) {
      *record = i;
      *offset = std::min(p - start, sizes[i - 1]);
      return;
    }
    start += sizes[i - 1];
  }
  *record = 0;
  *offset = 0;
}

namespace {

PieceStreamData* pdata(void* iface) { return host_class_data<PieceStreamData>(host_object_of(iface)->owner); }

// Clearing the block makes a repeated call harmless, so each load is matched by one release.
void release_current(PieceStreamData* d) {
  if (d->current >= 1 && d->block) chunk_release_record(d->chunk, d->current);
  d->block = MemHandle();
}

// Gives the old record back before loading the new one, so a stream holds at most one at a time.
// After a failure the block is null.
bool load_current(PieceStreamData* d, int32_t record, uint32_t start) {
  release_current(d);
  d->current = record;
  d->current_start = start;
  d->current_size = chunk_record_size(d->chunk, record);
  d->offset = 0;
  d->block = chunk_load_record(d->chunk, record);
  return static_cast<bool>(d->block);
}

// Record i goes to index i - 1, the layout piece_stream_locate expects. The sizes are asked for
// again on each call.
std::vector<uint32_t> sizes_of(PieceStreamData* d) {
  std::vector<uint32_t> s(static_cast<size_t>(std::max(d->count, 0)));
  for (int32_t i = 1; i <= d->count; ++i) s[static_cast<size_t>(i - 1)] = chunk_record_size(d->chunk, i);
  return s;
}

VuxResult ps_open(VuxStream* self, int32_t access, int32_t second) {
  PieceStreamData* d = pdata(self);
  if (d->open) return VUX_E_STREAM_OPEN;
  d->access = access;
  d->second = second;
  d->last_readahead = -1;
  if (access != 0) return VUX_E_ACCESS;
  if (!d->chunk) return VUX_E_IO;
  // Count and total are taken once per opening, and later reads and seeks are bounded by them.
  d->count = chunk_count(d->chunk);
  d->total = 0;
  for (int32_t i = 1; i <= d->count; ++i) d->total += chunk_record_size(d->chunk, i);
  d->position = 0;
  // A chunk without records opens as an empty stream whose first read reports the end of the file.
  if (d->count >= 1 && !load_current(d, 1, 0)) return VUX_E_NO_MEMORY;
  d->open = 1;
  return VUX_OK;
}

// The chunk stays set, so the stream can be opened again.
VuxResult ps_close(VuxStream* self) {
  PieceStreamData* d = pdata(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  release_current(d);
  d->open = 0;
  return VUX_OK;
}

// Copies across record borders: with records of 100 and 50 bytes, a read of 120 from the start
// takes 100, loads record 2 with start 100 and takes 20 from it. A null buffer skips the bytes but
// still counts them.
VuxResult ps_read(VuxStream* self, void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  PieceStreamData* d = pdata(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  // At the end even a request for 0 bytes gets VUX_E_END_OF_FILE, unlike in the handle stream.
  if (d->position >= d->total) return VUX_E_END_OF_FILE;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t copied = 0;
  VuxResult r = VUX_OK;
  while (copied < count) {
    // The next record is loaded only when more bytes are wanted. Going round the loop again also
    // steps over records of size 0.
    if (d->offset >= d->current_size) {
      if (d->position >= d->total || d->current >= d->count ||
          !load_current(d, d->current + 1, d->current_start + d->current_size)) {
        r = VUX_E_END_OF_FILE;
        break;
      }
      continue;
    }
    const auto* src = static_cast<const uint8_t*>(mem_addr(d->block));
    if (!src) {
      r = VUX_E_END_OF_FILE;
      break;
    }
    const uint32_t n = std::min(count - copied, d->current_size - d->offset);
    if (out) std::memcpy(out + copied, src + d->offset, n);
    copied += n;
    d->offset += n;
    d->position += n;
  }
  if (done) *done = copied;
  return r;
}

VuxResult ps_set_position(VuxStream* self, uint32_t p) {
  PieceStreamData* d = pdata(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  // A position equal to the total is valid and places the stream behind the last byte.
  if (p > d->total) return VUX_E_SEEK_RANGE;
  if (p == d->position) return VUX_OK;
  const std::vector<uint32_t> sizes = sizes_of(d);
  int32_t record = 0;
  uint32_t offset = 0;
  piece_stream_locate(sizes.data(), d->count, p, &record, &offset);
  if (record == 0) return VUX_E_SEEK_RANGE;
  // `p - offset` is the start of the record: for sizes 100 and 50, position 120 gives record 2,
  // offset 20 and start 100. A move within the loaded record needs no loading.
  if (record != d->current && !load_current(d, record, p - offset)) return VUX_E_NO_MEMORY;
  d->offset = offset;
  d->position = p;
  return VUX_OK;
}

// Does a real read and then seeks back, so a peek that ran into the next record loads the earlier
// one again.
VuxResult ps_peek(VuxStream* self, void* buffer, uint32_t count, uint32_t* done) {
  PieceStreamData* d = pdata(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  const uint32_t at = d->position;
  VuxResult r = ps_read(self, buffer, count, done);
  ps_set_position(self, at);
  return r;
}
VuxResult ps_write(VuxStream*, const void*, uint32_t, uint32_t* done) {
  if (done) *done = 0;
  return VUX_E_ACCESS;
}
VuxResult ps_get_position(VuxStream* self, uint32_t* out) {
  PieceStreamData* d = pdata(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (out) *out = d->position;
  return VUX_OK;
}
// Requires an open stream, because ps_open is what computes the total.
VuxResult ps_get_size(VuxStream* self, uint32_t* out) {
  PieceStreamData* d = pdata(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (out) *out = d->total;
  return VUX_OK;
}
VuxResult ps_flush(VuxStream*) { return VUX_OK; }
VuxResult ps_params(VuxStream* self, int32_t* access, int32_t* second) {
  PieceStreamData* d = pdata(self);
  if (access) *access = d->access;
  if (second) *second = d->second;
  return VUX_OK;
}
constexpr VuxStreamOps kPieceStreamOps = {HOST_COMMON_OPS(VuxStream), ps_open, ps_close, ps_read, ps_peek, ps_write,
                                          ps_get_position, ps_set_position, ps_get_size, ps_flush, ps_params};

// Belongs before the opening, where the record count and the total are read from the chunk.
VuxResult pss_set_chunk(VuxPieceStreamSetup* self, VuxHandle chunk) {
  pdata(self)->chunk = handle_of(chunk);
  return VUX_OK;
}
VuxResult pss_set_lookahead(VuxPieceStreamSetup* self, int32_t bytes) {
  pdata(self)->lookahead = bytes;
  return VUX_OK;
}
constexpr VuxPieceStreamSetupOps kPieceSetupOps = {HOST_COMMON_OPS(VuxPieceStreamSetup), pss_set_chunk,
                                                   pss_set_lookahead};

// The records that hold [from, from + count): first and last.
void record_range(PieceStreamData* d, uint32_t from, uint32_t count, int32_t* first, int32_t* last) {
  const std::vector<uint32_t> sizes = sizes_of(d);
  uint32_t off = 0;
  piece_stream_locate(sizes.data(), d->count, from, first, &off);
  // Added in 64 bits and held to the total, so a very large count cannot wrap round to a small
  // end.
  const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(from) + count, d->total);
  piece_stream_locate(sizes.data(), d->count, static_cast<uint32_t>(end), last, &off);
}

// Returns 1 when the records reached by the next `count` bytes are all available. Otherwise it
// requests them from the first missing one to the last and returns 0, so a caller can ask again
// later.
int32_t psi_available(VuxPieceStreamInfo* self, uint32_t count) {
  PieceStreamData* d = pdata(self);
  if (!d->open || !d->chunk) return 0;
  int32_t first = 0, last = 0;
  record_range(d, d->position, count, &first, &last);
  // For a chunk without records both bounds are 0, the loop does not run and the answer is 1.
  for (int32_t i = std::max(first, 1); i <= last; ++i)
    if (!chunk_record_available(d->chunk, i)) {
      for (int32_t k = i; k <= last; ++k) chunk_record_prefetch(d->chunk, k);
      return 0;
    }
  return 1;
}
int32_t psi_lookahead(VuxPieceStreamInfo* self) { return pdata(self)->lookahead; }
// Works once per position: calling it again without having read or moved does nothing. A lookahead
// of 0 turns it off.
VuxResult psi_read_ahead(VuxPieceStreamInfo* self) {
  PieceStreamData* d = pdata(self);
  if (!d->open || !d->chunk || d->lookahead == 0 || static_cast<int32_t>(d->position) == d->last_readahead) return VUX_OK;
  int32_t first = 0, last = 0;
  record_range(d, d->position, static_cast<uint32_t>(std::max(d->lookahead, 0)), &first, &last);
  for (int32_t i = std::max(first, 1); i <= last; ++i) chunk_record_prefetch(d->chunk, i);
  d->last_readahead = static_cast<int32_t>(d->position);
  return VUX_OK;
}
constexpr VuxPieceStreamInfoOps kPieceInfoOps = {HOST_COMMON_OPS(VuxPieceStreamInfo), psi_available, psi_lookahead,
                                                 psi_read_ahead};

}  // namespace

uint32_t piece_stream_data_size() { return sizeof(PieceStreamData); }
VuxResult piece_stream_init(VuxClassInstance* inst) {
  *host_class_data<PieceStreamData>(inst) = PieceStreamData{};
  host_class_data<PieceStreamData>(inst)->last_readahead = -1;
  return VUX_OK;
}
void piece_stream_term(VuxClassInstance* inst) {
  PieceStreamData* d = host_class_data<PieceStreamData>(inst);
  // The release needs the chunk and the record number, so it has to precede the reset of the
  // struct.
  if (d->open) release_current(d);
  *d = PieceStreamData{};
}
const void* piece_stream_ops() { return &kPieceStreamOps; }
const void* piece_stream_setup_ops() { return &kPieceSetupOps; }
const void* piece_stream_info_ops() { return &kPieceInfoOps; }

}  // namespace plux

// ---- the file stream: a read-only stream over a local file, through a buffer ---------------------

namespace plux {

struct FileStreamData {
  // The stream's own copy, null until fs_set_file has been called.
  std::string* path;
  uint32_t buffer_size;
  HANDLE file;
  uint8_t open;
  int32_t access, positioning;
  // `size` is measured at opening and bounds the reads and seeks that follow.
  uint32_t position, size;
  std::vector<uint8_t>* buffer;  // the bytes from buffer_start on
  uint32_t buffer_start;
};

namespace {

// Used until fs_set_file asks for another size, and when it is given 0.
constexpr uint32_t kFileBuffer = 1024;

FileStreamData* fdata(void* iface) { return host_class_data<FileStreamData>(host_object_of(iface)->owner); }

VuxResult fs_open(VuxStream* self, int32_t access, int32_t positioning) {
  FileStreamData* d = fdata(self);
  if (d->open) return VUX_E_STREAM_OPEN;
  if (access != 0) return VUX_E_ACCESS;
  if (!d->path || d->path->empty()) return VUX_E_NO_FILE;
  // Sharing for reading only: others may read the file meanwhile, but cannot open it for writing
  // while this handle exists.
  HANDLE f = CreateFileA(d->path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return VUX_E_NO_FILE;
  const DWORD size = GetFileSize(f, nullptr);
  if (size == INVALID_FILE_SIZE) {
    CloseHandle(f);
    return VUX_E_IO;
  }
  // State is changed only once the handle and the size are both known, so a failed opening leaves
  // the stream closed with no handle to clean up.
  d->file = f;
  d->open = 1;
  d->access = access;
  d->positioning = positioning;
  d->position = 0;
  d->size = size;
  // Bytes from an earlier opening must not be served again; an empty buffer makes the first read
  // fill it.
  d->buffer->clear();
  d->buffer_start = 0;
  return VUX_OK;
}

VuxResult fs_close(VuxStream* self) {
  FileStreamData* d = fdata(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  CloseHandle(d->file);
  d->file = HANDLE();
  d->open = 0;
  d->buffer->clear();
  return VUX_OK;
}

// Fills the buffer from `at`: false when the file cannot be read there.
bool fill(FileStreamData* d, uint32_t at) {
  // `at` must be below the size or the subtraction would wrap; the loop condition in fs_read sees
  // to that. Near the end the buffer gets shorter: in a file of 3000 bytes with a buffer size of
  // 1024, filling from 2048 asks for 952.
  d->buffer->resize(std::min<uint32_t>(d->buffer_size, d->size - at));
  d->buffer_start = at;
  if (SetFilePointer(d->file, static_cast<LONG>(at), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  DWORD got = 0;
  // Fewer bytes than asked for count as a failure, since the size promised them. The buffer is
  // then emptied so that its contents are not taken for file data.
  if (!d->buffer->empty() && (!ReadFile(d->file, d->buffer->data(), DWORD(d->buffer->size()), &got, nullptr) ||
                              got != d->buffer->size())) {
    d->buffer->clear();
    return false;
  }
  return true;
}

// Serves every request through the buffer, refilling as needed. With 1024 bytes buffered from the
// start, a read of 100 at position 1000 takes 24, refills from 1024 and takes the other 76. A null
// buffer skips the bytes but still counts them.
VuxResult fs_read(VuxStream* self, void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  FileStreamData* d = fdata(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t copied = 0;
  while (copied < count && d->position < d->size) {
    const uint64_t end = uint64_t(d->buffer_start) + d->buffer->size();
    // Also true for an empty buffer, where end equals buffer_start, and after a seek to either
    // side of the buffered range.
    if (d->position < d->buffer_start || d->position >= end) {
      if (!fill(d, d->position)) {
        if (done) *done = copied;
        return VUX_E_IO;
      }
      continue;
    }
    const uint32_t n = std::min<uint32_t>(count - copied, static_cast<uint32_t>(end - d->position));
    if (out) std::memcpy(out + copied, d->buffer->data() + (d->position - d->buffer_start), n);
    copied += n;
    d->position += n;
  }
  if (done) *done = copied;
  return copied < count ? VUX_E_END_OF_FILE : VUX_OK;
}

// Only the position is put back. If the peek moved the buffer onwards, the next read fills it
// again from the old position.
VuxResult fs_peek(VuxStream* self, void* buffer, uint32_t count, uint32_t* done) {
  FileStreamData* d = fdata(self);
  const uint32_t at = d->position;
  const VuxResult r = fs_read(self, buffer, count, done);
  d->position = at;
  return r;
}
VuxResult fs_write(VuxStream*, const void*, uint32_t, uint32_t* done) {
  if (done) *done = 0;
  return VUX_E_ACCESS;
}
VuxResult fs_get_position(VuxStream* self, uint32_t* out) {
  FileStreamData* d = fdata(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (out) *out = d->position;
  return VUX_OK;
}
// Just notes the position; the file pointer moves when a read needs bytes outside the buffer. A
// position equal to the size is valid.
VuxResult fs_set_position(VuxStream* self, uint32_t p) {
  FileStreamData* d = fdata(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (d->positioning == 0 || p > d->size) return VUX_E_SEEK_RANGE;
  d->position = p;
  return VUX_OK;
}
// Answers on a closed stream too, by opening the file briefly to measure it; the stream's own
// state is not touched.
VuxResult fs_get_size(VuxStream* self, uint32_t* out) {
  FileStreamData* d = fdata(self);
  if (!out) return VUX_E_STREAM_PARAM;
  *out = 0;
  if (d->open) {
    *out = d->size;
    return VUX_OK;
  }
  if (!d->path || d->path->empty()) return VUX_E_NO_FILE;
  HANDLE f = CreateFileA(d->path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return VUX_E_NO_FILE;
  const DWORD size = GetFileSize(f, nullptr);
  CloseHandle(f);
  if (size == INVALID_FILE_SIZE) return VUX_E_IO;
  *out = size;
  return VUX_OK;
}
VuxResult fs_flush(VuxStream* self) { return fdata(self)->open ? VUX_OK : VUX_E_STREAM_CLOSED; }
VuxResult fs_params(VuxStream* self, int32_t* access, int32_t* positioning) {
  FileStreamData* d = fdata(self);
  if (access) *access = d->access;
  if (positioning) *positioning = d->positioning;
  return VUX_OK;
}
// Refused while open, so path and buffer size cannot change under a running read. A null path is
// stored as an empty one, which fs_open answers with VUX_E_NO_FILE.
VuxResult fs_set_file(VuxFileStream* self, const char* path, uint32_t buffer_size) {
  FileStreamData* d = fdata(self);
  if (d->open) return VUX_E_STREAM_OPEN;
  // Made before the old path is deleted, so a failure here leaves the previous file set.
  auto* copy = new (std::nothrow) std::string(path ? path : "");
  if (!copy) return VUX_E_NO_MEMORY;
  delete d->path;
  d->path = copy;
  d->buffer_size = buffer_size ? buffer_size : kFileBuffer;
  return VUX_OK;
}

constexpr VuxStreamOps kFileStreamOps = {HOST_COMMON_OPS(VuxStream), fs_open, fs_close, fs_read, fs_peek, fs_write,
                                         fs_get_position, fs_set_position, fs_get_size, fs_flush, fs_params};
// Repeats the stream operations in the same order and adds fs_set_file behind them.
constexpr VuxFileStreamOps kFileOwnOps = {HOST_COMMON_OPS(VuxFileStream), fs_open, fs_close, fs_read, fs_peek,
                                          fs_write, fs_get_position, fs_set_position, fs_get_size, fs_flush,
                                          fs_params, fs_set_file};

}  // namespace

uint32_t file_stream_data_size() { return sizeof(FileStreamData); }
VuxResult file_stream_init(VuxClassInstance* inst) {
  FileStreamData* d = host_class_data<FileStreamData>(inst);
  *d = FileStreamData{};
  d->buffer_size = kFileBuffer;
  // Created once for the life of the stream, because opening, closing and reading use it without a
  // null test.
  d->buffer = new (std::nothrow) std::vector<uint8_t>();
  return d->buffer ? VUX_OK : VUX_E_NO_MEMORY;
}
// Closes a file left open and deletes what the struct holds by pointer before resetting it, as the
// plain assignment would free neither.
void file_stream_term(VuxClassInstance* inst) {
  FileStreamData* d = host_class_data<FileStreamData>(inst);
  if (d->open) CloseHandle(d->file);
  delete d->path;
  delete d->buffer;
  *d = FileStreamData{};
}
const void* file_stream_ops() { return &kFileStreamOps; }
const void* file_stream_own_ops() { return &kFileOwnOps; }

namespace {
const HostInterface kFileStreamInterfaces[] = {{VUX_IID_FILE_STREAM, file_stream_own_ops},
                                               {VUX_IID_STREAM, file_stream_ops}};
}  // namespace
// The closing 2 matches the two rows of the interface table above and has to follow when a row is
// added.
const HostClass kFileStreamClass = {"VuxFileStreamClass", VUX_CLSID_FILE_STREAM, sizeof(FileStreamData),
                                    file_stream_init, file_stream_term, kFileStreamInterfaces, 2};

}  // namespace plux
