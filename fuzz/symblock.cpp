// Fuzz target: arbitrary bytes adopted as a symbol block and string pool (a symbol dictionary's
// stored storage), then looked up, read back and added to.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "script/lang/symdict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 200000) return 0;
  size_t split = (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % (size - 1);
  const uint8_t* rest = data + 2;
  size_t n = size - 2;
  if (split > n) split = n;
  MemHandle block = mem_handle_from_bytes(rest, static_cast<uint32_t>(split));
  MemHandle pool = mem_handle_from_bytes(rest + split, static_cast<uint32_t>(n - split));
  SymbolDictionary d;
  if (symdict_init(&d) != 0 || !block || !pool) {
    mem_free_handle(block);
    mem_free_handle(pool);
    return 0;
  }
  if (!symdict_attach(&d, block, static_cast<uint32_t>(split), pool)) {
    mem_free_handle(block);
    strpool_free(&d.pool);
    d.pool = StrPool{};
    strpool_init_on(&d.pool, pool);
  }
  char buf[64];
  for (int32_t id = 0; id < 40; ++id) (void)symdict_name(&d, id, buf, sizeof buf);
  for (const char* name : {"a", "Done", "x1", "zzzzzzzz"}) {
    (void)symdict_find(&d, name);
    (void)symdict_find_or_add(&d, name);
  }
  // The same bytes adopted by a bare symbol block, whatever data size its header gives.
  static uint8_t big[0x10000];
  SymBlock s;
  symblock_init(&s, 4, 16, nullptr, nullptr);
  MemHandle raw = mem_handle_from_bytes(rest, static_cast<uint32_t>(split));
  if (raw && symblock_adopt(&s, raw, 0)) {
    uint32_t ds = 0, id = 0;
    for (uint32_t k = 0; k < 8; ++k)
      if (symblock_data_size(&s, k, &ds) && ds <= sizeof big) (void)symblock_get_data(&s, k, big, &ds);
    uint32_t d_now = static_cast<uint32_t>(s.data_size);
    uintptr_t value = (d_now == 1 || d_now == 2 || d_now == 4) ? 7 : reinterpret_cast<uintptr_t>(big);
    if (d_now <= sizeof big) (void)symblock_add(&s, "new", value, 1, &id);
    (void)symblock_find(&s, "new", 0, &id);
    symblock_free(&s);
  } else {
    mem_free_handle(raw);
  }
  return 0;
}
