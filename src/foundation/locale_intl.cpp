// Locale start-up: reads the "intl" section of WIN.INI into the locale settings.
//
// Kept apart from the formatter so that code using only number text does not pull in the
// profile layer.
#include "platform/win32/profile.h"
#include "platform/win32/text.h"
#include "foundation/locale.h"

namespace {

char first_char(const char* key, char def) {
  char buf[16];
  char defs[2] = {def, 0};
  GetProfileStringA("intl", key, defs, buf, sizeof buf);
  unsigned char c = static_cast<unsigned char>(buf[0]);
  // A double-byte lead byte cannot stand alone: keep the default then.
  if (c == 0 || IsDBCSLeadByte(c)) return def;
  return buf[0];
}

}  // namespace

void locale_init() {
  locale_set_separators(first_char("sDecimal", '.'), first_char("sThousand", ','), first_char("sList", ','));
}
