// Fuzz target: plug-in values made of arbitrary tags and payloads (as a plug-in may hand them
// over) converted to the script's values and back, copied, shown as text and released; lists
// worked on through the list conversions. Nothing a plug-in hands over may be read unchecked.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/backend/backend.h"
#include "plugins/host_values.h"
#include "script/lang/listval.h"
#include "script/lang/value.h"

namespace {
bool g_started = false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_started) {
    platform_start_headless();
    list_registry_init();
    g_started = true;
  }
  // A list the values may name (registry number 1 and up).
  ExprValue list;
  value_init(&list);
  (void)list_value_new(VT_LIST, 0, nullptr, &list);
  for (size_t at = 0; at + 9 <= size; at += 9) {
    VuxValue v{};
    v.tag = data[at] % 12;
    uint64_t payload = 0;
    std::memcpy(&payload, data + at + 1, 8);
    v.payload = static_cast<uintptr_t>(payload % 64);  // small numbers: containers, handles, symbols
    if (data[at] & 0x80) v.payload = static_cast<uintptr_t>(payload);
    ExprValue e;
    const bool consume = data[at] & 0x40;
    if (plux::vux_value_to_internal(&v, &e, consume) == VUX_OK) {
      char text[64];
      VuxValue back{};
      if (plux::vux_value_from_internal(&e, &back, true) == VUX_OK) {
        (void)plux::vux_value_to_text(text, sizeof text, &back);
        VuxValue copy = back;
        if (plux::vux_value_add_ref(&copy) == VUX_OK) plux::vux_value_release(&copy);
        plux::vux_value_release(&back);
      } else {
        value_free(&e);
      }
    }
    (void)list_value_append(&list, &list);  // a list inside itself is refused, never looped over
  }
  list_value_release(&list);
  return 0;
}
