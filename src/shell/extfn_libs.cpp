// The libraries of external functions: found along the piece's search path, loaded once and kept
// in a table (a file matches also with "UCD" against "U32"), freed last loaded first when the
// piece closes; and the descriptions they carry.
#include "shell/extfn_libs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/flow/piece.h"
#include "script/functions/extfn.h"
#include "shell/dllheader.h"
#include "shell/dllload.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"

namespace {

struct LoadedLibrary {
  std::string name;  // file name, upper case, "UCD" read as "U32"
  HMODULE module;
};
std::vector<LoadedLibrary> g_table;

std::string key_of_name(std::string n);
std::string key_of(FileSpec* spec) {
  char buf[kFspPathMax + 1] = {};
  if (spec->get_name(buf, sizeof buf) != 0) return {};
  return key_of_name(buf);
}

// A file name's key as key_of gives it.
std::string key_of_name(std::string n) {
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (n.size() > 4 && n.compare(n.size() - 4, 4, ".UCD") == 0) n.replace(n.size() - 3, 3, "U32");
  return n;
}

std::string path_of(FileSpec* spec) {
  char buf[kFspPathMax + 1] = {};
  return fsp_get_path(spec, buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

bool extension_is(FileSpec* spec, const char* ext) {
  char buf[16] = {};
  if (spec->get_extension(buf, sizeof buf) != 0) return false;
  for (size_t i = 0; buf[i] || ext[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(buf[i])) != ext[i]) return false;
  return true;
}

// Looks the file up along the search path (which makes the piece's folder current) and loads it
// when it is a library of this machine; the current folder is the same afterwards.
HMODULE load_one(FileSpec* spec) {
  FileSpec* saved = fsp_new();
  const bool have_saved = saved && fs_get_current_folder(0, saved) == 0;
  HMODULE m;
  FileSpec* found = locate_file_on_search_path(spec);
  if (!found && extension_is(spec, "ucd")) {
    FileSpec* alt = fsp_clone(spec);
    if (alt && alt->set_extension("U32") == 0) found = locate_file_on_search_path(alt);
    if (alt) fsp_dispose(alt);
  }
  if (found) {
    if (dll_check_pe(found)) m = load_dll_checked(found);
    fsp_dispose(found);
  } else {
    load_dll_checked(nullptr);  // records "not found"
  }
  if (have_saved) fs_set_current_folder(saved);
  if (saved) fsp_dispose(saved);
  return m;
}

// The library a file reference names, from the table or loaded (and kept); a failure is reported
// when asked.
HMODULE library_for(FileSpec* spec, bool report) {
  const std::string key = key_of(spec);
  for (auto it = g_table.begin(); it != g_table.end(); ++it)
    if (it->name == key) {
      if (it->module) return it->module;
      g_table.erase(it);
      break;
    }
  HMODULE m = load_one(spec);
  if (!m) {
    FileSpec* alt = fsp_clone(spec);
    if (alt && alt->set_extension("u32") == 0) m = load_one(alt);
    if (alt) fsp_dispose(alt);
  }
  if (!m) {
    if (!report) return HMODULE();
    const std::string path = path_of(spec).substr(0, 260);
    const uint32_t state = dll_error_state();
    if (state == 0 || state == kDllMissing)
      extfn_report(2, path.c_str());
    else if (state == kDllNotImage)
      extfn_report(11, 32, path.c_str());
    else
      extfn_report(3, path.c_str(), static_cast<int32_t>(state));
    return HMODULE();
  }
  g_table.push_back(LoadedLibrary{key, m});
  return m;
}

void* entry_of(HMODULE m, const char* entry) {
  FARPROC p = entry[0] == '@' ? nullptr : GetProcAddress(m, entry);
  if (!p) {
    extfn_report(7, entry);
    return nullptr;
  }
  return reinterpret_cast<void*>(p);
}

}  // namespace

void* extfn_library_entry(FileSpec* library, const char* entry) {
  if (!library || !entry) return nullptr;
  HMODULE m = library_for(library, true);
  return m ? entry_of(m, entry) : nullptr;
}

void* extfn_library_entry_in(FileSpec* declared, const char* file, const char* entry) {
  if (!declared || !file || !*file || !entry) return nullptr;
  FileSpec* other = fsp_clone(declared);
  HMODULE m;
  if (other && other->set_name(file) == 0) m = library_for(other, false);
  if (other) fsp_dispose(other);
  if (!m) {
    extfn_report(7, entry);
    return nullptr;
  }
  return entry_of(m, entry);
}

int extfn_library_resource(FileSpec* library, const char* name, uint8_t* out, uint32_t size) {
  if (!library || !name) return -1;
  HMODULE m = library_for(library, false);
  std::vector<uint8_t> bytes;
  if (!m || !dll_header_entry(m, name, &bytes)) return -1;
  if (out) std::memcpy(out, bytes.data(), std::min<size_t>(size, bytes.size()));
  return int(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
}

HMODULE extfn_library_of(int32_t context, int number, bool load) {
  FileSpec* spec = extfn_library_spec(context, number);
  if (!spec) return HMODULE();
  HMODULE m;
  const std::string key = key_of(spec);
  for (const LoadedLibrary& l : g_table)
    if (l.name == key && l.module) m = l.module;
  if (!m && load) m = library_for(spec, false);
  fsp_dispose(spec);
  return m;
}

HMODULE extfn_declared_library(int32_t context, const char* path, bool load, int* number) {
  if (number) *number = 0;
  if (!path || !*path) return HMODULE();
  std::string name = path;
  if (const size_t cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
  const std::string key = key_of_name(name);
  for (const int n : extfn_declared(context)) {
    FileSpec* spec = extfn_library_spec(context, n);
    const bool same = spec && key_of(spec) == key;
    if (spec) fsp_dispose(spec);
    if (!same) continue;
    if (number) *number = n;
    return extfn_library_of(context, n, load);
  }
  return HMODULE();
}

void extfn_unload_all() {
  extfn_forget_resolved();
  while (!g_table.empty()) {
    free_dll(g_table.back().module);
    g_table.pop_back();
  }
  dll_header_forget();
}

int extfn_loaded_count() { return int(g_table.size()); }
