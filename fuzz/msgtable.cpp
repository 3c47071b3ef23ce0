// Fuzz target: arbitrary bytes read as a scripting plug-in's message table and as an event
// sender's event table.
#include <cstddef>
#include <cstdint>

#include "plugins/msgtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  plux::MessageTable t;
  plux::TableError e;
  (void)plux::msgtable_parse(text, uint32_t(size), &t, &e);
  (void)plux::msgtable_parse_events(text, uint32_t(size), "Sender");
  return 0;
}
