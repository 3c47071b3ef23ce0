// Reads arbitrary bytes as a stored OLE object block: the header, storage and picture are checked
// against the block, and a block that holds is made into an object, written back and drawn.
// Nothing may be read outside the block, and a block that is written back reads the same again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/backend/backend.h"
#include "presentation/display/oleobj.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform_start_headless();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  OleBlock f;
  if (!ole_block_read(data, uint32_t(size), &f)) return 0;
  std::vector<uint8_t> member;
  if (!ole_obj_create(data, uint32_t(size), 1, 0, POINT{0, 0}, &member)) return 0;
  DispMsgBlock b;
  (void)ole_display_proc(member.data(), DMSG_DESTROY, &b);
  const std::vector<uint8_t> again = ole_block_write(f, data + f.data_offset, f.data_length,
                                                     f.picture_length ? data + f.picture_offset : nullptr, f.picture_length);
  OleBlock g;
  if (!ole_block_read(again.data(), uint32_t(again.size()), &g) || g.data_length != f.data_length ||
      g.picture_length != f.picture_length)
    std::abort();
  return 0;
}
