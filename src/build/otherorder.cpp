// Rewriting a just-saved record file into the other byte order (see otherorder.h).
#include "build/otherorder.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
#include "storage/records/recconv.h"
#include "storage/records/recfile.h"
#include "storage/records/recpack.h"

namespace {

// Rewrites a saved record file front to back into a second buffer: both headers are copied to hold
// their place, each body is unpacked, converted where its type allows, packed again and appended,
// and the directory follows. The record-file header is encoded last, because its offsets and
// totals are known only then. The decoded directory entries carry the state between the steps: the
// loop updates their packing, mark, length and offset, and they are encoded afterwards. The
// caller's buffer is replaced only at the very end, so an error leaves it unchanged.
void be16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Marks the other order both in the file header and in the directory entries; 1 marks native
// order.
constexpr uint8_t kOtherOrderMark = 2;

// The eight 32-bit fields fill bytes 0 to 31. The reserved blocks are copied byte for byte, and
// the mark is a single byte, so it reads the same in either order.
void header_encode_other(const RecordFileHeader& h, uint8_t* b) {
  const int32_t f[8] = {h.version,     h.end,        h.data_bytes, h.dir_length,
                        h.entry_count, h.dir_offset, h.free_bytes, h.live_bytes};
  for (int i = 0; i < 8; ++i) be32(b + size_t(i) * 4, uint32_t(f[i]));
  be16(b + 32, h.reserved32);
  std::memcpy(b + 34, h.reserved34, 20);
  be16(b + 54, h.flags);
  b[56] = kOtherOrderMark;
  std::memcpy(b + 57, h.reserved57, 17);
}

void entry_encode_other(const RecordDirEntry& e, uint8_t* b) {
  be32(b, e.number);
  be16(b + 4, uint16_t(e.type));
  be16(b + 6, e.conversion_kind);
  be32(b + 8, e.stored_length);
  be32(b + 12, e.unpacked_length);
  be16(b + 16, e.packing);
  b[18] = e.byte_order;
  b[19] = e.reserved19;
  be32(b + 20, e.reserved20);
  be32(b + 24, e.offset);
  be16(b + 28, e.flags);
}

// The native body of entry `e` in a new block of exactly its unpacked length.
int32_t native_body(const std::vector<uint8_t>& file, const RecordDirEntry& e, MemHandle* out) {
  *out = MemHandle{};
  // Added in 64 bits, so that a large offset plus length cannot wrap round and pass.
  if (uint64_t(e.offset) + e.stored_length > file.size()) return kErrDamaged;
  const uint8_t* src = file.data() + e.offset;
  if (e.packing == kPackZlib && e.stored_length != 0) return rec_inflate_bytes(src, e.stored_length, e.unpacked_length, out);
  // A plain body may be stored longer than its unpacked length, and then only the unpacked length
  // is copied; a shorter one is damaged.
  if (e.unpacked_length > e.stored_length) return kErrDamaged;
  // An empty record succeeds with a null handle, which is why the caller tests `body` before using
  // or freeing it.
  if (e.unpacked_length == 0) return 0;
  MemHandle h = mem_alloc_handle(e.unpacked_length, kMemMoveable);
  if (!h) return kErrOutOfMemory;
  MemLock lock(h);
  std::memcpy(lock.bytes(), src, e.unpacked_length);
  *out = h;
  return 0;
}

// With n = 0 the handle is not locked, so the null handle of an empty record may be passed.
std::vector<uint8_t> handle_bytes(MemHandle h, uint32_t n) {
  std::vector<uint8_t> v(n);
  if (n) {
    MemLock lock(h);
    std::memcpy(v.data(), lock.bytes(), n);
  }
  return v;
}

}  // namespace

int32_t piece_bytes_to_other_order(std::vector<uint8_t>* file, int slot, const std::vector<uint16_t>& as_given,
                                   std::string* error) {
  const std::vector<uint8_t>& in = *file;
  constexpr size_t h = 32;
  if (in.size() < h + kRecHeaderSize) {
    *error = "the saved piece is too short";
    return kErrDamaged;
  }
  RecordFileHeader hdr = rec_header_decode(std::span<const uint8_t, 74>(in.data() + h, 74));
  // Only a native file with a full directory is taken. A file already in the other order has a
  // different mark and is refused here.
  if (hdr.version != 5 || (hdr.flags & kRecHeaderCompact) || hdr.order_mark != 1 || hdr.dir_offset < 0 ||
      uint64_t(hdr.dir_offset) + uint64_t(std::max(hdr.dir_length, 0)) > in.size()) {
    *error = "the saved piece is not a full-directory record file";
    return kErrDamaged;
  }
  std::vector<RecordDirEntry> dir;
  bool compact = false;
  int32_t r = rec_dir_decode(hdr, std::span<const uint8_t>(in.data() + hdr.dir_offset, size_t(hdr.dir_length)), 0,
                             &dir, &compact);
  if (r != 0) {
    *error = "the saved piece's directory cannot be read";
    return r;
  }
  // Reserves the space of both headers, so that out.size() is already the file offset of the next
  // body.
  std::vector<uint8_t> out(in.begin(), in.begin() + h + kRecHeaderSize);
  // The kind header: kind and check word stay as they are, version and format are reversed.
  if (le::u32(out.data()) != 0 || le::u32(out.data() + 4) != 0) {
    be32(out.data() + 8, le::u32(in.data() + 8));
    be32(out.data() + 12, le::u32(in.data() + 12));
  }
  for (RecordDirEntry& e : dir) {
    MemHandle body;
    r = native_body(in, e, &body);
    if (r != 0) {
      *error = "record " + std::to_string(e.number & 0xFFFF) + " of the saved piece cannot be read";
      return r;
    }
    std::vector<uint8_t> stored;
    // Native until shown otherwise: the mark changes only for records given in the other order or
    // converted below. An empty record that is not listed in `as_given` stays native even if its
    // type has a converter.
    e.byte_order = 1;
    // Only the low 16 bits of the entry's number are compared, so an entry numbered 0x19C40
    // matches 40000 (0x9C40).
    const bool given = std::find(as_given.begin(), as_given.end(), uint16_t(e.number)) != as_given.end();
    if (given) {
      if (!rec_type_is_converted(e.type)) {
        if (body) mem_free_handle(body);
        *error = "record " + std::to_string(e.number & 0xFFFF) + " of type " + std::to_string(e.type) +
                 " has no converter: it cannot be given in the other byte order";
        return kErrNotConvertible;
      }
      e.byte_order = kOtherOrderMark;
    } else if (body && rec_type_is_converted(e.type)) {
      // Describes the body as already unpacked, hence the two equal lengths. The bytes are read
      // back below through the same handle and length, so the conversion has to happen in place.
      RecordBody b;
      b.set = 1;
      b.number = e.number;
      b.type = e.type;
      b.conversion_kind = e.conversion_kind;
      b.stored_length = b.unpacked_length = e.unpacked_length;
      b.body = body;
      b.slot = slot;
      r = rec_convert_body(&b, 0);
      if (r != 0) {
        mem_free_handle(body);
        *error = "record " + std::to_string(e.number & 0xFFFF) + " of type " + std::to_string(e.type) +
                 (r == kErrNotConvertible ? " has no converter to the other byte order"
                                          : " cannot be converted to the other byte order: its content does not fit its layout");
        return r;
      }
      e.byte_order = kOtherOrderMark;
    }
    stored = handle_bytes(body, e.unpacked_length);
    // Conversion changes the bytes, so the old packed form cannot be reused. If 1000 bytes pack to
    // 400, those are stored; if they pack to 1004 or packing fails, the 1000 plain bytes stay and
    // the entry becomes plain.
    if (e.packing == kPackZlib && body) {
      MemHandle packed;
      uint32_t len = e.unpacked_length;
      if (rec_codec_zlib(body, e.unpacked_length, &packed, &len, 1) == 0 && packed) {
        if (len < e.unpacked_length) stored = handle_bytes(packed, len);
        mem_free_handle(packed);
      }
      if (stored.size() >= e.unpacked_length) e.packing = kPackPlain;
    }
    if (body) mem_free_handle(body);
    e.stored_length = uint32_t(stored.size());
    // Offsets count from the start of the file, kind header included. An empty record has no place
    // in it and gets 0.
    e.offset = stored.empty() ? 0 : uint32_t(out.size());
    e.flags = 0;
    out.insert(out.end(), stored.begin(), stored.end());
  }
  hdr.dir_offset = int32_t(out.size());
  hdr.dir_length = int32_t(dir.size() * kDirEntrySize);
  hdr.entry_count = int32_t(dir.size());
  for (const RecordDirEntry& e : dir) {
    uint8_t raw[kDirEntrySize];
    entry_encode_other(e, raw);
    out.insert(out.end(), raw, raw + kDirEntrySize);
  }
  // The header keeps its offsets and sizes as signed 32-bit numbers, so a larger file could not be
  // described.
  if (out.size() > size_t(INT32_MAX)) {
    *error = "the piece is too large";
    return kErrDiskFull;
  }
  hdr.end = int32_t(out.size());
  hdr.free_bytes = 0;
  // What is left after both headers and the directory are the bodies. They lie back to back, so
  // there are no free bytes and the two totals are equal.
  hdr.data_bytes = hdr.live_bytes = int32_t(out.size() - h - kRecHeaderSize - size_t(hdr.dir_length));
  header_encode_other(hdr, out.data() + h);
  *file = std::move(out);
  return 0;
}
