// Fuzz target: q5dump's decoders of stored file references, resume files and user records
// blocks, given arbitrary bytes (their output is thrown away): none may read past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../tools/q5dump/jump_dump.h"
#include "storage/files/fspops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  static const bool ready = fsp_manager_create() && std::freopen("/dev/null", "w", stdout);
  if (!ready) return 0;
  // Exact-size copies, so that a read one byte beyond is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  fileref_dump(bytes.data(), bytes.size(), "");
  user_block_dump(bytes.data(), bytes.size());
  (void)resume_dump(bytes.data(), bytes.size());
  return 0;
}
