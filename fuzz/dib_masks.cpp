// Walks arbitrary bytes as a packed DIB: its parts are checked against the block, and a DIB that
// holds is drawn, masked by key colour and by flood fill, turned into monochrome forms and into
// a palette. Nothing may be read outside the block.
#include <cstdint>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/win32/gdi.h"
#include "presentation/image/dibutil.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform_start_headless();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 40 || size > 1 << 16) return 0;
  DibParts d;
  if (!dib_parts(data, uint32_t(size), &d)) return 0;
  // Keep the work bounded: small images only.
  const int h = d.h.biHeight < 0 ? -d.h.biHeight : d.h.biHeight;
  if (int64_t(d.h.biWidth) * h > 1 << 16) return 0;
  MemHandle m{};
  if (dib_mask_by_key_color(d, &m, 0xFFFFFF, false) == 0) mem_free_handle(m);
  if (dib_mask_by_flood_fill(d, &m, 0xFFFFFF, 0) == 0 && m) mem_free_handle(m);
  if (HBITMAP b = dib_mono_from_key(d, 0xFFFFFF)) DeleteObject(b);
  if (HBITMAP b = dib_to_mono_bitmap(d, true)) DeleteObject(b);
  if (HPALETTE p = dib_create_palette(d)) DeleteObject(p);
  MemHandle whole = mem_handle_from_bytes(data, uint32_t(size));
  if (MemHandle mono = dib_mono_from_8bit(whole)) mem_free_handle(mono);
  HDC mem = CreateCompatibleDC(HDC{});
  HBITMAP bmp = CreateCompatibleBitmap(HDC{}, 32, 32);
  HGDIOBJ old = SelectObject(mem, bmp);
  (void)dib_draw(mem, whole, RECT{0, 0, d.h.biWidth, h}, RECT{0, 0, 32, 32}, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  mem_free_handle(whole);
  return 0;
}
