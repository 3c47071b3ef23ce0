// File-spec operations for callers (see fspops.h).
#include "storage/files/fspops.h"

#include <cstring>

#include "storage/files/fsp_text.h"
#include "storage/files/fsp_w.h"

namespace {
// Gives the Win32 view of a spec, or null for a null spec or another kind. The kind() test is what
// makes the static_cast valid, so it has to come first.
Win32FileSpec* win32(FileSpec* s) {
  return (s && s->kind() == kFspKindWin32) ? static_cast<Win32FileSpec*>(s) : nullptr;
}
}  // namespace

FileSpec* fsp_new() { return fsp_mgr_alloc(); }

// The spec is stored in out before the path is parsed, so a nonzero result can still come with a
// spec that the caller must dispose. Only kErrOutOfMemory from the allocation leaves null there.
int32_t fsp_new_from_path(const char* path, FileSpec** out) {
  FileSpec* s = fsp_mgr_alloc();
  if (out) *out = s;
  if (!s) return kErrOutOfMemory;
  return fsp_assign_path(s, path);
}

// Differs from fsp_new_from_path in the parser used: this one goes through the virtual set_folder
// and so accepts whatever kind the manager allocates, while the other needs a Win32 spec for
// set_full.
int32_t fsp_new_parse(const char* text, FileSpec** out) {
  FileSpec* s = fsp_mgr_alloc();
  if (out) *out = s;
  if (!s) return kErrOutOfMemory;
  return s->set_folder(text ? text : "");
}

FileSpec* fsp_clone(const FileSpec* spec) { return fsp_mgr_clone(spec); }
int32_t fsp_copy(FileSpec* dst, const FileSpec* src) { return fsp_mgr_copy(dst, src); }
void fsp_dispose(FileSpec* spec) { fsp_mgr_release(spec); }

// A spec of another kind is refused with the same code as a null one, because set_full exists only
// on Win32FileSpec. A null path is parsed as "".
int32_t fsp_assign_path(FileSpec* spec, const char* path) {
  if (!spec) return kErrBadArgument;
  if (Win32FileSpec* w = win32(spec)) return w->set_full(path ? path : "");
  return kErrBadArgument;
}

int32_t fsp_set_path(FileSpec* spec, const char* text) {
  return spec ? spec->set_folder(text ? text : "") : kErrBadArgument;
}
int32_t fsp_set_path_handle(FileSpec* spec, MemHandle text) {
  return spec ? spec->set_folder_from_handle(text) : kErrBadArgument;
}
int32_t fsp_set_name(FileSpec* spec, const char* text) {
  return spec ? spec->set_name(text ? text : "") : kErrBadArgument;
}

int32_t fsp_set_extension(FileSpec* spec, uint32_t code) {
  if (!spec) return kErrBadArgument;
  // Unpacks the code low byte first, the reverse of type_code_from_text: 0x00636572 becomes 'r',
  // 'e', 'c', 0. The fifth element ends the string even when all four bytes are in use, and code 0
  // gives an empty extension.
  char ext[5] = {static_cast<char>(code), static_cast<char>(code >> 8), static_cast<char>(code >> 16),
                 static_cast<char>(code >> 24), 0};
  return spec->set_extension(ext);
}

// The text is ignored; the result only tells whether there was a spec.
int32_t fsp_set_type_code(FileSpec* spec, const char*) { return spec ? 0 : kErrBadArgument; }

int32_t fsp_get_path(const FileSpec* spec, char* buf, int32_t length) { return fsp_mgr_full_path(spec, buf, length); }
int32_t fsp_get_absolute_path(const FileSpec* spec, char* buf, int32_t length) {
  return fsp_mgr_absolute_path(spec, buf, length);
}
int32_t fsp_get_resolved_path(const FileSpec* spec, char* buf, int32_t length) {
  return fsp_mgr_resolved_path(spec, buf, length);
}
int32_t fsp_get_folder(FileSpec* spec, char* buf, int32_t length) {
  return spec ? spec->get_folder(buf, length) : kErrBadArgument;
}
int32_t fsp_get_folder_handle(FileSpec* spec, MemHandle* out, uint32_t* size) {
  return spec ? spec->get_folder_handle(out, size) : kErrBadArgument;
}
int32_t fsp_get_root(FileSpec* spec, char* buf, int32_t length) {
  return spec ? spec->get_root(buf, length) : kErrBadArgument;
}
int32_t fsp_get_name(FileSpec* spec, char* buf, int32_t length) {
  return spec ? spec->get_name(buf, length) : kErrBadArgument;
}
int32_t fsp_get_base_name(FileSpec* spec, char* buf, int32_t length) {
  return spec ? spec->get_base_name(buf, length) : kErrBadArgument;
}
int32_t fsp_get_extension(FileSpec* spec, char buf[4]) {
  return spec ? spec->get_extension(buf, 4) : kErrBadArgument;
}
int32_t fsp_get_text(FileSpec* spec, char* buf, int32_t length, int selector) {
  return spec ? spec->get_text(buf, length, selector) : kErrBadArgument;
}

// Reports root_end(), which counts the network server-and-share root, whereas fsp_has_root tests a
// flag set by parsing. A zero here therefore does not stand for "no root flag". Null and other
// kinds give 0.
int32_t fsp_root_length(const FileSpec* spec) {
  const Win32FileSpec* w = spec && spec->kind() == kFspKindWin32 ? static_cast<const Win32FileSpec*>(spec) : nullptr;
  return w ? w->root_end() : 0;
}
int fsp_has_root(const FileSpec* spec) {
  const Win32FileSpec* w = spec && spec->kind() == kFspKindWin32 ? static_cast<const Win32FileSpec*>(spec) : nullptr;
  return (w && (w->flags() & kFspHasRoot)) ? 1 : 0;
}

int fsp_is_valid(const FileSpec* spec) { return spec && fsp_mgr_is_valid(spec) ? 1 : 0; }

// With a current piece folder, the spec is first made absolute against that folder; without one
// the manager gets the spec as it is. A null spec gives 0, and a failed clone or make_absolute
// gives -1.
int32_t fsp_disk_free(FileSpec* spec) {
  if (!spec) return 0;
  const char* piece = fsp_current_piece_folder();
  if (!piece[0]) return fsp_mgr_disk_free(spec);
  Win32FileSpec base;
  base.set_folder(piece);
  // make_absolute rewrites the spec it is called on, so it runs on a clone and the caller's spec
  // stays unchanged. The clone is released whether or not that step succeeds.
  FileSpec* c = fsp_mgr_clone(spec);
  if (!c) return -1;
  int32_t r = c->make_absolute(&base) == 0 ? fsp_mgr_disk_free(c) : -1;
  fsp_mgr_release(c);
  return r;
}

int32_t fsp_cluster_size(FileSpec* spec) { return spec ? fsp_mgr_cluster_size(spec) : 0; }
void fsp_normalize(FileSpec* spec) { fsp_mgr_expand_long(spec); }
bool fsp_equal(const FileSpec* a, const FileSpec* b) { return fsp_mgr_equals(a, b); }
bool fsp_same_folder(const FileSpec* a, const FileSpec* b) { return fsp_mgr_same_folder(a, b); }
bool fsp_same_name(const FileSpec* a, const FileSpec* b) { return fsp_mgr_same_name(a, b); }
bool fsp_same_extension(const FileSpec* a, const FileSpec* b) { return fsp_mgr_same_extension(a, b); }

// Because the buffer is zeroed first, a shorter or null text leaves zero bytes behind it, and
// buf[3] is always 0.
uint32_t type_code_from_text(char buf[4], const char* text) {
  std::memset(buf, 0, 4);
  // Up to three bytes, never ending inside a double-byte character.
  if (text) std::memcpy(buf, text, fsp_text::clip(text, 3));
  // Each byte goes through uint8_t before widening; where char is signed, a byte such as 0x82
  // would otherwise widen to 0xFFFFFF82 and overwrite the higher bytes. "rec" (0x72, 0x65, 0x63)
  // gives 0x00636572.
  return static_cast<uint32_t>(static_cast<uint8_t>(buf[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(buf[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(buf[2])) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(buf[3])) << 24);
}
