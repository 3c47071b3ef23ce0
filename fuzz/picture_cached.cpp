// Walks arbitrary bytes as a stored picture through the bitmap cache (building entries, then
// drawing from them, with and without a device context and a memory budget), the highlight
// rendition, the conversions to a bitmap and to a metafile (played back) and the button faces. The first byte picks the flags and the budget; the
// rest is the op stream after the header (op count 64) and also the bitmap record's bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/le_bytes.h"
#include "platform/backend/backend.h"
#include "platform/win32/gdi.h"
#include "presentation/formats/pigutil.h"
#include "presentation/image/bmcache.h"

namespace {
std::vector<uint8_t> g_picture, g_record;
MemHandle g_loaded[2];
MemHandle load(int, uint16_t n) {
  const int i = n == 1 ? 0 : 1;
  const std::vector<uint8_t>& b = i == 0 ? g_picture : g_record;
  if (!g_loaded[i]) g_loaded[i] = mem_handle_from_bytes(b.data(), uint32_t(b.size()));
  return g_loaded[i];
}
void release(int, uint16_t) {}
uint32_t size(int, uint16_t n) { return uint32_t(n == 1 ? g_picture.size() : g_record.size()); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform_start_headless();
  bitmap_cache_init(40);
  PigCacheRecords r;
  r.load = load;
  r.release = release;
  r.unpacked_size = size;
  r.last_error = [] { return 0; };
  pig_set_cache_records(r);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const uint8_t pick = data[0];
  g_picture.assign(42, 0);
  std::memcpy(g_picture.data() + 2, "PIG", 4);
  le::put32(g_picture.data() + 14, 64);
  le::put32(g_picture.data() + 18, uint32_t(42 + size - 1));
  g_picture.insert(g_picture.end(), data + 1, data + size);
  g_record.assign(data + 1, data + size);

  static HDC dc = [] {
    HDC d = CreateCompatibleDC(HDC());
    SelectObject(d, CreateBitmap(64, 48, 1, 32, nullptr));
    return d;
  }();
  uint32_t budget = (pick & 0xF0) ? uint32_t(pick & 0xF0) << 12 : 1u << 20;
  PigCacheRequest rq;
  rq.slot = 3;
  rq.number = 1;
  rq.flags = kPigCacheKeep | ((pick & 1) ? kPigCacheAccount : 0);
  rq.budget = &budget;
  rq.dc = (pick & 2) ? HDC{} : dc;
  pig_draw_cached(rq);  // builds entries
  rq.dc = dc;
  pig_draw_cached(rq);  // draws from them
  MemHandle h = load(3, 1);
  pig_draw_highlight(dc, h, 3, 0, pick & 7, (pick >> 3) & 7);
  if (pick & 4) {
    if (HBITMAP b = pig_to_bitmap(h, 3, HPALETTE{})) DeleteObject(b);
  }
  if (pick & 8) {
    // Recorded into a metafile and played back; drawn into a button face, whole and scaled.
    // The header's bounds are empty; a framed copy has some to record and to scale.
    std::vector<uint8_t> framed = g_picture;
    for (int i = 0; i < 4; ++i) le::put16(framed.data() + 34 + 2 * i, uint16_t(i < 2 ? 0 : 40));
    MemHandle f = mem_handle_from_bytes(framed.data(), uint32_t(framed.size()));
    if (MemHandle mp = f ? pig_to_metafile(f, 3) : MemHandle{}) {
      PlayMetaFile(dc, metafile_handle(mp, nullptr, nullptr));
      metafile_free(mp);
    }
    if (f) {
      pig_draw_in_face(dc, f, 3, RECT{4, 4, 40, 30}, RECT{8, 2, 60, 50}, nullptr);
      pig_draw_scaled_in_face(dc, f, 3, RECT{0, 0, 32, 24}, RECT{0, 0, 16, 16});
      mem_free_handle(f);
    }
  }
  bitmap_cache_flush();
  for (MemHandle& m : g_loaded) {
    if (m) mem_free_handle(m);
    m = MemHandle{};
  }
  return 0;
}
