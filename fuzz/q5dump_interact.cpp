// q5dump's decoders of the properties interactions and motions read (keys, clock position,
// object lists, event selections, moved object, points, stored path) on arbitrary bytes: each
// stays within the property it is given.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../tools/q5dump/interact_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    (void)!std::freopen("/dev/null", "w", stdout);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  constexpr uint16_t kTags[] = {10, 7, 30, 39, 77, 78, 12, 16, 15};
  // A copy of exactly the property's bytes, so that a read past them is caught.
  std::vector<uint8_t> b(data + 1, data + size);
  interact_property_dump(kTags[data[0] % 9], b.data(), b.size());
  return 0;
}
