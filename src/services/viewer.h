// The program's own viewer service: a class of the built-in plug-in library answering the viewer
// ids of q5w/plux.h, with its media readers (built-in ones and the plug-ins' reader
// registrations), the reader class that binds a reader to a stream, its picture assets
// (services/viewer_asset.h), its text renderer (services/viewer_text.h) and its sound player
// (services/viewer_sound.h). Imported pictures reach the display through it: a memory stream over
// the bytes, a reader bound to it under the format the contents name, the viewer's asset of that
// reader in an asset media object, drawn into a 32-bit picture.
//
// Owns: the reader table (each reader's "Format" name and its "FileExts" list), the viewer and
// sound-player classes.
// Promises: a file's extension matches a reader only as a whole item of its "FileExts" list,
// ignoring case ("aif" is not found in "aiff"); a plug-in that registers the same ids with a
// higher class version is used in place of this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MediaReader {
  const char* format;     // "Format"
  const char* file_exts;  // "FileExts": items separated by ';', ',', blanks, with or without "*."
  bool sound;
};
const std::vector<MediaReader>& viewer_readers();
// The reader whose "FileExts" holds `ext` (with or without its dot) as a whole item; null when
// none does.
const MediaReader* viewer_reader_for_extension(std::string_view ext);
// True when `ext` is a whole item of the list.
bool file_exts_holds(std::string_view file_exts, std::string_view ext);

// The format name of media whose first bytes are these ("" when no built-in reader knows them).
const char* viewer_format_of_contents(const uint8_t* data, size_t size);

// Opens media bytes into the viewer's asset of them: a memory stream over the bytes, a reader
// bound to it under the format its contents name (else `stored_format`, when given), the
// viewer's asset of that reader (one reference for the caller). 0; 8011 without viewer service, 8012 a format nothing reads (the
// reason in *why), or the reader's error.
struct VuxAsset;
int viewer_open_media(const uint8_t* data, uint32_t size, const char* stored_format, VuxAsset** out,
                      std::string* why);

// Adds the viewer's classes to the built-in library (before the plug-in session starts).
void viewer_register();
