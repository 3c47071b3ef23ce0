// Arbitrary bytes as a frame movie: the first 2 bytes give the header record's length, the rest
// of those bytes is the header record and what follows the frames' record. The movie is opened
// with each ink and its first frames are drawn; nothing may be read outside the two records.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "platform/backend/backend.h"
#include "platform/win32/gdi.h"
#include "presentation/movie/fm2.h"

namespace {
std::vector<uint8_t> g_header, g_frames;
const uint8_t* load(void*, int index, uint32_t* size, int32_t* error) {
  const std::vector<uint8_t>* r = index == 1 ? &g_header : index == 2 ? &g_frames : nullptr;
  if (!r || r->empty()) {
    *error = kErrMissingRecord;
    return nullptr;
  }
  *size = uint32_t(r->size());
  return r->data();
}
void release(void*, int) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform_start_headless();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  const size_t hl = std::min<size_t>(le::u16(data), size - 2);
  // Exactly-sized copies, so that a read past a record is caught.
  g_header.assign(data + 2, data + 2 + hl);
  g_frames.assign(data + 2 + hl, data + size);
  static HDC dc = [] {
    HDC d = CreateCompatibleDC(HDC());
    SelectObject(d, CreateBitmap(64, 48, 1, 32, nullptr));
    return d;
  }();
  for (int ink : {kFmInkKeyColour, kFmInkStoredMask, kFmInkCopy}) {
    FrameMovie fm;
    if (fm2_open(&fm, FmRecords{load, release, nullptr, nullptr}, dc, ink, ink == 1, false, 4, ink == 0) != 0) continue;
    for (int32_t t : {2, 0, 3}) {
      fm.target = t;
      RECT b;
      fm2_frame_bounds(&fm, &b);
      fm2_draw(&fm, dc, RECT{0, 0, 64, 48}, nullptr);
    }
    fm2_close(&fm);
  }
  return 0;
}
