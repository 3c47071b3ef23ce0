// File specs: the path objects every file and location of the program is held in, and the one
// manager that hands them out.
//
// Owns: `PathText` (the text holder of a spec), the abstract `FileSpec` with its operations, and
// the `FileSpecManager`: a pool of 50 Win32 specs, copies and clones, the full / absolute /
// resolved path texts, validity, free space, comparisons, display shortening of long paths, and
// the table of connected network drives.
//
// Promises:
// - texts of a spec are at most 260 characters; every text written to a caller's buffer is cut to
//   the buffer's length - 1 and terminated;
// - operations return 0 or an error: 2 part absent, 8 no memory, 8003 no table, 8004 bad argument,
//   8006 failure; nothing is shown to the user;
// - a pooled spec is cleared and kept when released; a spec made beyond the pool is deleted.
#pragma once

#include "foundation/errcodes.h"
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memhandle.h"

inline constexpr int kFspPathMax = 260;  // characters of a path (buffers hold 261 bytes)

// Spec kinds.
inline constexpr int kFspKindBase = 1;
inline constexpr int kFspKindWin32 = 5;
inline constexpr int kFspKindInternet = 6;

// ---- PathText ------------------------------------------------------------------------------------
// The text of a spec. Empty means no text; the text never holds a zero byte.
struct PathText {
  std::string text;
};
void path_text_init(PathText* t);
[[nodiscard]] int32_t path_text_set(PathText* t, const char* s);
[[nodiscard]] int32_t path_text_copy(PathText* t, const PathText& other);
bool path_text_is_set(const PathText& t);
const char* path_text_chars(const PathText& t);  // never null
int32_t path_text_length(const PathText& t);     // characters, without the terminating zero
[[nodiscard]] int32_t path_text_append(PathText* t, const char* s, int32_t n);
// Replaces the characters [start, start + old_length) by n characters of s (clamped to the text);
// *delta receives the change in length.
[[nodiscard]] int32_t path_text_splice(PathText* t, int32_t start, int32_t old_length, const char* s,
                                       int32_t n, int32_t* delta);
bool path_text_equal(const PathText& a, const PathText& b);  // without regard to case
void path_text_free(PathText* t);

// Copies up to length - 1 bytes of a text into a buffer and terminates it (nothing for length 0).
void fsp_copy_out(char* buf, int32_t length, const char* text, size_t n);

// ---- FileSpec ------------------------------------------------------------------------------------
class FileSpec {
 public:
  FileSpec() = default;
  FileSpec(const FileSpec&) = delete;
  FileSpec& operator=(const FileSpec&) = delete;
  virtual ~FileSpec() = default;

  virtual void clear() = 0;
  virtual int kind() const { return kFspKindBase; }
  // Display text (selectors 0..4); other selectors write nothing and return 0.
  virtual int32_t get_text(char* buf, int32_t length, int selector) = 0;
  virtual int32_t set_temp_name() = 0;
  PathText& path_text() { return text_; }
  const PathText& path_text() const { return text_; }
  int32_t set_folder_from_handle(MemHandle text);
  virtual int32_t set_folder(const char* text) = 0;
  // A new 261-byte block filled by get_folder; 8 when it cannot be had.
  int32_t get_folder_handle(MemHandle* out, uint32_t* size);
  virtual int32_t get_folder(char* buf, int32_t length) = 0;
  virtual int32_t get_root(char* buf, int32_t length) = 0;
  int32_t get_type_code(char out[4]);
  virtual int32_t set_name(const char* text) = 0;
  virtual int32_t get_name(char* buf, int32_t length) = 0;
  int32_t get_base_name(char* buf, int32_t length);
  virtual int32_t set_extension(const char* text);
  int32_t get_extension(char* buf, int32_t length);
  virtual bool equals(const FileSpec* other) const = 0;
  virtual bool same_folder(const FileSpec* other) const = 0;
  virtual bool same_name(const FileSpec* other) const = 0;
  virtual bool same_extension(const FileSpec* other) const = 0;
  virtual int32_t resolve_shortcut() { return 0; }
  virtual int32_t make_relative(const FileSpec* base) = 0;
  virtual int32_t make_absolute(const FileSpec* base) = 0;
  virtual int32_t get_disk_space(uint32_t* free_clusters, uint32_t* sectors_per_cluster,
                                 uint32_t* bytes_per_sector) = 0;

  // The whole text (empty when the file spec is empty).
  const char* text() const { return path_text_chars(text_); }
  bool empty() const { return !path_text_is_set(text_); }

 protected:
  PathText text_;
};

// ---- FileSpecManager -----------------------------------------------------------------------------
struct FspConnection {
  std::string local;   // drive letter and colon
  std::string remote;  // network name of the share
};

// Creates the global manager (start-up); false when memory runs out.
[[nodiscard]] bool fsp_manager_create();
// Destroys it (shutdown; does nothing the second time).
void fsp_manager_destroy();
bool fsp_manager_exists();

[[nodiscard]] FileSpec* fsp_mgr_alloc();
void fsp_mgr_release(FileSpec* spec);
[[nodiscard]] FileSpec* fsp_mgr_clone(const FileSpec* spec);
int32_t fsp_mgr_copy(FileSpec* dst, const FileSpec* src);
int32_t fsp_mgr_full_path(const FileSpec* spec, char* buf, int32_t length);
int32_t fsp_mgr_absolute_path(const FileSpec* spec, char* buf, int32_t length);
int32_t fsp_mgr_resolved_path(const FileSpec* spec, char* buf, int32_t length);
bool fsp_mgr_is_valid(const FileSpec* spec);
void fsp_mgr_expand_long(FileSpec* spec);
int32_t fsp_mgr_disk_free(FileSpec* spec);
int32_t fsp_mgr_cluster_size(FileSpec* spec);
int32_t fsp_mgr_shorten_path(char* text, int32_t length);
int32_t fsp_mgr_connections_refresh();
int32_t fsp_mgr_connections_begin(const FspConnection** out);
int32_t fsp_mgr_connections_next(const FspConnection** out);
void fsp_mgr_connections_end();
int32_t fsp_mgr_connection_add(const char* local, const char* remote);
void fsp_manager_set_flag();
bool fsp_mgr_equals(const FileSpec* a, const FileSpec* b);
bool fsp_mgr_same_folder(const FileSpec* a, const FileSpec* b);
bool fsp_mgr_same_name(const FileSpec* a, const FileSpec* b);
bool fsp_mgr_same_extension(const FileSpec* a, const FileSpec* b);
// Specs of the pool that are in use (for tests and leak checks).
int fsp_mgr_pool_in_use();

// The folder (with its final separator) relative paths are taken against: the current piece's
// folder. Set by whoever opens a piece; empty when no piece is open.
void fsp_set_current_piece_folder(const char* folder);
const char* fsp_current_piece_folder();
