// Walks arbitrary bytes as a stored picture: drawn into a small surface (without and with
// handlers for the text, OLE and media ops), hit tested, and converted to the other byte order
// and back. The first byte picks the clip rectangle and the point; the
// rest is the op stream after the header (op count 64, total size the stream's). Nothing may be
// read outside the picture or its bitmap record (the same bytes again).
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/le_bytes.h"
#include "platform/backend/backend.h"
#include "platform/win32/gdi.h"
#include "presentation/formats/pig.h"
#include "presentation/formats/pigdraw.h"
#include "presentation/formats/pighit.h"
#include "presentation/formats/pigswap.h"

namespace {
std::vector<uint8_t> g_record;
MemHandle load(int, uint16_t) { return mem_handle_from_bytes(g_record.data(), uint32_t(g_record.size())); }
void release(int, uint16_t) {}
// Text, OLE and media handlers as the program's read them: the op's bounds rectangle at 6 and,
// for media, the flag and second rectangle after it. The loop must not hand them a shorter op.
int object_op(PigReader* r) {
  volatile int sink = pig_op_rect(r, 6).right;
  if (pig_u16(r, 0) == kOpMedia) sink = sink + pig_i16(r, 14) + pig_op_rect(r, 16).bottom;
  (void)sink;
  return 0;
}
int clip_half(const RECT* rc, void*, RECT* out) {
  *out = *rc;
  out->left = (rc->left + rc->right) / 2;
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform_start_headless();  // drawing runs on a started platform, as in the program
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  uint8_t pick = data[0];
  std::vector<uint8_t> pic(42, 0);
  std::memcpy(pic.data() + 2, "PIG", 4);
  le::put32(pic.data() + 14, 64);
  le::put32(pic.data() + 18, uint32_t(42 + size - 1));
  pic.insert(pic.end(), data + 1, data + size);
  g_record.assign(data + 1, data + size);
  pig_set_record_access(PigRecordAccess{load, release});

  static HDC dc = [] {
    HDC d = CreateCompatibleDC(HDC());
    SelectObject(d, CreateBitmap(64, 48, 1, 32, nullptr));
    return d;
  }();
  MemHandle h = mem_handle_from_bytes(pic.data(), uint32_t(pic.size()));
  PigDrawRequest rq;
  rq.dc = dc;
  rq.picture = h;
  rq.clip = (pick & 1) ? clip_half : nullptr;
  pig_draw(rq);
  rq.text = rq.ole = rq.media = object_op;
  pig_draw(rq);
  int x = pick & 0x3E, y = (pick >> 3) & 0x1F;
  pig_hit_test(h, 0, x, y, RECT{x - 2, y - 2, x + 2, y + 2}, pick & 0x40);
  if (pig_swap(h, 0, 0) == 0) pig_swap(h, 0, 1);
  pig_swap(h, 0, 1);
  mem_free_handle(h);
  return 0;
}
