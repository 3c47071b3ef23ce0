// The file layer: every byte the program reads from or writes to a disk file, and every question
// about files and folders.
//
// Owns: the open-file table (one entry per file this layer opened: the handle pair and the first
// 127 characters of its path), opens, creates, reads and writes at offsets, sizes, times, folder
// listings (one at a time, process-wide), folder-path creation, searches in path lists and the
// standard folders, the file-type table, the write probe, the drive questions, and the query
// whether another running copy of the program holds a file.
// Promises: operations return 0 or a Win32 error, or -1 / a null pair with the last error set;
// an unusable spec gives 1118; a pair that is not in the table is refused, never followed.
#pragma once

#include "foundation/errcodes.h"
#include <cstdint>

#include "platform/win32/types.h"

class FileSpec;

// The pair that names an open file: the system handle and a number that is 0 for every file this
// layer opens. (0, 0) is no file.
struct OpenFileHandle {
  uint32_t handle = 0;
  uint32_t number = 0;
  explicit operator bool() const { return handle != 0; }
  friend bool operator==(const OpenFileHandle&, const OpenFileHandle&) = default;
};

struct OpenFileEntry {
  OpenFileHandle file;
  char path[128];
};


// Open modes: the low two bits choose the access (0 read, 1 write, 2 and 3 read and write);
// the bit 8 forces read access.
inline constexpr uint32_t kFsModeRead = 0;
inline constexpr uint32_t kFsModeWrite = 1;
inline constexpr uint32_t kFsModeReadWrite = 2;
inline constexpr uint32_t kFsModeForceRead = 8;

// ---- the open-file table ------------------------------------------------------------------------
// Creates the empty table (start-up); false when memory runs out.
[[nodiscard]] bool fs_file_table();
// Closes every file still open and drops the table (shutdown; nothing the second time).
void fs_file_table_term();
int32_t fs_open_count();

// ---- open files ---------------------------------------------------------------------------------
OpenFileHandle fs_open(FileSpec* spec, uint32_t mode);
void fs_close(OpenFileHandle file);
int32_t fs_create(FileSpec* spec);
// Creates the empty file only where nothing of that name is: ERROR_FILE_EXISTS when something is.
int32_t fs_create_new(FileSpec* spec);
int32_t fs_read(OpenFileHandle file, void* buffer, int32_t count, int method, int32_t offset);
int32_t fs_write(OpenFileHandle file, const void* buffer, int32_t count, int method, int32_t offset);
int32_t fs_seek(OpenFileHandle file, int32_t offset, int method);
int32_t fs_size(OpenFileHandle file);
int32_t fs_set_size(OpenFileHandle file, int32_t size);
// Flushes the system buffers to the disk: 0, or the error when the flush fails.
int32_t fs_flush(OpenFileHandle file);
int fs_get_file_time(OpenFileHandle file, FILETIME* time);
int fs_set_file_time(OpenFileHandle file, const FILETIME* time);
int32_t fs_prefetch_range(OpenFileHandle file, int32_t offset, int32_t length);
int fs_range_ready(OpenFileHandle file, int32_t offset, int32_t length);
// The table entry of the pair (the table stays locked for the caller, who calls
// fs_table_unlock), or null (the table unlocked) when the pair is not in the table.
const OpenFileEntry* fs_table_entry(OpenFileHandle file);
void fs_table_unlock();
int32_t fs_disk_free_of_open(OpenFileHandle file);

// The thread's last error of this layer.
int32_t fs_set_last_error(int32_t code);
int32_t fs_take_last_error();

// ---- files and folders ---------------------------------------------------------------------------
int32_t fsp_file_size(FileSpec* spec);
int fsp_exists(FileSpec* spec);
int32_t fs_delete(FileSpec* spec);
int32_t fs_move(FileSpec* from, FileSpec* to);
// Moves a file over another in one step (the target replaced); 0 or the error.
int32_t fs_move_replace(FileSpec* from, FileSpec* to);
int32_t fs_create_folder_path(FileSpec* spec);
int32_t fs_get_current_folder(int drive, FileSpec* spec);
int32_t fs_set_current_folder(FileSpec* spec);
int32_t fs_find_first(FileSpec* spec);
int32_t fs_find_first_pattern(FileSpec* spec, const char* pattern);
int fs_find_next(FileSpec* spec, int* is_folder);
int fs_find_in_path_list(FileSpec* spec, const char* list, FileSpec** found);
int fs_find_in_standard_folders(FileSpec* spec, FileSpec** found);
int fs_file_type(FileSpec* spec);
int fs_probe_writable(FileSpec* spec);
int fsp_volume_ready(FileSpec* spec);
int fs_drive_type(FileSpec* spec);
int32_t fs_prepare_removable(FileSpec* spec, int make_folders, int create_file);
int32_t fs_module_path(FileSpec** out);
int32_t fs_module_folder(FileSpec** out);
int32_t fs_in_use_elsewhere(FileSpec* spec, int access);

// File-type codes (fs_file_type).
enum FileTypeCode : int {
  kFileTypeNone = 0,
  kFileTypeFolder = 1,
  kFileTypePieceSource = 2,
  kFileTypePackagedPiece = 3,
  kFileTypeModel = 4,
  kFileTypeSound = 5,
  kFileTypeMovie = 6,
  kFileTypeLibraryCode = 8,
  kFileTypeText = 9,
  kFileTypeProgram = 10,
  kFileTypeOther = 11,
  kFileTypeLibrary = 12,
  kFileTypePackagedLibrary = 13,
  kFileTypePicture = 14,
  kFileTypePlugin = 15,
};
// The code of an extension (its first three letters, any case) by the table alone.
int fs_file_type_of_extension(const char* extension);

// ---- the in-use query between running copies -----------------------------------------------------
// The answer of this copy about a full path: 1 held open for writing, 0 held read-only, 2 not held.
// The record manager installs the function that answers; without one the answer is 2.
using FsHoldQuery = int (*)(const char* full_path);
void fs_set_hold_query(FsHoldQuery query);
// Starts answering other copies (creates this copy's endpoint); stops answering.
bool fs_instance_listen();
void fs_instance_stop();
// Answers the queries that are waiting (called from the main loop and whenever convenient).
void fs_instance_poll();
