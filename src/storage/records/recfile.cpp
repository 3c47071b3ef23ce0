// Record files on disk: readers and writers of the kind header, the record-file header and the
// directory forms, and the checks made when a record file is opened.
//
// Invariants: stored numbers are little-endian unless a byte-order mark says otherwise; every
// offset and length read from a file is checked in 64-bit arithmetic against the block or file
// that holds it before it is used.
#include "storage/records/recfile.h"

#include <cstring>

#include "foundation/le_bytes.h"
#include "foundation/errors.h"
#include "platform/win32/file.h"
#include "platform/win32/resource.h"
#include "storage/files/fs_w.h"

namespace {

// Builds the value from single bytes, so p needs no alignment, but the caller must have checked
// that the bytes exist. Bytes 12 34 (hex) give 0x1234 with be and 0x3412 without.
uint16_t rd16(const uint8_t* p, bool be) { return be ? uint16_t(p[0] << 8 | p[1]) : le::u16(p); }
uint32_t rd32(const uint8_t* p, bool be) {
  return be ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) : le::u32(p);
}
uint32_t bswap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Together the two codes spell "Copyrigh", the first eight bytes of a file that opens with that
// text; kind_header_check gives such a file its own error.
constexpr uint32_t kCopy = kind_code("Copy");
constexpr uint32_t kRigh = kind_code("righ");

}  // namespace

// Kind and check are read the same way under either order, because a kind is four characters in
// sequence; other_order affects just the two numbers after them.
FileKindHeader kind_header_decode(std::span<const uint8_t, 16> b, bool other_order) {
  FileKindHeader h;
  h.kind = le::u32(&b[0]);
  h.check = le::u32(&b[4]);
  h.program_version = int32_t(rd32(&b[8], other_order));
  h.format = int32_t(rd32(&b[12], other_order));
  return h;
}

void kind_header_encode(const FileKindHeader& h, std::span<uint8_t, 16> b) {
  le::put32(&b[0], h.kind);
  le::put32(&b[4], h.check);
  le::put32(&b[8], uint32_t(h.program_version));
  le::put32(&b[12], uint32_t(h.format));
}

// Gives the same result as decoding again with the other order; a second call restores the
// original values.
void file_kind_header_swap(FileKindHeader* h) {
  h->program_version = int32_t(bswap32(uint32_t(h->program_version)));
  h->format = int32_t(bswap32(uint32_t(h->format)));
}

RecordFileHeader rec_header_decode(std::span<const uint8_t, 74> b) {
  RecordFileHeader h;
  // The mark is one byte, so it can be read before the order is known. It has to come first
  // because the numbers below depend on it.
  h.order_mark = b[56];
  const bool be = h.order_mark != 0 && h.order_mark != 1;
  // The position in this list is the stored position: field i lies at byte i * 4, so entry_count
  // (i = 4) is at 16. rec_header_encode repeats the list, and the two must stay in step.
  int32_t* f[8] = {&h.version,     &h.end,        &h.data_bytes, &h.dir_length,
                   &h.entry_count, &h.dir_offset, &h.free_bytes, &h.live_bytes};
  for (int i = 0; i < 8; ++i) *f[i] = int32_t(rd32(&b[size_t(i) * 4], be));
  h.reserved32 = rd16(&b[32], be);
  std::memcpy(h.reserved34, &b[34], 20);
  h.flags = rd16(&b[54], be);
  std::memcpy(h.reserved57, &b[57], 17);
  return h;
}

void rec_header_encode(const RecordFileHeader& h, std::span<uint8_t, 74> b) {
  const int32_t f[8] = {h.version,     h.end,        h.data_bytes, h.dir_length,
                        h.entry_count, h.dir_offset, h.free_bytes, h.live_bytes};
  for (int i = 0; i < 8; ++i) le::put32(&b[size_t(i) * 4], uint32_t(f[i]));
  le::put16(&b[32], h.reserved32);
  std::memcpy(&b[34], h.reserved34, 20);
  le::put16(&b[54], h.flags);
  // The numbers above were written little-endian, so the mark is 1 whatever h.order_mark holds;
  // keeping a foreign mark would make the next decode reverse them.
  b[56] = 1;
  std::memcpy(&b[57], h.reserved57, 17);
}

RecordDirEntry dir_entry_decode(std::span<const uint8_t, 30> b, bool be) {
  RecordDirEntry e;
  e.number = rd32(&b[0], be);
  e.type = int16_t(rd16(&b[4], be));
  e.conversion_kind = rd16(&b[6], be);
  e.stored_length = rd32(&b[8], be);
  e.unpacked_length = rd32(&b[12], be);
  e.packing = rd16(&b[16], be);
  e.byte_order = b[18];
  e.reserved19 = b[19];
  e.reserved20 = rd32(&b[20], be);
  e.offset = rd32(&b[24], be);
  e.flags = rd16(&b[28], be);
  return e;
}

void dir_entry_encode(const RecordDirEntry& e, std::span<uint8_t, 30> b) {
  le::put32(&b[0], e.number);
  le::put16(&b[4], uint16_t(e.type));
  le::put16(&b[6], e.conversion_kind);
  le::put32(&b[8], e.stored_length);
  le::put32(&b[12], e.unpacked_length);
  le::put16(&b[16], e.packing);
  b[18] = e.byte_order;
  b[19] = e.reserved19;
  le::put32(&b[20], e.reserved20);
  le::put32(&b[24], e.offset);
  le::put16(&b[28], e.flags);
}

// Tests run from version to signs to sums, since the meaning of the fields depends on the version
// and the sums rely on non-negative parts.
int32_t rec_header_check(const RecordFileHeader& h, int64_t header_offset, int64_t file_size) {
  if (h.version < 2) return kErrFormatOld;
  if (h.version > 5) return kErrFormatNew;
  if (h.end < 0 || h.dir_length < 0 || h.entry_count < 0 || h.data_bytes < 0) return err_damaged();
  // Up to version 3 the end must be an exact sum: header offset 32, header 74, data 100 and
  // directory 32 give 238. Later versions locate the directory by dir_offset, so it just has to
  // finish by the end.
  if (h.version <= 3) {
    if (int64_t(h.end) != int64_t(h.data_bytes) + header_offset + h.dir_length + kRecHeaderSize)
      return err_damaged();
  } else if (h.dir_offset < 0 || int64_t(h.dir_offset) + h.dir_length > h.end) {
    return err_damaged();
  }
  if (h.reserved32 != 0) return err_damaged();
  if (int64_t(h.end) < header_offset + kRecHeaderSize) return err_damaged();
  // A file longer than the recorded end passes; one cut short does not.
  if (file_size < h.end) return err_damaged();
  return 0;
}

// On failure, entries decoded before the bad one remain in out, so callers must test the result
// before using it.
int32_t rec_dir_decode(const RecordFileHeader& h, std::span<const uint8_t> block, int64_t k,
                       std::vector<RecordDirEntry>* out, bool* compact_out) {
  out->clear();
  *compact_out = false;
  const bool be = h.order_mark != 0 && h.order_mark != 1;
  const int64_t end = h.end;
  const size_t n = block.size();
  if (h.version <= 4) {
    const size_t w = h.version == 2 ? kDirEntryV2Size : kDirEntryV3Size;
    // The count is capped by what the block holds, then compared with the header: 35 bytes of
    // 16-byte entries hold 2, so a count of 3 is refused. A negative count fails the comparison
    // too.
    const size_t count = std::min<size_t>(size_t(std::max(h.entry_count, 0)), n / w);
    if (size_t(h.entry_count) != count) return err_damaged();
    out->reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = block.data() + i * w;
      RecordDirEntry e;
      e.number = uint32_t(int32_t(int16_t(rd16(p, be))));
      // Nothing in these entries is read as a type or packing, so type becomes -1 and packing
      // keeps its default of 1, which is why both lengths are set equal below.
      e.type = -1;
      e.conversion_kind = 0;
      uint32_t len;
      int64_t off;
      if (h.version == 2) {
        // The sum is made in 64 bits, so one that passes 32 bits is caught by the range test below
        // instead of wrapping.
        off = int64_t(rd32(p + 2, be)) + k;
        len = rd32(p + 6, be);
      } else {
        e.flags = rd16(p + 2, be);
        off = rd32(p + 8, be);
        len = rd32(p + 12, be);
      }
      if (off < 0 || off > UINT32_MAX || int32_t(len) < 0 || off + len > end) return err_damaged();
      e.offset = uint32_t(off);
      e.stored_length = e.unpacked_length = len;
      out->push_back(e);
    }
    return 0;
  }
  if (h.flags & kRecHeaderCompact) {
    *compact_out = true;
    // The header's count includes the end entry: entries 0..count-2 describe records 1..count-1,
    // and entry count-1 only gives the end of the last record's body. Every counted entry must
    // lie in the directory; the record entries are checked as the format asks (unpacked length
    // and offset within the file). A body whose extent (up to the following offset) runs outside
    // the file is refused when it is loaded, not here.
    const size_t count = size_t(std::max(h.entry_count, 0));
    if (count > n / kCompactEntrySize) return err_damaged();
    // Counts of 0 and 1 both yield no records; a count of 4 yields records 1 to 3.
    const size_t records = count ? count - 1 : 0;
    out->reserve(records);
    for (size_t i = 0; i < records; ++i) {
      const uint8_t* p = block.data() + i * kCompactEntrySize;
      const uint32_t off = rd32(p, be);
      const uint32_t unpacked = rd32(p + 4, be);
      if (int32_t(off) < 0 || int64_t(off) > end || int32_t(unpacked) < 0) return err_damaged();
      // Reading one entry ahead stays inside the block, because i + 1 is at most count - 1 and the
      // whole count was checked against n.
      const uint32_t next = rd32(p + kCompactEntrySize, be);
      RecordDirEntry e;
      e.number = uint32_t(i + 1);
      // Bytes 253 to 255 stand for the negative types -3 to -1, so 254 becomes -2 while 200 stays
      // 200.
      e.type = p[8] >= 253 ? int16_t(int(p[8]) - 256) : int16_t(p[8]);
      e.conversion_kind = 0x4001;
      e.offset = off;
      e.stored_length = next - off;  // wraps when the next offset lies below: refused on loading
      e.unpacked_length = unpacked;
      e.packing = (p[9] & 1) ? 2 : 1;
      e.byte_order = (p[9] & 2) ? 1 : 2;
      out->push_back(e);
    }
    return 0;
  }
  const size_t count = size_t(std::max(h.entry_count, 0));
  // Tested before the reserve, so an absurd count is refused before memory is requested for it.
  if (count > n / kDirEntrySize) return err_damaged();
  out->reserve(count);
  uint32_t prev = 0;
  for (size_t i = 0; i < count; ++i) {
    RecordDirEntry e = dir_entry_decode(std::span<const uint8_t, 30>(block.data() + i * kDirEntrySize, 30), be);
    // Bit 0 means placed since the last save, which cannot hold for an entry just read.
    // recref_delete turns space into a hole when that bit is set, so a stale bit would release
    // bytes belonging to the saved file.
    e.flags = 0;
    if (int32_t(e.stored_length) < 0 || int32_t(e.offset) < 0 ||
        int64_t(e.offset) + e.stored_length > end)
      return err_damaged();
    // Numbers are unique and ascending (compared in their low 16 bits); the search relies on it.
    const uint32_t num = e.number & 0xFFFF;
    if (num == 0 || (i > 0 && num <= prev)) return err_damaged();
    prev = num;
    out->push_back(e);
  }
  return 0;
}

// Format numbers are negative and fall as formats get newer. With expected and newest_accepted
// both -8, a stored -9 is too new, -7 too old and -8 accepted; zero and positive numbers count as
// old.
int32_t file_format_check(int32_t stored, int32_t expected, int32_t newest_accepted) {
  if (stored >= 0) return kErrFormatOld;
  if (stored < newest_accepted) return kErrFormatNew;
  if (stored > expected) return kErrFormatOld;
  return 0;
}

int32_t kind_header_check(std::span<const uint8_t> bytes, uint32_t expected_kind,
                          int32_t expected_format, FileKindHeader* out) {
  if (bytes.size() < kKindHeaderSize) return err_damaged();
  FileKindHeader h = kind_header_decode(std::span<const uint8_t, 16>(bytes.data(), 16), false);
  if (h.check != ~h.kind) {
    if (h.kind == kCopy && h.check == kRigh) return kErrCopyright;
    return err_damaged();
  }
  // With kKindAny the format is not examined either, so the numbers are handed back as read,
  // without trying the other order.
  if (expected_kind != kKindAny) {
    if (h.kind != expected_kind) return kErrWrongKind;
    int32_t r = file_format_check(h.format, expected_format, expected_format);
    // A number in the other order looks far too new: -8 stored big-endian reads as 0xF8FFFFFF, or
    // -117440513. Reversing it and checking again separates such a file from one that really is
    // newer.
    if (r == kErrFormatNew) {
      file_kind_header_swap(&h);
      r = file_format_check(h.format, expected_format, expected_format);
      if (r != 0 && r != kErrFormatOld) r = kErrFormatNew;
    }
    if (r != 0) return r;
  }
  *out = h;
  return 0;
}

// A result of 0 also serves as the offset for a plain record file, whose kind header is at the
// very start.
uint32_t exe_packaged_offset_of(std::span<const uint8_t> first) {
  if (first.size() < 64 || first[0] != 'M' || first[1] != 'Z') return 0;
  return le::u32(&first[0x20]);
}

// ---- file-level operations ----------------------------------------------------------------------

int32_t version_number() {
  static int32_t cached = 0;
  // Zero means not read yet, so the resource is normally looked up once.
  if (cached) return cached;
  // A null module handle makes these calls search the executable that started the process.
  HRSRC r = FindResourceA(HINSTANCE{}, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(260));
  HGLOBAL h = r ? LoadResource(HINSTANCE{}, r) : HGLOBAL{};
  const void* p = h ? LockResource(h) : nullptr;
  if (!p || SizeofResource(HINSTANCE{}, r) < 4) internal_error("%s, %d", "version", 632);
  cached = le::i32(p);
  return cached;
}

uint32_t exe_packaged_offset(const OpenFileHandle* file, FileSpec* spec) {
  OpenFileHandle own{};
  if (!file) {
    if (!spec) return 0;
    own = fs_open(spec, kFsModeRead | kFsModeForceRead);
    if (!own) return 0;
    file = &own;
  }
  uint8_t first[64];
  const int32_t got = fs_read(*file, first, 64, 0, 0);
  // Closes just the handle opened here; one passed in by the caller stays open.
  if (own) fs_close(own);
  if (got != 64) return 0;
  return exe_packaged_offset_of(std::span<const uint8_t>(first, 64));
}

// When reading, *kind carries the expected kind in and the found kind out, and a failure leaves
// all three values untouched. When writing, they are inputs.
int32_t file_kind_header_io(int write, const OpenFileHandle& file, int64_t k, uint32_t* kind,
                            int32_t* program_version, int32_t expected_format, int32_t* format) {
  // The margin below INT32_MAX leaves room for the header and for the 32 bytes file_kind_callback
  // adds.
  if (k < 0 || k > INT32_MAX - 256) return err_damaged();
  uint8_t raw[kKindHeaderSize];
  if (write) {
    if (*kind == kKindAny) return 0;
    FileKindHeader h{*kind, ~*kind, *program_version, *format};
    kind_header_encode(h, std::span<uint8_t, 16>(raw, 16));
    const int32_t put = fs_write(file, raw, int32_t(kKindHeaderSize), 0, int32_t(k));
    return put == int32_t(kKindHeaderSize) ? 0 : kErrDiskFull;
  }
  const int32_t got = fs_read(file, raw, int32_t(kKindHeaderSize), 0, int32_t(k));
  FileKindHeader h;
  // A failed read counts as zero bytes, which the check rejects as damaged.
  const int32_t r = kind_header_check(std::span<const uint8_t>(raw, got > 0 ? size_t(got) : 0), *kind,
                                      expected_format, &h);
  if (r != 0) return r;
  *kind = h.kind;
  *program_version = h.program_version;
  *format = h.format;
  return 0;
}

int32_t file_kind_callback(int mode, const OpenFileHandle* file, int32_t* header_offset, uint32_t expected_kind,
                           int32_t* format_out) {
  const int32_t expected = expected_format_for(expected_kind);
  *format_out = expected;
  if (!file) {
    *header_offset = 32;
    return 0;
  }
  int64_t k;
  if (mode == 2) {
    // Clears any earlier error, so a code found after a failed fs_size was set since this point;
    // if none was set, kErrShortRead is returned.
    SetLastError(0);
    const int32_t size = fs_size(*file);
    if (size < 0) {
      const DWORD err = GetLastError();
      return err ? int32_t(err) : kErrShortRead;
    }
    k = size;
  } else {
    k = exe_packaged_offset(file, nullptr);
  }
  // Must precede the narrowing below. The record-file header follows the 16-byte kind header and
  // 16 reserved bytes, so a packaged offset of 4096 gives 4128.
  if (k > INT32_MAX - 256) return err_damaged();
  *header_offset = int32_t(k + 32);
  uint32_t kind = expected_kind;
  int32_t version = version_number();
  int32_t format = expected;
  const int32_t r = file_kind_header_io(mode != 0, *file, k, &kind, &version, expected, &format);
  // After a write, *format_out already holds the expected format, which is what was stored.
  if (r == 0 && mode == 0) *format_out = format;
  return r;
}
