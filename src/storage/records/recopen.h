// Opening, saving and closing record files.
//
// Owns: the opening of a record file (or a memory-only store) into a slot, the reading of its
// header and directory, saving, saving into another file with compaction, and closing.
// Promises:
//  - a writable file is created only when it does not exist, exclusively;
//  - a save writes bodies and directory and flushes them before the header that points to them,
//    so that a save that fails at any point leaves the previous image readable;
//  - a failed flush is reported;
//  - closing without a save cuts a writable file back to its last saved end.
#pragma once

#include <cstdint>

#include "storage/records/recmgr.h"

inline constexpr uint16_t kOpenWritable = 0x0001;
inline constexpr uint16_t kOpenWriteThrough = 0x0002;
inline constexpr uint16_t kOpenDropChanges = 0x0010;

struct RecordOpenRequest {
  FileSpec* spec = nullptr;  // none: a store that lives in memory only
  int16_t slot = 0;
  uint16_t flags = 0;
  KindCallback callback = file_kind_callback;
  uint32_t kind = kKindAny;
  int empty_ok = 0;  // a file of size 0 becomes a new record file
};

[[nodiscard]] int32_t rec_file_open(const RecordOpenRequest& req);
[[nodiscard]] int32_t rec_file_attach(FileSpec* spec, const OpenFileHandle* file, int slot, uint16_t flags,
                                      KindCallback callback, uint32_t kind, int empty_ok);
[[nodiscard]] int32_t rec_file_init_new(int slot);
[[nodiscard]] int32_t rec_file_read_header(int slot);
[[nodiscard]] int32_t rec_dir_read(int slot, int32_t* old_offset, int32_t* old_length);
[[nodiscard]] int32_t rec_file_save(int slot);
[[nodiscard]] int32_t rec_file_trim_tail(int slot);
[[nodiscard]] int32_t rec_header_write(int slot, const OpenFileHandle* file, RecordFileHeader* header, int32_t h);
// Writes every record of the slot, in directory order and without gaps, into a new record file
// that starts at the target's current end; the slot itself is unchanged.
[[nodiscard]] int32_t rec_file_save_as(int slot, const OpenFileHandle& target);
// The same, as a packaged piece is laid out: a compact directory right after the header (one
// 10-byte entry per record number from 1 to the highest, then the end entry, in 14 bytes per
// entry), then the bodies in number order; the header's end is the end of the last body. A
// number between two records becomes an empty record. A type that a compact entry cannot hold
// (below -3 or above 252) gives 5014.
[[nodiscard]] int32_t rec_file_save_compact(int slot, const OpenFileHandle& target);
int32_t rec_file_close(int slot);
void rec_files_close_all();

int rec_file_access_of(FileSpec* spec, int slot, FileSpec* other);
const OpenFileHandle* rec_file_handle(int slot);
int rec_file_is_read_only(int slot);
int32_t rec_file_size(int slot);
int32_t rec_file_disk_free(int slot);

// The buffered copy of bodies into another file.
struct RecordCopyState {
  const OpenFileHandle* source = nullptr;
  const OpenFileHandle* dest = nullptr;
  int64_t source_pos = 0;
  const uint8_t* source_mem = nullptr;
  bool source_in_memory = false;
  int64_t left = 0;
  int64_t dest_offset = 0;
  uint32_t fill = 0;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
};
void rec_copy_span(int slot, RecordCopyState* c);
void rec_copy_flush(int slot, RecordCopyState* c);
