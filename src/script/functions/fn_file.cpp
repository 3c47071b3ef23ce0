// File functions (reading, writing, appending, deleting, listing and renaming the learner's files,
// creating folders, file types) and the network functions this player answers with fixed values.
//
// Promises: outcomes go to IOStatus of the calling icon (0 or an error code); a path longer than
// 260 characters (2047 for ReadExtFile) or one that makes no valid spec gives 1118; a bare name
// (no "\" or "/") is taken inside the records folder (ReadExtFile falls back to the name as
// given when the records folder has no such file); WriteExtFile writes a new file of a name of its
// own beside the target and renames it over the target, so a failed write leaves the earlier file
// as it was and no other file behind;
// AppendExtFile that fails cuts the file back to its earlier length. Texts read have CR LF made
// CR and are at most 30,000 bytes; texts written have CR made CR LF. A URL given to ReadExtFile
// or ReadURL is fetched through the internet service (http, https and file URLs; at most 32,000
// bytes of it are taken); one that cannot be had gives the empty text with IOStatus 5006.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "foundation/errcodes.h"
#include "foundation/netprof.h"
#include "foundation/services.h"
#include "platform/win32/file.h"
#include "script/lang/symbols_bridge.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "storage/files/fileref.h"
#include "storage/files/fs_w.h"
#include "storage/files/fspops.h"
#include "storage/files/inifile.h"
#include "storage/files/url.h"

namespace {

enum : int {
  kFnWriteExtFile = 60, kFnReadExtFile = 61, kFnAppendExtFile = 84, kFnDeleteFile = 96, kFnFileType = 97,
  kFnCatalog = 99, kFnCreateFolder = 100, kFnRenameFile = 129,
  kFnResetBandwidth = 47, kFnBandwidth = 48, kFnPostURL = 49, kFnGoToNetPage = 182, kFnNetDownload = 183, kFnNetDownloadBackground = 184,
  kFnNetPercentDone = 185, kFnNetError = 186, kFnNetDownloadName = 187, kFnNetAbort = 189, kFnRow190 = 190,
  kFnNetFileSize = 191, kFnNetLastModDate = 192, kFnReadURL = 193, kFnSwellixStatus = 188, kFnTestPlatform = 198,
};

constexpr int32_t kStBadPath = 1118;
constexpr int32_t kStNoMemory = 8;
constexpr int32_t kStShortRead = 5006;
constexpr int32_t kStNotReady = 1005;
constexpr size_t kPathMax = 260;
constexpr size_t kReadPathMax = 2047;
constexpr int32_t kReadMax = 30000;
constexpr int32_t kErrWriteFault = 29;
constexpr int32_t kErrReadFault = 30;

// A scheme of two or more letters before "://" (a drive letter is no scheme).
bool has_url_scheme(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
  return i >= 2 && s.compare(i, 3, "://") == 0;
}

bool names_folder(const std::string& s) { return s.find_first_of("\\/") != std::string::npos; }

std::string records_folder_text() {
  char buf[kFspPathMax + 1] = "";
  FileSpec* r = records_folder_spec();
  if (!r || fsp_get_folder(r, buf, sizeof buf) != 0) return std::string();
  std::string f = buf;
  if (!f.empty() && f.back() != '\\' && f.back() != '/') f += '\\';
  return f;
}

// The native path of a script path; a bare name goes into the records folder when `bare_in_records`.
// Empty when the path is too long.
std::string native_path(const std::string& text, size_t limit, bool bare_in_records) {
  if (text.size() > limit) return std::string();
  std::string out(limit + 1, '\0');
  path_colon_to_native(text.c_str(), out.data(), static_cast<int32_t>(out.size()));
  out.resize(std::strlen(out.c_str()));
  if (out.size() > limit) return std::string();
  if (bare_in_records && !out.empty() && !names_folder(out) && !has_url_scheme(out)) out = records_folder_text() + out;
  return out;
}

// A valid spec of the native path, or null with *status set.
struct Spec {
  FileSpec* s = nullptr;
  ~Spec() { fsp_dispose(s); }
};
int32_t make_spec(const std::string& path, Spec& out) {
  if (path.empty()) return kStBadPath;
  int32_t e = fsp_new_from_path(path.c_str(), &out.s);
  if (!out.s) return kStNoMemory;
  if (e || !fsp_is_valid(out.s)) return kStBadPath;
  return 0;
}

std::string crlf_to_cr(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    o += s[i];
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
  }
  return o;
}
std::string cr_to_crlf(const std::string& s) {
  std::string o;
  o.reserve(s.size() + s.size() / 16);
  for (char c : s) {
    o += c;
    if (c == '\r') o += '\n';
  }
  return o;
}

int32_t last_error_or(int32_t fallback) {
  int32_t e = fs_take_last_error();
  return e ? e : fallback;
}

// Writes all bytes at the offset; 0 or the error.
int32_t write_all(OpenFileHandle f, const std::string& bytes, int32_t offset) {
  if (bytes.empty()) return 0;
  int32_t n = fs_write(f, bytes.data(), static_cast<int32_t>(bytes.size()), 0, offset);
  if (n != static_cast<int32_t>(bytes.size())) return last_error_or(kErrWriteFault);
  return fs_flush(f);
}

constexpr int32_t kUrlReadMax = 32000;

void read_url(ExprValue* r, int32_t ctx, const std::string& url) {
  fn_report_io(ctx, 0);
  fn_set_text(r, "");
  MemHandle h;
  int32_t n = 0;
  int32_t cancelled = 0;
  const bool allowed = inet_url_has_scheme(url.c_str(), kUrlHttp | kUrlFile | kUrlHttps);
  if (!allowed || plugin_services().net_fetch(url.c_str(), 0, &h, &n, &cancelled) != 0 || !h) {
    if (h) mem_free_handle(h);
    return fn_report_io(ctx, kStShortRead);
  }
  n = std::min(std::max(n, 0), kUrlReadMax);
  std::string text(static_cast<const char*>(mem_addr(h)), static_cast<size_t>(n));
  mem_free_handle(h);
  text.resize(std::strlen(text.c_str()));  // the text ends at a NUL byte
  fn_set_text(r, crlf_to_cr(text));
}

void fn_read_ext_file(int argc, ExprValue* a, ExprValue* r) {
  const int32_t ctx = sysfn_context();
  fn_report_io(ctx, 0);
  const std::string text = argc >= 1 ? fn_text(&a[0]) : std::string();
  if (has_url_scheme(text)) return read_url(r, ctx, text);
  // A bare name is read from the records folder, where the write functions put it, when it is there.
  const std::string as_given = native_path(text, kReadPathMax, false);
  const std::string in_records = native_path(text, kReadPathMax, true);
  Spec sp;
  int32_t st = make_spec(in_records, sp);
  if (in_records == as_given || st || fsp_exists(sp.s) != 1) {
    fsp_dispose(sp.s);
    sp.s = nullptr;
    st = make_spec(as_given, sp);
  }
  if (st) return fn_report_io(ctx, st);
  int32_t size = fsp_file_size(sp.s);
  if (size < 0) return fn_report_io(ctx, last_error_or(ERROR_FILE_NOT_FOUND));
  if (size > kReadMax - 1) size = kReadMax;
  OpenFileHandle f = fs_open(sp.s, kFsModeRead);
  if (!f) return fn_report_io(ctx, last_error_or(ERROR_FILE_NOT_FOUND));
  std::string buf(static_cast<size_t>(size), '\0');
  int32_t n = size ? fs_read(f, buf.data(), size, 0, 0) : 0;
  if (n < 0) {
    fn_report_io(ctx, last_error_or(kErrReadFault));
    n = 0;
  }
  fs_close(f);
  buf.resize(static_cast<size_t>(n));
  buf.resize(std::strlen(buf.c_str()));  // the text ends at a NUL byte
  fn_set_text(r, crlf_to_cr(buf));
}

void fn_read_url(int argc, ExprValue* a, ExprValue* r) {
  const int32_t ctx = sysfn_context();
  const std::string text = argc >= 1 ? fn_text(&a[0]) : std::string();
  fn_set_text(r, "");
  if (!has_url_scheme(text)) return fn_report_io(ctx, kStBadPath);
  read_url(r, ctx, text);
}

// A new empty file in the folder of `target` under a name nothing there has: "~w" and six letters
// or digits, shorter where the path limit leaves less room (one character beside a name of one),
// so that a target within the limit always has room for it. It is only made where no file or
// folder of that name is, so it never takes the place of a learner's own file.
int32_t create_beside(FileSpec* target, Spec& tmp) {
  char buf[kFspPathMax + 1] = "";
  if (fsp_get_folder(target, buf, sizeof buf)) return kStNoMemory;
  std::string folder = buf;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  // A file's whole path has at most 259 characters (and the terminating zero): where the folder
  // leaves no room the target could not be made either.
  constexpr size_t kFileMax = kPathMax - 1;
  if (folder.size() >= kFileMax) return ERROR_FILENAME_EXCED_RANGE;
  static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr uint64_t kRadix = sizeof kLetters - 1;
  const size_t length = std::min<size_t>(8, kFileMax - folder.size());
  const std::string lead = std::string("~w").substr(0, length >= 3 ? 2 : length - 1);
  uint64_t names = 1;
  for (size_t i = lead.size(); i < length; ++i) names *= kRadix;
  static uint64_t next = (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  // Where few names fit, every one of them is tried.
  for (uint64_t tries = std::min<uint64_t>(names, 64); tries > 0; --tries) {
    std::string name = lead;
    for (uint64_t n = next++ % names; name.size() < length; n /= kRadix) name += kLetters[n % kRadix];
    fsp_dispose(tmp.s);
    tmp.s = nullptr;
    if (int32_t st = make_spec(folder + name, tmp)) return st;
    const int32_t st = fs_create_new(tmp.s);
    if (st != ERROR_FILE_EXISTS && st != ERROR_ALREADY_EXISTS) {
      if (st) {
        fsp_dispose(tmp.s);
        tmp.s = nullptr;
      }
      return st;
    }
  }
  fsp_dispose(tmp.s);
  tmp.s = nullptr;
  return ERROR_FILE_EXISTS;
}

// WriteExtFile (append false) and AppendExtFile.
int32_t write_text(int argc, ExprValue* a, bool append) {
  const std::string path = native_path(argc >= 1 ? fn_text(&a[0]) : std::string(), kPathMax, true);
  const std::string bytes = cr_to_crlf(argc >= 2 ? fn_text(&a[1]) : std::string());
  Spec sp;
  if (int32_t st = make_spec(path, sp)) return st;
  if (int32_t st = fs_prepare_removable(sp.s, 1, 0)) return st;
  if (append && fsp_exists(sp.s) == 1) {
    OpenFileHandle f = fs_open(sp.s, kFsModeReadWrite);
    if (!f) return last_error_or(ERROR_ACCESS_DENIED);
    int32_t size = fs_size(f);
    if (size < 0) {
      fs_close(f);
      return last_error_or(kErrReadFault);
    }
    int32_t at = size;
    unsigned char last = 0;
    if (size > 0 && fs_read(f, &last, 1, 0, size - 1) == 1 && last == 26) at = size - 1;
    int32_t st = write_all(f, bytes, at);
    if (st) fs_set_size(f, size);  // the file as it was, end mark included
    fs_close(f);
    return st;
  }
  // A new file beside the target, renamed over it once written whole.
  Spec tmp;
  if (int32_t st = create_beside(sp.s, tmp)) return st;
  OpenFileHandle f = fs_open(tmp.s, kFsModeWrite);
  if (!f) {
    int32_t st = last_error_or(ERROR_ACCESS_DENIED);
    fs_delete(tmp.s);
    return st;
  }
  int32_t st = write_all(f, bytes, 0);
  fs_close(f);
  if (!st) st = fs_move_replace(tmp.s, sp.s);
  if (st) fs_delete(tmp.s);
  return st;
}

void fn_write_ext_file(int argc, ExprValue* a, ExprValue* r) {
  int32_t st = write_text(argc, a, false);
  fn_report_io(sysfn_context(), st);
  value_set_int(st, r);
}
void fn_append_ext_file(int argc, ExprValue* a, ExprValue* r) {
  int32_t st = write_text(argc, a, true);
  fn_report_io(sysfn_context(), st);
  value_set_int(st, r);
}

void fn_delete_file(int argc, ExprValue* a, ExprValue* r) {
  const int32_t ctx = sysfn_context();
  fn_report_io(ctx, 0);
  Spec sp;
  int32_t st = make_spec(native_path(argc >= 1 ? fn_text(&a[0]) : std::string(), kPathMax, true), sp);
  if (!st) st = fs_delete(sp.s);
  if (st) fn_report_io(ctx, st);
  value_set_int(st, r);
}

void fn_create_folder(int argc, ExprValue* a, ExprValue* r) {
  std::string path = native_path(argc >= 1 ? fn_text(&a[0]) : std::string(), kPathMax, true);
  // Every part of the path is a folder, the last one included.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  Spec sp;
  int32_t st = make_spec(path, sp);
  if (!st) st = fs_create_folder_path(sp.s);
  fn_report_io(sysfn_context(), st);
  value_set_int(st, r);
}

void fn_rename_file(int argc, ExprValue* a, ExprValue* r) {
  const std::string from = native_path(argc >= 1 ? fn_text(&a[0]) : std::string(), kPathMax, true);
  const std::string to = native_path(argc >= 2 ? fn_text(&a[1]) : std::string(), kPathMax, true);
  Spec old_spec, new_spec;
  int32_t st = make_spec(from, old_spec);
  if (!st) st = make_spec(to, new_spec);
  if (!st) st = fs_prepare_removable(new_spec.s, 1, 0);
  if (!st) {
    // Only the name changes: the new name goes into the old file's folder.
    char folder[kFspPathMax + 1] = "", name[kFspPathMax + 1] = "";
    if (fsp_get_folder(old_spec.s, folder, sizeof folder) || fsp_get_name(new_spec.s, name, sizeof name)) {
      st = kStNoMemory;
    } else {
      std::string target = folder;
      if (!target.empty() && target.back() != '\\' && target.back() != '/') target += '\\';
      Spec moved;
      st = make_spec(target + name, moved);
      if (!st) st = fs_move(old_spec.s, moved.s);
    }
  }
  fn_report_io(sysfn_context(), st);
  value_set_int(st, r);
}

void fn_file_type(int argc, ExprValue* a, ExprValue* r) {
  Spec sp;
  int32_t st = make_spec(native_path(argc >= 1 ? fn_text(&a[0]) : std::string(), kPathMax, false), sp);
  value_set_int(st ? 0 : fs_file_type(sp.s), r);
}

void fn_catalog(int argc, ExprValue* a, ExprValue* r) {
  const int32_t ctx = sysfn_context();
  fn_report_io(ctx, 0);
  fn_set_text(r, "");
  const std::string kinds = argc >= 2 ? fn_text(&a[1]) : std::string();
  bool files = kinds.find_first_of("fF") != std::string::npos;
  bool folders = kinds.find_first_of("dD") != std::string::npos;
  if (!files && !folders) files = folders = true;
  std::string path = native_path(argc >= 1 ? fn_text(&a[0]) : std::string(), kPathMax, false);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  Spec sp;
  if (path.size() > kPathMax) return fn_report_io(ctx, kStBadPath);
  int32_t e = fsp_new_parse(path.c_str(), &sp.s);
  if (!sp.s) return fn_report_io(ctx, kStNoMemory);
  if (e) return fn_report_io(ctx, e);
  if (!fsp_volume_ready(sp.s)) return fn_report_io(ctx, kStNotReady);
  if (int32_t st = fs_find_first(sp.s)) return fn_report_io(ctx, st);
  std::string list;
  int is_folder = 0;
  char name[kFspPathMax + 1];
  while (fs_find_next(sp.s, &is_folder)) {
    if (fsp_get_name(sp.s, name, sizeof name) || name[0] == '.' || !name[0]) continue;
    if (is_folder ? !folders : !files) continue;
    list += name;
    list += '\r';
  }
  if (!list.empty()) list.pop_back();
  fn_set_text(r, list);
}

// ---- network profiling -------------------------------------------------------------------------
// The profiling kind an argument names: an integer as it is, or "piece", "external" or "plugin"
// (a symbol, or a text taken as one); -1 for anything else.
int32_t bandwidth_kind(int argc, const ExprValue* a) {
  if (argc < 1) return -1;
  if (value_type(&a[0]) == VT_INT) return value_int(&a[0]);
  std::string name;
  if (value_type(&a[0]) == VT_SYMBOL) {
    char buf[64] = "";
    if (symbol_name(value_int(&a[0]), buf, sizeof buf)) name = buf;
  } else {
    name = fn_text(&a[0]);
  }
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!name.empty() && name[0] == '#') name.erase(0, 1);
  if (name == "piece") return 0;
  if (name == "external") return 1;
  if (name == "plugin") return 2;
  return -1;
}
void fn_bandwidth(int argc, ExprValue* a, ExprValue* r) {
  const int32_t kind = bandwidth_kind(argc, a);
  const int32_t what = argc >= 2 && value_type(&a[1]) == VT_INT ? value_int(&a[1]) : 0;
  value_set_int(kind < 0 ? 0 : netprof_query(kind, what), r);
}
void fn_reset_bandwidth(int argc, ExprValue* a, ExprValue* r) {
  const int32_t kind = bandwidth_kind(argc, a);
  if (kind >= 0 && netprof_query(kind, 0) != 0) netprof_reset(kind);
  value_set_int(0, r);
}

// ---- network rows answered with fixed values --------------------------------------------------
void fn_int0(int, ExprValue*, ExprValue* r) { value_set_int(0, r); }
void fn_int_minus1(int, ExprValue*, ExprValue* r) { value_set_int(-1, r); }
void fn_empty(int, ExprValue*, ExprValue* r) { fn_set_text(r, ""); }
void fn_post_url(int, ExprValue*, ExprValue* r) {
  fn_report_io(sysfn_context(), 0);
  fn_set_text(r, "");
}
void fn_net_percent_done(int, ExprValue*, ExprValue* r) { value_set_int(100, r); }
void fn_net_error(int, ExprValue*, ExprValue* r) { value_set_int(-15, r); }
void fn_net_last_mod_date(int argc, ExprValue* a, ExprValue* r) {
  fn_report_io(sysfn_context(), 0);
  if (argc == 3 && value_type(&a[2]) == VT_INT && value_int(&a[2]) == 1) {
    value_set_double(-1.0, r);
    return;
  }
  fn_set_text(r, "");
}

// The download runtime's answer, and the platform probe that gives back its second argument.
void fn_swellix_status(int, ExprValue*, ExprValue* r) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %s", "Runtime", "enabled");
  fn_set_text(r, text);
}
void fn_test_platform(int argc, ExprValue* a, ExprValue* r) {
  if (argc < 2 || value_copy(r, &a[1])) value_set_int(0, r);
}

}  // namespace

void fn_file_install() {
  const struct {
    int index;
    SysFnHandler h;
  } rows[] = {
      {kFnReadExtFile, fn_read_ext_file},   {kFnWriteExtFile, fn_write_ext_file},
      {kFnAppendExtFile, fn_append_ext_file}, {kFnDeleteFile, fn_delete_file},
      {kFnFileType, fn_file_type},          {kFnCatalog, fn_catalog},
      {kFnCreateFolder, fn_create_folder},  {kFnRenameFile, fn_rename_file},
      {kFnReadURL, fn_read_url},            {kFnPostURL, fn_post_url},
      {kFnBandwidth, fn_bandwidth},         {kFnResetBandwidth, fn_reset_bandwidth},
      {kFnGoToNetPage, fn_int0},            {kFnNetDownloadBackground, fn_int0},
      {kFnNetAbort, fn_int0},               {kFnNetDownload, fn_empty},
      {kFnNetPercentDone, fn_net_percent_done}, {kFnNetError, fn_net_error},
      {kFnNetFileSize, fn_int_minus1},      {kFnRow190, fn_int_minus1},
      {kFnNetDownloadName, fn_empty},       {kFnNetLastModDate, fn_net_last_mod_date},
      {kFnSwellixStatus, fn_swellix_status}, {kFnTestPlatform, fn_test_platform},
  };
  for (const auto& row : rows) sysfn_set_handler(kSysFnFirst + row.index, row.h);
}
