// 8-bit text in the active code page: character classes, case, stepping, comparison and
// conversion to and from UTF-16 and UTF-8.
//
// Owns: the active ANSI code page of the process (1252 or 932), the code page 1252 case tables,
// the 932 lead-byte ranges (0x81-0x9F, 0xE0-0xFC) and the collation used by lstrcmpA/lstrcmpiA.
// The active code page is 1252 unless the environment variable Q5W_CODEPAGE names 932 at start;
// platform_set_codepage() changes it (tests). GetACP() reports it; GetOEMCP() gives 850 for 1252
// and 932 for 932.
//
// Promises:
// - CharUpperA / CharLowerA take either a string, converted in place (returning it), or a single
//   character: a pointer value below 0x10000 (its upper bits zero, as no real string lives in the
//   first 64 KB of the address space) carries the character in its low byte, and the converted
//   character comes back the same way. Use char_upper()/char_lower() for single bytes without
//   the cast. In 932 only the ASCII letters change case, and the trail bytes of double-byte
//   characters are never touched.
// - CharNextA steps one character (two bytes for a lead byte followed by a nonzero byte in 932),
//   never past the terminating zero; CharPrevA steps back to the start of the character that
//   ends at the position, never before the start.
// - lstrcmpA / lstrcmpiA compare by a word-sort collation, not by bytes (results -1, 0, 1):
//   1. letters compare by their base letter, whatever their accents and case ("ae" for the
//      ligature, "ss" for sharp s, "oe"); digits sort before letters, other symbols before
//      digits, in a fixed order; the hyphen, the apostrophe and the soft hyphen are left out at
//      this level (so "co-op" sorts next to "coop");
//   2. then the accents decide, position by position (the plain letter first);
//   3. then case, position by position: lower case before upper case (lstrcmpA only);
//   4. then the left-out hyphens and apostrophes, position by position (a string without them
//      first);
//   5. strings still equal but different in bytes compare bytewise, so only identical strings
//      are equal for lstrcmpA, and strings that differ only in letter case for lstrcmpiA.
//   In 932 double-byte characters sort after every single-byte one, by their code.
//   A null pointer sorts before every string.
// - lstrlenA(null) is 0; lstrcpynA copies at most n - 1 bytes and always terminates when n > 0.
// - MultiByteToWideChar / WideCharToMultiByte handle CP_ACP, CP_OEMCP (as the ANSI page), 1252,
//   932 and CP_UTF8 with the usual counting rules (length -1: the terminator is converted and
//   counted; output size 0: the needed size is returned; too small: 0).
#pragma once
#include "platform/win32/types.h"

#include <string>
#include <string_view>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2

struct CPINFO {
  UINT MaxCharSize;
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  BYTE LeadByte[MAX_LEADBYTES];  // pairs of inclusive ranges, ended by 0 0
};
using LPCPINFO = CPINFO*;

UINT GetACP();
UINT GetOEMCP();
BOOL GetCPInfo(UINT code_page, LPCPINFO info);

BOOL IsDBCSLeadByte(BYTE c);
BOOL IsDBCSLeadByteEx(UINT code_page, BYTE c);

LPSTR CharUpperA(LPSTR s);
LPSTR CharLowerA(LPSTR s);
DWORD CharUpperBuffA(LPSTR s, DWORD length);
DWORD CharLowerBuffA(LPSTR s, DWORD length);
LPSTR CharNextA(LPCSTR s);
LPSTR CharPrevA(LPCSTR start, LPCSTR current);
LPSTR CharNextExA(WORD code_page, LPCSTR s, DWORD flags);
LPSTR CharPrevExA(WORD code_page, LPCSTR start, LPCSTR current, DWORD flags);

BOOL IsCharAlphaA(CHAR c);
BOOL IsCharAlphaNumericA(CHAR c);
BOOL IsCharUpperA(CHAR c);
BOOL IsCharLowerA(CHAR c);

int lstrlenA(LPCSTR s);
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max_count);
LPSTR lstrcatA(LPSTR dst, LPCSTR src);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int src_len, LPWSTR dst, int dst_len);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR src, int src_len, LPSTR dst, int dst_len,
                        LPCSTR default_char, BOOL* used_default);

// ---- q5w: code page control and conversion at the edges --------------------------------------
// Sets the active ANSI code page (1252 or 932; anything else is refused with false).
bool platform_set_codepage(UINT code_page);

// Single-byte case mapping in the active code page (the byte itself when it has no other case,
// and always for lead and trail bytes in 932).
BYTE char_upper(BYTE c);
BYTE char_lower(BYTE c);

// Text in the active code page <-> UTF-8, for file names, fonts, titles and the clipboard.
// Bytes that cannot be converted become '?' (to UTF-8: U+FFFD for an invalid 932 sequence).
std::string text_to_utf8(std::string_view ansi);
std::string text_from_utf8(std::string_view utf8);
