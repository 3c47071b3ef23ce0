// The internet kind of file spec: a file spec whose path is a Web address.
//
// Owns: `InternetFileSpec` (kind 6): its URL, the name (what follows the last slash or backslash
// before any "?", so that a query stays with the name), the folder (up to and with that slash),
// the volume name "Internet", display shortening.
// Promises: a URL is at most 2047 characters (a change that would make it longer fails and
// leaves it as it was); nothing is resolved or looked up on disk.
#pragma once

#include <cstdint>

#include "storage/files/fsp.h"

inline constexpr int32_t kUrlMax = 2047;

class InternetFileSpec final : public FileSpec {
 public:
  InternetFileSpec() = default;
  // 0 when the URL text was duplicated.
  int32_t copy_from(const InternetFileSpec& other);
  int32_t set_url(const char* text);

  void clear() override;
  int kind() const override { return kFspKindInternet; }
  int32_t get_text(char* buf, int32_t length, int selector) override;
  int32_t set_temp_name() override { return kErrFileNotFound; }
  int32_t set_folder(const char* text) override;
  int32_t get_folder(char* buf, int32_t length) override;
  int32_t get_root(char* buf, int32_t length) override;
  int32_t set_name(const char* text) override;
  int32_t get_name(char* buf, int32_t length) override;
  bool equals(const FileSpec* other) const override;
  bool same_folder(const FileSpec* other) const override;
  bool same_name(const FileSpec* other) const override;
  bool same_extension(const FileSpec* other) const override;
  int32_t make_relative(const FileSpec*) override { return 0; }
  int32_t make_absolute(const FileSpec*) override { return 0; }
  int32_t get_disk_space(uint32_t* free_clusters, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector) override;
};

// A new internet file spec holding a copy of the URL (null when no memory); the caller disposes
// of it with fsp_dispose.
FileSpec* fsp_new_internet(const char* url);

// Shortens a path for display to fit size - 1 characters: components split at backslashes are
// taken alternately from the end and the start while they fit, the left-out run replaced by the
// elision byte 0xC9 and a backslash (a text without backslashes comes back whole, cut).
void fsp_shorten_for_display(const char* text, char* buffer, int32_t size);
