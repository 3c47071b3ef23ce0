// Fuzz target: arbitrary bytes adopted as a tagged-entry block, walked, read and stored into.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/taglist.h"

namespace {
int walk_all(uint16_t, void* data, uint16_t len, void* user, int* changed) {
  auto* sum = static_cast<uint32_t*>(user);
  if (len) *sum += static_cast<uint8_t*>(data)[len - 1];
  *changed = 1;
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  MemHandle h = mem_handle_from_bytes(data, static_cast<uint32_t>(size));
  if (!h) return 0;
  const void* p = mem_addr(h);
  uint16_t tag = size >= 2 ? static_cast<uint16_t>(data[0] | data[1] << 8) : 1;
  (void)taglist_size(p);
  (void)taglist_is_empty(h);
  uint8_t rec[16];
  char text[8];
  (void)taglist_get_record(p, tag, rec, sizeof rec);
  (void)taglist_get_string(p, tag, text, sizeof text);
  MemHandle copy = taglist_get_handle(h, tag);
  if (copy && copy != kTagNoMemory) mem_free_handle(copy);
  uint32_t sum = 0, flags = 0;
  (void)taglist_iterate(h, walk_all, &sum, &flags);
  uint16_t len = 0;
  if (void* e = taglist_lock_entry(h, tag, &len)) taglist_unlock_entry(h, 0, 0, e);
  // Stores repair the block; afterwards it must be a well-formed list that fits its block.
  if (taglist_set(h, 0x7777, data, static_cast<uint16_t>(size < 40 ? size : 40)) || true) {
    taglist_delete(h, tag);
    (void)taglist_set(h, tag, "xyz", 3);
  }
  if (mem_addr(h) && taglist_size(mem_addr(h)) > mem_handle_size(h)) __builtin_trap();
  mem_free_handle(h);
  return 0;
}
