// Fuzz target: arbitrary bytes read as a packed text, into a new object and into an existing one,
// converted between byte orders, and packed again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "presentation/text/packedtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  std::vector<uint8_t> rec(data, data + size);
  const auto n = static_cast<uint32_t>(rec.size());
  if (EditRecord* e = text_unpack_ptr(rec.data(), n, 0, nullptr)) {
    std::vector<uint8_t> again = text_pack_object(e);
    edit_set_selection(e, e->text_length() / 2, e->text_length() / 2);
    (void)text_unpack_into(rec.data(), n, &e, 0);
    edit_set_selection(e, 1, e->text_length() - 1);
    edit_delete_selection(e);
    edit_destroy(e);
    (void)again;
  }
  uint32_t len = 0;
  (void)packed_text_body(rec.data(), n, &len);
  (void)packed_text_convert(rec.data(), n, true);
  (void)packed_text_convert(rec.data(), n, false);
  return 0;
}
