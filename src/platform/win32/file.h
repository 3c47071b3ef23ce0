// Files, folders, volumes and the thread's last error (the KERNEL32 file subset).
//
// Owns: the declarations of the file functions the program calls, with their Windows names,
// constants and error numbers. The implementation (src/platform/file/) works over POSIX with
// Windows semantics: both separators, drive letters through the drive table, case-insensitive
// lookup of every path component, one current folder per process, errors as Win32 numbers.
// Open files and folder listings are HANDLEs from a handle table; a stale handle gives
// ERROR_INVALID_HANDLE, never a crash.
#pragma once
#include <cstdint>

#include "platform/win32/types.h"

// ---- error numbers -----------------------------------------------------------------------------
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_CURRENT_DIRECTORY 16L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_BAD_NETPATH 53L
#define ERROR_FILE_EXISTS 80L
#define ERROR_DRIVE_LOCKED 108L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_ARGUMENTS 160L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_NO_VOLUME_LABEL 125L
#define ERROR_IO_DEVICE 1117L
#define ERROR_SERIAL_NO_DEVICE 1118L

DWORD GetLastError();
void SetLastError(DWORD code);

// Critical-error boxes do not exist here: the mode is only remembered and returned.
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOOPENFILEERRORBOX 0x8000
UINT SetErrorMode(UINT mode);

// ---- open files ----------------------------------------------------------------------------------
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// Share modes are enforced between the opens of this process (a conflicting open fails with
// ERROR_SHARING_VIOLATION). Opening a folder fails with ERROR_ACCESS_DENIED. The security and
// template arguments are ignored. Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD creation,
                   DWORD flags, HANDLE template_file);
// Short counts are reported through *done (0 at the end of the file is success).
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL SetEndOfFile(HANDLE file);
// Flushes to the disk (fsync); a failure is reported (FALSE with the error).
BOOL FlushFileBuffers(HANDLE file);
// Closes an open file or a folder listing.
BOOL CloseHandle(HANDLE object);

// ---- file times (100-ns units since 1601-01-01 UTC) ---------------------------------------------
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// ---- names and folders ---------------------------------------------------------------------------
DWORD GetFileAttributesA(LPCSTR name);
// Only the read-only attribute has an effect (the owner's write permission).
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];  // always empty: there are no short names
};
// Patterns take * and ? and match without regard to case ("*.*" matches every name). Entries
// come in name order (without regard to case); "." and ".." are listed for folders other than a
// drive root. After the last entry FindNextFileA fails with ERROR_NO_MORE_FILES, again and again.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

BOOL CreateDirectoryA(LPCSTR name, void* security);
BOOL RemoveDirectoryA(LPCSTR name);
BOOL DeleteFileA(LPCSTR name);
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// With MOVEFILE_REPLACE_EXISTING an existing file at `to` is replaced in one step (a rename on
// the same volume); without it, as MoveFileA.
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL fail_if_exists);

// Paths without a trailing separator except a drive root ("C:\"). Results are lengths without
// the terminating zero, or the size needed (with it) when the buffer is too small.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR name);
DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part);
DWORD GetTempPathA(DWORD size, LPSTR buffer);  // with a trailing separator
// The name is folder\ + the first three characters of the prefix + four hex digits + ".TMP".
// With unique 0 a free number is found and the empty file created; otherwise only the name is
// built. Returns the number used, 0 on failure.
UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR out);

struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[128];
};
#define OF_EXIST 0x4000
// Only the existence test (OF_EXIST) is offered: it returns a value other than HFILE_ERROR when
// the file exists, and szPathName receives its full path (nErrCode the error otherwise). A bare
// name is searched in the current folder, the program's folder, the System folder and the
// Windows folder.
HFILE OpenFile(LPCSTR name, OFSTRUCT* info, UINT style);

// ---- volumes -------------------------------------------------------------------------------------
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6
#define FS_CASE_SENSITIVE 0x00000001u
#define FS_CASE_IS_PRESERVED 0x00000002u

BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                       DWORD* free_clusters, DWORD* total_clusters);
BOOL GetDiskFreeSpaceExA(LPCSTR folder, uint64_t* free_to_caller, uint64_t* total_bytes,
                         uint64_t* free_bytes);
// The maximum component length comes from the volume (pathconf).
BOOL GetVolumeInformationA(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, DWORD* serial,
                           DWORD* max_component_length, DWORD* fs_flags, LPSTR fs_name,
                           DWORD fs_name_size);
UINT GetDriveTypeA(LPCSTR root);  // null: the current drive
DWORD GetLogicalDrives();         // bit 0 A: ... bit 25 Z: for every mapped drive

// ---- OEM character set: the same as the Windows character set here ------------------------------
BOOL CharToOemA(LPCSTR src, LPSTR dst);
BOOL OemToCharA(LPCSTR src, LPSTR dst);
void AnsiToOem(LPCSTR src, LPSTR dst);
void OemToAnsi(LPCSTR src, LPSTR dst);
