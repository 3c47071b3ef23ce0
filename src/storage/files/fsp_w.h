// The Win32 file spec: paths of the Windows file system (drive paths, network paths, relative
// paths) parsed into root, folder, name and extension.
//
// Owns: `Win32FileSpec` (kind 5): parsing, replacing parts, display texts, comparisons (folders
// byte for byte, names and whole specs without regard to case), relative and absolute folders,
// drive <-> network names through the manager's connection table, long-name rewriting, shortcut
// resolution (symbolic links are followed by the file system; a ".lnk" file cannot be resolved:
// 8006) and the volume's free space.
// Promises: the parts always describe characters of the file spec's own text; every text is cut at 260
// characters; an unmapped network path keeps its folder.
#pragma once

#include <cstdint>

#include "storage/files/fsp.h"

// Flag bits of a Win32 spec.
inline constexpr uint8_t kFspHasRoot = 1;
inline constexpr uint8_t kFspHasFolder = 2;
inline constexpr uint8_t kFspHasName = 4;
inline constexpr uint8_t kFspHasExtension = 8;

class Win32FileSpec final : public FileSpec {
 public:
  Win32FileSpec() { clear(); }
  // Takes the text and every part of another spec.
  void copy_from(const Win32FileSpec& other);

  void clear() override;
  int kind() const override { return kFspKindWin32; }
  int32_t get_text(char* buf, int32_t length, int selector) override;
  int32_t set_temp_name() override;
  int32_t set_folder(const char* text) override;
  int32_t get_folder(char* buf, int32_t length) override;
  int32_t get_root(char* buf, int32_t length) override;
  int32_t set_name(const char* text) override;
  int32_t get_name(char* buf, int32_t length) override;
  int32_t set_extension(const char* text) override;
  bool equals(const FileSpec* other) const override;
  bool same_folder(const FileSpec* other) const override;
  bool same_name(const FileSpec* other) const override;
  bool same_extension(const FileSpec* other) const override;
  int32_t resolve_shortcut() override;
  int32_t make_relative(const FileSpec* base) override;
  int32_t make_absolute(const FileSpec* base) override;
  int32_t get_disk_space(uint32_t* free_clusters, uint32_t* sectors_per_cluster,
                         uint32_t* bytes_per_sector) override;

  // Parts (read-only views for the operations of this kind and for tests).
  uint8_t flags() const { return flags_; }
  int root_length() const { return root_length_; }
  int folder_end() const { return folder_end_; }
  int name_offset() const { return name_offset_; }
  int name_length() const { return name_length_; }
  int network_form() const { return network_form_; }
  void set_network_form(int on) { network_form_ = on; }

  int32_t parse(const char* text);
  int32_t set_full(const char* text);
  int32_t unc_to_drive();
  int32_t drive_to_unc();
  int32_t long_names();
  int32_t short_names();
  int32_t expand_long();
  bool fits_volume();
  // Characters of the network server-and-share root of the text (0 when it has none).
  int root_end() const;

 private:
  uint8_t flags_ = 0;
  int root_length_ = 0;
  int folder_end_ = 0;
  int name_offset_ = 0;
  int name_length_ = 0;
  int network_form_ = 1;
};

// Free functions with the kind's names.
int32_t win32_fsp_parse(Win32FileSpec* spec, const char* text);
int32_t win32_fsp_set_full(Win32FileSpec* spec, const char* text);
int32_t win32_fsp_unc_to_drive(Win32FileSpec* spec);
int32_t win32_fsp_drive_to_unc(Win32FileSpec* spec);
int32_t win32_fsp_short_names(Win32FileSpec* spec);
int32_t win32_fsp_long_names(Win32FileSpec* spec);
int32_t win32_fsp_expand_long(Win32FileSpec* spec);
bool win32_fsp_fits_volume(Win32FileSpec* spec);
// Rewrites a path one component at a time to the names the file system gives (long) or their
// short forms; keep 1 keeps a result that differs only by letter case.
std::string win32_fsp_components(const std::string& path, bool has_folder, bool long_form, bool keep);
// The end of the root of a path text: after "X:\" or after "\\server\share\"; 0 without a root.
int win32_fsp_root_end(const char* text);
