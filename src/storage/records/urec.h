// User records file: the learner's progress in a "WSTU" record file in slot 23, or in a
// memory-only store in the same slot when no file can be given.
//
// Owns: opening, naming, saving and closing the user records, and the numbered blocks (records
// of type -2 from number 2) with their tagged fields.
// Promises: an existing records file is replaced only when it is damaged or of a foreign format
// (5000, 5001, 5013), and then it is renamed aside, never deleted; every other failure (a newer
// format, a full disk, a sharing error, a volume that does not answer) is reported and the file
// is kept. A records file that an open created and that was closed before anything was saved in
// it is removed again (it never held the learner's records).
#pragma once

#include "foundation/errcodes.h"
#include <cstdint>

#include "foundation/memhandle.h"
#include "storage/records/fieldgrp.h"

class FileSpec;

inline constexpr int32_t kUrecMinFree = 10240;

extern int16_t urec_slot;

[[nodiscard]] int32_t urec_open(FileSpec* spec);
void urec_close();
[[nodiscard]] int32_t urec_save();
void urec_set_target(FileSpec* spec);
// Writes a slot's records into a records file (a copy written whole beside it, then renamed into
// place; the slot is unchanged); 0, the in-use error when another running copy holds the file,
// or the error of the write.
[[nodiscard]] int32_t urec_save_to_file(int slot, FileSpec* target, int keep_open);
int urec_in_memory();
[[nodiscard]] int32_t urec_name_from_piece(FileSpec* spec, const char* name);
void urec_set_extension(FileSpec* spec);
// The name a damaged records file is renamed to ("<name>.bad" beside it).
void urec_aside_name(FileSpec* spec);
// Renames a records file aside as "<name>.bad" (replacing an earlier one); 0 when there is no
// such file or it was moved, else the error of the move (the file then stays as it was).
[[nodiscard]] int32_t urec_set_aside(FileSpec* spec);

// While a restore of the user records runs, a failure of a block or field operation is not shown
// to the learner: the first one is kept here, and the restore treats the records as damaged.
class UrecRestoreScope {
 public:
  UrecRestoreScope();
  ~UrecRestoreScope();
  UrecRestoreScope(const UrecRestoreScope&) = delete;
  UrecRestoreScope& operator=(const UrecRestoreScope&) = delete;
  // The first error of a block or field operation since the scope began; 0 when none.
  [[nodiscard]] int32_t error() const;
};

// Reads every record of the open user records once (each is released again): 0 when all can be
// had, else the first error (a length the file cannot hold, a body that does not unpack).
[[nodiscard]] int32_t urec_check_records();

uint16_t rec_block_new();
[[nodiscard]] MemHandle rec_block_read(uint16_t number);
[[nodiscard]] int32_t rec_block_write(uint16_t number, MemHandle h, uint32_t length);
// Writes size bytes (none for an empty block) as block `number` and lets its memory go; 0 without
// a block number, 8 when the bytes cannot be copied, else the error of the write.
[[nodiscard]] int32_t rec_block_write_bytes(uint16_t number, const void* data, uint32_t size);
uint16_t urec_get_field(uint16_t number, uint16_t tag, void* buffer, uint16_t size);
[[nodiscard]] int32_t urec_set_field(uint16_t number, uint16_t tag, const void* data, uint32_t length);
void* urec_lock_field(uint16_t number, uint16_t tag, uint16_t* length);
// A field of a user-records block locked for a scope.
[[nodiscard]] FieldLock urec_field_lock(uint16_t number, uint16_t tag);
uint16_t urec_for_each_field(uint16_t number, FieldFn fn, void* arg);
void urec_report_error();
