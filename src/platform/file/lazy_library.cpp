// Libraries loaded at first need (see lazy_library.h).
#include "platform/file/lazy_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

struct Loaded {
  void* dl = nullptr;
  std::string why;  // why it did not load
};

std::mutex g_lock;
std::map<std::string, Loaded>& loaded() {
  static std::map<std::string, Loaded> m;
  return m;
}

std::string folder_of_program() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string s(buf, size_t(n));
  const size_t sep = s.rfind('/');
  return sep == std::string::npos ? std::string() : s.substr(0, sep + 1);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loads `name` once (a program module and an outside library are kept apart by `search`): the
// first of `paths` that exists is the one loaded; with `search` the one path is handed to the
// system's library search.
Loaded& load(const std::string& name, const std::vector<std::string>& paths, bool search) {
  auto [it, fresh] = loaded().try_emplace((search ? "lib:" : "own:") + name);
  Loaded& l = it->second;
  if (!fresh) return l;
  for (const std::string& p : paths) {
    if (!search && !is_file(p)) continue;
    l.dl = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!l.dl) {
      const char* e = dlerror();
      l.why = e ? e : (p + ": cannot be loaded");
    }
    return l;
  }
  l.why = name + ": not found beside the program";
  return l;
}

}  // namespace

void* program_module_symbol(const char* file, const char* symbol, std::string* why) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<std::string> paths;
  const std::string own = folder_of_program();
  if (!own.empty()) paths.push_back(own + file);
#ifdef Q5W_MODULE_DIR
  paths.push_back(std::string(Q5W_MODULE_DIR) + "/" + file);
#endif
  Loaded& l = load(file, paths, false);
  void* p = l.dl ? dlsym(l.dl, symbol) : nullptr;
  if (!p && why) *why = l.dl ? std::string(file) + ": no " + symbol : l.why;
  return p;
}

bool system_library_symbols(const char* soname, const char* const* names, void** out, size_t count,
                            std::string* why) {
  std::lock_guard<std::mutex> hold(g_lock);
  Loaded& l = load(soname, {soname}, true);
  for (size_t i = 0; i < count; ++i) out[i] = nullptr;
  if (!l.dl) {
    if (why) *why = l.why;
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    out[i] = dlsym(l.dl, names[i]);
    if (!out[i]) {
      if (why) *why = std::string(soname) + ": no " + names[i];
      for (size_t j = 0; j < count; ++j) out[j] = nullptr;
      return false;
    }
  }
  return true;
}
