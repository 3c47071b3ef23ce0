// The one path of every "damaged" result (errcodes.h).
#include "foundation/errcodes.h"

#include <cstdio>

namespace {
uint32_t g_count = 0;
char g_last[160] = "";
}  // namespace

int32_t err_damaged(int32_t code, const char* file, int line) {
  // A breakpoint here stops at the first sign of a damaged input.
  ++g_count;
  if (!file) file = "";
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') file = p + 1;
  std::snprintf(g_last, sizeof g_last, "%s:%d", file, line);
  return code;
}

uint32_t err_damaged_count() { return g_count; }
const char* err_damaged_last() { return g_last; }
