// Walking over the text of a file spec by characters.
//
// Owns: the character steps that the file-spec code uses on path text: finding separators, dots
// and colons, cutting at a length, recognising a drive, and comparing without regard to case.
// Promises: in double-byte text mode a lead byte and the byte after it are one character, so a
// trail byte equal to '\', '/', ':' or '.' is never taken for one, and no cut ends inside a
// character; outside that mode every byte is a character and the results are the bytewise ones.
// Positions are byte offsets into the text; nothing reads beyond the view it is given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/strings.h"
#include "platform/file/host_path.h"
#include "platform/win32/text.h"

namespace fsp_text {

inline constexpr size_t npos = std::string_view::npos;

// Bytes of the character starting at s[i] (1 at or past the end).
inline size_t width(std::string_view s, size_t i) {
  if (i + 1 >= s.size() || !str_dbcs_mode()) return 1;
  return (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && s[i + 1] != 0) ? 2 : 1;
}

// The first character at or after `from` (a character start) that is one of the single-byte
// characters of `set`; npos when none.
inline size_t find_first(std::string_view s, std::string_view set, size_t from = 0) {
  for (size_t i = from; i < s.size(); i += width(s, i))
    if (width(s, i) == 1 && set.find(s[i]) != npos) return i;
  return npos;
}

// The last character that is one of the single-byte characters of `set`; npos when none.
inline size_t find_last(std::string_view s, std::string_view set) {
  size_t found = npos;
  for (size_t i = 0; i < s.size(); i += width(s, i))
    if (width(s, i) == 1 && set.find(s[i]) != npos) found = i;
  return found;
}

// Whether a character starts at `pos` (the end counts).
inline bool is_boundary(std::string_view s, size_t pos) {
  size_t i = 0;
  while (i < pos && i < s.size()) i += width(s, i);
  return i == pos;
}

// The largest character boundary at or below n.
inline size_t clip(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  size_t i = 0;
  while (i < s.size()) {
    size_t w = width(s, i);
    if (i + w > n) break;
    i += w;
  }
  return i;
}

// Cuts a text to at most n bytes at a character boundary.
inline void cut_to(std::string& s, size_t n) {
  if (s.size() > n) s.resize(clip(s, n));
}

// Whether the last character of the text is one of the single-byte characters of `set`.
inline bool ends_with_any(std::string_view s, std::string_view set) {
  if (s.empty()) return false;
  size_t i = 0, last = 0;
  while (i < s.size()) {
    last = i;
    i += width(s, i);
  }
  return width(s, last) == 1 && set.find(s[last]) != npos;
}

// A drive: a single-byte first character followed by ':'.
inline bool has_drive(std::string_view s) { return s.size() >= 2 && width(s, 0) == 1 && s[1] == ':'; }

// Equality without regard to case: double-byte characters compare byte for byte, single-byte
// characters by their upper case in the active code page.
inline bool equal_nocase(std::string_view a, std::string_view b) {
  if (!str_dbcs_mode()) return ansi_equal_nocase(a, b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    size_t w = width(a, i);
    if (width(b, i) != w) return false;
    if (w == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (char_upper(static_cast<BYTE>(a[i])) != char_upper(static_cast<BYTE>(b[i]))) {
      return false;
    }
    i += w;
  }
  return true;
}

}  // namespace fsp_text
