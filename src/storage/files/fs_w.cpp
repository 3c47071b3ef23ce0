// The file layer over the Win32 file functions (see fs_w.h). The text of a spec is handed to the
// file functions as it stands: the OEM character set is the Windows one here.
#include "storage/files/fs_w.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/strings.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/module.h"
#include "platform/win32/text.h"
#include "storage/files/fs_instance.h"
#include "storage/files/fsp_text.h"
#include "storage/files/fsp_w.h"
#include "storage/files/fspops.h"

namespace {

// Turns file specs into path text and carries out file and folder work on them through the Win32
// ANSI functions. fs_open records each handle with its path in a shared table, fs_close takes it
// out again, and fs_file_table_term closes whatever is left. A single shared folder listing is
// started by fs_find_first or fs_find_first_pattern and then stepped by fs_find_next, so starting
// a new one ends the one before. Searches along folder lists build on fsp_exists, which looks at
// relative paths from the current piece's folder. Failures come back as error codes, as -1 or 0,
// or through the last-error value, depending on the call.
struct FileTable {
  std::vector<OpenFileEntry> entries;
  int locks = 0;
};
// Null until the first fs_open or fs_file_table, and null again after fs_file_table_term.
std::unique_ptr<FileTable> g_table;

// The state of the one listing. It owns its spec and its find handle. exhausted starts true, so
// fs_find_next gives 0 before any search was begun; pending means that first holds an entry not
// yet handed out.
struct Listing {
  FileSpec* spec = nullptr;
  HANDLE find;
  bool exhausted = true;
  bool pending = false;
  WIN32_FIND_DATAA first{};
};
Listing g_listing;

// A spec whose path cannot be built gives an empty text, which the file functions then refuse as a
// path.
std::string full_text(const FileSpec* spec) {
  char buf[kFspPathMax + 1];
  if (fsp_mgr_full_path(spec, buf, sizeof buf) != 0) return std::string();
  return buf;
}

// The pointer leads into the table's vector, so it is good only until the next open or close,
// which may move the entries.
OpenFileEntry* entry_of(OpenFileHandle f) {
  if (!g_table || !f) return nullptr;
  for (auto& e : g_table->entries)
    if (e.file == f) return &e;
  return nullptr;
}

HANDLE sys(OpenFileHandle f) { return HANDLE(f.handle); }

// Runs f with the process's current folder switched to the current piece's folder.
template <class F>
auto in_piece_folder(F&& f) {
  char saved[kFspPathMax + 1];
  DWORD n = GetCurrentDirectoryA(sizeof saved, saved);
  const char* piece = fsp_current_piece_folder();
  // GetCurrentDirectoryA returns the needed size when the buffer is too small, so n is checked
  // against the room: the folder is switched only if the old one was saved whole and can be
  // restored.
  bool switched = piece[0] && n > 0 && n < sizeof saved && SetCurrentDirectoryA(piece);
  auto r = f();
  if (switched) SetCurrentDirectoryA(saved);
  return r;
}

void listing_release() {
  // Both the default handle and INVALID_HANDLE_VALUE stand for no open search, so this may be
  // called with nothing to release.
  if (g_listing.find != HANDLE() && g_listing.find != INVALID_HANDLE_VALUE) FindClose(g_listing.find);
  g_listing.find = HANDLE();
  if (g_listing.spec) fsp_mgr_release(g_listing.spec);
  g_listing.spec = nullptr;
  g_listing.exhausted = true;
  g_listing.pending = false;
}

// The folder text of a spec ("" when it has none).
std::string folder_text(FileSpec* spec) {
  char buf[kFspPathMax + 1];
  if (spec->get_folder(buf, sizeof buf) != 0) return std::string();
  return buf;
}

bool exists_path(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Extensions are exactly three capitals with one space between them, because the lookup moves on
// by four characters at a time.
struct TypeRow {
  int code;
  const char* extensions;
};
constexpr TypeRow kFileTypes[] = {
    {kFileTypePieceSource, "QBX QSW Q3W Q4W Q5W Q3M QPM Q4P Q5P"},
    {kFileTypePackagedPiece, "QPP Q4R Q5R"},
    {kFileTypeModel, "MOD Q4D Q5D"},
    {kFileTypeSound, "AIF MID PCM WAV KBX VOX"},
    {kFileTypeMovie, "AVI CEL SCN FLC FLI NVM MOV MPG MVE"},
    {kFileTypeLibraryCode, "UCD U32 DLL"},
    {kFileTypeText, "TXT RTF"},
    {kFileTypeProgram, "BAT COM EXE PIF"},
    {kFileTypeLibrary, "QPL Q3L Q4L Q5L"},
    {kFileTypePackagedLibrary, "QPR Q4E Q5E"},
    {kFileTypePicture, "BMP DIB EMF EPS GIF JPE JPG NKT PCT PCX PIC PNG PNT PS3 PSD RLE TGA TIF WMF"},
    {kFileTypePlugin, "P16 P32"},
};

// Cuts to three characters as well as raising the case, so "jpeg" becomes "JPE" and "tiff" becomes
// "TIF", both of which are in the table. Null gives an empty text.
std::string upper3(const char* s) {
  std::string u;
  for (int i = 0; i < 3 && s && s[i]; ++i) u += static_cast<char>(ansi_upper(static_cast<unsigned char>(s[i])));
  return u;
}

}  // namespace

// ---- the open-file table ------------------------------------------------------------------------
bool fs_file_table() {
  if (!g_table) g_table = std::make_unique<FileTable>();
  return true;
}

void fs_file_table_term() {
  if (!g_table) return;
  // The handles are closed directly, not through fs_close, which would erase entries from the
  // vector while this loop walks it.
  for (auto& e : g_table->entries) CloseHandle(sys(e.file));
  g_table.reset();
  listing_release();
}

int32_t fs_open_count() { return g_table ? static_cast<int32_t>(g_table->entries.size()) : 0; }

int32_t fs_set_last_error(int32_t code) {
  SetLastError(static_cast<DWORD>(code));
  return code;
}
// Reading also clears the value, so the next call reports only an error that came later.
int32_t fs_take_last_error() {
  auto e = static_cast<int32_t>(GetLastError());
  SetLastError(0);
  return e;
}

// ---- open files ---------------------------------------------------------------------------------
OpenFileHandle fs_open(FileSpec* spec, uint32_t mode) {
  if (!fsp_is_valid(spec)) {
    fs_set_last_error(kErrBadName);
    return OpenFileHandle{};
  }
  std::string path = full_text(spec);
  DWORD access = GENERIC_READ;
  // kFsModeForceRead overrides the access bits. Without it the low two bits choose: 1 writes only,
  // 2 and 3 read and write, 0 only reads.
  if (!(mode & kFsModeForceRead)) {
    switch (mode & 3) {
      case 1: access = GENERIC_WRITE; break;
      case 2:
      case 3: access = GENERIC_READ | GENERIC_WRITE; break;
      default: break;
    }
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
  for (int attempt = 0; attempt < 3 && h == INVALID_HANDLE_VALUE; ++attempt)
    h = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, HANDLE());
  SetErrorMode(old);
  if (h == INVALID_HANDLE_VALUE) return OpenFileHandle{};
  if (!g_table && !fs_file_table()) {
    CloseHandle(h);
    return OpenFileHandle{};
  }
  OpenFileEntry e{};
  e.file = OpenFileHandle{h.id, 0};
  std::snprintf(e.path, sizeof e.path, "%s", path.c_str());
  g_table->entries.push_back(e);
  return e.file;
}

// Only handles found in the table are closed; others are ignored. The handle is passed by value,
// so it is still usable after its entry is erased.
void fs_close(OpenFileHandle file) {
  if (!g_table) return;
  auto& v = g_table->entries;
  auto it = std::find_if(v.begin(), v.end(), [&](const OpenFileEntry& e) { return e.file == file; });
  if (it == v.end()) return;
  v.erase(it);
  CloseHandle(sys(file));
}

namespace {
// Makes the missing folders first, then creates the file and closes it at once, so no table entry
// arises. With CREATE_ALWAYS an existing file loses its contents; with CREATE_NEW it is kept and
// the call fails.
int32_t create_empty(FileSpec* spec, DWORD disposition) {
  if (!fsp_is_valid(spec)) return kErrBadName;
  int32_t err = fs_create_folder_path(spec);
  if (err) return err;
  std::string path = full_text(spec);
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, HANDLE());
  SetErrorMode(old);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int32_t>(GetLastError());
  CloseHandle(h);
  // CREATE_ALWAYS leaves ERROR_ALREADY_EXISTS behind even when it succeeds over an existing file,
  // so the value is cleared.
  SetLastError(0);
  return 0;
}
}  // namespace

int32_t fs_create(FileSpec* spec) { return create_empty(spec, CREATE_ALWAYS); }
int32_t fs_create_new(FileSpec* spec) { return create_empty(spec, CREATE_NEW); }

int32_t fs_seek(OpenFileHandle file, int32_t offset, int method) {
  DWORD r = SetFilePointer(sys(file), offset, nullptr, static_cast<DWORD>(method));
  // INVALID_SET_FILE_POINTER can also be a real low half of a position, so only a nonzero last
  // error makes it a failure. Positions must stay below 2 GiB, as larger ones turn negative in the
  // result and callers take negative for failure.
  if (r == INVALID_SET_FILE_POINTER && GetLastError() != 0) return -1;
  return static_cast<int32_t>(r);
}

// Seeks before reading, so the old position matters only with FILE_CURRENT; offset 0 with that
// method reads on from where the last call stopped. The result may be less than count near the end
// of the file, and is 0 at the end.
int32_t fs_read(OpenFileHandle file, void* buffer, int32_t count, int method, int32_t offset) {
  if (count < 0 || fs_seek(file, offset, method) < 0) return -1;
  DWORD done = 0;
  if (!ReadFile(sys(file), buffer, static_cast<DWORD>(count), &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

int32_t fs_write(OpenFileHandle file, const void* buffer, int32_t count, int method, int32_t offset) {
  if (count < 0 || fs_seek(file, offset, method) < 0) return -1;
  DWORD done = 0;
  if (!WriteFile(sys(file), buffer, static_cast<DWORD>(count), &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

int32_t fs_size(OpenFileHandle file) {
  if (!entry_of(file)) return -1;
  // The size is found by moving to the end, and the position stays there; a following FILE_CURRENT
  // access counts from the end.
  return fs_seek(file, 0, FILE_END);
}

int32_t fs_set_size(OpenFileHandle file, int32_t size) {
  DWORD cur = GetFileSize(sys(file), nullptr);
  if (cur == INVALID_FILE_SIZE && GetLastError() != 0) return -1;
  // Compared as 64-bit values, so a size of -1 cannot equal an unsigned 0xFFFFFFFF. When the size
  // already fits, the file position is left alone; otherwise it ends at the new size.
  if (static_cast<int64_t>(cur) == size) return size;
  if (fs_seek(file, size, FILE_BEGIN) < 0) return -1;
  if (!SetEndOfFile(sys(file))) return -1;
  return size;
}

int32_t fs_flush(OpenFileHandle file) {
  if (!FlushFileBuffers(sys(file))) return static_cast<int32_t>(GetLastError());
  return 0;
}

// Only the last-write time is read here and set by fs_set_file_time; the null arguments leave out
// the creation and access times.
int fs_get_file_time(OpenFileHandle file, FILETIME* time) {
  return GetFileTime(sys(file), nullptr, nullptr, time) ? 1 : 0;
}
int fs_set_file_time(OpenFileHandle file, const FILETIME* time) {
  return SetFileTime(sys(file), nullptr, nullptr, time) ? 1 : 0;
}

// Reads here wait for their data, so there is nothing to fetch ahead and fs_range_ready can report
// every range as ready.
int32_t fs_prefetch_range(OpenFileHandle, int32_t, int32_t) { return 0; }
int fs_range_ready(OpenFileHandle, int32_t, int32_t) { return 1; }

// Raises the lock count only when an entry is found. A caller that gets an entry pairs it with
// fs_table_unlock; one that gets null does not.
const OpenFileEntry* fs_table_entry(OpenFileHandle file) {
  OpenFileEntry* e = entry_of(file);
  if (e) ++g_table->locks;
  return e;
}
void fs_table_unlock() {
  if (g_table && g_table->locks > 0) --g_table->locks;
}

int32_t fs_disk_free_of_open(OpenFileHandle file) {
  const OpenFileEntry* e = fs_table_entry(file);
  if (!e) {
    fs_set_last_error(ERROR_BAD_ARGUMENTS);
    return -1;
  }
  FileSpec* spec = nullptr;
  int32_t r = -1;
  // The table keeps only the path, so a spec is built from it for the disk query.
  if (fsp_new_from_path(e->path, &spec) == 0) r = fsp_disk_free(spec);
  fs_table_unlock();
  fsp_dispose(spec);
  return r;
}

// ---- files and folders ---------------------------------------------------------------------------
int32_t fsp_file_size(FileSpec* spec) {
  // Needs a real open, so a file that another program holds open for writing gives -1 although it
  // exists.
  OpenFileHandle f = fs_open(spec, kFsModeRead);
  if (!f) return -1;
  int32_t n = fs_size(f);
  fs_close(f);
  return n;
}

// Looks the path up as a search, so a folder counts as existing and a name with wildcards exists
// when anything matches it. A path ending in a backslash, such as a drive root, finds nothing.
int fsp_exists(FileSpec* spec) {
  if (!fsp_is_valid(spec)) {
    fs_set_last_error(kErrBadName);
    return 0;
  }
  std::string path = full_text(spec);
  return in_piece_folder([&] {
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(path.c_str(), &fd);
    SetErrorMode(old);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    return 1;
  });
}

int32_t fs_delete(FileSpec* spec) {
  if (!fsp_is_valid(spec)) return kErrBadName;
  std::string path = full_text(spec);
  if (DeleteFileA(path.c_str())) return 0;
  // Saved before GetFileAttributesA can replace it. DeleteFileA refuses folders, so a folder is
  // then tried with RemoveDirectoryA, which removes only an empty one.
  auto err = static_cast<int32_t>(GetLastError());
  DWORD a = GetFileAttributesA(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
    return RemoveDirectoryA(path.c_str()) ? 0 : static_cast<int32_t>(GetLastError());
  return err;
}

// Fails when the target already exists; fs_move_replace overwrites it instead.
int32_t fs_move(FileSpec* from, FileSpec* to) {
  if (!fsp_is_valid(from) || !fsp_is_valid(to)) return kErrBadName;
  return MoveFileA(full_text(from).c_str(), full_text(to).c_str()) ? 0 : static_cast<int32_t>(GetLastError());
}

int32_t fs_move_replace(FileSpec* from, FileSpec* to) {
  if (!fsp_is_valid(from) || !fsp_is_valid(to)) return kErrBadName;
  return MoveFileExA(full_text(from).c_str(), full_text(to).c_str(), MOVEFILE_REPLACE_EXISTING)
             ? 0
             : static_cast<int32_t>(GetLastError());
}

int32_t fs_create_folder_path(FileSpec* spec) {
  if (!spec) return kErrBadName;
  // Tested first, so a drive without a medium is reported as not ready and not as a failed folder.
  if (!fsp_volume_ready(spec)) return kErrNotReady;
  std::string folder = folder_text(spec);
  if (folder.empty()) return 0;
  size_t start = 0;
  if (!fsp_has_root(spec)) start = static_cast<size_t>(fsp_root_length(spec));
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
  int32_t result = 0;
  // Walk by characters from the start of the text, so the character before a separator is
  // known whole: a double-byte character whose trail byte is 0x5C is never taken for a
  // separator, nor does it make the separator after it look doubled.
  size_t prev = fsp_text::npos;  // start of the character before i
  for (size_t i = 0; i < folder.size(); prev = i, i += fsp_text::width(folder, i)) {
    if (i < start || fsp_text::width(folder, i) != 1 || (folder[i] != '\\' && folder[i] != '/')) continue;
    if (prev == fsp_text::npos) continue;
    // Nothing new is named after a colon, a dot or another separator. For "C:\a\b\" the first
    // backslash is passed over because of the colon, the second creates "C:\a" and the third
    // "C:\a\b". A last part without a separator after it is not created.
    if (fsp_text::width(folder, prev) == 1 && std::string_view(":.\\/").find(folder[prev]) != std::string_view::npos)
      continue;
    std::string part = folder.substr(0, i);
    if (exists_path(part)) continue;
    if (!CreateDirectoryA(part.c_str(), nullptr)) {
      result = static_cast<int32_t>(GetLastError());
      // Deeper folders cannot be made without this one. Those already created stay.
      break;
    }
  }
  SetErrorMode(old);
  return result;
}

int32_t fs_get_current_folder(int drive, FileSpec* spec) {
  if (!spec) return kErrBadArgument;
  std::string folder;
  char buf[kFspPathMax + 1];
  DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
  if (n > 0 && n < sizeof buf) {
    folder = buf;
    // Only the current drive's folder is known, so another drive gets its root: with "D:\work"
    // current, drive 4 gives "D:\work\" and drive 3 gives "C:\". Drive 0 takes the current folder
    // whatever its drive.
    if (drive > 0 && drive <= 26 && ansi_upper(static_cast<unsigned char>(folder[0])) != 'A' + drive - 1)
      folder = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
    if (folder.back() != '\\') folder += '\\';
  }
  spec->set_folder(folder.c_str());
  return 0;
}

int32_t fs_set_current_folder(FileSpec* spec) {
  if (!spec) return kErrBadArgument;
  std::string folder = folder_text(spec);
  return SetCurrentDirectoryA(folder.c_str()) ? 0 : static_cast<int32_t>(GetLastError());
}

// The spec's own name serves as the pattern, wildcards included; without a name everything in the
// folder is listed.
int32_t fs_find_first(FileSpec* spec) {
  char name[kFspPathMax + 1] = "";
  if (spec && spec->get_name(name, sizeof name) == 0 && name[0]) return fs_find_first_pattern(spec, name);
  return fs_find_first_pattern(spec, "*.*");
}

int32_t fs_find_first_pattern(FileSpec* spec, const char* pattern) {
  // Comes before the checks, so the previous listing is over even when this call fails.
  listing_release();
  if (!spec || !fsp_is_valid(spec)) return kErrBadName;
  FileSpec* l = fsp_mgr_clone(spec);
  if (!l) return kErrOutOfMemory;
  std::string query = folder_text(spec) + (pattern ? pattern : "*.*");
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
  HANDLE h = FindFirstFileA(query.c_str(), &g_listing.first);
  SetErrorMode(old);
  if (h == INVALID_HANDLE_VALUE) {
    fsp_mgr_release(l);
    return kErrFileNotFound;
  }
  // The shared state is filled only after the search succeeded; until then the clone belongs to
  // this call, which releases it on failure.
  g_listing.spec = l;
  g_listing.find = h;
  g_listing.exhausted = false;
  g_listing.pending = true;
  return 0;
}

// Gives one entry per call and 0 at the end, where the listing is released so that further calls
// also give 0. A subfolder's "." and ".." entries come out too, marked as folders.
int fs_find_next(FileSpec* spec, int* is_folder) {
  if (is_folder) *is_folder = 0;
  if (g_listing.exhausted || !g_listing.spec) return 0;
  WIN32_FIND_DATAA fd;
  // FindFirstFileA already fetched the first entry, so it is handed out before the search moves
  // on; otherwise it would be lost.
  if (g_listing.pending) {
    fd = g_listing.first;
    g_listing.pending = false;
  } else if (!FindNextFileA(g_listing.find, &fd)) {
    listing_release();
    return 0;
  }
  g_listing.spec->set_name(fd.cFileName);
  if (spec) fsp_mgr_copy(spec, g_listing.spec);
  if (is_folder) *is_folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  return 1;
}

namespace {
// A copy of the file spec with its folder replaced, when that file exists (made absolute against the
// current piece's folder).
FileSpec* try_folder(FileSpec* spec, const std::string& folder) {
  FileSpec* c = fsp_mgr_clone(spec);
  if (!c) return nullptr;
  c->set_folder(folder.c_str());
  // Tested before the path is made absolute; both steps use the piece's folder as their base, so
  // they mean the same file. The returned clone belongs to the caller.
  if (!fsp_exists(c)) {
    fsp_mgr_release(c);
    return nullptr;
  }
  const char* piece = fsp_current_piece_folder();
  if (piece[0]) {
    Win32FileSpec base;
    base.set_folder(piece);
    c->make_absolute(&base);
  }
  return c;
}
}  // namespace

int fs_find_in_path_list(FileSpec* spec, const char* list, FileSpec** found) {
  if (found) *found = nullptr;
  if (!spec || !list) return 0;
  std::string l = list;
  size_t pos = 0;
  // Empty items are passed over: "a;;b" tries "a" and then "b". A closing semicolon leaves pos
  // equal to the length, which yields one more empty item and ends the loop.
  while (pos <= l.size()) {
    size_t e = l.find(';', pos);
    std::string item = l.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
    if (!item.empty()) {
      if (FileSpec* c = try_folder(spec, item)) {
        // With a null found the call only answers yes or no, and the spec is released here.
        if (found) *found = c;
        else fsp_mgr_release(c);
        return 1;
      }
    }
    if (e == std::string::npos) break;
    pos = e + 1;
  }
  return 0;
}

int fs_find_in_standard_folders(FileSpec* spec, FileSpec** found) {
  if (found) *found = nullptr;
  if (!spec) return 0;
  std::vector<std::string> folders;
  // The order decides which file wins when several folders have one: the piece's folder, the
  // program's, the Windows folder, then the system folder.
  if (fsp_current_piece_folder()[0]) folders.push_back(fsp_current_piece_folder());
  char buf[kFspPathMax + 1];
  DWORD n = GetModuleFileNameA(HMODULE(), buf, sizeof buf);
  if (n > 0 && n < sizeof buf) {
    std::string p = buf;
    // Keeps the closing backslash. Without any backslash npos + 1 wraps to 0, and the folder is
    // empty.
    folders.push_back(p.substr(0, p.find_last_of('\\') + 1));
  }
  if (GetWindowsDirectoryA(buf, sizeof buf)) folders.push_back(buf);
  if (GetSystemDirectoryA(buf, sizeof buf)) folders.push_back(buf);
  for (const auto& f : folders) {
    if (FileSpec* c = try_folder(spec, f)) {
      if (found) *found = c;
      else fsp_mgr_release(c);
      return 1;
    }
  }
  return 0;
}

int fs_file_type_of_extension(const char* extension) {
  std::string u = upper3(extension);
  if (u.empty()) return kFileTypeOther;
  char s1472[8] = "", s1473[8] = "";
  load_string(s1472, sizeof s1472, 1472, 0);
  load_string(s1473, sizeof s1473, 1473, 0);
  // The two loaded strings take precedence over the table; an empty one is skipped.
  if (!upper3(s1472).empty() && u == upper3(s1472)) return kFileTypePieceSource;
  if (!upper3(s1473).empty() && u == upper3(s1473)) return kFileTypePackagedPiece;
  for (const auto& row : kFileTypes) {
    for (const char* p = row.extensions; std::strlen(p) >= 3; p += 4) {
      if (std::string(p, 3) == u) return row.code;
      // At the last extension the terminator follows directly, and a step of four would jump past
      // it. For "TXT RTF" the step from T lands on R, and there the loop stops.
      if (!p[3]) break;
    }
  }
  return kFileTypeOther;
}

int fs_file_type(FileSpec* spec) {
  if (!fsp_is_valid(spec)) {
    fs_set_last_error(kErrBadName);
    return kFileTypeNone;
  }
  std::string path = full_text(spec);
  // A bare drive root such as "C:\" has no type, though it is a folder; other folders get
  // kFileTypeFolder below.
  if (path.size() == 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return kFileTypeNone;
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return kFileTypeNone;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return kFileTypeFolder;
  char ext[4];
  fsp_get_extension(spec, ext);
  return fs_file_type_of_extension(ext);
}

// Returns 1 when the folder refuses writing and 0 otherwise, the reverse of what the name
// suggests. It tries by creating a file that Windows deletes again on closing.
int fs_probe_writable(FileSpec* spec) {
  if (!spec) return 0;
  std::string folder = folder_text(spec);
  if (folder.empty()) return 0;
  DWORD err = 0;
  for (UINT n = 1; n <= 3; ++n) {
    char name[kFspPathMax + 1];
    // With a nonzero number GetTempFileNameA only forms the name and creates no file, so
    // CREATE_NEW below can do the real test.
    if (GetTempFileNameA(folder.c_str(), "untit", n, name) == 0) break;
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, HANDLE());
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      err = 0;
      break;
    }
    err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) break;
  }
  // Only these errors count as refusal; a failure of another kind, such as a missing folder, gives
  // 0.
  return (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT || err == ERROR_DRIVE_LOCKED) ? 1 : 0;
}

int fsp_volume_ready(FileSpec* spec) {
  if (!spec) return 0;
  // Keeps Windows from showing its own message box when the drive has no medium; the earlier mode
  // is put back afterwards.
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
  uint32_t c = 0, s = 0, b = 0;
  int ok = spec->get_disk_space(&c, &s, &b) == 0 ? 1 : 0;
  SetErrorMode(old);
  return ok;
}

int fs_drive_type(FileSpec* spec) {
  if (!spec) return 0;
  char root[kFspPathMax + 1];
  if (spec->get_root(root, sizeof root) != 0 || !root[0]) return 0;
  return static_cast<int>(GetDriveTypeA(root));
}

// Does nothing and returns 0 for drives that are not removable, even when folders or a file are
// asked for. On a removable drive the checks come before any change, and create_file empties a
// file that is already there.
int32_t fs_prepare_removable(FileSpec* spec, int make_folders, int create_file) {
  if (fs_drive_type(spec) != DRIVE_REMOVABLE) return 0;
  if (!fsp_volume_ready(spec)) return kErrNotReady;
  if (fs_probe_writable(spec)) return ERROR_DRIVE_LOCKED;
  if (make_folders) {
    int32_t e = fs_create_folder_path(spec);
    if (e) return e;
  }
  if (create_file) return fs_create(spec);
  return 0;
}

int32_t fs_module_path(FileSpec** out) {
  if (out) *out = nullptr;
  char buf[kFspPathMax + 1];
  DWORD n = GetModuleFileNameA(HMODULE(), buf, sizeof buf);
  // A result as large as the buffer means the path was cut off, so it is refused.
  if (n == 0 || n >= sizeof buf) return -1;
  FileSpec* s = nullptr;
  int32_t err = fsp_new_from_path(buf, &s);
  if (out) *out = s;
  else fsp_dispose(s);
  if (!s) return kErrOutOfMemory;
  return err;
}

int32_t fs_module_folder(FileSpec** out) {
  int32_t err = fs_module_path(out);
  // Dropping the file name leaves the program's folder; the spec belongs to the caller.
  if (out && *out) (*out)->set_name("");
  return err;
}

int32_t fs_in_use_elsewhere(FileSpec* spec, int access) {
  if (!fsp_is_valid(spec)) return kErrBadName;
  char full[kFspPathMax + 1];
  // The path is made absolute because it is also sent to other copies, whose current folder may
  // differ. A hold by this copy counts too, since fs_instance_held asks it first.
  if (fsp_mgr_absolute_path(spec, full, sizeof full) != 0) return kErrBadName;
  return fs_instance_held(full, access) ? kErrSharing : 0;
}
