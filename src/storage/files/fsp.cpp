// File-spec framework and manager: PathText, the base operations of FileSpec, the pool of 50
// Win32 specs, path texts, comparisons, display shortening and the connection table.
#include "storage/files/fsp.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "storage/files/fsp_text.h"
#include "storage/files/fsp_inet.h"
#include "storage/files/fsp_w.h"

// ---- PathText ------------------------------------------------------------------------------------
void path_text_init(PathText* t) { t->text.clear(); }

int32_t path_text_set(PathText* t, const char* s) {
  t->text = s ? s : "";
  return 0;
}
int32_t path_text_copy(PathText* t, const PathText& other) {
  t->text = other.text;
  return 0;
}
bool path_text_is_set(const PathText& t) { return !t.text.empty(); }
const char* path_text_chars(const PathText& t) { return t.text.c_str(); }
int32_t path_text_length(const PathText& t) { return static_cast<int32_t>(t.text.size()); }

// The count is an upper limit: strnlen stops at an earlier terminator, so a count of 10 with "ab"
// appends two characters. A null text or a count of zero or less changes nothing.
int32_t path_text_append(PathText* t, const char* s, int32_t n) {
  if (!s || n <= 0) return 0;
  t->text.append(s, strnlen(s, static_cast<size_t>(n)));
  return 0;
}

// Out-of-range positions are pulled into the text, not refused. With "abcdef", start 4, old length
// 10 and "xyz", only the two characters left are replaced, giving "abcdxyz" and a delta of 3 - 2 =
// 1.
int32_t path_text_splice(PathText* t, int32_t start, int32_t old_length, const char* s, int32_t n,
                         int32_t* delta) {
  int32_t len = path_text_length(*t);
  start = std::clamp(start, 0, len);
  old_length = std::clamp(old_length, 0, len - start);
  std::string repl = (s && n > 0) ? std::string(s, strnlen(s, static_cast<size_t>(n))) : std::string();
  t->text.replace(static_cast<size_t>(start), static_cast<size_t>(old_length), repl);
  if (delta) *delta = static_cast<int32_t>(repl.size()) - old_length;
  return 0;
}

bool path_text_equal(const PathText& a, const PathText& b) {
  return &a == &b || fsp_text::equal_nocase(a.text, b.text);
}
void path_text_free(PathText* t) {
  t->text.clear();
  t->text.shrink_to_fit();
}

// The result is terminated whenever the buffer is usable. Text that does not fit is offered to
// clip at length - 1, and clip settles the final cut. memmove lets the text and the buffer
// overlap.
void fsp_copy_out(char* buf, int32_t length, const char* text, size_t n) {
  if (!buf || length <= 0) return;
  size_t m = std::min(n, static_cast<size_t>(length - 1));
  if (m < n) m = fsp_text::clip(std::string_view(text, n), m);
  if (m) std::memmove(buf, text, m);
  buf[m] = 0;
}

// ---- FileSpec base operations ---------------------------------------------------------------------
int32_t FileSpec::set_folder_from_handle(MemHandle text) {
  if (!text) return 0;
  MemLock lock(text);
  if (!lock) return kErrOutOfMemory;
  uint32_t size = mem_handle_size(text);
  std::string s(lock.as<const char>(), strnlen(lock.as<const char>(), size));
  return set_folder(s.c_str());
}

// The caller owns the returned block and must free it, even when get_folder reports an error. The
// size is the capacity of the block, not the length of the text.
int32_t FileSpec::get_folder_handle(MemHandle* out, uint32_t* size) {
  if (out) *out = MemHandle();
  if (size) *size = 0;
  MemHandle h = mem_alloc_handle(kFspPathMax + 1, kMemMoveZero);
  if (!h) return kErrOutOfMemory;
  int32_t err = 0;
  {
    MemLock lock(h);
    if (!lock) {
      mem_free_handle(h);
      return kErrOutOfMemory;
    }
    err = get_folder(lock.as<char>(), kFspPathMax + 1);
  }
  if (out) *out = h;
  if (size) *size = kFspPathMax + 1;
  return err;
}

int32_t FileSpec::get_type_code(char out[4]) {
  std::memset(out, 0, 4);
  return 0;
}

// Cuts at the last dot only: "a.b.txt" gives "a.b", and ".txt" gives an empty text.
int32_t FileSpec::get_base_name(char* buf, int32_t length) {
  char name[kFspPathMax + 1];
  int32_t err = get_name(name, sizeof name);
  if (err) {
    fsp_copy_out(buf, length, "", 0);
    return err;
  }
  size_t dot = fsp_text::find_last(name, ".");
  if (dot != fsp_text::npos) name[dot] = 0;
  fsp_copy_out(buf, length, name, std::strlen(name));
  return 0;
}

int32_t FileSpec::get_extension(char* buf, int32_t length) {
  char name[kFspPathMax + 1];
  int32_t err = get_name(name, sizeof name);
  if (err) {
    fsp_copy_out(buf, length, "", 0);
    return err;
  }
  size_t dot = fsp_text::find_last(name, ".");
  const char* ext = dot != fsp_text::npos ? name + dot + 1 : "";
  fsp_copy_out(buf, length, ext, std::strlen(ext));
  return 0;
}

// The extension comes without its dot; an empty or null one removes the present extension. A spec
// without a name gets a name made of the dot and the extension alone.
int32_t FileSpec::set_extension(const char* text) {
  std::string ext = text ? text : "";
  char name[kFspPathMax + 1];
  if (get_name(name, sizeof name) != 0 || !name[0]) {
    if (ext.empty()) return kErrFileNotFound;
    return set_name(("." + ext).c_str());
  }
  std::string base = name;
  size_t dot = fsp_text::find_last(base, ".");
  if (dot != fsp_text::npos) base.resize(dot);
  if (ext.size() + 1 < kFspPathMax) {
    // Leaves room for the dot and the extension, so base, dot and extension together stay within
    // kFspPathMax.
    fsp_text::cut_to(base, kFspPathMax - 1 - ext.size());
    if (!ext.empty()) base += "." + ext;
  }
  return set_name(base.c_str());
}

// ---- the manager ----------------------------------------------------------------------------------
namespace {

constexpr int kPoolSize = 50;

// in_use[i] tells whether pool[i] is handed out. The pool owns its specs for the manager's whole
// life; only the flags change hands.
struct Manager {
  std::unique_ptr<Win32FileSpec> pool[kPoolSize];
  bool in_use[kPoolSize] = {};
  std::vector<FspConnection> connections;
  // Starts true so that the first refresh does its work instead of returning early.
  bool stale = true;
  size_t cursor = 0;
  bool iterating = false;
};

std::unique_ptr<Manager> g_mgr;
// Kept outside the manager, so it outlives fsp_manager_destroy and works without a manager.
std::string g_piece_folder;

// Finds the slot by address. -1 means that the spec came from the heap or that there is no
// manager, and fsp_mgr_release relies on this to choose between clearing and deleting.
int pool_index(const FileSpec* spec) {
  if (!g_mgr) return -1;
  for (int i = 0; i < kPoolSize; ++i)
    if (g_mgr->pool[i].get() == spec) return i;
  return -1;
}

const Win32FileSpec* as_win32(const FileSpec* s) {
  return (s && s->kind() == kFspKindWin32) ? static_cast<const Win32FileSpec*>(s) : nullptr;
}

}  // namespace

bool fsp_manager_create() {
  if (g_mgr) return true;
  auto m = std::make_unique<Manager>();
  for (auto& p : m->pool) p = std::make_unique<Win32FileSpec>();
  g_mgr = std::move(m);
  return true;
}

// Pooled specs die with the manager, so they must be released first: afterwards pool_index no
// longer recognises them and fsp_mgr_release would delete them a second time.
void fsp_manager_destroy() { g_mgr.reset(); }
bool fsp_manager_exists() { return g_mgr != nullptr; }

// Hands out the first free slot, or a heap spec when all 50 are taken or no manager exists.
// Callers cannot tell which they got, so they must give it back through fsp_mgr_release.
FileSpec* fsp_mgr_alloc() {
  if (g_mgr) {
    for (int i = 0; i < kPoolSize; ++i) {
      if (!g_mgr->in_use[i]) {
        g_mgr->in_use[i] = true;
        return g_mgr->pool[i].get();
      }
    }
  }
  return new Win32FileSpec();
}

void fsp_mgr_release(FileSpec* spec) {
  if (!spec) return;
  int i = pool_index(spec);
  if (i >= 0) {
    // Cleared on the way back because fsp_mgr_alloc hands the slot out again without resetting it.
    spec->clear();
    g_mgr->in_use[i] = false;
    return;
  }
  delete spec;
}

int fsp_mgr_pool_in_use() {
  if (!g_mgr) return 0;
  return static_cast<int>(std::count(std::begin(g_mgr->in_use), std::end(g_mgr->in_use), true));
}

// Copying a spec onto itself succeeds without work. An internet spec copies only to another
// internet spec, which is what makes the static casts below valid.
int32_t fsp_mgr_copy(FileSpec* dst, const FileSpec* src) {
  if (!dst || !src || dst == src) return dst && src ? 0 : kErrBadArgument;
  if (src->kind() == kFspKindInternet || dst->kind() == kFspKindInternet) {
    if (src->kind() != dst->kind()) return kErrBadArgument;
    return static_cast<InternetFileSpec*>(dst)->copy_from(*static_cast<const InternetFileSpec*>(src));
  }
  auto* d = dst->kind() == kFspKindWin32 ? static_cast<Win32FileSpec*>(dst) : nullptr;
  const Win32FileSpec* s = as_win32(src);
  if (!d || !s) return kErrBadArgument;
  d->copy_from(*s);
  return 0;
}

FileSpec* fsp_mgr_clone(const FileSpec* spec) {
  if (!spec) return nullptr;
  FileSpec* c = spec->kind() == kFspKindInternet ? fsp_new_internet("") : fsp_mgr_alloc();
  if (!c) return nullptr;
  if (fsp_mgr_copy(c, spec) != 0) {
    fsp_mgr_release(c);
    return nullptr;
  }
  return c;
}

// Gives the stored text unchanged; a relative path stays relative. fsp_mgr_absolute_path does the
// resolving.
int32_t fsp_mgr_full_path(const FileSpec* spec, char* buf, int32_t length) {
  if (!spec || spec->empty()) {
    fsp_copy_out(buf, length, "", 0);
    return kErrFileNotFound;
  }
  fsp_copy_out(buf, length, spec->text(), std::strlen(spec->text()));
  return 0;
}

// Relative paths resolve against the piece folder when one is set. With the folder C:\Pieces,
// Sound\a.wav becomes C:\Pieces\Sound\a.wav.
int32_t fsp_mgr_absolute_path(const FileSpec* spec, char* buf, int32_t length) {
  if (!spec || spec->empty()) {
    fsp_copy_out(buf, length, "", 0);
    return kErrFileNotFound;
  }
  char saved[kFspPathMax + 1];
  DWORD n = GetCurrentDirectoryA(sizeof saved, saved);
  bool switched = false;
  // The current directory belongs to the whole process, so it is switched only when the old one
  // was read completely and can be put back right after the resolving.
  if (!g_piece_folder.empty() && n > 0 && n < sizeof saved)
    switched = SetCurrentDirectoryA(g_piece_folder.c_str()) != 0;
  char full[1024];
  DWORD len = GetFullPathNameA(spec->text(), sizeof full, full, nullptr);
  if (switched) SetCurrentDirectoryA(saved);
  // GetFullPathNameA returns 0 on failure and the needed size when the buffer is too small. Either
  // way the stored text is given instead, and the call still succeeds.
  if (len == 0 || len >= sizeof full) {
    fsp_copy_out(buf, length, spec->text(), std::strlen(spec->text()));
    return 0;
  }
  fsp_copy_out(buf, length, full, len);
  return 0;
}

int32_t fsp_mgr_resolved_path(const FileSpec* spec, char* buf, int32_t length) {
  if (!spec) {
    fsp_copy_out(buf, length, "", 0);
    return kErrFileNotFound;
  }
  const Win32FileSpec* w = as_win32(spec);
  if (!w) return fsp_mgr_full_path(spec, buf, length);
  // The conversions rewrite the spec they run on, so they run on a copy and the caller's spec
  // keeps its text.
  Win32FileSpec copy;
  copy.copy_from(*w);
  copy.unc_to_drive();
  copy.short_names();
  if (copy.empty()) {
    fsp_copy_out(buf, length, "", 0);
    return kErrFileNotFound;
  }
  fsp_copy_out(buf, length, copy.text(), std::strlen(copy.text()));
  return 0;
}

bool fsp_mgr_is_valid(const FileSpec* spec) {
  auto* w = spec && spec->kind() == kFspKindWin32 ? const_cast<Win32FileSpec*>(static_cast<const Win32FileSpec*>(spec)) : nullptr;
  return w && w->fits_volume();
}

void fsp_mgr_expand_long(FileSpec* spec) {
  if (spec && spec->kind() == kFspKindWin32) static_cast<Win32FileSpec*>(spec)->expand_long();
}

int32_t fsp_mgr_disk_free(FileSpec* spec) {
  if (!spec) return -1;
  uint32_t clusters = 0, spc = 0, bps = 0;
  if (spec->get_disk_space(&clusters, &spc, &bps) != 0) return -1;
  // Computed in double because the product can exceed 32 bits: 10,000,000 clusters of 8 * 512
  // bytes are 40,960,000,000, reported as 2147483647. -1 stays reserved for failure.
  double bytes = static_cast<double>(clusters) * spc * bps;
  return bytes > 2147483647.0 ? 2147483647 : static_cast<int32_t>(bytes);
}

int32_t fsp_mgr_cluster_size(FileSpec* spec) {
  if (!spec) return 0;
  uint32_t clusters = 0, spc = 0, bps = 0;
  if (spec->get_disk_space(&clusters, &spc, &bps) != 0) return 0;
  uint64_t c = static_cast<uint64_t>(spc) * bps;
  return c > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(c);
}

// Shortens in place; length is the buffer size including the terminator. Components are taken
// alternately from the end and the start until one does not fit. C:\Music\Old\Songs\a.mid with
// length 21 takes a.mid, C: and Songs, then stops at Music, giving C:\...\Songs\a.mid.
int32_t fsp_mgr_shorten_path(char* text, int32_t length) {
  if (!text || length <= 0) return kErrBadArgument;
  std::string s = text;
  int32_t limit = length - 1;
  if (limit >= static_cast<int32_t>(s.size())) return 0;
  // Components: the root (network server and share, or a drive), then each part.
  std::vector<std::string> comps;
  size_t pos = 0;
  if (s.size() > 2 && s[0] == '\\' && s[1] == '\\') {
    size_t a = fsp_text::find_first(s, "\\", 2);
    size_t b = a == fsp_text::npos ? a : fsp_text::find_first(s, "\\", a + 1);
    if (b != fsp_text::npos) {
      comps.push_back(s.substr(0, b));
      pos = b + 1;
    }
  } else if (fsp_text::has_drive(s)) {
    comps.push_back(s.substr(0, 2));
    pos = s.size() > 2 && s[2] == '\\' ? 3 : 2;
  }
  // The test includes the end position, so a path ending in a backslash yields an empty last
  // component.
  while (pos <= s.size()) {
    size_t e = fsp_text::find_first(s, "\\", pos);
    if (e == fsp_text::npos) {
      comps.push_back(s.substr(pos));
      break;
    }
    comps.push_back(s.substr(pos, e - pos));
    pos = e + 1;
  }
  size_t n = comps.size();
  size_t from_start = 0, from_end = 0;
  int32_t remaining = limit;
  int taken = 0;
  bool take_end = true;
  while (from_start + from_end < n) {
    const std::string& c = take_end ? comps[n - 1 - from_end] : comps[from_start];
    // The first component costs only its own length, the second adds 5 for the "\...\" between the
    // two ends, and each later one adds 1 for its backslash. In the example 20 falls to 15, 8 and
    // 2.
    int32_t cost = static_cast<int32_t>(c.size()) + (taken == 0 ? 0 : (taken == 1 ? 5 : 1));
    if (cost > remaining) break;
    remaining -= cost;
    ++taken;
    if (take_end) ++from_end;
    else ++from_start;
    take_end = !take_end;
  }
  std::string out;
  if (taken >= 2) {
    for (size_t i = 0; i < from_start; ++i) out += comps[i] + "\\";
    out += "...\\";
    for (size_t i = n - from_end; i < n; ++i) {
      out += comps[i];
      if (i + 1 < n) out += "\\";
    }
  } else {
    // Not even two components fit, so the last one stands alone, cut to the limit if necessary.
    out = comps.empty() ? s : comps.back();
    fsp_text::cut_to(out, static_cast<size_t>(limit));
  }
  std::memcpy(text, out.c_str(), out.size() + 1);
  return 0;
}

// Does nothing until fsp_manager_set_flag marks the table stale again; that next refresh also
// drops entries added by fsp_mgr_connection_add.
int32_t fsp_mgr_connections_refresh() {
  if (!g_mgr) return kErrNoTable;
  if (!g_mgr->stale) return 0;
  // This platform has no connected network drives: the table is emptied and stays empty.
  g_mgr->connections.clear();
  g_mgr->stale = false;
  return 0;
}

// Only rewinds the cursor; the first entry comes from fsp_mgr_connections_next. There is one
// cursor per manager, so a second walk started inside another restarts it.
int32_t fsp_mgr_connections_begin(const FspConnection** out) {
  if (out) *out = nullptr;
  if (!g_mgr) return kErrNoTable;
  g_mgr->cursor = 0;
  g_mgr->iterating = true;
  return 0;
}

// The end of the table is a null entry with a result of 0, not an error. The pointer leads into
// the vector, so adding or refreshing connections can invalidate it.
int32_t fsp_mgr_connections_next(const FspConnection** out) {
  if (!out) return kErrBadArgument;
  *out = nullptr;
  if (!g_mgr) return kErrNoTable;
  if (g_mgr->cursor < g_mgr->connections.size()) *out = &g_mgr->connections[g_mgr->cursor++];
  return 0;
}

void fsp_mgr_connections_end() {
  if (g_mgr) g_mgr->iterating = false;
}

int32_t fsp_mgr_connection_add(const char* local, const char* remote) {
  if (!local || !remote) return kErrBadArgument;
  if (!g_mgr) return kErrNoTable;
  g_mgr->connections.push_back(FspConnection{local, remote});
  return 0;
}

void fsp_manager_set_flag() {
  if (g_mgr) g_mgr->stale = true;
}

// An internet spec never equals one of another kind; this is settled before the virtual comparison
// sees the pair.
bool fsp_mgr_equals(const FileSpec* a, const FileSpec* b) {
  if (!a || !b) return false;
  if ((a->kind() == kFspKindInternet) != (b->kind() == kFspKindInternet)) return false;
  return a->equals(b);
}
bool fsp_mgr_same_folder(const FileSpec* a, const FileSpec* b) { return a && a->same_folder(b); }
bool fsp_mgr_same_name(const FileSpec* a, const FileSpec* b) { return a && a->same_name(b); }
bool fsp_mgr_same_extension(const FileSpec* a, const FileSpec* b) { return a && a->same_extension(b); }

void fsp_set_current_piece_folder(const char* folder) { g_piece_folder = folder ? folder : ""; }
// The pointer is good only until the next fsp_set_current_piece_folder.
const char* fsp_current_piece_folder() { return g_piece_folder.c_str(); }
