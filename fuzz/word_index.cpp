// Fuzz target: arbitrary bytes as a stored word index, looked up with keys taken from the input,
// and words of the input stemmed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "presentation/text/stemmer.h"
#include "presentation/text/wordindex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  static const bool table = stemmer_init() == 1;
  (void)table;
  for (uint32_t i = 0; i < 4 && i * 4 + 4 <= size; ++i) {
    uint32_t key;
    std::memcpy(&key, data + i * 4, 4);
    (void)word_index_contains(data, size, key);
  }
  const std::string word(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size < 64 ? size : 64));
  if (!word.empty()) {
    std::string out(word.size() + 2, '\0');
    word_stem(out.data(), word.c_str());
    (void)word_key(word.c_str());
  }
  return 0;
}
