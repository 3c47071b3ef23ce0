// Record files on disk: the file-kind header, the record-file header and the directory forms.
//
// Owns: the stored layouts (16-byte kind header, 74-byte record-file header, 30-byte full
// directory entries, 10-byte compact entries, the version 2 and 3/4 entries), their explicit
// little-endian readers and writers (and the other-byte-order readers), the kind and format checks,
// and the locating of a record file inside a program file ("MZ", offset at 0x20).
// Promises: every layout is read and written byte by byte; a header or directory that does not fit
// the block or the file that holds it gives 5000 (or the specific code), never an out-of-bounds read.
#pragma once

#include "foundation/errcodes.h"

#include <cstdint>
#include <span>
#include <vector>

// The file layer's open-file pair and file-spec objects.
struct OpenFileHandle;
class FileSpec;

// ---- error codes of the record layer --------------------------------------------------------
// The error numbers are the program-wide ones of foundation/errcodes.h.

// ---- kinds ------------------------------------------------------------------------------------
// A kind is four characters read as a little-endian u32 ("PCRS" = 'P' | 'C'<<8 | ...).
constexpr uint32_t kind_code(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
inline constexpr uint32_t kKindPiece = kind_code("PCRS");
inline constexpr uint32_t kKindLibrary = kind_code("PLIB");
inline constexpr uint32_t kKindUserRecords = kind_code("WSTU");
inline constexpr uint32_t kKindAny = kind_code("    ");
inline constexpr int32_t kFormatPiece = -8;
inline constexpr int32_t kFormatUserRecords = -6;
inline constexpr int32_t kProgramVersion = 22;

inline constexpr uint32_t kKindHeaderSize = 16;
inline constexpr uint32_t kReservedAfterKind = 16;
inline constexpr uint32_t kRecHeaderSize = 74;
inline constexpr uint32_t kDirEntrySize = 30;
inline constexpr uint32_t kCompactEntrySize = 10;
inline constexpr uint32_t kDirEntryV2Size = 10;
inline constexpr uint32_t kDirEntryV3Size = 16;
inline constexpr uint16_t kRecHeaderCompact = 0x0002;

struct FileKindHeader {
  uint32_t kind = 0;
  uint32_t check = 0;
  int32_t program_version = 0;
  int32_t format = 0;
};

struct RecordFileHeader {
  int32_t version = 0;
  int32_t end = 0;
  int32_t data_bytes = 0;
  int32_t dir_length = 0;
  int32_t entry_count = 0;
  int32_t dir_offset = 0;
  int32_t free_bytes = 0;
  int32_t live_bytes = 0;
  uint16_t reserved32 = 0;
  uint8_t reserved34[20] = {};
  uint16_t flags = 0;
  uint8_t order_mark = 1;
  uint8_t reserved57[17] = {};
};

struct RecordDirEntry {
  uint32_t number = 0;
  int16_t type = -1;
  uint16_t conversion_kind = 0;
  uint32_t stored_length = 0;
  uint32_t unpacked_length = 0;
  uint16_t packing = 1;
  uint8_t byte_order = 1;
  uint8_t reserved19 = 0;
  uint32_t reserved20 = 0;
  uint32_t offset = 0;
  uint16_t flags = 0;  // bit 0: placed since the file was last saved
};
inline constexpr uint16_t kDirPlaced = 0x0001;

// ---- byte readers and writers -----------------------------------------------------------------
// `other_order` reads the fields as the other byte order wrote them (big-endian).
FileKindHeader kind_header_decode(std::span<const uint8_t, 16> b, bool other_order);
void kind_header_encode(const FileKindHeader& h, std::span<uint8_t, 16> b);
// Reverses program version and format number (a header read in the wrong order).
void file_kind_header_swap(FileKindHeader* h);

// Decodes a record-file header. Marks 0 and 1 read little-endian; any other mark reads the other
// order; the mark itself is kept as stored.
RecordFileHeader rec_header_decode(std::span<const uint8_t, 74> b);
void rec_header_encode(const RecordFileHeader& h, std::span<uint8_t, 74> b);

RecordDirEntry dir_entry_decode(std::span<const uint8_t, 30> b, bool other_order);
void dir_entry_encode(const RecordDirEntry& e, std::span<uint8_t, 30> b);

// Decodes a directory block (as stored at the header's directory offset) into full entries.
// Versions 2, 3, 4 convert their older entries; version 5 reads full or compact entries. K is
// the kind header's offset (version 2 offsets are relative to it). Checks every entry against the
// header's end; 5000 when an entry does not fit, `compact_out` tells the form. A compact
// directory's count includes its end entry, so it yields count - 1 records.
int32_t rec_dir_decode(const RecordFileHeader& h, std::span<const uint8_t> block, int64_t k,
                       std::vector<RecordDirEntry>* out, bool* compact_out);

// Checks a header against H and the file size (steps 3..6 of the reading rules).
int32_t rec_header_check(const RecordFileHeader& h, int64_t header_offset, int64_t file_size);

// ---- kind and format checks -------------------------------------------------------------------
int32_t file_format_check(int32_t stored, int32_t expected, int32_t newest_accepted);
// The read-side checks of a 16-byte kind header against an expected kind; on success `out`
// holds the header as read (version and format reversed where the other order explained them).
// Fewer than 16 bytes: 5000.
int32_t kind_header_check(std::span<const uint8_t> bytes, uint32_t expected_kind,
                          int32_t expected_format, FileKindHeader* out);
inline int32_t expected_format_for(uint32_t kind) {
  return kind == kKindUserRecords ? kFormatUserRecords : kFormatPiece;
}
// The offset of a record file packaged in a program file, from its first 64 bytes: the u32 at
// 0x20 when the block starts with "MZ" and holds 64 bytes, else 0.
uint32_t exe_packaged_offset_of(std::span<const uint8_t> first_bytes);

// The program's version number (22).
int32_t version_number();

// ---- file-level operations (over the file layer) ----------------------------------------------
// The callback that `rec_file_open` keeps with a slot: mode 0 read, 1 write, 2 append (the kind
// header goes at the file's end). With no file, H = 32 and 0.
int32_t file_kind_callback(int mode, const OpenFileHandle* file, int32_t* header_offset,
                           uint32_t expected_kind, int32_t* format_out);
int32_t file_kind_header_io(int write, const OpenFileHandle& file, int64_t k, uint32_t* kind,
                            int32_t* program_version, int32_t expected_format, int32_t* format);
// With no open file, opens the file spec read-only and closes it again.
uint32_t exe_packaged_offset(const OpenFileHandle* file, FileSpec* spec);
