// Fuzz target: arbitrary bytes read as the plug-in registry cache file, through the host's loader;
// a file it refuses shows nothing, one it takes is shown whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/cache_describe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (plux::plux_cache_describe(data, size, &text) != VUX_OK) {
    if (!text.empty()) __builtin_trap();  // a refused file shows nothing
    return 0;
  }
  return 0;
}
