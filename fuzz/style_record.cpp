// Fuzz target: arbitrary bytes read as a style record (styles, font-name list, font list), with
// the tables queried afterwards.
#include <cstddef>
#include <cstdint>

#include "presentation/text/fontmap.h"
#include "presentation/text/styles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  static const bool ready = styles_init() && fontmap_create();
  if (!ready) return 0;
  if (styles_read_record(24, data, static_cast<uint32_t>(size)) == 0) {
    const int n = style_count(24);
    for (int i = 1; i <= n && i < 64; ++i) {
      char face[32];
      style_font_name(i, 24, face, sizeof face);
      (void)style_diff(i, 24, 1, 24);
      (void)style_find_equal(i, 24);
    }
  }
  styles_unload(24);
  return 0;
}
