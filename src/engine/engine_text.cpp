// The engine's blank test of text, used by number parsing and the search-expression scanner.
#include "engine/engine_services.h"
#include "foundation/strings.h"

bool char_is_space(const char* p) {
  if (!p) return false;
  switch (*p) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
      return true;
    default:
      break;
  }
  // In double-byte mode, whatever narrows to a single space (the full-width space).
  return str_dbcs_mode() && !char_is_single_byte(p) && char_code_at(p, 7) == ' ';
}
