// The version text.
#include "ui/version.h"

#include <cstring>

#include "foundation/format.h"
#include "foundation/strings.h"
#include "storage/files/inifile.h"

// Gathers the parts from the string table, then formats them in one call; the buffer is emptied
// first, so giving up later leaves an empty string.
void version_text(char* buffer, int size, bool mmx_aware) {
  if (!buffer || size < 1) return;
  buffer[0] = 0;
  char version[256] = "";
  // The order of the ids is the order of the joined text; an id that loads nothing is skipped.
  for (int id : {3, 4, 1, 5, 6}) {
    char part[256];
    if (load_string(part, sizeof part, id, 0) > 0) str_append_n(version, part, sizeof version);
  }
  char platform[64];
  if (mmx_aware && cpu_has_mmx())
    load_string(platform, sizeof platform, 7808, 5);
  else
    load_string(platform, sizeof platform, 7810, 0);
  char mode[32];
  load_string(mode, sizeof mode, str_dbcs_mode() ? 9 : 8, 0);
  char format[64];
  load_string(format, sizeof format, 2, 0);
  // The mode is not tested, since the text is complete without it.
  if (!version[0] || !platform[0] || !format[0]) return;
  format_to_buffer(buffer, size, format, static_cast<const char*>(version), static_cast<const char*>(platform),
                   static_cast<const char*>(mode));
}

void get_version_text(char* buffer, int size) { version_text(buffer, size, true); }
