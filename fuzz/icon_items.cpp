// Fuzz target: an arbitrary record read as a block's item record (the offset table and the items
// of its 256 icons), each item's keyword list read as the keyword reader does, and each item
// looked up as a word index.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "presentation/text/hyperlink.h"
#include "presentation/text/wordindex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t a = 0, b = 0;
    if (!icon_item_slice(data, uint32_t(size), i, &a, &b)) continue;
    if (a > b || b > size) __builtin_trap();  // a slice outside the record
    std::vector<std::string> words;
    (void)keyword_list_parse(data + a, b - a, &words);
    (void)word_index_contains(data + a, b - a, word_key("walk"));
  }
  return 0;
}
