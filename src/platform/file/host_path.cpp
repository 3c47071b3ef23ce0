// Windows path <-> host path translation and the program's well-known folders.
#include "platform/file/host_path.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>


namespace {

std::string g_drives[26] = {};
bool g_drives_set = false;

void ensure_default_drives() {
  if (!g_drives_set) {
    g_drives['C' - 'A'] = "/";
    g_drives_set = true;
  }
}

std::string host_cwd() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return "/";
  return buf;
}

}  // namespace

void host_drive_map(char letter, const std::string& host_folder) {
  ensure_default_drives();
  int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (i < 0 || i >= 26) return;
  g_drives[i] = host_folder;
}

bool host_path_from_windows(const char* win_path, std::string* host_path) {
  ensure_default_drives();
  std::string p = win_path ? win_path : "";
  for (char& c : p)
    if (c == '\\') c = '/';
  std::string base;
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    int i = std::toupper(static_cast<unsigned char>(p[0])) - 'A';
    if (g_drives[i].empty()) return false;
    base = g_drives[i];
    p = p.substr(2);
    if (p.empty() || p[0] != '/') p = "/" + p;
  } else if (!p.empty() && p[0] == '/') {
    base = g_drives['C' - 'A'];
  } else {
    base = host_cwd();
    p = "/" + p;
  }
  if (!base.empty() && base.back() == '/') base.pop_back();
  *host_path = base + p;
  return true;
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
  for (char& c : rest)
    if (c == '/') c = '\\';
  *win_path = std::string(1, static_cast<char>('A' + best)) + ":\\" + rest;
  return true;
}

std::string host_program_path() {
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
  make_folders(dir);
  return dir;
}

std::string host_system_folder() {
  std::string dir = host_windows_folder() + "/system";
  make_folders(dir);
  return dir;
}
