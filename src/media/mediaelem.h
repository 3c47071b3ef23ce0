// Media elements: where the bytes of one piece of imported media lie (a file named by an icon's
// expression property, a record of the piece, the icon's data chunk, a chunk handed over at run
// time, or the stored bytes themselves), their stored forms, and the plug-in objects they give
// out: a stream over the data (a memory stream over a record or the stored bytes, the piece
// stream over a chunk, the file stream over a local file, the internet stream over a download
// as it arrives), the data's format name and size, and, through the media reader class and the
// viewer service, the plug-in asset that draws or plays it.
//
// Owns: `MediaElement` and its stored forms (each opens with the path item: i32 tag 2 and the u16
// property number, or a placeholder item of tag 3 whose length is its second word), and the
// plug-in objects it opened (kept until reset or destruction; copies of an element share them).
// Promises: every stored length is checked against the bytes given before anything is read (a
// form that does not fit is 5000, a stored run-time handle element is 2); a format name is at
// most 255 characters; a linked file is read only up to kMediaFileLimit bytes; every stream
// handed out is an added reference the receiver releases; an internet download that completed
// is kept in the downloaded-file list when the element lets it go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memhandle.h"

struct VuxStream;
struct VuxAsset;
struct MediaDownload;

// A counted reference to a plug-in object (any interface of q5w/plux.h): a copy adds a
// reference, destruction releases it.
class PluxRef {
 public:
  PluxRef() = default;
  explicit PluxRef(void* adopt) : p_(adopt) {}
  PluxRef(const PluxRef& o);
  PluxRef(PluxRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  PluxRef& operator=(PluxRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~PluxRef();
  void* get() const { return p_; }
  template <class T>
  T* as() const {
    return static_cast<T*>(p_);
  }
  // One more reference for a receiver.
  void* share() const;
  void reset(void* adopt = nullptr) { *this = PluxRef(adopt); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  void* p_ = nullptr;
};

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
  std::vector<uint8_t> data;     // kind 6 without a memory stream (made in code, or no plug-in host)
  uint32_t serial = 0;           // the number the element is known by (set by open)
  // The plug-in objects opened, made on first use: kinds 2, 3, 4 the stream object and its stream
  // interface; kind 6 the memory stream that holds the bytes; kind 1 the internet download and a
  // memory stream made from the downloaded-file list. Kind 3 also holds its owner's chunk.
  mutable PluxRef object, stream;
  mutable std::shared_ptr<MediaDownload> download;
  mutable std::shared_ptr<MemHandle> owned_chunk;
};

// A new element of `kind` for the owner, its path item on property 0: 0, or 5000 for a kind
// that is not one of 1, 2, 3, 4, 6.
int media_element_open(MediaElement* e, int16_t kind, int32_t owner);
// Reads the element's stored form (after open): 0, 5000 when the lengths do not fit, 2 for kind 4.
// The stored bytes of kind 6 go into a new memory stream (kept in `data` where the program has
// no plug-in host); a stream that takes fewer than all of them is 8, or the plug-in's error.
int media_element_read(MediaElement* e, const uint8_t* p, uint32_t length);
// The length of a stored form of `kind` from its first bytes: the path item's, plus 260 (record),
// 256 (chunk), or 264 and the stored data length (stored bytes); 0 for a run-time handle. 0 when
// the path item, or the data length, is not within `length`.
uint32_t media_element_stored_size(int16_t kind, const uint8_t* p, uint32_t length);
// The stored form's length and bytes (kind 6 reads its bytes back from its stream: 8006 when it
// gives fewer than its size, the bytes then zero).
uint32_t media_element_write_size(const MediaElement& e);
int media_element_write(const MediaElement& e, std::vector<uint8_t>* out);
void media_element_set_format(MediaElement* e, const std::string& name);
// Releases what the element opened (a completed internet download goes to the downloaded-file
// list first); the format kinds also forget their format name. Kind 3 lets its chunk go, kind 4
// keeps its handle.
int media_element_reset(MediaElement* e);
// Kind 4: keeps the chunk handle (the caller keeps it alive) and resets; others: nothing.
int media_element_attach_handle(MediaElement* e, MemHandle chunk);
// Kind 4: resets and opens again for (icon, property); others: 0.
int media_element_reattach(MediaElement* e, int32_t icon, uint16_t property);

// ---- the plug-in objects -------------------------------------------------------------------------
// A stream over the element's data, one reference for the caller: kind 2 a memory stream bound
// to the record, 3 the piece stream over the owner's chunk (8006 without owner), 4 the piece
// stream over the attached chunk, 6 the memory stream of the stored bytes, 1 the file stream
// over the local file (located as named, else along the search path; not kept) or the internet
// stream over the URL (kept). 0; 2 when the data cannot be had; the plug-in's error mapped.
int media_element_stream(const MediaElement& e, VuxStream** out);
// The element's plug-in asset and its type name (at most size - 1, at most 32 characters): a
// linked file from the downloaded-file list, the internet stream or (through the viewer) the
// local file; the format kinds from their stream under their format name. 0; 2 when the media
// is not found, 8011 without the viewer service, else the mapped plug-in error.
int media_element_plux_asset(const MediaElement& e, VuxAsset** out, char* type, int size);
// The asset of a stream under a format name, through the media reader class (the whole media
// from its start) and the viewer service: 0 or the mapped plug-in error.
int media_make_asset_from_stream(VuxStream* stream, const char* format, VuxAsset** out, char* type, int size);
// Kind 1 with an internet stream open: 0 while it goes well or once complete, 2 when the
// download failed, else a plug-in error mapped; 0 for every other element.
int media_element_download_status(const MediaElement& e);
// Passes a look-ahead to the open internet stream (kind 1) or piece stream (kinds 3, 4): 0 when
// nothing is open, else the mapped result.
int media_element_set_stream_option(const MediaElement& e, int32_t a);
// Prepares the media ahead of use (flag bit 0 the full flag): a linked file named by a URL is
// fetched into the downloaded-file list (nothing when it is there); a local one, with the flag,
// is read whole (2 when it cannot be, 8 without memory) and let go; a record, with the flag,
// loaded and released so that it stays in the record cache. 0 for the other kinds.
int media_element_preload(const MediaElement& e, int flag);
// Lets the prepared media go: a linked file's entry leaves the downloaded-file list, a record
// the record cache. 0.
int media_element_unload(const MediaElement& e);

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
// The text the element is known by in messages: the file's path, "RECORD [FORMAT]", the owner's
// chunk, the handle, "ELEMENT [FORMAT]" for the stored bytes (the element's own number).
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
// The media's size in bytes: a record's stored size (0 without record), else the size its stream
// gives (a stream already open is asked as it is). 0; 8004 without out; the stream's error.
int media_element_media_size(const MediaElement& e, int32_t* out);
// The file spec of the linked file's name (a new one for the caller to dispose of); null when the
// element names none.
class FileSpec;
FileSpec* media_element_file_spec(const MediaElement& e);
// Stores `path` (at most kMediaSpecPathLimit characters; null: empty) as the text literal of the
// owner's path property, its quotes and backslashes escaped, and drops the property's watched
// copy. 0 (also without a path item); 8006 when it cannot be compiled or stored.
int media_element_set_file_spec(const MediaElement& e, const char* path);
// The literal text a path is stored as: in double quotes, with \\, \", \r, \n and \t escaped.
std::string media_quoted_literal(const std::string& text);
