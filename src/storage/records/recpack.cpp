// Record packing: zlib packing and unpacking of record bodies and their byte-order conversion.
//
// Invariants: a packed form replaces a body only when it is strictly shorter; an unpacked body
// has exactly its recorded length; the caller's body block always ends in native order.
#include "storage/records/recpack.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

#include "storage/records/recconv.h"

namespace {

voidpf zalloc_locked(voidpf, uInt items, uInt size) {
  const uint64_t n = uint64_t(items) * size;
  if (n == 0 || n > UINT32_MAX) return Z_NULL;
  return mem_alloc_locked(uint32_t(n), kMemMoveZero);
}
void zfree_locked(voidpf, voidpf address) { mem_free_locked(address); }

// A packed body's length is known before it is unpacked, so the whole stream is inflated in one
// call into a buffer of exactly that length. One decompressor serves every unpack; it is made on
// first use and lives as long as the program (null when memory is short).
libdeflate_decompressor* decompressor() {
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (!d) d = libdeflate_alloc_decompressor();
  return d;
}

// Inflates the zlib stream at src (n bytes; bytes after the stream's end are not read as part of
// it) into exactly `unpacked` bytes at dst: a damaged stream, a wrong check value, or a stream
// that gives fewer or more bytes is 5000; 8 when there is no decompressor.
int32_t inflate_exact(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t unpacked) {
  libdeflate_decompressor* d = decompressor();
  if (!d) return kErrOutOfMemory;
  return libdeflate_zlib_decompress(d, src, n, dst, unpacked, nullptr) == LIBDEFLATE_SUCCESS ? 0 : err_damaged();
}

}  // namespace

RecordBody rec_body_from_entry(const RecordDirEntry& e, MemHandle body, int32_t slot) {
  RecordBody b;
  b.set = 1;
  b.number = e.number;
  b.type = e.type;
  b.conversion_kind = e.conversion_kind;
  b.stored_length = e.stored_length;
  b.unpacked_length = e.unpacked_length;
  b.packing = e.packing;
  b.byte_order = e.byte_order;
  b.reserved19 = e.reserved19;
  b.reserved20 = e.reserved20;
  b.body = body;
  b.slot = slot;
  return b;
}

uint16_t rec_packing_for_type(uint32_t id, int16_t type) {
  if (type == -1) return kPackPlain;
  if (type == 37 && (id >> 16) != 25) return kPackPlain;
  return kPackZlib;
}

int32_t rec_codec_zlib(MemHandle src, uint32_t src_len, MemHandle* out, uint32_t* len, int compress) {
  if (!src || !src_len || !out || !len) return 0;
  *out = MemHandle{};
  MemHandle dst = mem_alloc_handle(*len, kMemMoveable);
  if (!dst) return kErrOutOfMemory;
  MemLock in(src), o(dst);
  if (!in || !o || mem_handle_size(src) < src_len) {
    o.release();
    mem_free_handle(dst);
    return compress ? -1 : err_damaged();
  }
  z_stream zs{};
  zs.zalloc = zalloc_locked;
  zs.zfree = zfree_locked;
  zs.next_in = in.bytes();
  zs.avail_in = src_len;
  zs.next_out = o.bytes();
  zs.avail_out = *len;
  int32_t result = 0;
  if (compress) {
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
      result = -1;
    } else {
      int r;
      do r = deflate(&zs, Z_FINISH);
      while (r == Z_OK);
      result = r == Z_STREAM_END ? 0 : (r == Z_BUF_ERROR ? Z_BUF_ERROR : r);
      deflateEnd(&zs);
    }
  } else {
    result = inflate_exact(in.bytes(), src_len, o.bytes(), *len);
    zs.total_out = *len;
  }
  o.release();
  in.release();
  if (result != 0) {
    mem_free_handle(dst);
    return result;
  }
  *len = uint32_t(zs.total_out);
  *out = dst;
  return 0;
}

int32_t rec_inflate_bytes(const uint8_t* src, uint32_t n, uint32_t unpacked, MemHandle* out) {
  *out = MemHandle{};
  if (unpacked == 0 || unpacked > zlib_inflate_bound(n) || unpacked > INT32_MAX) return err_damaged();
  MemHandle dst = mem_alloc_handle(unpacked, kMemMoveable);
  if (!dst) return kErrOutOfMemory;
  int32_t result;
  {
    MemLock o(dst);
    result = o ? inflate_exact(src, n, o.bytes(), unpacked) : kErrOutOfMemory;
  }
  if (result != 0) {
    mem_free_handle(dst);
    return result;
  }
  *out = dst;
  return 0;
}

int32_t rec_body_compress(RecordBody* b, MemHandle* out, uint32_t* out_len) {
  *out = MemHandle{};
  *out_len = 0;
  if (b->packing != kPackZlib || b->unpacked_length == 0) return 0;
  uint32_t len = b->unpacked_length;
  MemHandle packed;
  const int32_t r = rec_codec_zlib(b->body, b->stored_length, &packed, &len, 1);
  if (r == kErrOutOfMemory) return r;
  if (r != 0) return 0;
  if (len < b->stored_length) {
    *out = packed;
    *out_len = len;
  } else {
    mem_free_handle(packed);
  }
  return 0;
}

int32_t rec_body_decompress(RecordBody* b, MemHandle* out) {
  *out = MemHandle{};
  if (b->packing != kPackZlib) return 0;
  if (b->unpacked_length == 0) return b->stored_length == 0 ? 0 : err_damaged();
  if (b->unpacked_length > zlib_inflate_bound(b->stored_length) || b->unpacked_length > INT32_MAX)
    return err_damaged();
  uint32_t len = b->unpacked_length;
  MemHandle made;
  const int32_t r = rec_codec_zlib(b->body, b->stored_length, &made, &len, 0);
  if (r != 0) return r;
  if (!made) return err_damaged();
  *out = made;
  return 0;
}

int32_t rec_body_pack(RecordBody* b) {
  const uint16_t kind = b->packing;
  b->packing = kPackPlain;
  if (!rec_type_is_converted(b->type)) return 0;
  if (b->byte_order != 1) {
    const int32_t r = rec_body_set_order(b, 1);
    if (r != 0) return r;
  }
  if (kind == kPackZlib) {
    MemHandle packed;
    uint32_t len = 0;
    b->packing = kPackZlib;
    const int32_t r = rec_body_compress(b, &packed, &len);
    b->packing = kPackPlain;
    if (r == kErrOutOfMemory) return r;
    if (packed) {
      b->body = packed;
      b->stored_length = len;
      b->packing = kPackZlib;
    }
    return 0;
  }
  b->packing = kind;
  return 0;
}

int32_t rec_body_set_order(RecordBody* b, uint8_t target) {
  if (b->byte_order == target) return 0;
  if (b->stored_length != 0) {
    const int32_t r = rec_convert_body(b, b->byte_order != 1 ? 1 : 0);
    if (r != 0) return r;
  }
  b->byte_order = target;
  return 0;
}

int u64_at_least(const U64Words& a, const U64Words& b) {
  if (a.high != b.high) return a.high > b.high;
  return a.low >= b.low;
}
void u64_add(U64Words* a, const U64Words& b) {
  a->high += b.high;
  a->low += b.low;
  if (a->low < b.low) a->high += 1;
}
void u64_sum(const U64Words& a, const U64Words& b, U64Words* out) {
  *out = a;
  u64_add(out, b);
}
