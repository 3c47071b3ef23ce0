// q5dump's decoders of the saved window state (the window-state module's block, the saved display
// list, the object-data index and the palette) on arbitrary bytes: each stays within the block it
// is given.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../tools/q5dump/window_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    (void)!std::freopen("/dev/null", "w", stdout);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  // A copy of exactly the block's bytes, so that a read past them is caught.
  std::vector<uint8_t> b(data + 1, data + size);
  switch (data[0] % 4) {
    case 0: window_module_block_dump(b.data(), b.size()); break;
    case 1: window_list_dump(b.data(), b.size()); break;
    case 2: window_index_dump(b.data(), b.size()); break;
    default: window_palette_dump(b.data(), b.size()); break;
  }
  return 0;
}
