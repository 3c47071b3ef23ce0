// Fuzz target: arbitrary bytes as a font mapping file, merged twice and looked up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "presentation/text/fontmap.h"

namespace {
// Answers that no font is installed, so the result does not depend on the machine's fonts.
bool none_installed(const char*) { return false; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  fontmap_create();
  fontmap_set_installed_test(none_installed);
  const char* text = reinterpret_cast<const char*>(data);
  fontmap_merge_text(text, size);
  // The same text again, so that the merge also runs over what the first pass left.
  fontmap_merge_text(text, size);
  std::string out;
  int s = 12, translate = 0;
  // Table 0 is looked up from Windows to Mac and table 1 the other way.
  for (int t = 0; t < 2; ++t)
    for (const FontMapEntry& e : fontmap_table(t))
      (void)fontmap_lookup(&out, &s, &translate, t == 0 ? kFontPlatformWin : kFontPlatformMac, e.source.c_str(),
                           t == 0 ? kFontPlatformMac : kFontPlatformWin);
  fontmap_destroy();
  return 0;
}
