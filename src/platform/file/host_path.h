// Mapping between the Windows paths the program works with and the host's POSIX paths.
//
// Owns: the drive table (drive letter -> host folder; C: is the host root "/" unless the settings
// map it elsewhere), the process's current folder (kept in Windows form), the translation of a
// Windows path to a host path and back, the code-page conversion of file names (the program's
// 8-bit Windows text <-> the host's UTF-8), and the program, Windows and System folders.
//
// Promises:
// - both separators are accepted; "." and ".." are folded lexically and never climb above the
//   root of a drive, so a path cannot leave the folder its drive is mapped to;
// - every component is looked up without regard to case (single-byte letters only; double-byte
//   characters compare byte for byte): "MEDIA\Beep.WAV" finds media/beep.wav
//   (an exact spelling wins; of several spellings that differ only by case the first in byte
//   order is taken); a component that does not exist keeps its spelling, so a new file is
//   created as named;
// - a drive letter that is not mapped names no existing place (ERROR_PATH_NOT_FOUND), as a
//   missing drive does; a network path (\\server\share\...) names no host place
//   (ERROR_BAD_NETPATH) and keeps its network form in every Windows-side text;
// - path text is in the active code page and is walked by characters: in code page 932 a lead
//   byte (0x81-0x9F, 0xE0-0xFC) and the byte after it are one character, so a trail byte 0x5C
//   is never taken for a '\' separator; in code page 1252 every byte is a character;
// - every platform function that touches the file system goes through host_path_resolve, so
//   the same rules hold everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The full Windows form of a path: "C:\DIR\File.TXT" or "\\server\share\x", separators made
// backslashes, relative paths completed from the current folder ("\x" from the current drive's
// root, "D:x" from D:'s root unless D: is the current drive), "." and ".." folded. A trailing
// separator is kept. False for an empty or malformed path (a bare "\\" or "\\server").
bool win_full_path(const char* win_path, std::string* full);

// Translates a Windows path to an existing-or-to-be-created host path, resolving every component
// without regard to case. Returns 0 or the Win32 error: 3 (unmapped drive, malformed path),
// 53 (network path), 206 (full path of 260 characters or more).
uint32_t host_path_resolve(const char* win_path, std::string* host_path);
// The same as a yes/no answer.
bool host_path_from_windows(const char* win_path, std::string* host_path);

// Translates an absolute host path to its Windows form on the mapped drive whose folder holds it
// (the deepest such folder). False when no drive holds it.
bool windows_path_from_host(const std::string& host_path, std::string* win_path);

// A file name given on a host command line, as the program names it: an absolute host path in
// its Windows form on the drive that holds it; a relative one unchanged (both separators are
// accepted, and it is taken against the current folder).
std::string windows_path_for_host_argument(const std::string& host_path);

// Maps a drive letter to a host folder (an empty folder unmaps it).
void host_drive_map(char letter, const std::string& host_folder);
// The host folder of a drive letter, empty when the letter is not mapped.
std::string host_drive_folder(char letter);
// Back to the default table: only C: mapped, to "/".
void host_drive_table_reset();
// Reads the [Drives] section of a settings file (a host path): lines "D=/host/folder" (also
// "D:=..."); a value that is not an absolute host folder unmaps the letter. Missing file or
// section: the table stays as it is. Returns the number of letters set.
int host_drive_table_load(const std::string& host_settings_path);

// The process's current folder in full Windows form ("C:\home\x", "C:\").
std::string host_current_folder();
// Makes an existing folder the current folder (0 or the Win32 error: 2, 3, 267).
uint32_t host_set_current_folder(const char* win_path);

// File names: the program's 8-bit Windows text in the active code page (1252 or 932) <-> the
// host's UTF-8. A host character with no place in the code page (or a byte sequence that is not
// UTF-8) reads as '?'.
std::string host_name_from_ansi(std::string_view ansi);
std::string ansi_from_host_name(std::string_view utf8);
// Upper-cases one single-byte character of the active code page: ASCII and the Latin letters in
// 1252, only the ASCII letters in 932.
unsigned char ansi_upper(unsigned char c);
// Compares two names of the active code page without regard to case: single-byte characters by
// ansi_upper, double-byte characters byte for byte (a character of another width never matches).
bool ansi_equal_nocase(std::string_view a, std::string_view b);

// Stepping over path text by characters of the active code page. Positions are byte offsets;
// nothing reads beyond the view.
// Bytes of the character starting at s[i]: 2 for a lead byte followed by a nonzero byte, else 1.
size_t ansi_char_width(std::string_view s, size_t i);
// The first character at or after `from` (a character start) that is one of the single-byte
// characters of `set`; npos when none.
size_t ansi_find_first_of(std::string_view s, std::string_view set, size_t from = 0);
// The last character that is one of the single-byte characters of `set`; npos when none.
size_t ansi_find_last_of(std::string_view s, std::string_view set);
// Whether the last character of the text is '\' or '/'.
bool ansi_ends_with_separator(std::string_view s);

// Maps an errno value to the nearest Win32 error number.
uint32_t win32_error_from_errno(int err);

// The program file (the running executable), as a host path.
std::string host_program_path();
// Makes host_program_path answer another path (tests place "the program" in a temporary
// folder); an empty path restores the real one.
void host_program_path_override(const std::string& path);
// The per-user "Windows folder": $XDG_CONFIG_HOME/q5w/windows (~/.config/q5w/windows), made on
// first use; Q5W_WINDOWS_DIR overrides it (tests point it at a temporary folder).
std::string host_windows_folder();
// The "System folder": "system" inside the Windows folder, made on first use.
std::string host_system_folder();
