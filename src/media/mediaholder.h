// Media holders: the stored object of one piece of imported media in a display icon's picture, a
// stored picture or a sound icon (node property 54): a 56-byte header with a name, the placement
// (scaled, cropped or natural size on a 3 x 3 alignment grid) and opaque additional data, around
// one media element (media/mediaelem.h).
//
// Owns: `MediaHolder`, its stored record, the imported pictures it gives the display objects
// (MediaServices::imported_image), and imported media prepared ahead of use and released again
// (Preload, NetPreload, Unload: MediaServices::holder_prepare, icon_media_preload,
// icon_media_release).
// Promises: a stored record is read only after its header, its element and its additional data
// are checked to lie inside it (a record that does not fit is 5000 and makes no holder); writing
// gives the same bytes back, its length rounded up to an even number; a sound icon's data
// records are paid for from the preload budget before they are loaded, and a sound that plays
// is never released.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/mediaelem.h"

inline constexpr uint32_t kHolderHeader = 56;
inline constexpr uint16_t kHolderProperty = 54;  // a sound icon's stored holder
inline constexpr int32_t kHolderVersion = 2;
inline constexpr const char* kSoundFormatInternal = "kVuxCfFormat_Q3Snd";

struct DisplayMemberList;
struct SoundDescription;

// The holder's operations are its virtual functions; the two derived classes override what their
// media need. A holder owns its element and additional data.
struct MediaHolder {
  bool has_element = false;
  MediaElement element;
  int32_t owner = 0;
  std::string name;            // at most 31 characters
  std::vector<uint8_t> extra;  // the additional data, kept as it came
  uint8_t mode = 0;            // 0 scale, 1 crop, 2 natural size
  uint8_t align = 0;           // 0..8
  bool has_rect = false;       // the holder's own placement rectangle (not stored in the record)
  int32_t rect[4] = {};        // left, top, right, bottom
  int32_t version = 0;         // the stored version word

  MediaHolder() = default;
  MediaHolder(MediaHolder&&) = default;
  MediaHolder& operator=(MediaHolder&&) = default;
  virtual ~MediaHolder() = default;

  // The stored size a record's header gives (element length + header length + additional
  // length); 0 for bytes too short to hold a header.
  virtual int32_t stored_size(const uint8_t* p, uint32_t length) const;
  // Reads a stored record for the owner (set first): 0, 5000 when it does not fit or names an
  // unknown element kind, 2 for a stored run-time handle element, or the element's error. The
  // element, name, additional data, placement and version are replaced; a failed read leaves
  // no element.
  virtual int read(const uint8_t* p, uint32_t length);
  // The stored record's length (56, the element's and the additional data's, made even), and the
  // record; `write` answers the element's write error (0 when it wrote whole). Mode 0 is the
  // saved form.
  virtual uint32_t write_size(int mode) const;
  virtual int write(std::vector<uint8_t>* out, int mode) const;
  // The table's two placeholder slots and its spare one hold nothing: null and a count of 0, and 0.
  virtual void* placeholders(int32_t* count) const {
    if (count) *count = 0;
    return nullptr;
  }
  virtual int spare() const { return 0; }
  virtual int set_owner(int32_t icon);
  virtual int validate() { return 0; }
  // Destroys the element and frees the additional data.
  virtual void destroy();
  // Whether a change of the variable that names the linked file reloads the media: the owner
  // icon's property 0x2030520 is set (a display icon that updates its variables).
  virtual bool watches_path() const;
  virtual int preload(bool flag);
  virtual int unload();
  virtual int prefetch();
  // Builds the plug-in asset of the media and binds it to the display record, appending the
  // record to the list when one is given (the viewer's imported-media objects): 0 or the error.
  virtual int make_display(DisplayMemberList* list, uint8_t* record);
  virtual int32_t stored_version() const { return version; }
  // What a failure of make_display answers: the status as it is.
  virtual int fallback(uint8_t* record, DisplayMemberList* list, int status);
  virtual int32_t play_rate() const { return 0x10000; }
  virtual int32_t play_count() const { return 1; }
  // The element's media size; 0 and success without element; 8004 without out.
  virtual int media_size(int32_t* out) const;
};

// The holder of media imported into a display icon's picture or a stored picture: media that
// cannot be found still make an (empty) display object.
struct DisplayIconMedia : MediaHolder {
  // Status 2 with a list: the record is shown empty (no asset; it draws nothing and is never hit)
  // and appended, and the answer is 0. Any other status is answered as it is.
  int fallback(uint8_t* record, DisplayMemberList* list, int status) override;
};

// The holder of a sound icon's sound (play rate 16.16 and play count kept with it).
struct SoundMediaHolder : MediaHolder {
  uint16_t reserved = 0;
  int32_t rate = 0x10000;
  int32_t count = 1;  // 0: repeats until stopped
  // A perpetual sound (property 0x20206C0 is 2) follows the variable that names its file.
  bool watches_path() const override;
  // Status 2 (the file is missing) with a path named by one variable: the record goes into the
  // list without asset and the answer is 0, so that the sound plays silently until the variable
  // names a file that exists. Any other status is answered as it is.
  int fallback(uint8_t* record, DisplayMemberList* list, int status) override;
  int32_t play_rate() const override { return rate; }
  int32_t play_count() const override { return count; }
};

// Whether the holder's element is a linked file whose path expression is a single name, so that
// a watch of the name can reload it (the element's kind 1 and the expression's form).
bool media_holder_path_is_single_name(const MediaHolder& h);

// Replaces the holder's element (null: none). The old one is destroyed when asked; else it is
// moved to *old (when given).
void media_holder_set_element(MediaHolder* h, MediaElement* element, bool destroy_old, MediaElement* old = nullptr);
// The holder's own rectangle: the has-rectangle flag, with the rectangle copied to out (when
// given). Set it, or (null) clear it and the flag.
bool media_holder_get_rect(const MediaHolder& h, int32_t out[4]);
void media_holder_set_rect(MediaHolder* h, const int32_t* rect);
// A sound icon's holder on its sound data, each replacing the current element: the icon's own
// data chunk (the owner becomes the icon), a chunk handle handed over (kept alive by the
// caller), both in the internal sound format; or a chunk handle under the current element's
// format name. 0, or the element's error.
int media_sound_attach_chunk(MediaHolder* h, int32_t icon);
int media_sound_attach_handle(MediaHolder* h, MemHandle chunk);
int media_sound_attach_handle_keep_format(MediaHolder* h, MemHandle chunk);

// Reads a stored record for the owner (set first): 0, 5000 when it does not fit or names an
// unknown element kind, 2 for a stored run-time handle element.
int media_holder_read(MediaHolder* h, int32_t owner, const uint8_t* p, uint32_t length);
uint32_t media_holder_write_size(const MediaHolder& h);
// The stored record; `error` (when given) gets the element's write error (0 when it wrote whole).
std::vector<uint8_t> media_holder_write(const MediaHolder& h, int* error = nullptr);
// The stored record of an icon's node property 54; false when the icon has none.
bool media_holder_of_icon(int32_t icon, std::vector<uint8_t>* out);

// The element's operations through the holder (0 without element): preload, unload, prefetch;
// the media size (0 without element).
int media_holder_preload(const MediaHolder& h, bool flag);
int media_holder_unload(const MediaHolder& h);
int media_holder_prefetch(const MediaHolder& h);
int media_holder_media_size(const MediaHolder& h, int32_t* out);
// The sound's description: an asset of the element's media made and prepared for the while, its
// properties "size", "channelCount", "sampleSize", "sampleRate", "dataRate" and "format" read
// in that order, the media size from the holder's media_size: 0 (and nothing filled without
// element); 8004 without out, the element's error, 8006 when the viewer makes no sound of it or
// its asset does not give a property, 8011 without viewer service.
int media_holder_describe_sound(const MediaHolder& h, SoundDescription* out);
// Whether a change of the linked file's name reloads the media: the holder watches its path
// (watches_path) and its path expression is a single name.
bool media_holder_watches_path(const MediaHolder& h);
inline constexpr int kWatchMediaPath = 8;  // the watch action of a linked file's name

// The imported picture of a stored holder record (MediaServices::imported_image).
struct ImportedImage;
// A stored holder record read into `h` and its element's media into `a`, with the placement and
// the element's kind and path property filled into `out` (the rest of `out` cleared): 0, the
// holder's error, 8006 without element, or the element's error.
int media_holder_open(int32_t owner, const uint8_t* holder, uint32_t size, ImportedImage* out, MediaHolder* h,
                      MediaAsset* a);
int media_imported_image(int32_t owner, const uint8_t* holder, uint32_t size, ImportedImage* out);
// A stored holder record of `owner` prepared (unload 0; flag bit 0 the full flag) or released
// (unload 1): 0, the holder's read error, or the element's.
int media_holder_prepare(int32_t owner, const uint8_t* holder, uint32_t size, int flag, int unload);
// A sound or movie icon's media (through its library link): its data records within *budget, then its
// stored holder's element or its linked file; false when one does not fit or cannot be had.
bool media_icon_preload(int32_t icon, int flag, int64_t* budget);
// A sound icon's media released, unless it is the sound that plays.
void media_sound_release(int32_t icon);
// Installs the holder's entries of the media services (imported pictures, Preload and Unload).
void media_holder_install();
