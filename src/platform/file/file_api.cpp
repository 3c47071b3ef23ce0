// The Win32 file functions over POSIX (declared in platform/win32/file.h).
//
// Owns: the table of open files and folder listings (HANDLEs), the in-process share-mode
// bookkeeping, the thread's last error and the remembered error mode. Every path goes through
// host_path_resolve; every failure sets a Win32 error number and returns the Windows failure
// value. Read-only files (no owner write permission) refuse writing and deletion even when the
// process could override the permission, as a read-only attribute does.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/calendar.h"
#include "platform/core/handle_table.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/module.h"

namespace {

// Gives callers Win32 file, folder, time and volume calls by translating names, flags and errors
// to POSIX. A name first becomes a host path through resolve or host_path_resolve, and the system
// call then works on that path. CreateFileA and FindFirstFileA put an object into g_objects and
// return its id as the handle, which later calls look up again until CloseHandle or FindClose
// removes it. Sharing rules are checked against the open files in that same table, so they bind
// only this process. Failures leave their code in t_last_error, kept per thread.
thread_local DWORD t_last_error = 0;
// One value for the whole process, unlike the last error.
UINT g_error_mode = 0;

// What the table keeps for one open file. The access and share values are the ones the caller
// asked for, because later opens are judged against them and reads and writes are refused by them.
// The device and inode pair identifies the file, so two names of one file still meet in the
// sharing checks.
struct OpenFile_ {
  int fd = -1;
  // Kept so that close_file can unlink the file by name when delete_on_close is set.
  std::string host;
  DWORD access = 0;
  DWORD share = 0;
  bool delete_on_close = false;
  dev_t dev = 0;
  ino_t ino = 0;
};
// A finished snapshot of a folder: the entries are gathered and sorted up front, and next is the
// index of the one FindNextFileA hands out next. Changes to the folder after that do not show.
struct FindList {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};
using KernelObject = std::variant<OpenFile_, FindList>;
// Files and listings share one id space, so a function must check which kind it got before using
// an object. An id of 0 from insert means that nothing was stored.
HandleTable<KernelObject, 20> g_objects;

// Returns FALSE so that BOOL functions can record the error and leave in one statement; functions
// with another failure value call it and then return their own.
BOOL fail(DWORD err) {
  t_last_error = err;
  return FALSE;
}

// Gives null both for an unknown handle and for a find handle, so callers report either as
// ERROR_INVALID_HANDLE.
OpenFile_* file_of(HANDLE h) {
  KernelObject* o = g_objects.lookup(h.id);
  return o ? std::get_if<OpenFile_>(o) : nullptr;
}

// This is 134774 days of 86400 seconds. A FILETIME counts units of 100 nanoseconds from 1601, so
// conversions shift by this and scale by 10000000.
constexpr uint64_t kEpochDiff = 11644473600ull;  // seconds from 1601-01-01 to 1970-01-01

// Fractions below 100 nanoseconds are dropped. The Unix time 0 becomes 116444736000000000, stored
// as high 0x019DB1DE and low 0xD53E8000.
FILETIME filetime_from_timespec(const timespec& ts) {
  uint64_t v = (static_cast<uint64_t>(ts.tv_sec) + kEpochDiff) * 10000000ull +
               static_cast<uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}
uint64_t ft64(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
FILETIME ft_from64(uint64_t v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; }
// Dividing the unsigned count before subtracting the epoch keeps tv_nsec between 0 and 999999900
// even for times before 1970, where tv_sec is negative; futimens needs that range.
timespec timespec_from_filetime(const FILETIME& ft) {
  uint64_t v = ft64(ft);
  timespec ts{};
  int64_t secs = static_cast<int64_t>(v / 10000000ull) - static_cast<int64_t>(kEpochDiff);
  ts.tv_sec = static_cast<time_t>(secs);
  ts.tv_nsec = static_cast<long>((v % 10000000ull) * 100);
  return ts;
}

// 2 when the folder holding the path exists, 3 when it does not.
DWORD missing_error(const std::string& host) {
  size_t slash = host.find_last_of('/');
  // A name without a slash, or directly under the root, has no parent worth testing, so only the
  // file itself can be what is missing.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  std::string parent = host.substr(0, slash);
  if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

// ENOENT does not tell a missing file from a missing folder, which Win32 reports as two different
// errors, so that one case looks at the disk again. Callers pass errno as a value, since the stat
// in missing_error may change it.
DWORD errno_error(int err, const std::string& host) {
  if (err == ENOENT) return missing_error(host);
  return win32_error_from_errno(err);
}

// Sets the last error itself on failure, so callers only return their failure value. A null or
// empty name counts as a path that was not found.
bool resolve(LPCSTR name, std::string* host) {
  if (!name || !*name) {
    t_last_error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  uint32_t err = host_path_resolve(name, host);
  if (err) {
    t_last_error = err;
    return false;
  }
  return true;
}

// Derives Windows attributes from the mode and the name. A folder is never marked read-only, and a
// file always carries the archive bit. For example, a writable file "/home/u/.profile" gives
// ARCHIVE and HIDDEN.
DWORD attributes_of(const std::string& host, const struct stat& st) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) {
    a = FILE_ATTRIBUTE_DIRECTORY;
  } else {
    a = FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  }
  size_t slash = host.find_last_of('/');
  std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
  // The length test and the comparison keep "." and ".." from being taken for hidden names.
  if (base.size() > 1 && base[0] == '.' && base != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  return a;
}

// True when an open of this process on the same file forbids the asked access or sharing.
bool share_conflict(dev_t dev, ino_t ino, DWORD access, DWORD share) {
  // The test runs both ways: the new access must be allowed by each earlier open's sharing, and
  // the earlier access by the new sharing. If a file is open for reading with FILE_SHARE_READ
  // only, a second open for writing fails on the second test, whatever sharing it offers.
  bool conflict = false;
  g_objects.for_each([&](uint32_t, KernelObject& o) {
    auto* f = std::get_if<OpenFile_>(&o);
    if (!f || f->dev != dev || f->ino != ino) return;
    if ((access & GENERIC_READ) && !(f->share & FILE_SHARE_READ)) conflict = true;
    if ((access & GENERIC_WRITE) && !(f->share & FILE_SHARE_WRITE)) conflict = true;
    if ((f->access & GENERIC_READ) && !(share & FILE_SHARE_READ)) conflict = true;
    if ((f->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) conflict = true;
  });
  return conflict;
}

// Finds an open that blocks DeleteFileA. Opens with delete_on_close do not block, as their file is
// to go away anyway.
bool open_without_delete_share(dev_t dev, ino_t ino) {
  bool found = false;
  g_objects.for_each([&](uint32_t, KernelObject& o) {
    auto* f = std::get_if<OpenFile_>(&o);
    if (f && f->dev == dev && f->ino == ino && !(f->share & FILE_SHARE_DELETE) && !f->delete_on_close)
      found = true;
  });
  return found;
}

// Unlinking before closing is fine on POSIX: the data lives on until the last descriptor is gone.
// The descriptor is then set to -1 so it cannot be closed twice.
void close_file(OpenFile_& f) {
  if (f.delete_on_close) unlink(f.host.c_str());
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
}

// ---- days <-> civil dates (proleptic Gregorian) ------------------------------------------------

long gmt_offset_at(time_t t) {
  struct tm tmv;
  // A time that cannot be broken down is treated as UTC. Otherwise tm_gmtoff is seconds east of
  // UTC, with summer time included when it applied at t.
  if (!localtime_r(&t, &tmv)) return 0;
  return tmv.tm_gmtoff;
}

// Windows wildcard match without regard to case: * any run, ? one character (a double-byte
// character counts as one).
bool wild_match(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  if (p[0] == '*') {
    // Tries the rest of the pattern at each character start, beginning with an empty run. The
    // match is tried before the end test so that a trailing * also matches when nothing is left.
    // Stepping by character width avoids starting in the middle of a double-byte character.
    for (size_t t = 0;; t += ansi_char_width(s, t)) {
      if (wild_match(p.substr(1), s.substr(t))) return true;
      if (t >= s.size()) return false;
    }
  }
  if (s.empty()) return false;
  size_t pw = ansi_char_width(p, 0);
  size_t sw = ansi_char_width(s, 0);
  // Only a single-byte '?' is a wildcard; other characters are compared whole, so both bytes of a
  // double-byte character count together.
  if (!(pw == 1 && p[0] == '?') && !ansi_equal_nocase(p.substr(0, pw), s.substr(0, sw))) return false;
  return wild_match(p.substr(pw), s.substr(sw));
}
bool name_matches(const std::string& pattern, const std::string& name) {
  // "*.*" means every name here, including names without a dot, which wild_match alone would
  // reject.
  if (pattern == "*.*" || pattern == "*") return true;
  if (wild_match(pattern, name)) return true;
  // "name.*" also matches a name without extension.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return wild_match(std::string_view(pattern).substr(0, pattern.size() - 2), name);
  return false;
}

// Fills one find result from a stat. The name is cut to fit cFileName and stays terminated, which
// the sort in FindFirstFileA relies on.
void fill_find_data(WIN32_FIND_DATAA* fd, const std::string& ansi_name, const std::string& host,
                    const struct stat& st) {
  std::memset(fd, 0, sizeof *fd);
  fd->dwFileAttributes = attributes_of(host, st);
  // The stat structure carries no creation time, so the modification time stands in for it, as in
  // GetFileTime.
  fd->ftCreationTime = filetime_from_timespec(st.st_mtim);
  fd->ftLastAccessTime = filetime_from_timespec(st.st_atim);
  fd->ftLastWriteTime = filetime_from_timespec(st.st_mtim);
  // Folders report size 0 instead of the host's own figure. Larger sizes are split: 5 GiB gives
  // high 1 and low 0x40000000.
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  fd->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  fd->nFileSizeLow = static_cast<DWORD>(size);
  std::snprintf(fd->cFileName, sizeof fd->cFileName, "%s", ansi_name.c_str());
}

// Copies from the current position to the end of the input. On a read or write error errno is left
// for the caller, so it must be saved before any further call.
bool copy_fd(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // A write may take only part of the block, so the rest is offered again from off until all n
    // bytes are out.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      off += w;
    }
  }
}

}  // namespace

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }

// The mode is stored and handed back by the next call; it does not change how the functions here
// report errors.
UINT SetErrorMode(UINT mode) {
  UINT old = g_error_mode;
  g_error_mode = mode;
  return old;
}

// Checks run from the name to the file's state before open is called, so a refused request neither
// creates nor empties a file. The security and template arguments are ignored. On success the
// table owns the descriptor and the returned handle is its id.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void*, DWORD creation, DWORD flags, HANDLE) {
  std::string host;
  if (!resolve(name, &host)) return INVALID_HANDLE_VALUE;
  if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING) {
    fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  bool exists = stat(host.c_str(), &st) == 0;
  // Folders cannot be opened as files here, whatever the flags ask for.
  if (exists && S_ISDIR(st.st_mode)) {
    fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (exists && creation == CREATE_NEW) {
    fail(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (!exists && (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING)) {
    fail(missing_error(host));
    return INVALID_HANDLE_VALUE;
  }
  // Emptying an existing file counts as writing even when the caller did not ask for
  // GENERIC_WRITE, so the read-only check below also covers CREATE_ALWAYS and TRUNCATE_EXISTING.
  bool wants_write = (access & GENERIC_WRITE) || creation == TRUNCATE_EXISTING ||
                     (exists && creation == CREATE_ALWAYS);
  if (exists && wants_write && !(st.st_mode & S_IWUSR)) {
    fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Must come before open, because O_TRUNC would already have emptied a file that another handle
  // is using.
  if (exists && share_conflict(st.st_dev, st.st_ino, access, share)) {
    fail(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  int oflags = O_CLOEXEC;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) oflags |= O_RDWR;
  else if (access & GENERIC_WRITE) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  switch (creation) {
    // O_EXCL makes the creation fail if someone else made the file after the stat above.
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    default: break;
  }
  if (creation == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) {
    fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // POSIX leaves O_TRUNC with O_RDONLY undefined, so CREATE_ALWAYS without write access opens for
  // both. The table still stores the access asked for, so WriteFile on that handle is refused.
  if ((oflags & O_TRUNC) && (oflags & O_ACCMODE) == O_RDONLY) oflags = (oflags & ~O_ACCMODE) | O_RDWR;
  // The mode applies only when the file is created, less the umask. A descriptor from the creating
  // open can still write to a 0444 file, so a new read-only file can be filled.
  mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd = open(host.c_str(), oflags, mode);
  if (fd < 0) {
    // Saved first because errno_error may call stat.
    int e = errno;
    fail(e == EEXIST ? ERROR_FILE_EXISTS : errno_error(e, host));
    return INVALID_HANDLE_VALUE;
  }
  struct stat fst;
  // The identity comes from the descriptor, since a file that was just created had no earlier stat
  // to take it from.
  fstat(fd, &fst);
  OpenFile_ f;
  f.fd = fd;
  f.host = host;
  f.access = access;
  f.share = share;
  f.delete_on_close = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  f.dev = fst.st_dev;
  f.ino = fst.st_ino;
  uint32_t id = g_objects.insert(KernelObject(std::move(f)));
  // No handle will exist to close the descriptor later, so it is closed here.
  if (id == 0) {
    close(fd);
    fail(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  // The call succeeds, yet the last error tells the caller whether the file was already there or
  // newly made.
  t_last_error = (exists && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS : 0;
  return HANDLE(id);
}

// Keeps reading until the buffer is full or the file ends, so a short count with TRUE means the
// end was reached; at the end itself *done is 0. After an error *done still tells how many bytes
// arrived.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void*) {
  if (done) *done = 0;
  OpenFile_* f = file_of(file);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (!(f->access & GENERIC_READ)) return fail(ERROR_ACCESS_DENIED);
  DWORD total = 0;
  auto* p = static_cast<char*>(buffer);
  while (total < count) {
    ssize_t n = read(f->fd, p + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done) *done = total;
      return fail(win32_error_from_errno(errno));
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  t_last_error = 0;
  return TRUE;
}

// Repeats partial writes until count bytes are out. On failure *done holds what was written before
// it, and the file position has moved by that much.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void*) {
  if (done) *done = 0;
  OpenFile_* f = file_of(file);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (!(f->access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
  DWORD total = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (total < count) {
    ssize_t n = write(f->fd, p + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is reported as a full disk; retrying it could loop forever.
    if (n <= 0) {
      if (done) *done = total;
      return fail(n < 0 ? win32_error_from_errno(errno) : ERROR_DISK_FULL);
    }
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  t_last_error = 0;
  return TRUE;
}

// Works out an absolute position, checks it and only then seeks, so a refused move leaves the
// position as it was.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  OpenFile_* f = file_of(file);
  if (!f) {
    fail(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // The low half is widened without its sign so that it cannot overwrite the high half: high -1
  // with low -10 joins to -10, and high 1 with low -1 to 0x1FFFFFFFF. Without a high half,
  // distance is an ordinary signed number.
  int64_t dist = distance_high ? (static_cast<int64_t>(*distance_high) << 32) | static_cast<uint32_t>(distance)
                               : static_cast<int64_t>(distance);
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = lseek(f->fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    base = fstat(f->fd, &st) == 0 ? st.st_size : -1;
  } else if (method != FILE_BEGIN) {
    fail(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    fail(win32_error_from_errno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  int64_t pos = base + dist;
  if (pos < 0) {
    fail(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // 0xFFFFFFFF is the failure value, so without a high half the largest position that can be
  // returned is 0xFFFFFFFE.
  if (!distance_high && pos > 0xFFFFFFFELL) {
    fail(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(f->fd, pos, SEEK_SET) < 0) {
    fail(win32_error_from_errno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high) *distance_high = static_cast<LONG>(pos >> 32);
  // With a high half the low word may equal the failure value, and a last error of 0 is then how
  // the caller knows the call succeeded.
  t_last_error = 0;
  return static_cast<DWORD>(pos);
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  OpenFile_* f = file_of(file);
  struct stat st;
  if (!f) {
    fail(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  if (fstat(f->fd, &st) != 0) {
    fail(win32_error_from_errno(errno));
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<uint64_t>(st.st_size);
  if (size_high) *size_high = static_cast<DWORD>(size >> 32);
  // Cleared for the same reason as in SetFilePointer: a low word of 0xFFFFFFFF can be part of a
  // real size.
  t_last_error = 0;
  return static_cast<DWORD>(size);
}

// Cuts or extends the file to the current position, which itself does not move. Extended space
// reads as zeros.
BOOL SetEndOfFile(HANDLE file) {
  OpenFile_* f = file_of(file);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (!(f->access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) return fail(win32_error_from_errno(errno));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  OpenFile_* f = file_of(file);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (!(f->access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
  if (fsync(f->fd) != 0) return fail(win32_error_from_errno(errno));
  return TRUE;
}

// Accepts both kinds of object. An open file needs close_file before removal, because OpenFile_
// has no destructor that would close its descriptor; a listing only holds memory.
BOOL CloseHandle(HANDLE object) {
  KernelObject* o = g_objects.lookup(object.id);
  if (!o) return fail(ERROR_INVALID_HANDLE);
  if (auto* f = std::get_if<OpenFile_>(o)) close_file(*f);
  g_objects.remove(object.id);
  return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write) {
  OpenFile_* f = file_of(file);
  struct stat st;
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (fstat(f->fd, &st) != 0) return fail(win32_error_from_errno(errno));
  if (creation) *creation = filetime_from_timespec(st.st_mtim);
  if (access) *access = filetime_from_timespec(st.st_atim);
  if (write) *write = filetime_from_timespec(st.st_mtim);
  return TRUE;
}

// The creation time is accepted but not stored, as POSIX offers no way to set it. A null access or
// write time leaves that one unchanged.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* access, const FILETIME* write) {
  OpenFile_* f = file_of(file);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (!(f->access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
  timespec ts[2];
  // Slot 0 is the access time and slot 1 the modification time, the order futimens expects.
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_nsec = UTIME_OMIT;
  if (access) ts[0] = timespec_from_filetime(*access);
  if (write) ts[1] = timespec_from_filetime(*write);
  if (futimens(f->fd, ts) != 0) return fail(win32_error_from_errno(errno));
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) return fail(ERROR_INVALID_PARAMETER);
  uint64_t v = ft64(*utc);
  auto t = static_cast<time_t>(static_cast<int64_t>(v / 10000000ull) - static_cast<int64_t>(kEpochDiff));
  // The offset is the one in force at that moment, not today's. One hour east of UTC adds
  // 36000000000 units.
  int64_t off = gmt_offset_at(t) * 10000000ll;
  *local = ft_from64(static_cast<uint64_t>(static_cast<int64_t>(v) + off));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  if (!utc || !local) return fail(ERROR_INVALID_PARAMETER);
  uint64_t v = ft64(*local);
  auto l = static_cast<time_t>(static_cast<int64_t>(v / 10000000ull) - static_cast<int64_t>(kEpochDiff));
  // The offset is needed at a UTC moment that is not known yet, so the local time is first read as
  // UTC and the guess refined once. If a zone goes from +1 to +2 hours at 01:00 UTC, local 01:30
  // first gives +2, which points to 23:30 the day before; there the offset is +1, and the result
  // is the correct 00:30 UTC.
  long off = gmt_offset_at(l);
  off = gmt_offset_at(l - off);
  *utc = ft_from64(static_cast<uint64_t>(static_cast<int64_t>(v) - off * 10000000ll));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
  if (!ft || !st) return fail(ERROR_INVALID_PARAMETER);
  uint64_t v = ft64(*ft);
  // Values with the top bit set are refused, as they would be negative when read as signed.
  if (v >> 63) return fail(ERROR_INVALID_PARAMETER);
  uint64_t secs = v / 10000000ull;
  // Days since 1601 are moved to days since 1970, the count civil_from_days and the weekday step
  // use.
  int64_t days = static_cast<int64_t>(secs / 86400) + days_from_civil(1601, 1, 1);
  uint64_t rem = secs % 86400;
  const CivilDate c = civil_from_days(days);
  st->wYear = static_cast<WORD>(c.year);
  st->wMonth = static_cast<WORD>(c.month);
  st->wDay = static_cast<WORD>(c.day);
  // Sunday is 0, hence Thursday 4. Days before 1970 can give a negative remainder: for 1601-01-01
  // days is -134774, the remainder is -6, and adding 7 gives 1, a Monday.
  int64_t dow = (days + 4) % 7;  // 1970-01-01 was a Thursday
  st->wDayOfWeek = static_cast<WORD>(dow < 0 ? dow + 7 : dow);
  st->wHour = static_cast<WORD>(rem / 3600);
  st->wMinute = static_cast<WORD>(rem / 60 % 60);
  st->wSecond = static_cast<WORD>(rem % 60);
  st->wMilliseconds = static_cast<WORD>(v / 10000 % 1000);
  return TRUE;
}

// Checks each field it uses and then counts the seconds since 1601. The weekday in the input is
// neither read nor checked.
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
  if (!st || !ft) return fail(ERROR_INVALID_PARAMETER);
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned y = st->wYear, m = st->wMonth, d = st->wDay;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is tested before it indexes kDays, so the order matters. Years up to 30827 keep the
  // result below the top bit, which FileTimeToSystemTime requires. February 29 passes in 2000 but
  // not in 1900.
  if (y < 1601 || y > 30827 || m < 1 || m > 12 || d < 1 ||
      d > kDays[m - 1] + ((m == 2 && leap) ? 1u : 0u) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999)
    return fail(ERROR_INVALID_PARAMETER);
  int64_t days = days_from_civil(y, m, d) - days_from_civil(1601, 1, 1);
  uint64_t secs = static_cast<uint64_t>(days) * 86400 + st->wHour * 3600u + st->wMinute * 60u + st->wSecond;
  *ft = ft_from64(secs * 10000000ull + st->wMilliseconds * 10000ull);
  return TRUE;
}

// Compares the joined 64-bit values, because the low halves alone mean nothing when the high
// halves differ. Neither pointer may be null.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  uint64_t x = ft64(*a), y = ft64(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Follows symbolic links, so a link reports its target's mode, while the hidden bit comes from the
// link's own name.
DWORD GetFileAttributesA(LPCSTR name) {
  std::string host;
  if (!resolve(name, &host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    fail(errno_error(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes_of(host, st);
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
  std::string host;
  if (!resolve(name, &host)) return FALSE;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return fail(errno_error(errno, host));
  // Folders accept the call without any change, matching attributes_of, which never shows them as
  // read-only.
  if (S_ISDIR(st.st_mode)) return TRUE;
  mode_t mode = st.st_mode & 07777;
  // Setting read-only removes write permission for everybody, while clearing it gives write back
  // to the owner only: 0666 becomes 0444 and then 0644. Other attributes are ignored.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (chmod(host.c_str(), mode) != 0) return fail(win32_error_from_errno(errno));
  return TRUE;
}

// Hands out a filled listing as a find handle with its first entry; ERROR_FILE_NOT_FOUND when it
// is empty.
static HANDLE find_handle_from(FindList&& list, WIN32_FIND_DATAA* data) {
  if (list.entries.empty()) {
    fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Copied before the list is moved into the table. As the caller already has entry 0, next starts
  // at 1.
  if (data) *data = list.entries[0];
  list.next = 1;
  uint32_t id = g_objects.insert(KernelObject(std::move(list)));
  if (id == 0) {
    fail(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  t_last_error = 0;
  return HANDLE(id);
}

// Splits the full path into folder and pattern, then either looks up one plain name or reads and
// sorts the whole folder. Both ways fill the list through add and end in find_handle_from.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  std::string full;
  if (!pattern || !win_full_path(pattern, &full)) {
    fail(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  size_t sep = ansi_find_last_of(full, "\\");
  std::string folder = full.substr(0, sep + 1);
  std::string pat = full.substr(sep + 1);
  // A pattern that ends in a backslash names no entry.
  if (pat.empty()) {
    fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string host_folder;
  if (!resolve(folder.c_str(), &host_folder)) return INVALID_HANDLE_VALUE;
  struct stat fst;
  if (stat(host_folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) {
    fail(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A drive root such as "C:\" lists no "." or "..", even though the host folder behind it has
  // them.
  bool is_root = folder.size() == 3 && folder[1] == ':';
  // Left empty for the host root so that joined paths do not begin with two slashes.
  std::string prefix = host_folder == "/" ? std::string() : host_folder;
  FindList list;
  // Entries of a listed folder are looked at relative to it (dir_fd), which spares the kernel
  // walking the whole path again for each of them.
  int dir_fd = -1;
  auto add = [&](const std::string& host_name, const std::string& ansi_name) {
    struct stat st;
    std::string host = host_name == "." ? host_folder : prefix + "/" + host_name;
    if (dir_fd >= 0) {
      // The second try does not follow links, so a link whose target is gone is still listed as
      // itself. An entry that vanished since readdir fails both and is skipped.
      if (fstatat(dir_fd, host_name.c_str(), &st, 0) != 0 &&
          fstatat(dir_fd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    } else if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) {
      return;
    }
    WIN32_FIND_DATAA fd;
    fill_find_data(&fd, ansi_name, host, st);
    list.entries.push_back(fd);
  };
  if (pat.find_first_of("*?") == std::string::npos) {
    // One name: looked up directly (without regard to case), as the file system spells it.
    std::string host;
    struct stat st;
    if (pat == "." || pat == "..") {
      if (!is_root) add(pat, pat);
    } else if (resolve(full.c_str(), &host) && stat(host.c_str(), &st) == 0) {
      std::string real = host.substr(host.find_last_of('/') + 1);
      add(real, ansi_from_host_name(real));
    }
    return find_handle_from(std::move(list), data);
  }
  DIR* d = opendir(host_folder.c_str());
  if (!d) {
    fail(win32_error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // The descriptor belongs to d and ends with closedir, so it must not be closed separately, and
  // add must not run after that.
  dir_fd = dirfd(d);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if ((n == "." || n == "..") && is_root) continue;
    // The pattern is matched against the converted name, the one the caller will see, while the
    // host name is kept for the lookup.
    std::string a = ansi_from_host_name(n);
    if (name_matches(pat, a)) add(n, a);
  }
  closedir(d);
  // readdir promises no order, so entries are sorted by upper-cased bytes. Names that differ only
  // in case can both exist on the host; strcmp settles those, which keeps the order strict as
  // std::sort requires.
  std::sort(list.entries.begin(), list.entries.end(), [](const WIN32_FIND_DATAA& x, const WIN32_FIND_DATAA& y) {
    for (size_t i = 0;; ++i) {
      unsigned char a = ansi_upper(static_cast<unsigned char>(x.cFileName[i]));
      unsigned char b = ansi_upper(static_cast<unsigned char>(y.cFileName[i]));
      if (a != b || a == 0) return a != b ? a < b : std::strcmp(x.cFileName, y.cFileName) < 0;
    }
  });
  return find_handle_from(std::move(list), data);
}

// Steps through the snapshot. At the end it fails with ERROR_NO_MORE_FILES, and the handle stays
// valid until it is closed.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  KernelObject* o = g_objects.lookup(find.id);
  FindList* l = o ? std::get_if<FindList>(o) : nullptr;
  if (!l) return fail(ERROR_INVALID_HANDLE);
  if (l->next >= l->entries.size()) return fail(ERROR_NO_MORE_FILES);
  if (data) *data = l->entries[l->next];
  ++l->next;
  return TRUE;
}

// Refuses file handles: removing one here would skip close_file and leave its descriptor open.
BOOL FindClose(HANDLE find) {
  KernelObject* o = g_objects.lookup(find.id);
  if (!o || !std::get_if<FindList>(o)) return fail(ERROR_INVALID_HANDLE);
  g_objects.remove(find.id);
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, void*) {
  std::string host;
  if (!resolve(name, &host)) return FALSE;
  if (mkdir(host.c_str(), 0777) != 0) {
    int e = errno;
    // For mkdir, ENOENT means that a parent folder is missing, so it maps straight to
    // ERROR_PATH_NOT_FOUND.
    return fail(e == EEXIST ? ERROR_ALREADY_EXISTS : (e == ENOENT ? ERROR_PATH_NOT_FOUND : errno_error(e, host)));
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR name) {
  std::string host;
  if (!resolve(name, &host)) return FALSE;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return fail(errno_error(errno, host));
  if (!S_ISDIR(st.st_mode)) return fail(267);  // ERROR_DIRECTORY
  // POSIX lets rmdir report a folder with entries as EEXIST as well as ENOTEMPTY, so EEXIST must
  // not be read here as "already exists".
  if (rmdir(host.c_str()) != 0) return fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : win32_error_from_errno(errno));
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  std::string host;
  if (!resolve(name, &host)) return FALSE;
  struct stat st;
  // lstat looks at a link itself, because unlink removes the link and not its target.
  if (lstat(host.c_str(), &st) != 0) return fail(errno_error(errno, host));
  if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  // unlink depends on the folder's permissions and not the file's, so the read-only rule has to be
  // enforced here. A link's own mode bits say nothing useful and are passed over.
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
  if (open_without_delete_share(st.st_dev, st.st_ino)) return fail(ERROR_SHARING_VIOLATION);
  if (unlink(host.c_str()) != 0) return fail(win32_error_from_errno(errno));
  return TRUE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL fail_if_exists) {
  std::string src, dst;
  if (!resolve(from, &src) || !resolve(to, &dst)) return FALSE;
  struct stat st, dt;
  if (stat(src.c_str(), &st) != 0) return fail(errno_error(errno, src));
  if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  if (stat(dst.c_str(), &dt) == 0) {
    if (fail_if_exists) return fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dt.st_mode) || !(dt.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
    // Must be found before the target is opened: O_TRUNC on the same file would destroy the
    // source.
    if (dt.st_dev == st.st_dev && dt.st_ino == st.st_ino) return fail(ERROR_SHARING_VIOLATION);
  }
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(errno_error(errno, src));
  // A new target takes the source's permission bits, less the umask; an existing one keeps its
  // own.
  int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    int e = errno;
    close(in);
    return fail(errno_error(e, dst));
  }
  bool ok = copy_fd(in, out);
  // Saved now, as futimens and close may change errno.
  int e = errno;
  // Set after the data, since writing would renew the modification time.
  timespec ts[2] = {st.st_atim, st.st_mtim};
  futimens(out, ts);
  close(in);
  // A delayed write error can first show up at close, so a failure there fails the copy too,
  // unless an earlier error is already being reported.
  if (close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) return fail(win32_error_from_errno(e));
  return TRUE;
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) {
  std::string src, dst;
  if (!resolve(from, &src) || !resolve(to, &dst)) return FALSE;
  struct stat st, dt;
  if (lstat(src.c_str(), &st) != 0) return fail(errno_error(errno, src));
  // rename would silently replace the target, so an existing one is refused first. A target that
  // is the same file as the source does not count.
  if (lstat(dst.c_str(), &dt) == 0 && !(dt.st_dev == st.st_dev && dt.st_ino == st.st_ino))
    return fail(ERROR_ALREADY_EXISTS);
  if (rename(src.c_str(), dst.c_str()) == 0) return TRUE;
  int e = errno;
  // rename cannot cross file systems. A file is then copied and its source removed; a folder is
  // refused with ERROR_NOT_SAME_DEVICE. If the final unlink fails, both copies remain.
  if (e == EXDEV && !S_ISDIR(st.st_mode)) {
    if (!CopyFileA(from, to, TRUE)) return FALSE;
    if (unlink(src.c_str()) != 0) return fail(win32_error_from_errno(errno));
    return TRUE;
  }
  return fail(e == EXDEV ? ERROR_NOT_SAME_DEVICE : errno_error(e, dst));
}

// Only MOVEFILE_REPLACE_EXISTING is looked at. With it, rename swaps the target in one step,
// folders are refused on either side, and a move to another file system fails instead of copying.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileA(from, to);
  std::string src, dst;
  if (!resolve(from, &src) || !resolve(to, &dst)) return FALSE;
  struct stat st, dt;
  if (lstat(src.c_str(), &st) != 0) return fail(errno_error(errno, src));
  if (S_ISDIR(st.st_mode) || (lstat(dst.c_str(), &dt) == 0 && S_ISDIR(dt.st_mode))) return fail(ERROR_ACCESS_DENIED);
  if (rename(src.c_str(), dst.c_str()) == 0) return TRUE;
  return fail(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : errno_error(errno, dst));
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::string cur = host_current_folder();
  // Two meanings share the return value: the size needed with the terminator when the buffer is
  // too small, the length without it on success. For "C:\" a size of 3 returns 4, and a size of 4
  // copies and returns 3.
  if (!buffer || size < cur.size() + 1) return static_cast<DWORD>(cur.size() + 1);
  std::memcpy(buffer, cur.c_str(), cur.size() + 1);
  return static_cast<DWORD>(cur.size());
}

BOOL SetCurrentDirectoryA(LPCSTR name) {
  if (!name) return fail(ERROR_INVALID_PARAMETER);
  uint32_t err = host_set_current_folder(name);
  return err ? fail(err) : TRUE;
}

// Follows the size convention of GetCurrentDirectoryA. When the buffer is missing or too small,
// file_part is not touched, since it would have nothing to point into.
DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part) {
  std::string full;
  if (!name || !win_full_path(name, &full)) {
    fail(ERROR_INVALID_NAME);
    return 0;
  }
  if (!buffer || size < full.size() + 1) return static_cast<DWORD>(full.size() + 1);
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  if (file_part) {
    size_t sep = ansi_find_last_of(full, "\\");
    *file_part = (sep + 1 < full.size()) ? buffer + sep + 1 : nullptr;
  }
  return static_cast<DWORD>(full.size());
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  const char* t = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored. If the chosen folder has no Windows path, the current folder
  // serves instead.
  std::string host = (t && *t == '/') ? t : "/tmp";
  std::string win;
  if (!windows_path_from_host(host, &win)) win = host_current_folder();
  // Callers append a file name directly, so the result ends in exactly the separator they need.
  if (win.back() != '\\') win += '\\';
  if (!buffer || size < win.size() + 1) return static_cast<DWORD>(win.size() + 1);
  std::memcpy(buffer, win.c_str(), win.size() + 1);
  return static_cast<DWORD>(win.size());
}

// Builds folder, up to three prefix bytes, four hex digits and ".TMP": "C:\T" with "abcd" and
// 0x1A2B gives "C:\T\abc1A2B.TMP". A nonzero unique only forms the name; zero searches for a free
// one and creates it as an empty file.
UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR out) {
  if (!folder || !out) {
    fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string base = folder;
  if (!base.empty() && !ansi_ends_with_separator(base)) base += '\\';
  base += std::string(prefix ? prefix : "").substr(0, 3);
  auto make = [&](UINT n) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", n & 0xFFFF);
    return base + hex + ".TMP";
  };
  if (unique != 0) {
    std::string name = make(unique);
    // Equality is refused as well, because the terminator also has to fit into MAX_PATH bytes.
    if (name.size() >= MAX_PATH) {
      fail(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    return unique & 0xFFFF;
  }
  static UINT counter = 0;
  // Mixing process id and time makes different processes likely to start at different numbers.
  if (counter == 0) counter = static_cast<UINT>((getpid() ^ time(nullptr)) & 0xFFFF);
  for (int tries = 0; tries < 0x10000; ++tries) {
    // Keeps the counter in 1 to 0xFFFF, so 0xFFFF wraps to 1. The number 0 is never used, because
    // returning it means failure.
    counter = (counter & 0xFFFF) + 1;
    if (counter > 0xFFFF) counter = 1;
    std::string name = make(counter);
    if (name.size() >= MAX_PATH) {
      fail(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    // CREATE_NEW claims the name in one step, so two processes cannot both get it.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, HANDLE());
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      std::memcpy(out, name.c_str(), name.size() + 1);
      t_last_error = 0;
      return counter;
    }
    // Only a taken name is worth another try. Other errors would repeat, so they end the search
    // with CreateFileA's error still set.
    if (t_last_error != ERROR_FILE_EXISTS && t_last_error != ERROR_ALREADY_EXISTS) return 0;
  }
  return 0;
}

// Supports only the OF_EXIST question. It opens nothing: the 1 it returns means that the file was
// found and is not a handle to use or close.
HFILE OpenFile(LPCSTR name, OFSTRUCT* info, UINT style) {
  if (info) std::memset(info, 0, sizeof *info);
  if (!name || !(style & OF_EXIST)) {
    if (info) info->nErrCode = ERROR_INVALID_PARAMETER;
    fail(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  std::vector<std::string> candidates;
  std::string n = name;
  // Only a name without folder or drive is searched for in further places: the program's folder,
  // then the system and Windows folders. The first candidate that is a file wins.
  bool bare = ansi_find_first_of(n, "\\/:") == std::string::npos;
  candidates.push_back(n);
  if (bare) {
    char buf[MAX_PATH + 1];
    std::string prog;
    DWORD len = GetModuleFileNameA(HMODULE(), buf, sizeof buf);
    // A length that fills the buffer may mean a cut path, so that candidate is left out.
    if (len > 0 && len < sizeof buf) {
      prog = buf;
      prog = prog.substr(0, ansi_find_last_of(prog, "\\") + 1);
      candidates.push_back(prog + n);
    }
    if (GetSystemDirectoryA(buf, sizeof buf)) candidates.push_back(std::string(buf) + "\\" + n);
    if (GetWindowsDirectoryA(buf, sizeof buf)) candidates.push_back(std::string(buf) + "\\" + n);
  }
  for (const auto& c : candidates) {
    std::string host, full;
    // Calls host_path_resolve directly, so a candidate that fails does not disturb the last error.
    if (host_path_resolve(c.c_str(), &host) != 0) continue;
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (!win_full_path(c.c_str(), &full)) continue;
    if (info) {
      info->cBytes = sizeof *info;
      info->fFixedDisk = 1;
      std::snprintf(info->szPathName, sizeof info->szPathName, "%s", full.c_str());
    }
    t_last_error = 0;
    return 1;
  }
  if (info) info->nErrCode = ERROR_FILE_NOT_FOUND;
  fail(ERROR_FILE_NOT_FOUND);
  return HFILE_ERROR;
}

namespace {

// The host folder of a volume root ("C:\", "C:", a full folder path, null for the current).
bool volume_folder(LPCSTR root, std::string* host) {
  std::string full;
  if (!win_full_path(root ? root : host_current_folder().c_str(), &full)) {
    t_last_error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  // Network paths start with a backslash and have no drive letter to look up.
  if (full[0] == '\\') {
    t_last_error = ERROR_BAD_NETPATH;
    return false;
  }
  // Only the drive letter matters; the rest of the path is neither used nor required to exist.
  std::string f = host_drive_folder(full[0]);
  struct stat st;
  if (f.empty() || stat(f.c_str(), &st) != 0) {
    t_last_error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  *host = f;
  return true;
}

}  // namespace

BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                       DWORD* free_clusters, DWORD* total_clusters) {
  std::string host;
  if (!volume_folder(root, &host)) return FALSE;
  struct statvfs sv;
  if (statvfs(host.c_str(), &sv) != 0) return fail(win32_error_from_errno(errno));
  uint64_t cluster = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  if (cluster == 0) cluster = 4096;
  // Presents the cluster as 512-byte sectors when it divides evenly: 4096 becomes 8 sectors of
  // 512. Any other size becomes a single sector of that size, so the product still equals the
  // cluster.
  DWORD bps = cluster >= 512 && cluster % 512 == 0 ? 512 : static_cast<DWORD>(cluster);
  DWORD spc = static_cast<DWORD>(cluster / bps);
  uint64_t fc = sv.f_bavail, tc = sv.f_blocks;
  if (sectors_per_cluster) *sectors_per_cluster = spc;
  if (bytes_per_sector) *bytes_per_sector = bps;
  // Counts too large for a DWORD are held at the maximum instead of wrapping to a small number.
  if (free_clusters) *free_clusters = static_cast<DWORD>(std::min<uint64_t>(fc, 0xFFFFFFFFu));
  if (total_clusters) *total_clusters = static_cast<DWORD>(std::min<uint64_t>(tc, 0xFFFFFFFFu));
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR folder, uint64_t* free_to_caller, uint64_t* total_bytes, uint64_t* free_bytes) {
  std::string host;
  // A given folder is measured itself, so a mount below the drive folder reports its own space.
  // Without one, the current drive is used.
  if (folder && *folder) {
    if (!resolve(folder, &host)) return FALSE;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return fail(errno_error(errno, host));
  } else if (!volume_folder(nullptr, &host)) {
    return FALSE;
  }
  struct statvfs sv;
  if (statvfs(host.c_str(), &sv) != 0) return fail(win32_error_from_errno(errno));
  uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  // f_bavail is what ordinary users may take, while f_bfree below also counts blocks reserved for
  // the superuser.
  if (free_to_caller) *free_to_caller = static_cast<uint64_t>(sv.f_bavail) * unit;
  if (total_bytes) *total_bytes = static_cast<uint64_t>(sv.f_blocks) * unit;
  if (free_bytes) *free_bytes = static_cast<uint64_t>(sv.f_bfree) * unit;
  return TRUE;
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, DWORD* serial,
                           DWORD* max_component_length, DWORD* fs_flags, LPSTR fs_name, DWORD fs_name_size) {
  std::string host;
  if (!volume_folder(root, &host)) return FALSE;
  struct statfs sf;
  if (statfs(host.c_str(), &sf) != 0) return fail(win32_error_from_errno(errno));
  long name_max = pathconf(host.c_str(), _PC_NAME_MAX);
  // The label is always empty.
  if (volume_name && volume_name_size) volume_name[0] = 0;
  if (serial) {
    uint32_t s;
    // The fields of f_fsid are not portable to access, so its first four bytes are copied out as
    // the serial number.
    std::memcpy(&s, &sf.f_fsid, sizeof s);
    *serial = s;
  }
  // 255 is used when the host gives no limit for name length.
  if (max_component_length) *max_component_length = name_max > 0 ? static_cast<DWORD>(name_max) : 255;
  if (fs_flags) *fs_flags = FS_CASE_IS_PRESERVED;
  if (fs_name && fs_name_size) {
    // The name reported for a file system that is not in the list below.
    const char* n = "unix";
    switch (static_cast<uint64_t>(sf.f_type)) {
      case 0xEF53: n = "ext4"; break;
      case 0x01021994: n = "tmpfs"; break;
      case 0x9123683E: n = "btrfs"; break;
      case 0x58465342: n = "xfs"; break;
      case 0x794C7630: n = "overlay"; break;
      default: break;
    }
    std::snprintf(fs_name, fs_name_size, "%s", n);
  }
  return TRUE;
}

// Classifies the drive by the type of the file system behind its folder. Types not listed count as
// fixed disks.
UINT GetDriveTypeA(LPCSTR root) {
  std::string host;
  if (!volume_folder(root, &host)) return DRIVE_NO_ROOT_DIR;
  struct statfs sf;
  if (statfs(host.c_str(), &sf) != 0) return DRIVE_UNKNOWN;
  switch (static_cast<uint64_t>(sf.f_type)) {
    case 0x6969:                // nfs
    case 0x517B:                // smb
    case 0xFF534D42:            // cifs
    case 0xFE534D42:            // smb2
      return DRIVE_REMOTE;
    case 0x9660:                // iso9660
    case 0x15013346:            // udf
      return DRIVE_CDROM;
    case 0x01021994:            // tmpfs
    case 0x858458F6:            // ramfs
      return DRIVE_RAMDISK;
    default:
      return DRIVE_FIXED;
  }
}

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  // Bit 0 stands for A:, so a system with only C: gives 4.
  for (int i = 0; i < 26; ++i)
    if (!host_drive_folder(static_cast<char>('A' + i)).empty()) mask |= 1u << i;
  return mask;
}

// Copies the bytes unchanged, so one function serves both directions. The buffers may overlap or
// be the same, and dst must hold the whole string with its terminator.
BOOL CharToOemA(LPCSTR src, LPSTR dst) {
  if (!src || !dst) return FALSE;
  if (src != dst) std::memmove(dst, src, std::strlen(src) + 1);
  return TRUE;
}
BOOL OemToCharA(LPCSTR src, LPSTR dst) { return CharToOemA(src, dst); }
void AnsiToOem(LPCSTR src, LPSTR dst) { CharToOemA(src, dst); }
void OemToAnsi(LPCSTR src, LPSTR dst) { CharToOemA(src, dst); }
