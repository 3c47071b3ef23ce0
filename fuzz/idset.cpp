// Fuzz target: arbitrary bytes adopted as an IdSet and as a LongSet, read, sorted and updated.
#include <cstddef>
#include <cstdint>

#include "foundation/idset.h"

// Pass 0 treats the bytes as an IdSet and pass 1 as a LongSet, each through its own handle, freed
// when the pass ends. Reads run from index 0 to one past the reported count before any edit
// changes the set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  for (int kind = 0; kind < 2; ++kind) {
    MemHandle h = mem_handle_from_bytes(data, static_cast<uint32_t>(size));
    if (!h) return 0;
    // Bytes 2 and 3, low byte first: 34 12 gives 0x1234. Input under 4 bytes uses 7.
    uint16_t v = size >= 4 ? static_cast<uint16_t>(data[2] | data[3] << 8) : 7;
    if (kind == 0) {
      int32_t n = set_count(h);
      uint32_t sum = 0;
      for (int32_t i = 0; i <= n + 1; ++i) sum += set_get(h, static_cast<uint32_t>(i));
      (void)set_contains(h, v);
      (void)set_iterate(h, 0, [](uint16_t x, void*) { return x == 3 ? 0 : 1; }, nullptr);
      set_sort(h, nullptr);
      (void)set_sorted_update(h, 0, v, nullptr);
      (void)set_sorted_update(h, 1, v, nullptr);
      (void)set_sorted_update(h, 2, v, nullptr);
      (void)set_add(h, static_cast<uint16_t>(v + 1));
      (void)set_insert_at(h, 2, v);
      set_remove(h, v);
      (void)sum;
    } else {
      int32_t n = lset_count(h);
      for (int32_t i = 0; i <= n + 1; ++i) (void)lset_get(h, static_cast<uint32_t>(i));
      (void)lset_iterate(h, 1, [](int32_t x, void*) { return x == 3 ? 0 : 1; }, nullptr);
      (void)lset_add(h, v);
      (void)lset_insert_at(h, 1, -1);
      (void)lset_put(h, v % 64 + 1, 5);
      // The put above aims a 5 at a position from 1 to 64, which gives this removal something to
      // find.
      lset_remove(h, 5);
    }
    set_free(h);
  }
  return 0;
}
