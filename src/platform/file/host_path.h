// Mapping between the Windows paths the program works with and the host's POSIX paths.
//
// Owns: the drive table (drive letter -> host folder; C: is the host root "/" unless the settings
// map it elsewhere), the translation of a Windows path to a host path and back, the program,
// Windows and System folders. Every platform function that touches the file system goes through
// host_path_from_windows, so the same rules hold everywhere.
#pragma once

#include <string>

// Translates a Windows path ("C:\DIR\File.TXT", "\DIR\x", "rel\x", "DIR/x") to a host path.
// Relative paths are taken against the process's current folder. Returns false when the path
// names a drive that is not mapped.
bool host_path_from_windows(const char* win_path, std::string* host_path);

// Translates an absolute host path to its Windows form on a mapped drive.
bool windows_path_from_host(const std::string& host_path, std::string* win_path);

// Maps a drive letter to a host folder (an empty folder unmaps it).
void host_drive_map(char letter, const std::string& host_folder);

// The program file (the running executable), as a host path.
std::string host_program_path();
// The per-user "Windows folder": $XDG_CONFIG_HOME/q5w/windows (~/.config/q5w/windows), made on
// first use; Q5W_WINDOWS_DIR overrides it (tests point it at a temporary folder).
std::string host_windows_folder();
// The "System folder": "system" inside the Windows folder, made on first use.
std::string host_system_folder();
