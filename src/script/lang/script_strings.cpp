// String lookup for the script language (see script_strings.h): the program's string table, read
// once per string and kept for the life of the process.
#include "script/lang/script_strings.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/win32/resource.h"

const char* script_string(unsigned id) {
  static std::unordered_map<unsigned, std::string> cache;
  auto it = cache.find(id);
  if (it == cache.end()) {
    char buf[1024];
    int n = LoadStringA(platform_program_instance(), id, buf, sizeof buf);
    it = cache.emplace(id, std::string(buf, n > 0 ? n : 0)).first;
  }
  return it->second.c_str();
}

int script_load_string(unsigned id, char* buf, int size) {
  if (size <= 0) return 0;
  const char* s = script_string(id);
  int n = static_cast<int>(std::strlen(s));
  if (n > size - 1) n = size - 1;
  std::memcpy(buf, s, n);
  buf[n] = 0;
  return n;
}
