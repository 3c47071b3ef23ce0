// Walks arbitrary bytes as the window-state module's saved blocks: the first two bytes split the
// rest into a display list, an object-data block and its index, and a saved palette. The list
// is adopted only when every record holds, the index only when every entry lies inside the data,
// and the palette only within its size; nothing may be read outside the blocks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/backend/backend.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/image/palette.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform_start_headless();
  dispobj_register_saved_class(1, display_icon_handler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 16) return 0;
  const size_t a = std::min<size_t>(data[0] * 8u, size - 2), b = std::min<size_t>(a + data[1] * 8u, size - 2);
  const uint8_t* p = data + 2;
  const size_t n = size - 2;
  std::vector<uint8_t> list(p, p + a), blob(p + a, p + b), rest(p + b, p + n);
  // The index takes whole entries of what remains; the palette the rest.
  const size_t idx = std::min<size_t>(rest.size() / 2, rest.size());
  std::vector<uint8_t> index(rest.begin(), rest.begin() + std::ptrdiff_t(idx));
  std::vector<uint8_t> pal(rest.begin() + std::ptrdiff_t(idx), rest.end());
  (void)exwind_restore_from_blocks(&list, &blob, &index, 1);
  // Walk what was adopted: every message a restored list receives on its way out.
  DisplayMemberList* l = dmlist_global();
  dmlist_broadcast(l, 0, DMSG_SUSPEND, nullptr);
  dmlist_purge_erased(l, 1);
  dmlist_broadcast(l, 0, DMSG_DESTROY, nullptr);
  dmlist_free(l);
  MemHandle h = mem_handle_from_bytes(pal.data(), uint32_t(pal.size()));
  palette_restore(h, uint32_t(pal.size()), 0);
  mem_free_handle(h);
  palette_state_reset();
  return 0;
}
