// Stored file references: the alternative descriptions of one outside file (a library, a sound or
// movie, a function library, a piece to jump to) that a piece keeps instead of a bare path.
//
// Owns: `FileRef` (items indexed by kind: 0 path, 1 path pair, 2 volume-relative colon path,
// 3 internet location, 4 and above raw bytes), its stored layouts (version 1, and the older
// layout of three entries read only), resolving a reference into a file spec, the conversions
// between item kinds, display texts, and the native form of stored paths.
// Promises: every read is bounded by the stored bytes it is given (8004 for an entry or text
// longer than its room, 5000 for a damaged path pair), never reading past them; a reference owns
// its items; resolving hands back a new spec the caller releases (fsp_dispose).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memhandle.h"
#include "storage/files/fsp.h"

inline constexpr int kRefPath = 0;
inline constexpr int kRefPathPair = 1;
inline constexpr int kRefColonPath = 2;
inline constexpr int kRefInternet = 3;

struct FileRefItem {
  int kind = kRefPath;
  PathText text;    // kinds 0-3: the (first) text; kind 2: the colon path text
  PathText second;  // kind 1: the same path on drive letters with short names
  // kind 2
  uint32_t value = 0;
  bool has_text = true;
  uint16_t volume = 0;
  uint32_t folder = 0;
  std::string name;  // at most 63 characters
  // kinds 4 and above
  std::vector<uint8_t> raw;
};

struct FileRef {
  std::vector<std::unique_ptr<FileRefItem>> items;  // position = kind; null = empty
  uint32_t older_layout = 0;                        // 1 after a read of the older layout
};

[[nodiscard]] FileRef* fsp_ref_new();
// A reference read from a stored layout; null when reading fails.
[[nodiscard]] FileRef* fsp_ref_from_handle(MemHandle stored, uint32_t length);
void fsp_ref_delete(FileRef* ref);
int32_t fsp_ref_reset(FileRef* ref);
// Reads either layout; 0 or the error of the entry that failed.
int32_t fsp_ref_read(FileRef* ref, const uint8_t* bytes, uint32_t length);
int32_t fsp_ref_read_old(FileRef* ref, const uint8_t* bytes, uint32_t length);
// 8 + for each position 4 + the item's stored size.
int32_t fsp_ref_stored_size(const FileRef* ref);
// Writes the version-1 layout into `buffer` (fsp_ref_stored_size bytes).
int32_t fsp_ref_write(const FileRef* ref, uint8_t* buffer);
// A new file spec of the target (null when no item yields one); *mark receives the older-layout
// mark, which is cleared.
[[nodiscard]] FileSpec* fsp_ref_resolve(FileRef* ref, uint32_t* mark);
// The display text of item 1 (nothing and 0 without it); the text's length otherwise.
int32_t fsp_ref_display_text(const FileRef* ref, char* buffer, int32_t length, int selector);
// Stores an item at its kind's position (an item there is removed first); 8 when null.
int32_t fsp_ref_set_item(FileRef* ref, std::unique_ptr<FileRefItem> item, int kind);
// Item 1 from a file spec's path (internet specs: item 3).
int32_t fsp_ref_set_item_from(FileRef* ref, const FileSpec* spec);

// Items.
std::unique_ptr<FileRefItem> ref_item_new(int kind);
int32_t ref_item_stored_size(const FileRefItem& item);
// A new item of another kind for the same target, or null.
std::unique_ptr<FileRefItem> ref_item_convert(const FileRefItem& item, int kind);
void ref_item_display_text(const FileRefItem& item, std::string* out);
// The kind-1 item of a Win32 spec: its path, and the same path on drive letters with short names.
std::unique_ptr<FileRefItem> make_ref_item(const FileSpec* spec);
// A new file spec of a reference (by its first usable item), or null.
[[nodiscard]] FileSpec* fsp_new_from_ref(FileRef* ref);

// ---- path expression references -----------------------------------------------------------------
// A reference whose path is the value of an icon's property expression at the moment it is
// resolved. Stored form (any format but 1): i32 2, i16 property number (6 bytes); format 1
// reserves 10 bytes and writes nothing.
struct RecordStream {
  int32_t icon = 0;      // a linked icon is replaced by its library icon
  int16_t property = 0;
};
inline constexpr int32_t kRecordStreamKind = 2;
void record_stream_set(RecordStream* rs, int32_t icon, int16_t property);
int32_t record_stream_stored_size(const RecordStream& rs, int format);
// 8004 for a null buffer; format 1 writes nothing.
int32_t record_stream_write(const RecordStream& rs, uint8_t* buffer, int format);
// 8006 for no bytes, 8004 for bytes too short for the property number; a stored kind 3 is ignored.
int32_t record_stream_read(RecordStream* rs, const uint8_t* bytes, uint32_t length);
// The stored size the bytes announce: for kind 3 its second word, else 6 (0 when too short).
int32_t record_stream_stored_size_of(const uint8_t* bytes, uint32_t length);
// The property's value as text, evaluated for the icon; empty when the icon has no such property.
std::string record_stream_text(const RecordStream& rs);
// A new spec of the file the value names (in native form, relative to the current piece's
// folder, shortcuts followed); null for an empty value or when no spec can be made.
[[nodiscard]] FileSpec* record_stream_resolve(const RecordStream& rs);
// The value in native form (empty without the property).
void record_stream_display_text(const RecordStream& rs, char* buffer, int32_t length);
// Whether the value is an http or file URL (false without the property).
bool fsp_expr_item_is_internet(const RecordStream& rs);
// Makes the file spec's full path (a URL as it stands) the value of the reference's property: a
// text literal compiled into the icon's property, its dependency list dropped. 0, or 8006 when
// there is no path or it cannot be stored.
int32_t fsp_expr_item_compile(const RecordStream& rs, const FileSpec* spec);

// The native form of a stored path (URLs and drive paths as they are, colon paths made relative
// with "." and ".."). Writes at most length - 1 bytes and a terminator.
void path_colon_to_native(const char* text, char* out, int32_t length);
