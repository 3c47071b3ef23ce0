// Fuzz target: arbitrary bytes taken as a font-map record converted from the other byte order
// and back, group by group (every group bounded by the record), and as a style record converted
// both ways.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "presentation/text/fontmap.h"
#include "presentation/text/styles.h"
#include "storage/records/swap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  std::vector<uint8_t> b(data, data + size);
  swap_set_on(1);
  (void)swap_tagged_list(b.data(), 1, fontmap_item_swap, 0, uint32_t(b.size()));
  (void)swap_tagged_list(b.data(), 0, fontmap_item_swap, 0, uint32_t(b.size()));
  swap_set_on(0);
  std::vector<uint8_t> s(data, data + size);
  (void)styles_record_swap(s.data(), uint32_t(s.size()), true);
  (void)styles_record_swap(s.data(), uint32_t(s.size()), false);
  return 0;
}
