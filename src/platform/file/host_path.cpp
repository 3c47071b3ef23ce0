// Windows path <-> host path translation, the drive table, the current folder, file-name code
// pages and the program's well-known folders. See host_path.h for the rules it keeps.
#include "platform/file/host_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/win32/text.h"

namespace {

std::string g_drives[26] = {};
bool g_drives_set = false;
std::string g_current;  // full Windows form; empty until first asked

void ensure_default_drives() {
  if (!g_drives_set) {
    for (auto& d : g_drives) d.clear();
    g_drives['C' - 'A'] = "/";
    g_drives_set = true;
  }
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

int drive_index(char c) {
  int u = std::toupper(static_cast<unsigned char>(c));
  return (u >= 'A' && u <= 'Z') ? u - 'A' : -1;
}

std::string host_cwd() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return "/";
  return buf;
}

// Splits the part of a full path after its root into components.
// A component ends at a separator character, never at a trail byte that equals one.
std::vector<std::string> split_components(std::string_view rest) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !(is_sep(rest[j]) && ansi_char_width(rest, j) == 1)) j += ansi_char_width(rest, j);
    if (j > i) parts.emplace_back(rest.substr(i, std::min(j, rest.size()) - i));
    i = j + 1;
  }
  return parts;
}

// The first '\' character at or after `from`; npos when none.
size_t find_backslash(std::string_view s, size_t from) { return ansi_find_first_of(s, "\\", from); }

// Folds "." and ".." (never above the root).
std::vector<std::string> fold_components(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const auto& c : in) {
    if (c == ".") continue;
    if (c == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string join_backslash(const std::string& root, const std::vector<std::string>& parts,
                           bool trailing) {
  std::string s = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) s += '\\';
    s += parts[i];
  }
  if (trailing && !parts.empty()) s += '\\';
  return s;
}

// Finds the entry of a host folder that names the component without regard to case.
bool find_nocase(const std::string& folder, const std::string& ansi_name, std::string* found) {
  DIR* d = opendir(folder.empty() ? "/" : folder.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!ansi_equal_nocase(ansi_from_host_name(n), ansi_name)) continue;
    if (!any || n < *found) *found = n;
    any = true;
  }
  closedir(d);
  return any;
}

}  // namespace

size_t ansi_char_width(std::string_view s, size_t i) {
  if (i + 1 >= s.size()) return 1;
  return (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && s[i + 1] != 0) ? 2 : 1;
}

size_t ansi_find_first_of(std::string_view s, std::string_view set, size_t from) {
  for (size_t i = from; i < s.size(); i += ansi_char_width(s, i))
    if (ansi_char_width(s, i) == 1 && set.find(s[i]) != std::string_view::npos) return i;
  return std::string_view::npos;
}

size_t ansi_find_last_of(std::string_view s, std::string_view set) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < s.size(); i += ansi_char_width(s, i))
    if (ansi_char_width(s, i) == 1 && set.find(s[i]) != std::string_view::npos) found = i;
  return found;
}

bool ansi_ends_with_separator(std::string_view s) {
  if (s.empty()) return false;
  size_t last = 0;
  for (size_t i = 0; i < s.size(); i += ansi_char_width(s, i)) last = i;
  return ansi_char_width(s, last) == 1 && is_sep(s[last]);
}

unsigned char ansi_upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (GetACP() == 932) return c;  // only the ASCII letters have case there
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);
  if (c == 0xFF) return 0x9F;
  return c;
}

bool ansi_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    size_t w = ansi_char_width(a, i);
    if (ansi_char_width(b, i) != w) return false;
    if (w == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (ansi_upper(static_cast<unsigned char>(a[i])) != ansi_upper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    i += w;
  }
  return true;
}

std::string host_name_from_ansi(std::string_view ansi) { return text_to_utf8(ansi); }

std::string ansi_from_host_name(std::string_view utf8) { return text_from_utf8(utf8); }

uint32_t win32_error_from_errno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EMFILE:
    case ENFILE: return 4;
    case EXDEV: return 17;
    case EROFS: return 19;
    case EBUSY:
    case ETXTBSY: return 32;
    case EEXIST: return 80;
    case ENOSPC:
    case EDQUOT: return 112;
    case EINVAL: return 87;
    case ENAMETOOLONG: return 206;
    case ENOTEMPTY: return 145;
    case EIO: return 1117;
    case ELOOP: return 1921;
    default: return 31;
  }
}

void host_drive_map(char letter, const std::string& host_folder) {
  ensure_default_drives();
  int i = drive_index(letter);
  if (i < 0) return;
  std::string f = host_folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  g_drives[i] = f;
}

std::string host_drive_folder(char letter) {
  ensure_default_drives();
  int i = drive_index(letter);
  return i < 0 ? std::string() : g_drives[i];
}

void host_drive_table_reset() {
  g_drives_set = false;
  ensure_default_drives();
  g_current.clear();
}

int host_drive_table_load(const std::string& path) {
  ensure_default_drives();
  std::ifstream in(path);
  if (!in) return 0;
  std::string line;
  bool in_section = false;
  int set = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    line = line.substr(b);
    if (line[0] == '[') {
      size_t e = line.find(']');
      in_section = e != std::string::npos && ansi_equal_nocase(line.substr(1, e - 1), "Drives");
      continue;
    }
    if (!in_section || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key.size() == 2 && key[1] == ':') key.pop_back();
    if (key.size() != 1 || drive_index(key[0]) < 0) continue;
    std::string value = line.substr(eq + 1);
    size_t vb = value.find_first_not_of(" \t");
    value = vb == std::string::npos ? std::string() : value.substr(vb);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    host_drive_map(key[0], (!value.empty() && value[0] == '/') ? value : std::string());
    ++set;
  }
  return set;
}

std::string host_current_folder() {
  ensure_default_drives();
  if (g_current.empty()) {
    std::string w;
    g_current = windows_path_from_host(host_cwd(), &w) ? w : std::string("C:\\");
  }
  return g_current;
}

bool win_full_path(const char* win_path, std::string* full) {
  ensure_default_drives();
  std::string p = win_path ? win_path : "";
  if (p.empty()) return false;
  bool trailing = ansi_ends_with_separator(p);
  std::string root;
  std::string rest;
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
    // Network path: \\server\share\...
    std::vector<std::string> parts = split_components(std::string_view(p).substr(2));
    if (parts.size() < 2) return false;
    root = "\\\\" + parts[0] + "\\" + parts[1] + "\\";
    std::vector<std::string> tail(parts.begin() + 2, parts.end());
    tail = fold_components(tail);
    std::string s = join_backslash(root, tail, trailing);
    *full = s;
    return true;
  }
  std::string cur = host_current_folder();
  if (p.size() >= 2 && p[1] == ':' && drive_index(p[0]) >= 0) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    root = std::string(1, letter) + ":\\";
    if (p.size() >= 3 && is_sep(p[2])) {
      rest = p.substr(3);
    } else if (std::toupper(static_cast<unsigned char>(cur[0])) == letter && cur[1] == ':') {
      rest = cur.substr(3) + "\\" + p.substr(2);
    } else {
      rest = p.substr(2);
    }
  } else if (is_sep(p[0])) {
    if (cur.size() >= 2 && cur[0] == '\\') {
      root = cur.substr(0, find_backslash(cur, find_backslash(cur, 2) + 1) + 1);
    } else {
      root = cur.substr(0, 3);
    }
    rest = p.substr(1);
  } else {
    if (cur.size() >= 2 && cur[0] == '\\' && cur[1] == '\\') {
      std::string f;
      if (!win_full_path((cur + "\\" + p).c_str(), &f)) return false;
      *full = f;
      return true;
    }
    root = cur.substr(0, 3);
    rest = cur.substr(3) + "\\" + p;
  }
  std::vector<std::string> parts = fold_components(split_components(rest));
  *full = join_backslash(root, parts, trailing);
  return true;
}

uint32_t host_path_resolve(const char* win_path, std::string* host_path) {
  std::string full;
  if (!win_full_path(win_path, &full)) return 3;
  if (full.size() >= 260) return 206;
  if (full[0] == '\\') return 53;
  int di = drive_index(full[0]);
  if (di < 0 || g_drives[di].empty()) return 3;
  std::string base = g_drives[di];
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  std::vector<std::string> parts = split_components(std::string_view(full).substr(3));
  for (const auto& comp : parts)
    for (size_t i = 0; i < comp.size(); i += ansi_char_width(comp, i))
      if (ansi_char_width(comp, i) == 1 &&
          (static_cast<unsigned char>(comp[i]) < 32 || std::strchr("<>:\"|?*", comp[i])))
        return 123;  // ERROR_INVALID_NAME
  std::string cur = base == "/" ? std::string() : base;
  bool missing = false;
  for (const auto& comp : parts) {
    std::string name = host_name_from_ansi(comp);
    if (!missing) {
      struct stat st;
      std::string cand = cur + "/" + name;
      if (lstat(cand.c_str(), &st) == 0) {
        cur = cand;
        continue;
      }
      std::string found;
      if (find_nocase(cur, comp, &found)) {
        cur += "/" + found;
        continue;
      }
      missing = true;
    }
    cur += "/" + name;
  }
  if (cur.empty()) cur = "/";
  *host_path = cur;
  return 0;
}

bool host_path_from_windows(const char* win_path, std::string* host_path) {
  return host_path_resolve(win_path, host_path) == 0;
}

bool windows_path_from_host(const std::string& host_path, std::string* win_path) {
  ensure_default_drives();
  size_t best_len = 0;
  int best = -1;
  for (int i = 0; i < 26; ++i) {
    std::string d = g_drives[i];
    if (d.empty()) continue;
    if (d.back() != '/') d += '/';
    if (host_path.compare(0, d.size(), d) == 0 || host_path + "/" == d) {
      if (best < 0 || d.size() > best_len) {
        best = i;
        best_len = d.size();
      }
    }
  }
  if (best < 0) return false;
  std::string rest = host_path.size() >= best_len ? host_path.substr(best_len) : "";
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  rest = ansi_from_host_name(rest);
  for (char& c : rest)
    if (c == '/') c = '\\';
  *win_path = std::string(1, static_cast<char>('A' + best)) + ":\\" + rest;
  return true;
}

uint32_t host_set_current_folder(const char* win_path) {
  std::string full;
  std::string host;
  if (!win_full_path(win_path, &full)) return 3;
  uint32_t err = host_path_resolve(full.c_str(), &host);
  if (err) return err;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return errno == ENOENT ? 2 : win32_error_from_errno(errno);
  if (!S_ISDIR(st.st_mode)) return 267;  // ERROR_DIRECTORY
  while (full.size() > 3 && ansi_ends_with_separator(full)) full.pop_back();
  g_current = full;
  if (chdir(host.c_str()) != 0) {
    // The Windows-side current folder stays authoritative; the host one is only a convenience.
  }
  return 0;
}

namespace {
std::string g_program_override;
}  // namespace

void host_program_path_override(const std::string& path) { g_program_override = path; }

std::string host_program_path() {
  if (!g_program_override.empty()) return g_program_override;
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/q5w";
  buf[n] = 0;
  return buf;
}

namespace {
void make_folders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
}
}  // namespace

std::string host_windows_folder() {
  std::string dir;
  if (const char* o = std::getenv("Q5W_WINDOWS_DIR"); o && *o) {
    dir = o;
  } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    dir = std::string(x) + "/q5w/windows";
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    dir = std::string(h) + "/.config/q5w/windows";
  } else {
    dir = "/tmp/q5w-windows";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  make_folders(dir);
  return dir;
}

std::string host_system_folder() {
  std::string dir = host_windows_folder() + "/system";
  make_folders(dir);
  return dir;
}

std::string windows_path_for_host_argument(const std::string& host_path) {
  std::string win;
  if (!host_path.empty() && host_path[0] == '/' && windows_path_from_host(host_path, &win)) return win;
  // A relative host path (no drive, no backslash) is taken from the folder the user typed it in,
  // so it keeps naming the same file when the program's current folder moves.
  const bool windows_form = host_path.find('\\') != std::string::npos ||
                            (host_path.size() >= 2 && host_path[1] == ':');
  if (!host_path.empty() && !windows_form) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) && windows_path_from_host(std::string(cwd) + "/" + host_path, &win)) return win;
  }
  return host_path;
}
