// q5dump's decoders of the interface's records (the button group, the cursor group and a button
// type's media record) on arbitrary bytes: each stays within the record it is given.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/backend/backend.h"
#include "../tools/q5dump/ui_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    platform_start_headless();  // the look names come from the program's string table
    (void)!std::freopen("/dev/null", "w", stdout);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  // A copy of exactly the record's bytes, so that a read past them is caught.
  std::vector<uint8_t> b(data + 1, data + size);
  switch (data[0] % 3) {
    case 0: button_group_dump(b.data(), b.size()); break;
    case 1: cursor_group_dump(b.data(), b.size()); break;
    default: button_media_dump(b.data(), b.size()); break;
  }
  return 0;
}
