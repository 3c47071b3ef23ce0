// Fuzz target: arbitrary bytes read as a stored jump stack (the resume file), and when they are
// taken, every record popped and the stack written back and read again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/flow/jump.h"
#include "storage/files/fspops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  static const bool manager = fsp_manager_create();
  if (!manager) return 0;
  jmpstk_free();
  if (jmpstk_parse(data, static_cast<uint32_t>(size)) != 0) return 0;
  const std::vector<uint8_t> again = jmpstk_serialise();
  if (jmpstk_parse(again.data(), static_cast<uint32_t>(again.size())) != 0) __builtin_trap();
  FileSpec* piece = nullptr;
  FileSpec* records = nullptr;
  char text[401];
  while (jmpstk_pop(&piece, &records, text, sizeof text)) {
    fsp_dispose(piece);
    fsp_dispose(records);
  }
  return 0;
}
