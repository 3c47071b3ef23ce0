// Media holders: the stored object of one piece of imported media in a display icon's picture, a
// stored picture or a sound icon (node property 54): a 56-byte header with a name, the placement
// (scaled, cropped or natural size on a 3 x 3 alignment grid) and opaque additional data, around
// one media element (media/mediaelem.h).
//
// Owns: `MediaHolder`, its stored record, and the imported pictures it gives the display objects
// (MediaServices::imported_image).
// Promises: a stored record is read only after its header, its element and its additional data
// are checked to lie inside it (a record that does not fit is 5000 and makes no holder); writing
// gives the same bytes back, its length rounded up to an even number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/mediaelem.h"

inline constexpr uint32_t kHolderHeader = 56;
inline constexpr uint16_t kHolderProperty = 54;  // a sound icon's stored holder
inline constexpr int32_t kHolderVersion = 2;
inline constexpr const char* kSoundFormatInternal = "kVuxCfFormat_Q3Snd";

struct MediaHolder {
  bool has_element = false;
  MediaElement element;
  int32_t owner = 0;
  std::string name;            // at most 31 characters
  std::vector<uint8_t> extra;  // the additional data, kept as it came
  uint8_t mode = 0;            // 0 scale, 1 crop, 2 natural size
  uint8_t align = 0;           // 0..8
  int32_t version = 0;         // the stored version word
};

// Reads a stored record for the owner (set first): 0, 5000 when it does not fit or names an
// unknown element kind, 2 for a stored run-time handle element.
int media_holder_read(MediaHolder* h, int32_t owner, const uint8_t* p, uint32_t length);
uint32_t media_holder_write_size(const MediaHolder& h);
std::vector<uint8_t> media_holder_write(const MediaHolder& h);
// The stored record of an icon's node property 54; false when the icon has none.
bool media_holder_of_icon(int32_t icon, std::vector<uint8_t>* out);

// The element's operations through the holder (0 without element): preload, unload, prefetch;
// the media size (0 without element).
int media_holder_preload(const MediaHolder& h, bool flag);
int media_holder_unload(const MediaHolder& h);
int media_holder_prefetch(const MediaHolder& h);
int media_holder_media_size(const MediaHolder& h, int32_t* out);
// The sound's description by its reader (the format name as the reader gives it, the media size
// from media_holder_media_size): 0 (and nothing filled without element); 8004 without out, the
// element's error, 8006 when no reader takes it, 8011 without viewer service.
struct SoundDescription;
int media_holder_describe_sound(const MediaHolder& h, SoundDescription* out);
// Whether a change of the linked file's name reloads the media: a display icon's holder when its
// property 0x2030520 is set, a sound icon's when the sound is perpetual; and the path expression
// is a single name.
bool media_holder_watches_path(const MediaHolder& h, bool sound);
inline constexpr int kWatchMediaPath = 8;  // the watch action of a linked file's name

// The imported picture of a stored holder record (MediaServices::imported_image).
struct ImportedImage;
int media_imported_image(int32_t owner, const uint8_t* holder, uint32_t size, ImportedImage* out);
// Installs the holder's entries of the media services.
void media_holder_install();
