// Profile files with Windows semantics; see platform/win32/profile.h for the promises.
// Each call reads the whole file; a write rewrites it through a temporary file that is renamed
// over the old one, so a failed write leaves the old file as it was.
#include "platform/win32/profile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/host_path.h"
#include "platform/win32/text.h"

namespace {

// Decides which rule profile_host_path applies. A colon counts as a folder mark too, so
// "C:app.ini" is taken as a full path and is not looked up in the Windows folder.
bool has_folder(const char* name) {
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return true;
  return false;
}

// The host path of a profile file name; a name without a folder lies in the Windows folder.
bool profile_host_path(const char* file, std::string* host) {
  // Null and empty names are refused here. The read calls then carry on with an empty profile,
  // while WritePrivateProfileStringA returns FALSE.
  if (!file || !*file) return false;
  if (has_folder(file)) return host_path_from_windows(file, host);
  std::string win_folder;
  // The name is joined to the folder in Windows form and converted as a whole, so it goes through
  // the same path conversion as a name that came with a folder. Only if the folder has no Windows
  // form is the name appended to the host folder directly.
  if (windows_path_from_host(host_windows_folder(), &win_folder)) {
    // A drive root such as "C:\" already ends in a backslash; "C:\WINDOWS" does not and gets one.
    if (win_folder.empty() || win_folder.back() != '\\') win_folder += '\\';
    return host_path_from_windows((win_folder + file).c_str(), host);
  }
  *host = host_windows_folder() + "/" + file;
  return true;
}

// One line of the file in two forms. save writes only text, while lookups use only kind, name and
// value, so the lines a write does not touch keep their spacing and comments.
struct Line {
  std::string text;  // as read, without the line end
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string name;   // section name or key name, trimmed
  std::string value;  // key value, trimmed, quotes kept
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's characters, so the result must not outlive them. Carriage
// returns are stripped as well because load removes just one from each line end.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Classifies one line. "[ Fonts ] x" becomes section "Fonts", "a = b=c" becomes key "a" with value
// "b=c", and blank lines and those starting with ';' stay kOther, which keeps them out of lookups
// and lists.
Line parse_line(std::string text) {
  Line l;
  std::string_view t = trim(text);
  if (!t.empty() && t.front() == '[') {
    t.remove_prefix(1);
    size_t close = t.find(']');
    // Text after the bracket is ignored, and a header without a closing bracket takes the rest of
    // the line as its name.
    if (close != std::string_view::npos) t = t.substr(0, close);
    l.kind = Line::kSection;
    l.name = std::string(trim(t));
  } else if (!t.empty() && t.front() != ';') {
    size_t eq = t.find('=');
    l.kind = Line::kKey;
    // A line without '=' still counts as a key, with an empty value, so it can be found, listed
    // and replaced.
    if (eq == std::string_view::npos) {
      l.name = std::string(t);
    } else {
      l.name = std::string(trim(t.substr(0, eq)));
      l.value = std::string(trim(t.substr(eq + 1)));
    }
  }
  // The move has to come last: t is a view into text, and the names above are copied out of it.
  l.text = std::move(text);
  return l;
}

struct Profile {
  std::vector<Line> lines;
  bool exists = false;
};

// A file that cannot be opened gives a profile with no lines, so reads fall back to defaults and a
// write starts from an empty file.
Profile load(const std::string& host) {
  Profile p;
  FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) return p;
  p.exists = true;
  std::string data;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  size_t start = 0;
  // A newline at the end of the data does not produce an extra empty line: "a\nb\n" gives two
  // lines. Without this, each rewrite would add a blank line at the end.
  while (start < data.size()) {
    size_t nl = data.find('\n', start);
    size_t end = nl == std::string::npos ? data.size() : nl;
    std::string text = data.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    p.lines.push_back(parse_line(std::move(text)));
    start = end + 1;
  }
  return p;
}

// Writes the lines back in order, each ended by CR LF whatever ending it was read with, including
// a last line that had none.
bool save(const std::string& host, const Profile& p) {
  std::string data;
  for (const Line& l : p.lines) {
    data += l.text;
    data += "\r\n";
  }
  // The temporary file sits beside the target, so the rename stays in one folder and can replace
  // the old file in a single step.
  std::string tmp = host + ".q5wtmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // because buffered data may reach the disk, and fail, only at that point.
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), host.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

// Compares names without regard to case. Only b is trimmed here, so a must arrive trimmed, as
// parse_line's names and the table's keys do. The BYTE casts keep characters above 127 from
// turning negative.
bool same_name(std::string_view a, const char* b) {
  size_t n = std::strlen(b);
  std::string_view bt = trim(std::string_view(b, n));
  if (a.size() != bt.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (char_lower(BYTE(a[i])) != char_lower(BYTE(bt[i]))) return false;
  return true;
}

// Index of the section's header line, or -1.
long find_section(const Profile& p, const char* section) {
  // The first matching header wins. A second section of the same name is not searched for keys,
  // though it still shows up in the list of section names.
  for (size_t i = 0; i < p.lines.size(); ++i)
    if (p.lines[i].kind == Line::kSection && same_name(p.lines[i].name, section)) return long(i);
  return -1;
}

// End (exclusive) of the section whose header is at `header`.
size_t section_end(const Profile& p, size_t header) {
  size_t i = header + 1;
  while (i < p.lines.size() && p.lines[i].kind != Line::kSection) ++i;
  return i;
}

// Accepts the -1 of find_section and passes it on, so callers can chain the two without a check
// between them. Of duplicate keys the first is used.
long find_key(const Profile& p, long header, const char* key) {
  if (header < 0) return -1;
  size_t end = section_end(p, size_t(header));
  for (size_t i = size_t(header) + 1; i < end; ++i)
    if (p.lines[i].kind == Line::kKey && same_name(p.lines[i].name, key)) return long(i);
  return -1;
}

// Removes one pair of matching quotes. A lone quote, or a pair of different quotes, is left as it
// is; the size check keeps a single quote from matching itself.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

// Copies a single text; the Windows truncation rule for a plain value.
DWORD copy_text(std::string_view text, LPSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  // One byte is kept for the zero: "abcdef" into a buffer of 4 gives "abc" and returns 3.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n) std::memcpy(out, text.data(), n);
  out[n] = 0;
  return DWORD(n);
}

// Copies a list of zero-terminated texts with a final zero; a list that does not fit is cut,
// its last text ended by two zeros, and size - 2 is returned.
DWORD copy_list(const std::vector<std::string>& items, LPSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  // The cut below writes two zeros and computes size - 2, which would wrap around for a size of 1.
  if (size == 1) {
    out[0] = 0;
    return 0;
  }
  std::string all;
  for (const std::string& s : items) {
    all += s;
    all += '\0';
  }
  // The list needs one byte more than its texts with their zeros. "ab" and "cd" take 6 bytes and
  // need 7; with a size of 6 the result is "ab", "c", two zeros, and 4 is returned.
  if (all.size() + 1 <= size) {
    std::memcpy(out, all.data(), all.size());
    out[all.size()] = 0;
    if (all.empty() && size > 1) out[1] = 0;
    return DWORD(all.empty() ? 0 : all.size());
  }
  std::memcpy(out, all.data(), size - 2);
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

}  // namespace

// A null section lists the section names and a null key lists the keys of the section. Otherwise
// the value is returned without its quotes. A key that exists with an empty value gives an empty
// text, not the default.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR out, DWORD size,
                               LPCSTR file) {
  if (!out || size == 0) return 0;
  std::string host;
  Profile p;
  if (profile_host_path(file, &host)) p = load(host);
  if (!section) {
    std::vector<std::string> names;
    for (const Line& l : p.lines)
      if (l.kind == Line::kSection) names.push_back(l.name);
    return copy_list(names, out, size);
  }
  long header = find_section(p, section);
  if (!key) {
    std::vector<std::string> keys;
    if (header >= 0) {
      size_t end = section_end(p, size_t(header));
      for (size_t i = size_t(header) + 1; i < end; ++i)
        if (p.lines[i].kind == Line::kKey) keys.push_back(p.lines[i].name);
    }
    return copy_list(keys, out, size);
  }
  long at = find_key(p, header, key);
  if (at >= 0) return copy_text(unquote(p.lines[size_t(at)].value), out, size);
  // Trailing blanks of the default are dropped, leading ones are kept, and a null default acts as
  // an empty text.
  std::string_view def = default_value ? std::string_view(default_value) : std::string_view();
  while (!def.empty() && blank(def.back())) def.remove_suffix(1);
  return copy_text(def, out, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file) {
  if (!section || !key) return UINT(default_value);
  char buf[256];
  // Passed as the default so that a missing key can be told from one whose value is any ordinary
  // text.
  const char kMissing[] = "\x01missing\x01";
  GetPrivateProfileStringA(section, key, kMissing, buf, sizeof buf, file);
  if (std::strcmp(buf, kMissing) == 0) return UINT(default_value);
  const char* s = buf;
  while (blank(*s)) ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  // Digits are read up to the first other character, so "12abc" gives 12 and "abc" gives 0. The
  // arithmetic is unsigned: large numbers wrap, and "-5" comes back as 4294967291, which is -5
  // again as an INT.
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10u + uint32_t(*s++ - '0');
  return negative ? UINT(0u - v) : UINT(v);
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR out, DWORD size, LPCSTR file) {
  if (!out || size == 0) return 0;
  std::string host;
  Profile p;
  if (section && profile_host_path(file, &host)) p = load(host);
  std::vector<std::string> lines;
  long header = section ? find_section(p, section) : -1;
  if (header >= 0) {
    size_t end = section_end(p, size_t(header));
    // Returns the lines as they stand in the file, so blanks around '=' and quotes around the
    // value survive; comments and blank lines are left out.
    for (size_t i = size_t(header) + 1; i < end; ++i)
      if (p.lines[i].kind == Line::kKey) lines.push_back(std::string(trim(p.lines[i].text)));
  }
  return copy_list(lines, out, size);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR out, DWORD size, LPCSTR file) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, out, size, file);
}

// A null key deletes the section and a null value deletes the key; deleting what is not there
// succeeds without touching the file. Otherwise the key is replaced in place, added to its
// section, or added with a new section.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!section) return key == nullptr && value == nullptr;  // a flush request: nothing cached
  std::string host;
  if (!profile_host_path(file, &host)) return FALSE;
  Profile p = load(host);
  long header = find_section(p, section);
  if (!key) {
    if (header < 0) return TRUE;
    size_t end = section_end(p, size_t(header));
    // Everything up to the next header goes, including comments and blank lines.
    p.lines.erase(p.lines.begin() + header, p.lines.begin() + long(end));
    return save(host, p);
  }
  long at = find_key(p, header, key);
  if (!value) {
    if (at < 0) return TRUE;
    p.lines.erase(p.lines.begin() + at);
    return save(host, p);
  }
  std::string k(trim(key));
  Line entry = parse_line(k + "=" + value);
  if (at >= 0) {
    // The whole line is compared, not just the value. An unchanged line saves a rewrite, but "a =
    // 1" is still rewritten as "a=1".
    if (p.lines[size_t(at)].text == entry.text) return TRUE;
    p.lines[size_t(at)] = entry;
  } else if (header >= 0) {
    // After the section's last key (comments and blank lines that follow it stay below).
    size_t end = section_end(p, size_t(header));
    // A section without keys gets its first one directly below the header.
    size_t pos = size_t(header) + 1;
    for (size_t i = size_t(header) + 1; i < end; ++i)
      if (p.lines[i].kind == Line::kKey) pos = i + 1;
    p.lines.insert(p.lines.begin() + long(pos), entry);
  } else {
    p.lines.push_back(parse_line("[" + std::string(trim(section)) + "]"));
    p.lines.push_back(entry);
  }
  return save(host, p);
}

namespace {

// The locale settings of [intl] that WIN.INI does not hold come from the user's locale, as on
// Windows; the locale here is English (United States).
struct IntlDefault {
  const char *key, *value;
};
const IntlDefault kIntl[] = {
    {"sDecimal", "."},     {"sThousand", ","},   {"sList", ","},       {"sShortDate", "M/d/yy"},
    {"sLongDate", "dddd, MMMM d, yyyy"},         {"iTime", "0"},       {"iTLZero", "0"},
    {"sTime", ":"},        {"s1159", "AM"},      {"s2359", "PM"},      {"sDate", "/"},
    {"iDate", "0"},        {"iCountry", "1"},    {"sCountry", "United States"},
    {"sLanguage", "enu"},  {"iMeasure", "1"},    {"iDigits", "2"},     {"iLZero", "1"},
    {"sCurrency", "$"},    {"iCurrency", "0"},   {"iCurrDigits", "2"}, {"iNegCurr", "0"},
};

// Returns the locale's text for a known [intl] key and null for any other, which tells the callers
// whether the file has to be probed first.
const char* intl_default(LPCSTR section, LPCSTR key) {
  if (!section || !key || !same_name("intl", section)) return nullptr;
  for (const IntlDefault& d : kIntl)
    if (same_name(d.key, key)) return d.value;
  return nullptr;
}

// The literal is split because 'a' and 'b' are hex digits and would otherwise be read as part of
// the \x01 escape.
const char kAbsent[] = "\x01" "absent" "\x01";

}  // namespace

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR out, DWORD size) {
  if (const char* locale = intl_default(section, key)) {
    // The extra byte lets a longer value that starts with the marker keep one character more than
    // the marker, so it does not compare equal.
    char probe[sizeof kAbsent + 1];
    GetPrivateProfileStringA(section, key, kAbsent, probe, sizeof probe, "WIN.INI");
    // For these keys the locale's value takes the place of the caller's default_value.
    if (std::strcmp(probe, kAbsent) == 0) return copy_text(locale, out, size);
  }
  return GetPrivateProfileStringA(section, key, default_value, out, size, "WIN.INI");
}

UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT default_value) {
  if (const char* locale = intl_default(section, key)) {
    char probe[sizeof kAbsent + 1];
    GetPrivateProfileStringA(section, key, kAbsent, probe, sizeof probe, "WIN.INI");
    // Values that are not numbers, such as "AM", give 0 here, as atoi does.
    if (std::strcmp(probe, kAbsent) == 0) return UINT(std::atoi(locale));
  }
  return GetPrivateProfileIntA(section, key, default_value, "WIN.INI");
}

BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value) {
  return WritePrivateProfileStringA(section, key, value, "WIN.INI");
}
