// Plug-in libraries: one per plug-in file (a native shared object, loaded on demand with its five
// entry points bound by name) and the built-in library; the folder walk of the plug-in folder;
// the buffered file stream the cache file is read and written through.
#include "plugins/runtime.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <set>
#include <string>

#include "platform/win32/file.h"
#include "platform/win32/module.h"

namespace plux {

struct Library {
  // Must stay the first member: lib_addref and lib_release cast between VuxUnknown and Library,
  // and callers reach the table through it.
  const VuxUnknownOps* ops;  // the default table once destroyed
  Session* session;
  int32_t refs;
  Library* next;
  // False for the built-in library, which then counts as loaded from the start, never goes through
  // dll_load and reports no path.
  bool has_dll;
  HMODULE module;
  bool open;
  char* path;
  LibraryEntries entries;
  // While above zero, library_can_unload answers VUX_E_BUSY without asking the library.
  int32_t locks;
  Dict* plugin;  // no reference
  // Ends with a record whose clsid is null. It belongs to the library, comes from the session's
  // allocator and is freed with the last reference.
  VuxClassInfo* table;
  // Bit 1 loads the library as soon as the options are set; bit 2 makes a loaded library answer
  // busy without being asked.
  int32_t options;
};

namespace {

constexpr char kLibraryTag[] = "plux-library";
// The order must match the slots array in library_load, which pairs names and pointers by index.
constexpr const char* kExportNames[5] = {"DllGetClassObject", "DllGetInterface", "DllGetClassForm", "DllCanUnloadNow",
                                         "DllGetClassInfo"};
constexpr uint32_t kMaxClassRecords = 65536;

VuxResult lib_query(VuxUnknown*, const VuxGuid*, void** out) {
  if (out) *out = nullptr;
  return VUX_E_NO_INTERFACE;
}
uint32_t lib_addref(VuxUnknown* l) { return library_addref(reinterpret_cast<Library*>(l)); }
uint32_t lib_release(VuxUnknown* l) { return library_release(reinterpret_cast<Library*>(l)); }
constexpr VuxUnknownOps kLibOps = {lib_query, lib_addref, lib_release};

void link_head(Session* s, Library* l) {
  l->next = s->libraries;
  s->libraries = l;
}

// What the file begins with: 'M','Z' marks a Windows program library.
bool is_windows_executable(const char* path) {
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, HANDLE());
  if (f == INVALID_HANDLE_VALUE) return false;
  char magic[2] = {};
  DWORD got = 0;
  bool mz = ReadFile(f, magic, 2, &got, nullptr) && got == 2 && magic[0] == 'M' && magic[1] == 'Z';
  CloseHandle(f);
  return mz;
}

// A failure leaves module null, so the next call tries again. The check of the first bytes comes
// before LoadLibraryA so that a Windows library gets its own message; a file that cannot be opened
// passes the check and is left for LoadLibraryA to fail on.
VuxResult dll_load(Library* l) {
  if (l->module) return VUX_OK;
  // The shared object is named by its full path: the current folder is left alone.
  if (is_windows_executable(l->path)) {
    plux_report_refused(l->path, "is a Windows program library; plug-ins must be native shared objects");
    return VUX_E_LOAD_FAILED;
  }
  HMODULE m = LoadLibraryA(l->path);
  if (!m) {
    if (GetLastError() == ERROR_BAD_EXE_FORMAT) plux_report_refused(l->path, "is not a shared object of this machine");
    return VUX_E_LOAD_FAILED;
  }
  l->module = m;
  return VUX_OK;
}

}  // namespace

// Reports once per path for the life of the process. The reason is not part of the key, so a
// second, different reason for the same path is not printed.
void plux_report_refused(const char* path, const char* why) {
  static std::set<std::string> told;
  if (!told.insert(path).second) return;
  std::fprintf(stderr, "q5w: plug-in %s %s (refused)\n", path, why);
}

// The new library starts with two references, one for the caller and one for the session's list. A
// failed path copy frees the block before it is linked, so the list never sees a half-made
// library.
VuxResult library_new(Session* s, const char* dll_path, Library** out) {
  *out = nullptr;
  Library* l = static_cast<Library*>(allocator_alloc(s->alloc, sizeof(Library)));
  if (!l) return VUX_E_NO_MEMORY;
  l->ops = &kLibOps;
  l->session = s;
  l->refs = 1;
  l->has_dll = true;
  l->path = allocator_strdup(s->alloc, dll_path);
  if (!l->path) {
    allocator_free(s->alloc, l);
    return VUX_E_NO_MEMORY;
  }
  link_head(s, l);
  library_addref(l);  // the list's reference
  *out = l;
  return VUX_OK;
}

VuxResult library_new_builtin(Session* s, const LibraryEntries& e, Library** out) {
  *out = nullptr;
  Library* l = static_cast<Library*>(allocator_alloc(s->alloc, sizeof(Library)));
  if (!l) return VUX_E_NO_MEMORY;
  l->ops = &kLibOps;
  l->session = s;
  l->refs = 2;  // the caller's and the list's
  l->entries = e;
  link_head(s, l);
  *out = l;
  return VUX_OK;
}

uint32_t library_addref(Library* l) { return static_cast<uint32_t>(++l->refs); }

// Does not unlink: the list's own reference keeps a linked library alive, so library_prune and
// library_release_all take it off the list before they release it. The block itself is freed last,
// because the module, path and table are reached through it.
uint32_t library_release(Library* l) {
  if (--l->refs > 0) return static_cast<uint32_t>(l->refs);
  Allocator* a = l->session->alloc;
  l->options = 0;
  if (l->module) FreeLibrary(l->module);
  allocator_free(a, l->path);
  allocator_free(a, l->table);
  object_set_default_interface(l);
  allocator_free(a, l);
  return 0;
}

VuxResult library_load(Library* l) {
  if (!l->has_dll || l->open) return VUX_OK;
  if (VuxResult r = dll_load(l)) return r;
  l->open = true;
  void** slots[5] = {reinterpret_cast<void**>(&l->entries.get_class_object),
                     reinterpret_cast<void**>(&l->entries.get_interface),
                     reinterpret_cast<void**>(&l->entries.get_class_form),
                     reinterpret_cast<void**>(&l->entries.can_unload_now),
                     reinterpret_cast<void**>(&l->entries.get_class_info)};
  for (int i = 0; i < 5; ++i) {
    FARPROC p = GetProcAddress(l->module, kExportNames[i]);
    if (!p) {
      plux_report_refused(l->path, (std::string("lacks the entry point ") + kExportNames[i]).c_str());
      return VUX_E_NO_PROC;
    }
    *slots[i] = reinterpret_cast<void*>(p);
  }
  return VUX_OK;
}

bool library_is_loaded(Library* l) { return !l->has_dll || l->open; }

// A library that is not loaded can always go, unless it is locked. A loaded one decides through
// its own entry point; without that entry, or with option bit 2 set, the answer is busy.
VuxResult library_can_unload(Library* l) {
  if (l->locks > 0) return VUX_E_BUSY;
  if (!library_is_loaded(l)) return VUX_OK;
  if (!(l->options & 2) && l->entries.can_unload_now) return l->entries.can_unload_now();
  return VUX_E_BUSY;
}

// Loads on demand, as do the two calls below. The entry pointer is still tested, since
// library_load returns VUX_OK for the built-in library without looking at the entries it was
// given.
VuxResult library_class_form(Library* l, const VuxGuid* clsid, uint32_t* size, VuxInitFn* init, VuxTermFn* term) {
  if (VuxResult r = library_load(l)) return r;
  if (!l->entries.get_class_form) return VUX_E_NOT_LOADED;
  return l->entries.get_class_form(clsid, size, init, term);
}

VuxResult library_class_object(Library* l, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  if (out) *out = nullptr;
  if (VuxResult r = library_load(l)) return r;
  if (!l->entries.get_class_object) return VUX_E_NOT_LOADED;
  return l->entries.get_class_object(clsid, iid, out);
}

VuxResult library_interface(Library* l, VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  if (out) *out = nullptr;
  if (VuxResult r = library_load(l)) return r;
  if (!l->entries.get_interface) return VUX_E_NOT_LOADED;
  return l->entries.get_interface(inst, clsid, iid, out);
}

void library_lock(Library* l) { ++l->locks; }
void library_unlock(Library* l) { --l->locks; }

// Gives the class table, which the library keeps and the caller must not free. The first call
// takes it from the plug-in's dictionary if a well-formed copy is stored there, which avoids
// loading the library; otherwise the library is loaded and asked. Later calls return the kept
// table.
VuxResult library_class_table(Library* l, Dict* plugin, const VuxClassInfo** out) {
  *out = nullptr;
  Allocator* a = l->session->alloc;
  if (!l->table && plugin) {
    if (DictEntry* e = dict_find(plugin, "PluxClassInfo"); e && e->kind == VUX_KIND_BYTES) {
      // A stored table is taken when it is whole records ending with the all-zero one.
      uint32_t n = e->length;
      const auto* src = static_cast<const uint8_t*>(dict_entry_data(*e));
      VuxClassInfo last{};
      if (n >= sizeof(VuxClassInfo) && n % sizeof(VuxClassInfo) == 0 && src) {
        std::memcpy(&last, src + n - sizeof(VuxClassInfo), sizeof last);
        // Checking the last record is enough to bound later scans: a walk to the first null clsid
        // stops there at the latest.
        if (guid_is_null(last.clsid)) {
          // The stored block itself becomes the table when the dictionary holds it alone.
          if (plugin->alloc == a) l->table = static_cast<VuxClassInfo*>(dict_take_bytes(plugin, "PluxClassInfo", nullptr));
          // Reached when the dictionary uses another allocator or did not give up the block. A
          // copy is made, because the table must be freed by the session's allocator and the entry
          // is removed below.
          if (!l->table) {
            l->table = static_cast<VuxClassInfo*>(allocator_alloc(a, n));
            if (l->table) std::memcpy(l->table, src, n);
          }
        }
      }
      // The entry goes even when it was malformed; the table is then asked from the library.
      dict_remove(plugin, "PluxClassInfo");
    }
  }
  if (!l->table) {
    if (VuxResult r = library_load(l)) return r;
    if (!l->entries.get_class_info) return VUX_E_NOT_LOADED;
    VuxClassInfo* got = nullptr;
    if (VuxResult r = l->entries.get_class_info(allocator_iface(a), &got)) return r;
    if (!got) return VUX_E_NOT_FOUND;
    // The table must come from the allocator it was given and end inside the memory given out.
    uint32_t room = allocator_size(a, got);
    if (room < sizeof(VuxClassInfo)) {
      plux_report_refused(l->path ? l->path : "(built-in)", "gave a class table the host did not allocate");
      return VUX_E_BAD_STATE;
    }
    // Division drops a partial record at the end. With room for 3 records and the null one third,
    // the scan stops at i = 2 and the table is accepted; with no null one, i reaches 3, equals
    // records, and the table is refused.
    uint32_t records = room / sizeof(VuxClassInfo);
    uint32_t i = 0;
    while (i < records && i < kMaxClassRecords && !guid_is_null(got[i].clsid)) ++i;
    if (i == records || i == kMaxClassRecords) {
      allocator_free(a, got);
      plux_report_refused(l->path ? l->path : "(built-in)", "gave a class table without its end record");
      return VUX_E_BAD_STATE;
    }
    l->table = got;
  }
  *out = l->table;
  return VUX_OK;
}

// Needs a table already fetched by library_class_table, whose checks guarantee the end record this
// count relies on. The end record is stored too, so 2 classes give 3 records; without it the
// stored copy would be rejected when read back.
VuxResult library_store_class_table(Library* l, Dict* plugin) {
  if (!l->table) return VUX_E_NO_MEMORY;
  uint32_t n = 0;
  while (!guid_is_null(l->table[n].clsid)) ++n;
  // Only lent to the dictionary while it is written out (the entry is removed right after).
  return dict_put_borrowed(plugin, l->table, (n + 1) * sizeof(VuxClassInfo), "PluxClassInfo");
}

Dict* library_plugin_dict(Library* l) { return l->plugin; }
void library_set_plugin_dict(Library* l, Dict* d) { l->plugin = d; }
Library* library_next(Library* l) { return l->next; }
const char* library_path(Library* l) { return l->has_dll ? l->path : nullptr; }

// The options are kept even if the immediate load fails; the result tells of that load only.
VuxResult library_set_load_options(Library* l, int32_t options) {
  l->options = options;
  return (options & 1) ? library_load(l) : VUX_OK;
}

// Drops the list's reference to each library that has no plug-in dictionary. Others who hold a
// reference keep such a library alive, but it is no longer found through the session. Walking by
// the address of the link lets the head be removed like any other entry.
void library_prune(Session* s) {
  for (Library** p = &s->libraries; *p;) {
    Library* l = *p;
    if (l->plugin) {
      p = &l->next;
      continue;
    }
    *p = l->next;
    library_release(l);
  }
}

void library_release_all(Session* s) {
  while (Library* l = s->libraries) {
    s->libraries = l->next;
    library_release(l);
  }
}

bool plux_is_plugin_file(const char* name) {
  size_t n = std::strlen(name);
  // For names shorter than four characters the comparison starts at the name itself and stops at
  // its ending zero, as the tests run left to right.
  const char* t = n > 4 ? name + n - 4 : name;
  return t[0] == '.' && (t[1] == 'p' || t[1] == 'P') && t[2] == '3' && t[3] == '2' && t[4] == 0;
}

// A path ending in a backslash is listed as a folder; any other is looked up as a single item.
// Depth 0 visits only the files directly inside, and each level below costs one. Nothing found
// counts as success, while the first result from fn other than VUX_OK ends the whole walk and is
// returned.
VuxResult folder_scan(const char* path, int32_t depth, ScanFn fn, void* user) {
  if (!path || !*path) return VUX_OK;
  std::string base = path;
  bool folder = base.back() == '\\';
  std::string pattern = folder ? base + "*.*" : base;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return VUX_OK;
  VuxResult result = VUX_OK;
  do {
    if (std::strcmp(fd.cFileName, ".") == 0 || std::strcmp(fd.cFileName, "..") == 0) continue;
    std::string item = folder ? base + fd.cFileName : base;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (depth > 0) result = folder_scan((item + "\\").c_str(), depth - 1, fn, user);
    } else {
      uint64_t size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
      result = fn(item.c_str(), fd.ftLastWriteTime.dwLowDateTime, fd.ftLastWriteTime.dwHighDateTime, size, user);
    }
  } while (result == VUX_OK && FindNextFileA(h, &fd));
  FindClose(h);
  return result;
}

// ---- file stream ----------------------------------------------------------------------------------

struct FileStream {
  const void* ops;
  Allocator* alloc;
  int32_t refs;
  int32_t asked;
  // The sizes really obtained, which can be smaller than the size asked.
  uint32_t read_size, write_size;
  char* path;
  uint8_t* wbuf;
  uint8_t* rbuf;
  // waiting counts bytes in wbuf not yet written and never exceeds write_size. Bytes of rbuf from
  // read_pos up to in_read are read from the file but not yet handed out.
  uint32_t waiting, in_read, read_pos;
  HANDLE file;
  bool is_open;
};

FileStream* file_stream_new(Allocator* a, const char* path, int32_t buffer_size) {
  auto* f = static_cast<FileStream*>(allocator_alloc(a, sizeof(FileStream)));
  if (!f) return nullptr;
  f->ops = kLibraryTag;
  f->alloc = a;
  f->refs = 1;
  f->asked = buffer_size > 0 ? buffer_size : 32768;
  f->path = allocator_strdup(a, path);
  if (!f->path) {
    allocator_free(a, f);
    return nullptr;
  }
  return f;
}

// The last release closes an open stream but discards the result, so a writer that must know
// whether its final bytes arrived has to call file_stream_close first.
void file_stream_release(FileStream* f) {
  if (--f->refs > 0) return;
  if (f->is_open) file_stream_close(f);
  allocator_free(f->alloc, f->path);
  object_set_default_interface(f);
  allocator_free(f->alloc, f);
}

// Halves the size until an allocation succeeds: 32768, 16384 and so on down to 16. A request below
// 16 gets no buffer at all.
static uint8_t* buffer_of(FileStream* f, uint32_t* got) {
  for (uint32_t n = static_cast<uint32_t>(f->asked); n >= 16; n /= 2)
    if (auto* p = static_cast<uint8_t*>(allocator_alloc(f->alloc, n))) {
      *got = n;
      return p;
    }
  return nullptr;
}

// Mode 0 reads an existing file, 2 writes a file made empty, 1 does both and keeps existing
// content. Only the buffers the mode needs are made, and the read and write calls use a missing
// buffer as the sign that the direction is not allowed. The share mode of 0 keeps others from
// opening the file meanwhile.
VuxResult file_stream_open(FileStream* f, int32_t mode) {
  if (f->is_open) return VUX_E_STREAM_OPEN;
  if (mode == 0 || mode == 1) {
    f->rbuf = buffer_of(f, &f->read_size);
    if (!f->rbuf) return VUX_E_NO_MEMORY;
  }
  if (mode == 1 || mode == 2) {
    f->wbuf = buffer_of(f, &f->write_size);
    if (!f->wbuf) {
      allocator_free(f->alloc, f->rbuf);
      f->rbuf = nullptr;
      return VUX_E_NO_MEMORY;
    }
  }
  DWORD access = mode == 0 ? GENERIC_READ : mode == 2 ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
  f->file = CreateFileA(f->path, access, 0, nullptr, mode == 0 ? OPEN_EXISTING : mode == 2 ? CREATE_ALWAYS : OPEN_ALWAYS, 0, HANDLE());
  if (f->file == INVALID_HANDLE_VALUE) {
    // Read before the frees, which could change the last error.
    DWORD e = GetLastError();
    allocator_free(f->alloc, f->rbuf);
    allocator_free(f->alloc, f->wbuf);
    f->rbuf = f->wbuf = nullptr;
    return e == 5 || e == 12 ? VUX_E_ACCESS : e == 8 ? VUX_E_NO_MEMORY : VUX_E_IO;
  }
  f->is_open = true;
  f->waiting = f->in_read = f->read_pos = 0;
  return VUX_OK;
}

VuxResult file_stream_flush(FileStream* f) {
  if (!f->is_open) return VUX_E_STREAM_CLOSED;
  if (!f->waiting) return VUX_OK;
  DWORD done = 0;
  bool ok = WriteFile(f->file, f->wbuf, f->waiting, &done, nullptr) && done == f->waiting;
  // Cleared on failure too, so those bytes are dropped and a later flush or close does not write
  // them again.
  f->waiting = 0;
  return ok ? VUX_OK : VUX_E_IO;
}

// Flushes first, while the buffer and the open mark that the flush needs are still there. A failed
// flush does not stop the cleanup; its error is returned at the end, unless closing the handle
// fails as well.
VuxResult file_stream_close(FileStream* f) {
  if (!f->is_open) return VUX_E_STREAM_CLOSED;
  VuxResult r = f->wbuf ? file_stream_flush(f) : VUX_OK;
  allocator_free(f->alloc, f->rbuf);
  allocator_free(f->alloc, f->wbuf);
  f->rbuf = f->wbuf = nullptr;
  if (!CloseHandle(f->file)) r = VUX_E_IO;
  f->is_open = false;
  return r;
}

// Delivers exactly n bytes or an error. With a 32768-byte buffer, a request for 40000 copies
// 32768, refills and copies 7232. If the file ends first, the bytes already copied stay in the
// caller's buffer but their number is not told.
VuxResult file_stream_read(FileStream* f, void* buffer, uint32_t n) {
  if (!f->is_open || !f->rbuf) return VUX_E_ACCESS;
  if (f->waiting)
    if (VuxResult r = file_stream_flush(f)) return r;
  auto* out = static_cast<uint8_t*>(buffer);
  while (n) {
    if (f->read_pos == f->in_read) {
      DWORD got = 0;
      if (!ReadFile(f->file, f->rbuf, f->read_size, &got, nullptr)) return VUX_E_IO;
      if (got == 0) return VUX_E_END_OF_FILE;
      f->in_read = got;
      f->read_pos = 0;
    }
    uint32_t take = std::min(n, f->in_read - f->read_pos);
    std::memcpy(out, f->rbuf + f->read_pos, take);
    f->read_pos += take;
    out += take;
    n -= take;
  }
  return VUX_OK;
}

// May deliver fewer than n bytes: if any are buffered, only those are given, and the next call
// reads from the file straight into the caller's buffer. At the end of the file it returns VUX_OK
// with a count of 0.
VuxResult file_stream_read_some(FileStream* f, void* buffer, uint32_t n, uint32_t* got) {
  *got = 0;
  if (!f->is_open || !f->rbuf) return VUX_E_ACCESS;
  if (f->read_pos < f->in_read) {
    *got = std::min(n, f->in_read - f->read_pos);
    std::memcpy(buffer, f->rbuf + f->read_pos, *got);
    f->read_pos += *got;
    return VUX_OK;
  }
  DWORD done = 0;
  if (!ReadFile(f->file, buffer, n, &done, nullptr)) return VUX_E_IO;
  *got = done;
  return VUX_OK;
}

VuxResult file_stream_write(FileStream* f, const void* data, uint32_t n) {
  if (!f->is_open || !f->wbuf) return VUX_E_ACCESS;
  f->in_read = f->read_pos = 0;
  // A block larger than the whole buffer goes straight to the file, after the waiting bytes so
  // that the order is kept.
  if (n > f->write_size) {
    if (VuxResult r = file_stream_flush(f)) return r;
    DWORD done = 0;
    return WriteFile(f->file, data, n, &done, nullptr) && done == n ? VUX_OK : VUX_E_IO;
  }
  // With a size of 32768 and 32000 waiting, 768 bytes are free; a block of 1000 forces a flush and
  // then starts the buffer anew.
  if (n > f->write_size - f->waiting)
    if (VuxResult r = file_stream_flush(f)) return r;
  std::memcpy(f->wbuf + f->waiting, data, n);
  f->waiting += n;
  return VUX_OK;
}

}  // namespace plux
