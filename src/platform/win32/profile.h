// Profiles ("ini" files): the private-profile functions and WIN.INI.
//
// Owns: reading and writing Windows profile files. A file name is a Windows path (translated with
// host_path_from_windows); a name without a folder means the file of that name in the Windows
// folder. The WIN.INI functions work on "WIN.INI" in the Windows folder; a key of [intl] that
// WIN.INI does not hold reads the locale's value (English, United States: sDecimal ".",
// sThousand ",", sList ",", sShortDate "M/d/yy", sLongDate "dddd, MMMM d, yyyy", iTime 0,
// iTLZero 0, sTime ":", s1159 "AM", s2359 "PM", and the other usual [intl] keys), as Windows
// does, instead of the caller's default.
//
// Promises (Windows profile semantics):
// - Section and key names compare case-insensitively; the first section and key of a name win.
// - Lines are "[section]", "key=value", comments (";" first) and anything else, which is kept but
//   means nothing. Blanks around names and values are trimmed; a value enclosed in one pair of
//   matching quotes (" or ') is read without them.
// - GetPrivateProfileStringA: a null section lists the section names, a null key the keys of the
//   section, each ended by a zero and the list by an extra zero. A missing key gives the default
//   (null: empty, trailing blanks removed). The result is the number of bytes copied without the
//   final zero; when the text does not fit it is cut to size - 1 bytes (size - 2 for lists, whose
//   last entry is then cut and two zeros end the buffer) and size - 1 (size - 2) is returned.
//   Size 0 copies nothing and returns 0.
// - GetPrivateProfileIntA: the value's leading decimal digits with an optional sign (blanks
//   first are skipped); a value without digits gives 0; a missing key gives the default.
// - GetPrivateProfileSectionA: "key=value" lines of a section (as written, trimmed), each ended
//   by a zero, and a final zero; the same truncation rule as the lists.
// - WritePrivateProfileStringA: sets the key (added after the section's last key, or in a new
//   section at the end of the file); a null value deletes the key; a null key deletes the whole
//   section. The file is created when absent (not its folder); every other line, comment and
//   blank line is kept as it was. Lines are written with CR LF; files with LF or CR LF line ends
//   are read. Returns false when the file cannot be written.
#pragma once
#include "platform/win32/types.h"

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR out, DWORD size,
                               LPCSTR file);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file);
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR out, DWORD size, LPCSTR file);
DWORD GetPrivateProfileSectionNamesA(LPSTR out, DWORD size, LPCSTR file);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR out, DWORD size);
UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT default_value);
BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value);
