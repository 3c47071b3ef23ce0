// Fuzz target: word steps forward and backward through arbitrary bytes, in single-byte and
// double-byte mode, with every flag combination; the text sits in a block of its exact size so
// that any read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "presentation/text/textbreak.h"
#include "presentation/text/textlayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  const bool dbcs = data[0] & 1;
  const int flags = data[1] & 0x3F;
  platform_set_codepage(dbcs ? 932 : 1252);
  str_mode_set(dbcs, dbcs ? 'J' : 'E', false);
  text_break_reset();
  const int n = int(size - 4);
  std::unique_ptr<char[]> text(new char[size_t(n > 0 ? n : 1)]);
  for (int i = 0; i < n; ++i) text[size_t(i)] = char(data[4 + size_t(i)]);
  const int a = n ? data[2] % (n + 1) : 0, b = n ? data[3] % (n + 1) : 0;
  const int next = text_next_word_boundary(text.get(), a, n, flags);
  if (next < a || next > n) std::abort();
  const int lower = a < b ? a : b, pos = a < b ? b : a;
  const int prev = text_prev_word_boundary(text.get(), pos, n, lower, flags);
  if (prev < lower || prev > pos) std::abort();
  str_mode_set(false, 'E', false);
  platform_set_codepage(1252);
  return 0;
}
