// Stored data of the user interface from a piece: custom cursor records, button type records and
// their byte-order conversion, and the layout of whatever a stored type holds. None may read
// outside its block or fail unsoundly. (Dialog templates are the program's own resources; the
// window tests cut them short.)
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/backend/backend.h"
#include "storage/records/swap.h"
#include "ui/buttons.h"
#include "ui/cursors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    platform_start_headless();  // cursors and dialogs need a started platform, as in the program
    button_init();
    cursors_init();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  const uint8_t which = data[0] % 3;
  std::vector<uint8_t> b(data + 1, data + size);
  switch (which) {
    case 0: {
      HCURSOR c = cursor_from_record(b.data(), static_cast<uint32_t>(b.size()));
      if (cursor_handle_valid(c)) DestroyCursor(c);
      break;
    }
    case 1: {
      swap_set_on(1);
      uint16_t field = b.size() >= 2 ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : 1;
      uint16_t n = static_cast<uint16_t>(std::min<size_t>(b.size(), 65535));
      button_rec_swap(field % 3 == 0 ? 1 : 60, b.data(), n, b.size() % 2, 1);
      button_rec_swap2(field % 5 == 0 ? 1 : 60, b.data(), n, b.size() % 2, 1);
      swap_set_on(0);
      break;
    }
    default: {
      ButtonType t{};
      if (!b.empty()) std::memcpy(&t, b.data(), std::min(b.size(), sizeof t));
      RECT r{0, 0, 120, 40};
      for (int s = 0; s < 8; ++s) {
        ButtonLayout l;
        button_layout(&t, s, r, "label", kDrawResolve | (b.size() % 2 ? kDrawSizeFromLabel : 0), 0, &l);
        button_state_items(&t, s, true);
        button_frame_rect(t.states[s].frame, t.width, t.height);
      }
      button_items_offset(&t);
      break;
    }
  }
  return 0;
}
