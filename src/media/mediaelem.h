// Media elements: where the bytes of one piece of imported media lie (a file named by an icon's
// expression property, a record of the piece, the icon's data chunk, a chunk handed over at run
// time, or the stored bytes themselves), their stored forms, and the bytes and format name they
// give out to the readers of the viewer service.
//
// Owns: `MediaElement` and its stored forms (each opens with the path item: i32 tag 2 and the u16
// property number, or a placeholder item of tag 3 whose length is its second word).
// Promises: every stored length is checked against the bytes given before anything is read (a
// form that does not fit is 5000, a stored run-time handle element is 2); a format name is at
// most 255 characters; a linked file is read only up to kMediaFileLimit bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memhandle.h"

enum MediaKind : int16_t {
  kMediaNone = 0,
  kMediaFile = 1,     // a file whose path is the value of an expression property of the owner
  kMediaFileRef = 2,  // a record of type 62 of the owner's record file
  kMediaChunk = 3,    // the owner's data chunk
  kMediaHandle = 4,   // a data chunk attached at run time (never stored)
  kMediaVux = 6,      // the bytes stored inline
};

inline constexpr uint32_t kMediaFileLimit = 256u << 20;
inline constexpr int kMediaErrDamaged = 5000, kMediaErrNoMemory = 8, kMediaErrNotFound = 2,
                     kMediaErrFailed = 8006, kMediaErrBadArg = 8004, kMediaErrNoViewer = 8011;
inline constexpr uint32_t kMediaSpecPathLimit = 410;  // the longest path a file spec gives

struct MediaElement {
  int16_t kind = kMediaNone;
  int32_t owner = 0;             // the owning icon (0 until opened)
  bool has_path = false;         // the path item
  uint16_t path_property = 0;
  uint32_t path_size = 6;        // the stored path item's length
  std::string format;            // the format name (kinds 2, 3, 4, 6)
  uint16_t record_number = 0;    // kind 2: the record in the owner's file
  MemHandle chunk;               // kind 4: the attached chunk (the attacher keeps it)
  std::vector<uint8_t> data;     // kind 6
};

// A new element of `kind` for the owner, its path item on property 0: 0, or 5000 for a kind
// that is not one of 1, 2, 3, 4, 6.
int media_element_open(MediaElement* e, int16_t kind, int32_t owner);
// Reads the element's stored form (after open): 0, 5000 when the lengths do not fit, 2 for kind 4.
int media_element_read(MediaElement* e, const uint8_t* p, uint32_t length);
// The stored form's length and bytes.
uint32_t media_element_write_size(const MediaElement& e);
void media_element_write(const MediaElement& e, std::vector<uint8_t>* out);
void media_element_set_format(MediaElement* e, const std::string& name);

// The media's bytes: 0; 2 when a linked file, record or chunk cannot be had; 8006 for a chunk
// element without an owner. `name` (when given) gets the linked file's name, else empty.
int media_element_bytes(const MediaElement& e, std::vector<uint8_t>* out, std::string* name = nullptr);
// The bytes of every record a chunk names, in order; false when one cannot be loaded or they
// come to more than kMediaFileLimit.
bool media_chunk_bytes(MemHandle chunk, std::vector<uint8_t>* out);
// The bytes of a file named the way pieces name them, or by a Web address (http, https, file: through
// the internet service and the downloaded-file list), at most kMediaFileLimit; false when it
// cannot be had.
bool media_read_file(const std::string& name, std::vector<uint8_t>* out);
// The same, a local file looked for as given, else along the piece's search path.
bool media_read_located_file(const std::string& name, std::vector<uint8_t>* out);
// Whether a linked file's name is a Web address that media is fetched from.
bool media_name_is_url(const std::string& name);
// The text the element is known by in messages: the file's path, "NUMBER [FORMAT]", ...
std::string media_element_describe(const MediaElement& e);
// The linked file's name: the owner's path property as text; empty when it has none.
std::string media_element_file_name(const MediaElement& e);

// ---- what the holders ask of an element ------------------------------------------------------
// The format name of the viewer's reader for a file name's extension (a whole item of a reader's
// "FileExts", without regard to case): 0; 8004 an empty name, 8006 no reader, 8011 no viewer.
int media_import_lookup(const std::string& file, std::string* format);
// True when the element names a file by a Web address.
bool media_element_is_internet(const MediaElement& e);

// The media as the viewer's readers take it: the bytes, the format name and, for a linked file,
// its name. 0; 2 when the media is not found (a missing file, a fetch that failed, no format for
// an internet file), 8006 a chunk element without an owner, 8011 no viewer service for a local
// linked file.
struct MediaAsset {
  std::vector<uint8_t> bytes;
  std::string format;  // empty: the reader knows the bytes by their contents
  std::string name;
};
int media_element_make_asset(const MediaElement& e, MediaAsset* out);
// The format name: stored (kinds 2, 3, 4, 6); of a linked file, by its extension for an internet
// file and by its contents for a local one. 0, or the error of make_asset / media_import_lookup.
int media_element_format_name(const MediaElement& e, std::string* out);
// A record asked of the record layer ahead of use: 0, 8006 when it refuses; 0 without record.
int media_element_prefetch(const MediaElement& e);
// The media's size in bytes: a record's stored size (0 without record), else the bytes it gives.
// 0; 8004 without out; the error of the bytes.
int media_element_media_size(const MediaElement& e, int32_t* out);
// Stores `path` (at most kMediaSpecPathLimit characters; null: empty) as the text literal of the
// owner's path property, its quotes and backslashes escaped, and drops the property's watched
// copy. 0 (also without a path item); 8006 when it cannot be compiled or stored.
int media_element_set_file_spec(const MediaElement& e, const char* path);
// The literal text a path is stored as: in double quotes, with \\, \", \r, \n and \t escaped.
std::string media_quoted_literal(const std::string& text);
