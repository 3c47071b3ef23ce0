// Fuzz target: arbitrary bytes loaded as stored containers (one or two blocks, the second may
// refer to the first), renumbered, written as text, stored again and released.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/lang/listval.h"
#include "script/lang/symdict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    if (symdict_create()) return 0;
    list_registry_init();
    ready = true;
  }
  if (size < 2 || size > 20000) return 0;
  // Byte 0 splits the input into two stored blocks; their stored numbers are 1 and 2.
  size_t cut = 1 + data[0] % (size - 1);
  const uint8_t* parts[2] = {data + 1, data + cut};
  size_t lens[2] = {cut - 1, size - cut};
  ExprValue v[2];
  int loaded[2] = {0, 0};
  list_load_begin();
  for (int i = 0; i < 2; ++i) {
    value_set_typed(lens[i] ? (parts[i][0] % 5) + VT_RECT : VT_LIST, static_cast<uint32_t>(i + 1), &v[i]);
    loaded[i] = list_value_load(parts[i], static_cast<uint32_t>(lens[i]), &v[i]) == 0;
    if (loaded[i]) le::put32(v[i].b + 2, static_cast<uint32_t>(list_load_translate(i + 1)));
  }
  list_load_end();
  for (int i = 0; i < 2; ++i) {
    if (!loaded[i]) continue;
    std::string text;
    (void)list_value_text(&v[i], &text, TextFormArgs{1, 0, 1, 0});
    uint32_t n = 0;
    MemHandle h = list_value_store(&v[i], &n);
    if (h) mem_free_handle(h);
  }
  for (int i = 0; i < 2; ++i)
    if (loaded[i]) value_free(&v[i]);
  return 0;
}
