// External movie drivers (see movie_drivers.h).
#include "media/movie_drivers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/gdi.h"
#include "platform/win32/module.h"
#include "platform/win32/resource.h"
#include "platform/win32/system.h"

namespace {

// Finds movie drivers in shared objects, keeps one record per format they report, and runs driver
// instances for the rest of the program. A scan loads each file, asks it for its formats and
// unloads it again, so a library is mapped only while an instance needs it. A file name picks a
// record by its filter text, the new instance takes a share of that record's library, and calls
// then go through the instance's number to the driver's entry point. The open list maps icons to
// instance numbers. All state sits in one table, which the functions here use without locking.
constexpr int kStrScanFolder = 8240, kStrScanFile = 8241;

// One running use of a driver. The driver gets the address of `data` with every call and can be
// looked up by it, so an instance must not move while it lives; the table therefore holds it by
// pointer.
struct Instance {
  int record = -1;
  XmoEntryProc entry = nullptr;
  int32_t icon = 0;
  alignas(8) uint8_t data[XMO_DRIVER_DATA_SIZE] = {};
};

struct Loaded {
  HMODULE module;
  int users = 0;
};

// Loaded counts instances per file, while a record's own count is per format. Instance number 0 is
// never given out, since it stands for "none" in the results of the functions below.
struct Table {
  bool scanned = false;
  std::vector<MovieDriverRecord> records;
  std::vector<MovieDriverRecord> builtins;  // entered before the scan; first in the table
  std::map<std::string, Loaded> loaded;     // driver files loaded now
  std::map<uint32_t, std::unique_ptr<Instance>> instances;
  uint32_t next_instance = 1;
  std::map<int32_t, uint32_t> open_list;
};
Table& table() {
  static Table t;
  return t;
}

// The set outlives a rescan, so a file is named once in the life of the process, with the first
// reason met.
void report_skipped(const std::string& file, const char* why) {
  static std::set<std::string> told;
  if (!told.insert(file).second) return;
  std::fprintf(stderr, "q5w: movie driver %s %s (skipped)\n", file.c_str(), why);
}

// A text field of an answer record as a terminated copy, never read past the field.
template <size_t N, size_t M>
void copy_field(char (&to)[N], const char (&from)[M]) {
  static_assert(N >= M);
  // With N and M both 80 and no terminator in the source, n is 80, all 80 bytes are copied and
  // to[79] is then overwritten, leaving 79 characters.
  const size_t n = strnlen(from, M);
  std::memcpy(to, from, n);
  to[n < N ? n : N - 1] = 0;
}

bool is_windows_image(const std::string& file) {
  HANDLE f = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, HANDLE());
  // A file that cannot be opened counts as no Windows image, so the load that follows reports the
  // failure.
  if (f == INVALID_HANDLE_VALUE) return false;
  char magic[2] = {};
  DWORD got = 0;
  const bool mz = ReadFile(f, magic, 2, &got, nullptr) && got == 2 && magic[0] == 'M' && magic[1] == 'Z';
  CloseHandle(f);
  return mz;
}

// Loads a driver file and finds its entry point; null (the file named on stderr) when it cannot.
XmoEntryProc load_driver(const std::string& file, HMODULE* module) {
  if (is_windows_image(file)) {
    report_skipped(file, "is a Windows program library; movie drivers must be native shared objects");
    return nullptr;
  }
  HMODULE m = LoadLibraryA(file.c_str());
  if (!m) {
    report_skipped(file, GetLastError() == ERROR_BAD_EXE_FORMAT ? "is not a shared object of this machine"
                                                                : "cannot be loaded");
    return nullptr;
  }
  auto entry = reinterpret_cast<XmoEntryProc>(reinterpret_cast<void*>(GetProcAddress(m, XMO_ENTRY_NAME)));
  if (!entry) {
    report_skipped(file, "does not export " XMO_ENTRY_NAME);
    FreeLibrary(m);
    return nullptr;
  }
  *module = m;
  return entry;
}

// Asks a driver for its formats (selectors 1 to 3) and appends one record per format; false when
// the driver is not a movie driver.
bool probe(XmoEntryProc entry, const std::string& file, const char* name, std::vector<MovieDriverRecord>* out) {
  XmoProbe p{};
  if (entry(nullptr, XMO_SEL_PROBE, reinterpret_cast<intptr_t>(&p)) != XMO_OK || p.kind != XMO_DRIVER_KIND) {
    report_skipped(file.empty() ? std::string(name) : file, "does not answer the probe as a movie driver");
    return false;
  }
  // Formats are asked for from the highest number down, and the records keep that order. It
  // matters because a file name goes to the first record that matches: a driver with 3 formats is
  // tried as 3, 2, 1.
  for (int n = p.format_count; n >= 1; --n) {
    XmoFormat f{};
    f.number = uint16_t(n);
    XmoFilter flt{};
    // A refused number is passed over, so the numbering may have gaps.
    if (entry(nullptr, XMO_SEL_FORMAT, reinterpret_cast<intptr_t>(&f)) != XMO_OK) continue;
    MovieDriverRecord r;
    r.file = file;
    if (name) std::snprintf(r.name, sizeof r.name, "%s", name);
    copy_field(r.format, f.name);
    r.format_number = f.number;
    r.word = f.word;
    // The filter request carries no format number, so it comes straight after the request for its
    // format. A driver that gives no filter still has its format listed.
    if (entry(nullptr, XMO_SEL_FILTER, reinterpret_cast<intptr_t>(&flt)) == XMO_OK) copy_field(r.filter, flt.text);
    out->push_back(r);
  }
  return true;
}

void probe_file(const std::string& file, std::vector<MovieDriverRecord>* out) {
  HMODULE m;
  XmoEntryProc entry = load_driver(file, &m);
  if (!entry) return;
  (void)probe(entry, file, nullptr, out);
  // The entry point is no longer valid after this, so it is not stored in the records; acquire
  // finds it again.
  FreeLibrary(m);
}

std::string program_folder() {
  char buf[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(HMODULE(), buf, sizeof buf);
  // A result that fills the buffer may be cut short, so it is treated like a failure. The empty
  // string makes the scan stop after the built-in drivers.
  if (n == 0 || n >= sizeof buf) return std::string();
  std::string s(buf, n);
  const size_t sep = ansi_find_last_of(s, "\\");
  return sep == std::string::npos ? std::string() : s.substr(0, sep + 1);
}

// The cast matters for characters above 127: a negative char passed to tolower is undefined.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

Instance* instance_of(uint32_t id) {
  auto it = table().instances.find(id);
  return it == table().instances.end() ? nullptr : it->second.get();
}

// Ties an instance to a record, loading the library if no instance has it loaded yet. On failure
// the instance and the counts are left as they were.
bool acquire(Instance* in, int record) {
  Table& t = table();
  MovieDriverRecord& r = t.records[size_t(record)];
  if (!r.entry) {
    Loaded& l = t.loaded[r.file];
    if (!l.module) {
      HMODULE m;
      XmoEntryProc e = load_driver(r.file, &m);
      if (!e) {
        // The lookup above has already created an entry for the file. Left behind, it would have
        // no module, and external_movies_term would try to free it.
        t.loaded.erase(r.file);
        return false;
      }
      l.module = m;
    }
    // Every format record of the same file shares the one loaded library.
    for (auto& other : t.records)
      if (other.file == r.file) other.entry = reinterpret_cast<XmoEntryProc>(reinterpret_cast<void*>(GetProcAddress(l.module, XMO_ENTRY_NAME)));
  }
  // Built-in drivers have an empty file name and no library to count.
  if (!r.file.empty()) ++t.loaded[r.file].users;
  ++r.users;
  in->record = record;
  in->entry = r.entry;
  return true;
}

// Undoes acquire. With two instances on one file the count goes from 2 to 1 and the library stays;
// the second release brings it to 0, unloads it and clears the entry in every record of that file,
// so that the next acquire loads it afresh.
void release(Instance* in) {
  Table& t = table();
  if (in->record < 0 || size_t(in->record) >= t.records.size()) return;
  MovieDriverRecord& r = t.records[size_t(in->record)];
  if (r.users > 0) --r.users;
  in->record = -1;
  in->entry = nullptr;
  if (r.file.empty()) return;
  auto it = t.loaded.find(r.file);
  if (it == t.loaded.end() || --it->second.users > 0) return;
  FreeLibrary(it->second.module);
  t.loaded.erase(it);
  for (auto& other : t.records)
    if (other.file == r.file) other.entry = nullptr;
}

int32_t host_draw_pixels(uintptr_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom, const void* pixels,
                         int32_t width, int32_t height, int32_t stride) {
  media_services().sound_idle();  // a sound keeps going while movie frames are drawn
  if (!pixels || width <= 0 || height <= 0 || width > 16384 || height > 16384 || stride < width * 4) return XMO_FAILED;
  // An empty target is no error: there is simply nothing to draw.
  if (right <= left || bottom <= top) return XMO_OK;
  // A device-independent image with rows padded to four bytes is exactly 32-bit rows, so a
  // stride wider than the row is handed on row by row.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  const HDC hdc(static_cast<uint32_t>(dc));
  if (stride == width * 4) {
    return StretchDIBits(hdc, left, top, right - left, bottom - top, 0, 0, width, height, pixels, &bi, DIB_RGB_COLORS,
                         SRCCOPY) > 0
               ? XMO_OK
               : XMO_FAILED;
  }
  // For a width of 100 and a stride of 512, each row gives its first 400 bytes and the 112 after
  // them are dropped.
  std::vector<uint8_t> packed(size_t(width) * 4 * size_t(height));
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(&packed[size_t(y) * size_t(width) * 4], static_cast<const uint8_t*>(pixels) + size_t(y) * size_t(stride),
                size_t(width) * 4);
  return StretchDIBits(hdc, left, top, right - left, bottom - top, 0, 0, width, height, packed.data(), &bi,
                       DIB_RGB_COLORS, SRCCOPY) > 0
             ? XMO_OK
             : XMO_FAILED;
}

uint32_t host_time_ms() { return timeGetTime(); }

constexpr XmoHost kHost = {sizeof(XmoHost), host_draw_pixels, host_time_ms};

}  // namespace

const XmoHost* external_movie_host() { return &kHost; }

// Returns the number of formats added, 0 when the driver is refused. The records go into
// `builtins` as well, so a scan after external_movies_term lists them again.
int external_movie_register_builtin(const char* name, XmoEntryProc entry) {
  if (!entry || !name) return 0;
  Table& t = table();
  std::vector<MovieDriverRecord> got;
  if (!probe(entry, std::string(), name, &got)) return 0;
  for (auto& r : got) r.entry = entry;
  t.builtins.insert(t.builtins.end(), got.begin(), got.end());
  // A table built already takes the driver in front of the drivers found on disk.
  if (t.scanned) t.records.insert(t.records.begin(), got.begin(), got.end());
  return int(got.size());
}

void external_movies_scan() {
  Table& t = table();
  if (t.scanned) return;
  // Set before the work, so a scan that finds no program folder is not repeated at each query.
  t.scanned = true;
  t.records = t.builtins;
  const std::string folder = program_folder();
  if (folder.empty()) return;
  // The names are collected first, so the search is closed before any driver code runs.
  std::vector<std::string> files;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + "*.xmo").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder + fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  for (const auto& f : files) probe_file(f, &t.records);
  char sub[64], name[64];
  // The folder and file name of one further driver come from string resources; if either is
  // missing, that driver is not looked for.
  if (load_string(sub, sizeof sub, kStrScanFolder, 0) > 0 && load_string(name, sizeof name, kStrScanFile, 0) > 0) {
    const std::string extra = folder + sub + "\\" + name;
    const DWORD a = GetFileAttributesA(extra.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) probe_file(extra, &t.records);
  }
}

// The reference is to the table itself: registering a built-in driver or ending the module can
// invalidate its elements.
const std::vector<MovieDriverRecord>& external_movie_drivers() {
  external_movies_scan();
  return table().records;
}

bool external_movie_filter_text(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  size_t used = 0;
  bool any = false;
  for (const auto& r : external_movie_drivers()) {
    const size_t n = strnlen(r.filter, sizeof r.filter);
    // A filter must end in '|' so that the joined text stays well formed. One too long for the
    // space left is skipped whole, and a shorter one after it may still fit: with size 32 and 20
    // used, 11 characters fit and 12 do not.
    if (n == 0 || r.filter[n - 1] != '|' || used + n + 1 > size) continue;
    std::memcpy(buffer + used, r.filter, n);
    used += n;
    buffer[used] = 0;
    any = true;
  }
  return any;
}

bool external_movie_filter_matches(const char* filter, const char* file_name) {
  if (!filter || !file_name) return false;
  // Only the part after the last separator is searched for a dot, so "dir.old\clip" has no
  // extension and matches nothing.
  const char* base = file_name;
  for (const char* p = file_name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  const char* dot = std::strrchr(base, '.');
  if (!dot || !dot[1]) return false;
  const std::string want = std::string("*") + dot;
  const size_t fl = strnlen(filter, 80);
  // The bound leaves one character after the match to test. For "a.xyz" and the filter "Movies
  // (*.xyz)|*.xyz|", the first "*.xyz" is followed by ')' and does not count; the second is
  // followed by '|' and does. The check also keeps "*.xy" from matching "*.xyz".
  for (size_t i = 0; i + want.size() < fl; ++i) {
    size_t k = 0;
    while (k < want.size() && lower(filter[i + k]) == lower(want[k])) ++k;
    if (k == want.size() && (filter[i + k] == '|' || filter[i + k] == ';')) return true;
  }
  return false;
}

int external_movie_driver_for_file(const char* file_name) {
  const auto& recs = external_movie_drivers();
  for (size_t i = 0; i < recs.size(); ++i)
    if (external_movie_filter_matches(recs[i].filter, file_name)) return int(i);
  return -1;
}

uint32_t external_movie_instance_new(const char* file_name) {
  const int record = external_movie_driver_for_file(file_name);
  if (record < 0) return 0;
  auto in = std::make_unique<Instance>();
  if (!acquire(in.get(), record)) return 0;
  Table& t = table();
  const uint32_t id = t.next_instance++;
  // On wrapping round, 0 is passed over because callers read it as failure.
  if (t.next_instance == 0) t.next_instance = 1;
  t.instances[id] = std::move(in);
  return id;
}

uint16_t external_movie_call(uint32_t instance, uint32_t selector, intptr_t argument) {
  Instance* in = instance_of(instance);
  if (!in || !in->entry) return XMO_FAILED;
  return in->entry(in->data, selector, argument);
}

// Runs the opening calls in order: open, the optional after-open, then the file. If one fails, the
// rest are left out and the instance is closed and freed, so its number is no longer valid after
// false.
bool external_movie_instance_open(uint32_t instance, int32_t icon, XmoCallback callback, const char* path,
                                  const char* named_path, bool after_open) {
  Instance* in = instance_of(instance);
  if (!in) return false;
  // Stored before the first driver call, so a lookup made while the driver is opening already
  // finds it.
  in->icon = icon;
  XmoOpen o{};
  o.program_instance = platform_program_instance().id;
  o.icon = icon;
  o.callback = callback;
  o.one = 1;
  o.host = &kHost;
  // This record and the open record live on the stack, so a driver may not keep their addresses
  // past the call.
  XmoFile f{path ? path : "", named_path ? named_path : ""};
  bool ok = external_movie_call(instance, XMO_SEL_OPEN, reinterpret_cast<intptr_t>(&o)) == XMO_OK;
  if (ok && after_open) ok = external_movie_call(instance, XMO_SEL_AFTER_OPEN, 0) == XMO_OK;
  if (ok) ok = external_movie_call(instance, XMO_SEL_FILE, reinterpret_cast<intptr_t>(&f)) == XMO_OK;
  if (!ok) {
    (void)external_movie_close_instance(instance);
    external_movie_instance_free(instance);
  }
  return ok;
}

// Both closing calls are made even when the first fails. The instance and its library remain until
// external_movie_instance_free.
bool external_movie_close_instance(uint32_t instance) {
  const bool a = external_movie_call(instance, XMO_SEL_CLOSE, 0) == XMO_OK;
  const bool b = external_movie_call(instance, XMO_SEL_CLOSE_END, 0) == XMO_OK;
  return a && b;
}

void external_movie_instance_free(uint32_t instance) {
  Table& t = table();
  auto it = t.instances.find(instance);
  if (it == t.instances.end()) return;
  // Released before it is erased, since release reads the record from the instance. Its entries in
  // the open list go too, so no icon leads to a freed number.
  release(it->second.get());
  t.instances.erase(it);
  for (auto l = t.open_list.begin(); l != t.open_list.end();)
    l = l->second == instance ? t.open_list.erase(l) : std::next(l);
}

int32_t external_movie_instance_icon(uint32_t instance) {
  Instance* in = instance_of(instance);
  return in ? in->icon : 0;
}

uint32_t external_movie_instance_of_data(const void* driver_data) {
  for (const auto& [id, in] : table().instances)
    if (in->data == driver_data) return id;
  return 0;
}

bool external_movie_list_add(int32_t icon, uint32_t instance) {
  if (!instance_of(instance)) return false;
  // An icon already listed keeps its old instance, and the result is false.
  return table().open_list.emplace(icon, instance).second;
}

uint32_t external_movie_find(int32_t icon) {
  auto it = table().open_list.find(icon);
  return it == table().open_list.end() ? 0 : it->second;
}

bool external_movie_list_remove(int32_t icon) { return table().open_list.erase(icon) > 0; }

// Gives a copy, which external_movies_close_all relies on: freeing an instance removes entries
// from the list while the loop is running.
std::vector<std::pair<int32_t, uint32_t>> external_movie_list() {
  return {table().open_list.begin(), table().open_list.end()};
}

void external_movies_close_all(bool (*in_use)(uint32_t instance)) {
  for (const auto& [icon, inst] : external_movie_list()) {
    if (in_use && in_use(inst)) continue;
    (void)external_movie_close_instance(inst);
    external_movie_instance_free(inst);
  }
}

// Closes every instance, listed or not, while its library is still loaded. Releasing the last user
// unloads a library, so the loop over `loaded` frees only what is left. The built-in records stay,
// and the next query scans again.
void external_movies_term() {
  Table& t = table();
  t.open_list.clear();
  for (auto& [id, in] : t.instances) {
    (void)external_movie_close_instance(id);
    release(in.get());
  }
  t.instances.clear();
  for (auto& [file, l] : t.loaded) FreeLibrary(l.module);
  t.loaded.clear();
  t.records.clear();
  t.scanned = false;
}

void external_movies_services_install() {
  // Starts from the services now in place, so the members not set here keep their values.
  MediaServices m = media_services();
  m.xmo_instance_new = external_movie_instance_new;
  m.xmo_call = external_movie_call;
  m.xmo_instance_open = external_movie_instance_open;
  m.xmo_instance_close = external_movie_close_instance;
  m.xmo_instance_free = external_movie_instance_free;
  m.xmo_list_add = external_movie_list_add;
  m.xmo_list_find = external_movie_find;
  m.xmo_list_remove = external_movie_list_remove;
  m.xmo_close_unused = external_movies_close_all;
  m.xmo_filter_text = external_movie_filter_text;
  services_install(m);
}
