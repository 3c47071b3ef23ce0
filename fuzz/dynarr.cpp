// Fuzz target: arbitrary bytes adopted as a stored DynArr block (element size and count taken
// from the first bytes), then searched, sorted and edited.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/dynarr.h"

// Bytes 0 to 6 choose the element size (1 to 40), the claimed count and the key, and the bytes
// from 8 on become the block. The count is passed on unchecked, so it need not agree with the
// storage behind it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 70000) return 0;
  uint16_t elem = static_cast<uint16_t>(data[0] % 40 + 1);
  uint32_t count;
  std::memcpy(&count, data + 1, 4);
  uint16_t key_len = data[5] % 9, key_off = static_cast<uint16_t>(data[6] % elem);
  // Keeps the key inside one element: with elem 10, offset 7 and length 8, the length becomes 3.
  if (key_off + key_len > elem) key_len = static_cast<uint16_t>(elem - key_off);
  uint32_t key = dynarr_key(key_len, key_off);
  MemHandle h = mem_handle_from_bytes(data + 8, static_cast<uint32_t>(size - 8));
  if (!h) return 0;
  DynArr a;
  dynarr_init_on(&a, elem, nullptr, h, count);
  // Larger than the biggest element, 40 bytes, and zero-filled where the input is shorter.
  uint8_t probe[64] = {};
  std::memcpy(probe, data, size < sizeof probe ? size : sizeof probe);
  (void)dynarr_find_key(&a, probe, nullptr, key);
  for (uint32_t i = 0; i <= dynarr_count(&a) + 1; ++i) (void)dynarr_item(&a, i);
  dynarr_sort(&a, key);
  (void)dynarr_bsearch(&a, probe, nullptr, key);
  (void)dynarr_sorted_insert(&a, probe, nullptr, key);
  (void)dynarr_bsearch_remove(&a, probe, key);
  (void)dynarr_append(&a, probe);
  (void)dynarr_delete(&a, 1);
  (void)dynarr_insert(&a, 3, probe);
  dynarr_free(&a);
  return 0;
}
