// Native modules (dlopen / dlsym) behind the Win32 module functions, and the well-known folders.
#include "platform/win32/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/handle_table.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/resource.h"

namespace {

// One loaded library. However many times it is loaded, the entry holds a single dlopen reference;
// `refs` counts the LoadLibraryA calls that FreeLibrary has not yet matched.
struct Module {
  void* dl = nullptr;
  std::string win_path;
  int refs = 0;
};
// Module ids carry a tag above the table's range so they never meet the program's instance.
constexpr uint32_t kModuleTag = 0x50000000u;
HandleTable<Module, 12, 0x0FFFFFFFu> g_modules;

// Undoes the tagging: 0x50000003 looks up table id 3. The program's own instance has another tag
// and gives null, so callers that accept it must test for it first.
Module* module_of(HMODULE m) {
  if ((m.id & 0xF0000000u) != kModuleTag) return nullptr;
  return g_modules.lookup(m.id & 0x0FFFFFFFu);
}

UINT copy_folder(const std::string& host, LPSTR buffer, UINT size) {
  std::string win;
  if (!windows_path_from_host(host, &win)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  while (win.size() > 3 && ansi_ends_with_separator(win)) win.pop_back();
  // Too small a buffer is left untouched and the result counts the terminator; success leaves it
  // out. For a 10-character folder, size 10 returns 11 and size 11 returns 10.
  if (!buffer || size < win.size() + 1) return static_cast<UINT>(win.size() + 1);
  std::memcpy(buffer, win.c_str(), win.size() + 1);
  return static_cast<UINT>(win.size());
}

std::string program_folder_win() {
  char buf[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(HMODULE(), buf, sizeof buf);
  // A result equal to the buffer size means the path was cut, so its folder could not be relied
  // on.
  if (n == 0 || n >= sizeof buf) return std::string();
  std::string s = buf;
  const size_t sep = ansi_find_last_of(s, "\\");
  // The trailing backslash stays, so a file name can be appended directly.
  return sep == std::string::npos ? std::string() : s.substr(0, sep + 1);
}

std::string base_name(const std::string& p) {
  size_t s = ansi_find_last_of(p, "\\/");
  return s == std::string::npos ? p : p.substr(s + 1);
}

}  // namespace

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return copy_folder(host_windows_folder(), buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return copy_folder(host_system_folder(), buffer, size); }

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string win;
  if (!module || module == platform_program_instance()) {
    if (!windows_path_from_host(host_program_path(), &win)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return 0;
    }
  } else if (Module* m = module_of(module)) {
    win = m->win_path;
  } else {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A cut copy is still terminated: with size 5, four characters and a 0 are written and 5 is
  // returned. A full copy returns at most size - 1, which keeps the two cases apart.
  if (win.size() + 1 > size) {
    std::memcpy(buffer, win.c_str(), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, win.c_str(), win.size() + 1);
  return static_cast<DWORD>(win.size());
}

// Finds a library already in the table without raising its `refs`, so the result must not be
// paired with FreeLibrary.
HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return platform_program_instance();
  std::string want = base_name(name);
  HMODULE found;
  g_modules.for_each([&](uint32_t id, Module& m) {
    std::string have = base_name(m.win_path);
    size_t dot = ansi_find_last_of(have, ".");
    // Case and folder are ignored, and the extension may be left out: "SOUND" and "x\sound.dll"
    // both find "sound.dll". The first match is kept.
    if (!found && (ansi_equal_nocase(have, want) ||
                   (dot != std::string::npos && ansi_equal_nocase(have.substr(0, dot), want))))
      found = HMODULE(id | kModuleTag);
  });
  if (!found) SetLastError(ERROR_MOD_NOT_FOUND);
  return found;
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HMODULE();
  }
  std::string n = name;
  std::vector<std::string> candidates;
  // A bare name is tried in the program's folder, as given, then in the system and Windows
  // folders; a name with a separator or colon is tried only as given.
  if (ansi_find_first_of(n, "\\/:") == std::string::npos) {
    std::string prog = program_folder_win();
    char buf[MAX_PATH + 1];
    if (!prog.empty()) candidates.push_back(prog + n);
    candidates.push_back(n);
    if (GetSystemDirectoryA(buf, sizeof buf)) candidates.push_back(std::string(buf) + "\\" + n);
    if (GetWindowsDirectoryA(buf, sizeof buf)) candidates.push_back(std::string(buf) + "\\" + n);
  } else {
    candidates.push_back(n);
  }
  for (const auto& c : candidates) {
    std::string host, full;
    if (host_path_resolve(c.c_str(), &host) != 0) continue;
    struct stat st;
    // Missing files and folders pass to the next candidate, but the first file found settles the
    // call: if it fails to load, later candidates are not tried.
    if (stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
      // A shared object that cannot be loaded misses a library it needs; anything else is not
      // a library at all.
      char magic[4] = {};
      FILE* f = std::fopen(host.c_str(), "rb");
      // A file shorter than four bytes, or one that cannot be opened, counts as not a library.
      bool elf = f && std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
      if (f) std::fclose(f);
      SetLastError(elf ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
      return HMODULE();
    }
    HMODULE existing;
    g_modules.for_each([&](uint32_t id, Module& m) {
      // dlopen returns the same pointer for an object already loaded, so a second load is
      // recognised even under another spelling of the path.
      if (!existing && m.dl == dl) {
        ++m.refs;
        existing = HMODULE(id | kModuleTag);
      }
    });
    if (existing) {
      dlclose(dl);  // the table's reference stands for this load
      return existing;
    }
    Module m;
    m.dl = dl;
    m.win_path = win_full_path(c.c_str(), &full) ? full : c;
    m.refs = 1;
    uint32_t id = g_modules.insert(std::move(m));
    if (id == 0) {
      // The entry was not stored, so nothing else would release this load.
      dlclose(dl);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return HMODULE();
    }
    return HMODULE(id | kModuleTag);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return HMODULE();
}

BOOL FreeLibrary(HMODULE module) {
  Module* m = module_of(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // After two loads of one file, the first call leaves `refs` at 1 and the second closes it. The
  // entry is removed last because `m` points into the table.
  if (--m->refs <= 0) {
    dlclose(m->dl);
    g_modules.remove(module.id & 0x0FFFFFFFu);
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  Module* m = module_of(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // An ordinal is a small number in place of a pointer, so it must be refused before dlsym reads
  // it as text.
  if (!name || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* p = dlsym(m->dl, name);
  if (!p) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}
