// The settings file, the folder helpers and the start-up decisions made from settings.
#include "storage/files/inifile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/strings.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/module.h"
#include "platform/win32/profile.h"
#include "platform/win32/text.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Owned reference to the settings file's spec, released by ini_close. It is set only once the file
// has been opened or created, so non-null also means that reads and writes go to a file instead of
// to the defaults.
FileSpec* g_spec = nullptr;
// Set by the first write that finds no g_spec, before anything can fail, so a failed attempt is
// not repeated. ini_close leaves it set; only ini_reset_state clears it.
bool g_creation_tried = false;
bool g_wizard = false;
int g_quicktime = 0;
uint32_t g_mmx_flags = 0;  // 0x08 tested, 0x10 MMX usable
constexpr uint32_t kMmxTested = 0x08;
constexpr uint32_t kMmxUsable = 0x10;
// Owned reference, replaced by each records_location_init and released by ini_reset_state.
FileSpec* g_records = nullptr;

std::string string_of(int id) {
  char buf[200];
  load_string(buf, sizeof buf, id, 0);
  return buf;
}

// Points the file spec at the settings file: beside the program when it exists there, else in the
// Windows folder.
void ini_locate(FileSpec* spec) {
  std::string name = string_of(g_wizard ? 1518 : 1504);
  fsp_set_program_folder(spec);
  spec->set_name(name.c_str());
  if (!fsp_exists(spec)) {
    fsp_set_windows_folder(spec);
    spec->set_name(name.c_str());
  }
}

std::string full_path(const FileSpec* spec) {
  char buf[kFspPathMax + 1];
  return fsp_get_path(spec, buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

// The table loader wants a host path, so the Windows path is converted first. When that conversion
// fails, no table is loaded.
void load_drive_table(const FileSpec* spec) {
  std::string host;
  if (host_path_from_windows(full_path(spec).c_str(), &host)) host_drive_table_load(host);
}

}  // namespace

// A missing settings file still counts as success; false means only that no spec could be
// allocated. The open is just a probe: the handle is closed at once, and later reads and writes
// pass the path to the profile functions.
bool ini_open() {
  FileSpec* spec = fsp_new();
  if (!spec) return false;
  ini_locate(spec);
  OpenFileHandle f = fs_open(spec, kFsModeRead);
  if (f) {
    fs_close(f);
    g_spec = spec;
    load_drive_table(spec);
  } else {
    fsp_dispose(spec);
  }
  return true;
}

void ini_close() {
  if (g_spec) fsp_dispose(g_spec);
  g_spec = nullptr;
}

// The caller borrows this pointer, which is good until ini_close.
FileSpec* ini_spec() { return g_spec; }
void ini_set_wizard_target(bool on) { g_wizard = on; }

int ini_read_string(char* value, int size, const char* section, const char* key, const char* def) {
  if (!value || size <= 0) return 0;
  const char* d = def ? def : "";
  if (!g_spec) {
    std::snprintf(value, static_cast<size_t>(size), "%s", d);
    return static_cast<int>(std::strlen(value));
  }
  // Caps the size passed on at kFspPathMax + 1, so a larger caller buffer still receives at most
  // kFspPathMax characters.
  int n = size > kFspPathMax + 1 ? kFspPathMax + 1 : size;
  return static_cast<int>(GetPrivateProfileStringA(section, key, d, value, static_cast<DWORD>(n), full_path(g_spec).c_str()));
}

bool ini_write_string(const char* section, const char* key, const char* value) {
  if (!g_spec) {
    if (g_creation_tried) return false;
    g_creation_tried = true;
    FileSpec* spec = fsp_new();
    if (!spec) return false;
    ini_locate(spec);
    // A file that is already there, for instance one that appeared after ini_open, is adopted as
    // it is; fs_create runs only when the open fails.
    OpenFileHandle f = fs_open(spec, kFsModeRead);
    if (f) {
      fs_close(f);
    } else if (fs_create(spec) != 0) {
      fsp_dispose(spec);
      return false;
    }
    g_spec = spec;
  }
  return WritePrivateProfileStringA(section, key, value, full_path(g_spec).c_str()) != 0;
}

int ini_read_by_ids(char* value, int size, int base, int section_index, int key_index, const char* def) {
  char section[200], key[200];
  load_string(section, sizeof section, base, section_index);
  load_string(key, sizeof key, base, key_index);
  return ini_read_string(value, size, section, key, def);
}

bool ini_write_by_ids(int base, int section_index, int key_index, const char* value) {
  char section[200], key[200];
  load_string(section, sizeof section, base, section_index);
  load_string(key, sizeof key, base, key_index);
  return ini_write_string(section, key, value);
}

void program_folder_path(char* buffer, int size, bool with_backslash) {
  if (!buffer || size <= 0) return;
  char path[kFspPathMax + 1];
  DWORD n = GetModuleFileNameA(HMODULE(), path, sizeof path);
  // A return equal to the buffer size means the path was cut. It is then treated as unknown, since
  // a cut path could yield a wrong folder.
  if (n == 0 || n >= sizeof path) path[0] = 0;
  char* last = nullptr;
  // Steps by whole characters in double-byte mode, because the second byte of such a character can
  // equal a backslash. The next > p test guarantees progress, so the loop ends.
  for (char* p = path; *p;) {
    if (*p == '\\') last = p;
    char* next = str_dbcs_mode() ? CharNextA(p) : p + 1;
    p = next > p ? next : p + 1;
  }
  if (!last) path[0] = 0;
  else last[with_backslash ? 1 : 0] = 0;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", path);
}

int32_t fsp_set_program_folder(FileSpec* spec) {
  char folder[kFspPathMax + 1];
  program_folder_path(folder, sizeof folder, true);
  return fsp_set_path(spec, folder);
}

namespace {
int32_t set_folder_from(FileSpec* spec, UINT (*get)(LPSTR, UINT)) {
  char folder[kFspPathMax + 1];
  UINT n = get(folder, sizeof folder);
  // The extra 1 reserves room for the backslash added below: the longest accepted folder has
  // kFspPathMax - 1 characters, so with the backslash and the final zero it exactly fills the
  // buffer.
  if (n == 0 || n >= sizeof folder - 1) folder[0] = 0;
  size_t len = std::strlen(folder);
  if (len && folder[len - 1] != '\\') std::strcat(folder, "\\");
  return fsp_set_path(spec, folder);
}
}  // namespace

int32_t fsp_set_windows_folder(FileSpec* spec) { return set_folder_from(spec, GetWindowsDirectoryA); }
int32_t fsp_set_system_folder(FileSpec* spec) { return set_folder_from(spec, GetSystemDirectoryA); }

// Decides once; later calls return early because the state has left 0. A value that matches string
// 56, ignoring case, gives state 1 and everything else gives 2.
void quicktime_start_if_enabled() {
  if (g_quicktime != 0) return;
  char value[16];
  ini_read_string(value, sizeof value, string_of(6900).c_str(), string_of(6901).c_str(), "");
  g_quicktime = ansi_equal_nocase(value, string_of(56)) ? 1 : 2;
}

void quicktime_stop() {}
int quicktime_state() { return g_quicktime; }

int cpu_has_mmx() {
  if (g_mmx_flags & kMmxTested) return (g_mmx_flags & kMmxUsable) ? 1 : 0;
  // Marks the test as done before the setting is read, so the early return for "0" is remembered
  // too and later calls answer from the flags.
  g_mmx_flags = (g_mmx_flags | kMmxTested) & ~kMmxUsable;
  char value[9];
  std::string section = string_of(1541), key = string_of(1542);
  ini_read_string(value, sizeof value, section.c_str(), key.c_str(), "1");
  // Reduces the setting to one digit: only a leading '0' turns MMX off, so "no" or an empty value
  // counts as '1'. The digit is then written back, which can create the settings file if there is
  // none.
  if (value[0] != '0') value[0] = '1';
  value[1] = 0;
  ini_write_string(section.c_str(), key.c_str(), value);
  if (value[0] == '0') return 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 0 returns the highest basic leaf in a, which must reach 1 before leaf 1 is read; bit 23
  // of d in leaf 1 is the MMX feature bit.
  if (__get_cpuid(0, &a, &b, &c, &d) && a >= 1 && __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 23)))
    g_mmx_flags |= kMmxUsable;
#endif
  return (g_mmx_flags & kMmxUsable) ? 1 : 0;
}

bool records_location_init(const char* piece_name) {
  std::string key = string_of(9952);
  std::string directory = string_of(6796);
  char value[kFspPathMax + 1] = "";
  std::string section = directory;
  if (piece_name && *piece_name) {
    section = piece_name;
    ini_read_string(value, sizeof value, section.c_str(), key.c_str(), "");
  }
  // Reached with an empty value both when no piece was named and when its section has no location.
  // Resetting section matters because it later names the spec: piece "DEMO" gives the name "DEMO"
  // only if its own section held a location.
  if (!value[0]) {
    section = directory;
    ini_read_string(value, sizeof value, section.c_str(), key.c_str(), "");
  }
  std::string folder = value;
  if (folder.empty()) {
    char win[kFspPathMax + 1];
    UINT n = GetWindowsDirectoryA(win, sizeof win);
    folder = (n > 0 && n < sizeof win) ? win : "";
    // GetWindowsDirectory adds a final backslash only for a root folder, so one is added here
    // before the subfolder name is joined on.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    if (folder.size() + 10 < kFspPathMax + 1) folder += string_of(1507);
  }
  // The old spec goes first, so a failure below leaves no records spec at all, not a stale one.
  // Pointers obtained earlier from records_folder_spec end here.
  if (g_records) fsp_dispose(g_records);
  g_records = nullptr;
  FileSpec* spec = nullptr;
  // Only a missing spec is fatal. Another error code from parsing the folder is tolerated, and the
  // spec is kept and named.
  if (fsp_new_parse(folder.c_str(), &spec) == kErrOutOfMemory || !spec) {
    fsp_dispose(spec);
    return false;
  }
  spec->set_name(section.c_str());
  char code[4];
  fsp_set_extension(spec, type_code_from_text(code, "rec"));
  g_records = spec;
  return true;
}

FileSpec* records_folder_spec() { return g_records; }

void ini_reset_state() {
  ini_close();
  if (g_records) fsp_dispose(g_records);
  g_records = nullptr;
  g_creation_tried = false;
  g_wizard = false;
  g_quicktime = 0;
  g_mmx_flags = 0;
}
