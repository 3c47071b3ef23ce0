// Asking the user for a file: the open-file dialog described by a `FileDialogDesc` (template,
// title, file types, initial name and folder, the caller's own dialog procedure, the result slot),
// with the title and filters from the string table, the last folder of each kind kept in the
// settings file, the typed name's extension kept in step with the chosen type, and the dialog
// shown again until the chosen path is usable.
#pragma once
#include <cstdint>

#include "foundation/format.h"
#include "foundation/strings.h"
#include "platform/win32/commdlg.h"

class FileSpec;

struct FileDialogDesc {
  uint32_t template_id = 0;      // 0: the standard dialog
  uint32_t title_index = 0;      // string 1264 + index is the title; 0: title_format
  const char* title_format = nullptr;
  uint32_t filter_index = 0;     // string 6758 + index is the filter; 0: filter_text
  const char* filter_text = nullptr;
  const char* initial_name = nullptr;
  LPOFNHOOKPROC procedure = nullptr;  // null: file_dialog_default_proc
  uint32_t folder_kind = 0;      // 0 none, 11 the program's folder, else settings key 6796 + kind
  FileSpec** result = nullptr;
  uint32_t custom = 0;
  uint32_t extension_flag = 0;   // non-zero: the default extension is string 1472 + extension_index
  uint32_t extension_index = 0;
};

// 1 when a usable file was chosen (*desc.result holds its spec), 0 when cancelled or failed.
int file_dialog_run(FileDialogDesc* desc, const char* title);
// The title (string 1264 + title index, else the title format) is formatted with the arguments.
template <class... A>
int file_dialog(FileDialogDesc* desc, const A&... args) {
  char title[64] = "";
  if (desc && !desc->title_index && desc->title_format) format_to_buffer(title, sizeof title, desc->title_format, args...);
  if constexpr (sizeof...(A) > 0) {
    if (desc && desc->title_index) {
      char format[64] = "";
      if (load_string(format, sizeof format, 1264, static_cast<int>(desc->title_index)) > 0)
        format_to_buffer(title, sizeof title, format, args...);
    }
  }
  return file_dialog_run(desc, title);
}
FileDialogDesc* file_dialog_current();
OPENFILENAMEA* file_dialog_params(HWND window);
UINT_PTR file_dialog_default_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
int folder_setting_read(int base, int index, char* buffer, int size);
void folder_setting_write(int base, int index, const char* folder);
// The extension of pattern `entry` (from 0) of a zero-separated filter, at most 3 characters,
// none when it starts with '*' or '?'.
void filter_default_extension(char* buffer, const char* filter, int entry);
// Adds "." and the current default extension to a name without one; true when it changed.
bool append_default_extension(char* name, int size);
// The filter of the string table or a text, separators turned into zeros (empty on failure).
int build_filter(char* out, int size, uint32_t index, const char* text);
