// Fuzz target: arbitrary bytes adopted as a string pool block, read at many offsets and added to.
#include <cstddef>
#include <cstdint>

#include "foundation/strpool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  MemHandle h = mem_handle_from_bytes(data, static_cast<uint32_t>(size));
  if (!h) return 0;
  StrPool p;
  strpool_init_on(&p, h);
  char buf[300];
  uint32_t end = strpool_used(&p);
  for (uint32_t off = 0; off < end + 4 && off < 4096; ++off) strpool_get(&p, off, buf, sizeof buf);
  uint8_t* base = nullptr;
  (void)strpool_data(&p, true, &base);
  strpool_unlock(&p);
  (void)strpool_add(&p, "fuzz", 0);
  (void)strpool_splice(&p, size >= 1 ? data[0] : 9, size >= 2 ? data[1] : 1, 3);
  strpool_free(&p);
  return 0;
}
