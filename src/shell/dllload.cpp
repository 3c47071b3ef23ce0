// The checked library loader and the library / procedure objects (see dllload.h).
#include "shell/dllload.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/le_bytes.h"
#include "platform/win32/file.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"

namespace {

// Loads libraries and looks up their functions in two ways. The checked way resolves a file spec
// to a full path, compares the file's ELF header with this program's own, and only then loads it,
// leaving the reason for a failure in this shared variable. The library objects load without that
// comparison and count the procedures taken from them, and the last release unloads the library.
// The variable is written on failures only, so it means something only right after a failed call.
uint32_t g_state = 0;

bool read_at(HANDLE h, uint32_t offset, void* buf, DWORD n) {
  DWORD done = 0;
  if (SetFilePointer(h, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  return ReadFile(h, buf, n, &done, nullptr) && done == n;
}

// Class, byte order and machine of this program's own ELF header (read once).
struct ElfId {
  uint8_t elf_class = 0;
  uint8_t data = 0;
  uint16_t machine = 0;
  bool known = false;
};

// Reads up to byte 19, so the caller must supply at least 20 bytes. Without the ELF magic, `known`
// stays false.
ElfId read_elf_id(const uint8_t* h) {
  ElfId id;
  if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return id;
  id.elf_class = h[4];
  id.data = h[5];
  // Byte 5 gives the file's byte order, 2 being big-endian: there the bytes 00 3E make 0x3E, as 3E
  // 00 do in a little-endian file.
  id.machine = h[5] == 2 ? static_cast<uint16_t>((h[18] << 8) | h[19]) : le::u16(h + 18);
  id.known = true;
  return id;
}

// The result is kept for the life of the process, even a failed read; `known` is then false and
// `dll_image_ok` refuses every file.
const ElfId& own_elf_id() {
  static ElfId id = [] {
    ElfId r;
    uint8_t hdr[64];
    FILE* f = std::fopen("/proc/self/exe", "rb");
    if (!f) return r;
    if (std::fread(hdr, 1, sizeof hdr, f) == sizeof hdr) r = read_elf_id(hdr);
    std::fclose(f);
    return r;
  }();
  return id;
}

std::string path_of(FileSpec* spec) {
  char buf[kFspPathMax + 1];
  return fsp_get_path(spec, buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

// OpenFile's existence test; the fully qualified path on success.
bool qualify(const std::string& path, std::string* full) {
  OFSTRUCT of;
  // OF_EXIST opens and closes the file again, so no handle is left to close.
  if (OpenFile(path.c_str(), &of, OF_EXIST) == HFILE_ERROR) return false;
  *full = of.szPathName;
  return true;
}

// The error mode keeps the system from showing a dialog on a critical error; the former mode is
// put back whether or not the load succeeds.
HMODULE load_quietly(const std::string& path) {
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
  HMODULE m = LoadLibraryA(path.c_str());
  SetErrorMode(old);
  return m;
}

}  // namespace

bool dll_image_ok(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, HANDLE());
  if (h == INVALID_HANDLE_VALUE) return false;
  uint8_t hdr[64] = {};
  bool ok = false;
  // A file shorter than 64 bytes fails here and is refused.
  if (read_at(h, 0, hdr, sizeof hdr)) {
    if (hdr[0] == 'M' && hdr[1] == 'Z') {
      // A Windows image: recognised by its "PE" header and refused like any other foreign file.
      ok = false;
    } else {
      ElfId id = read_elf_id(hdr);
      const ElfId& own = own_elf_id();
      uint16_t type = id.data == 2 ? static_cast<uint16_t>((hdr[16] << 8) | hdr[17]) : le::u16(hdr + 16);
      ok = id.known && own.known && id.elf_class == own.elf_class && id.data == own.data &&
           id.machine == own.machine && type == 3;  // ET_DYN
    }
  }
  CloseHandle(h);
  return ok;
}

bool dll_check_pe(FileSpec* spec) {
  std::string path = path_of(spec);
  if (path.empty() || !dll_image_ok(path.c_str())) {
    g_state = kDllNotImage;
    return false;
  }
  return true;
}

HMODULE load_dll_checked(FileSpec* spec) {
  std::string full;
  if (!spec || !qualify(path_of(spec), &full)) {
    g_state = kDllMissing;
    return HMODULE();
  }
  FileSpec* q = nullptr;
  // The spec is rebuilt from the full path so that the check and the load name the same file.
  if (fsp_new_from_path(full.c_str(), &q) != 0 || !q) {
    fsp_dispose(q);
    g_state = kDllMissing;
    return HMODULE();
  }
  HMODULE m;
  if (dll_check_pe(q)) {
    m = load_quietly(full);
    if (!m) g_state = GetLastError();
  }
  fsp_dispose(q);
  return m;
}

void free_dll(HMODULE module) {
  if (module) FreeLibrary(module);
}

// Returns 0, or 2 when the module is empty or lacks the name. `pair` may be null to test for
// presence only; it takes no reference, so the module must stay loaded while the address is used.
int dll_get_proc(DllEntry* pair, HMODULE module, const char* name) {
  FARPROC p = module ? GetProcAddress(module, name) : nullptr;
  if (!p) {
    g_state = kDllNoEntry;
    return 2;
  }
  if (pair) {
    pair->module = module;
    pair->address = p;
  }
  return 0;
}

FARPROC dll_pair_address(const DllEntry* pair) { return pair ? pair->address : nullptr; }
uint32_t dll_error_state() { return g_state; }

// Only resets the fields, so a module already held here would be lost without being unloaded.
void dll_library_init(DllLibrary* library) {
  library->refs = 0;
  library->module = HMODULE();
}

// Returns 1 when the file is not found and 3 when it does not load; `g_state` is left alone.
int dll_library_load_file(DllLibrary* library, const char* path) {
  std::string full;
  if (!path || !qualify(path, &full)) return 1;
  library->module = load_quietly(full);
  return library->module ? 0 : 3;
}

int dll_library_load(DllLibrary* library, FileSpec* spec) {
  // The temporary string lives until the whole call ends, so the pointer stays valid inside it.
  return dll_library_load_file(library, spec ? path_of(spec).c_str() : nullptr);
}

void dll_library_unload(DllLibrary* library) {
  if (library->module) FreeLibrary(library->module);
  // Clearing the handle makes a second unload do nothing and later lookups return null.
  library->module = HMODULE();
}

DllProc* dll_proc_lookup(DllLibrary* library, const char* name) {
  if (!library || !library->module) return nullptr;
  auto* proc = new DllProc();
  DllEntry e;
  if (dll_get_proc(&e, library->module, name) != 0) {
    delete proc;
    return nullptr;
  }
  proc->address = e.address;
  proc->owner = library;
  ++library->refs;
  return proc;
}

// The last release also deletes the library, which must therefore come from `new` and not be used
// afterwards. After two lookups refs is 2: the first release leaves 1, the second unloads.
// Clearing `owner` first makes a repeated release of the same procedure harmless to the count.
void dll_proc_release(DllProc* proc) {
  if (!proc || !proc->owner) return;
  DllLibrary* lib = proc->owner;
  proc->owner = nullptr;
  if (lib->refs > 0 && --lib->refs == 0) {
    dll_library_unload(lib);
    delete lib;
  }
}

FARPROC proc_object_address(const DllProc* proc) { return proc ? proc->address : nullptr; }
