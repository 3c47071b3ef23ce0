// File-spec operations for callers: the flat set of calls through which the program creates,
// fills, queries and releases file specs.
//
// Owns: nothing but the forwarding to the manager and to the operations of FileSpec.
// Promises: every creator gives the caller one reference to release with fsp_dispose, and stores
// the new spec in the out argument even when a later step fails; a null spec gives 8004 (setters
// and most readers), 2 (fsp_get_path), 0 (queries) or nothing. Nothing is shown to the user.
#pragma once

#include <cstdint>

#include "storage/files/fsp.h"

[[nodiscard]] FileSpec* fsp_new();
int32_t fsp_new_from_path(const char* path, FileSpec** out);
int32_t fsp_new_parse(const char* text, FileSpec** out);
[[nodiscard]] FileSpec* fsp_clone(const FileSpec* spec);
int32_t fsp_copy(FileSpec* dst, const FileSpec* src);
void fsp_dispose(FileSpec* spec);

int32_t fsp_assign_path(FileSpec* spec, const char* path);
int32_t fsp_set_path(FileSpec* spec, const char* text);
int32_t fsp_set_path_handle(FileSpec* spec, MemHandle text);
int32_t fsp_set_name(FileSpec* spec, const char* text);
int32_t fsp_set_extension(FileSpec* spec, uint32_t extension_code);
int32_t fsp_set_type_code(FileSpec* spec, const char* text);

int32_t fsp_get_path(const FileSpec* spec, char* buf, int32_t length);
int32_t fsp_get_absolute_path(const FileSpec* spec, char* buf, int32_t length);
int32_t fsp_get_resolved_path(const FileSpec* spec, char* buf, int32_t length);
int32_t fsp_get_folder(FileSpec* spec, char* buf, int32_t length);
int32_t fsp_get_folder_handle(FileSpec* spec, MemHandle* out, uint32_t* size);
int32_t fsp_get_root(FileSpec* spec, char* buf, int32_t length);
int32_t fsp_get_name(FileSpec* spec, char* buf, int32_t length);
int32_t fsp_get_base_name(FileSpec* spec, char* buf, int32_t length);
// Into a four-byte buffer: at most the first three characters of the extension.
int32_t fsp_get_extension(FileSpec* spec, char buf[4]);
int32_t fsp_get_text(FileSpec* spec, char* buf, int32_t length, int selector);
int32_t fsp_root_length(const FileSpec* spec);
int fsp_has_root(const FileSpec* spec);

int fsp_is_valid(const FileSpec* spec);
int32_t fsp_disk_free(FileSpec* spec);
int32_t fsp_cluster_size(FileSpec* spec);
void fsp_normalize(FileSpec* spec);
bool fsp_equal(const FileSpec* a, const FileSpec* b);
bool fsp_same_folder(const FileSpec* a, const FileSpec* b);
bool fsp_same_name(const FileSpec* a, const FileSpec* b);
bool fsp_same_extension(const FileSpec* a, const FileSpec* b);
// The buffer zeroed, then up to three characters of the text; the four bytes as one u32
// (byte 0 in the low bits).
uint32_t type_code_from_text(char buf[4], const char* text);
