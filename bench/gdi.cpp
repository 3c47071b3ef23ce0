// Drawing-layer benchmarks against a plain memory copy of one 800x600 frame:
// a full-screen SRCCOPY blit, a masked draw (SRCAND then SRCPAINT) and an 8-bpp DIB stretched to
// the screen. Prints "RATIO <name> <memcpy time / its time>" for each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/gdi/screen.h"
#include "platform/win32/gdi.h"

#include "ratios.h"

namespace {
constexpr int kW = 800, kH = 600;

// Shared by the three drawing benchmarks: the screen, a striped source bitmap, a one-bit mask and
// a palette DIB, all built once so that no setup falls inside a timed loop.
struct Frame {
  HDC screen, mem, mask_dc;
  HBITMAP bmp, mask;
  HGDIOBJ old_bmp, old_mask;
  std::vector<uint8_t> dib_info, dib_bits;
  Frame() {
    screen_init(kW, kH);
    screen = GetDC(HWND());
    mem = CreateCompatibleDC(screen);
    bmp = CreateCompatibleBitmap(screen, kW, kH);
    old_bmp = SelectObject(mem, bmp);
    // Stripes: four rows filled out of every eight, each in its own colour.
    for (int y = 0; y < kH; y += 8) {
      RECT r{0, y, kW, y + 4};
      HBRUSH b = CreateSolidBrush(RGB(y & 255, (y * 3) & 255, 90));
      FillRect(mem, &r, b);
      DeleteObject(b);
    }
    mask_dc = CreateCompatibleDC(screen);
    mask = CreateBitmap(kW, kH, 1, 1, nullptr);
    old_mask = SelectObject(mask_dc, mask);
    // The mask ends up white (1) outside the ellipse and black (0) inside it.
    PatBlt(mask_dc, 0, 0, kW, kH, WHITENESS);
    SelectObject(mask_dc, GetStockObject(BLACK_BRUSH));
    Ellipse(mask_dc, 100, 50, 700, 550);
    // An 8-bpp DIB of 400x300 with a 256-entry table.
    dib_info.resize(40 + 256 * 4);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib_info.data());
    h->biSize = 40;
    h->biWidth = kW / 2;
    h->biHeight = kH / 2;
    h->biPlanes = 1;
    h->biBitCount = 8;
    for (int i = 0; i < 256; ++i) {
      dib_info[40 + 4 * i] = uint8_t(i);
      // Table entries are stored blue, green, red, reserved: entry 1 is 1, 254, 7.
      dib_info[40 + 4 * i + 1] = uint8_t(255 - i);
      dib_info[40 + 4 * i + 2] = uint8_t(i * 7);
    }
    dib_bits.resize(size_t(kW / 2) * (kH / 2));
    // Rows are 400 bytes, already a multiple of four, so they need no padding. Adding the row
    // number shifts the pattern: pixel 400 gets 12401 mod 256 = 113.
    for (size_t i = 0; i < dib_bits.size(); ++i) dib_bits[i] = uint8_t(i * 31 + i / 400);
  }
  ~Frame() {
    // GDI does not delete a bitmap still selected in a DC, so the old ones go back first.
    SelectObject(mem, old_bmp);
    SelectObject(mask_dc, old_mask);
    DeleteObject(bmp);
    DeleteObject(mask);
    DeleteDC(mem);
    DeleteDC(mask_dc);
    ReleaseDC(HWND(), screen);
  }
};

// Built on first use, not as a global, because the constructor needs the platform that main
// starts.
Frame& frame() {
  static Frame f;
  return f;
}

// Takes and discards the dirty area within each timed pass.
void drain() {
  RECT r;
  screen_take_dirty(&r);
}

void BM_memcpy(benchmark::State& st) {
  std::vector<uint32_t> a(size_t(kW) * kH, 0x123456), b(size_t(kW) * kH);
  for (auto _ : st) {
    // 800 * 600 * 4 = 1,920,000 bytes a pass.
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_memcpy);

void BM_blit(benchmark::State& st) {
  Frame& f = frame();
  for (auto _ : st) {
    BitBlt(f.screen, 0, 0, kW, kH, f.mem, 0, 0, SRCCOPY);
    drain();
  }
}
BENCHMARK(BM_blit);

void BM_masked(benchmark::State& st) {
  Frame& f = frame();
  // One-bit sources take the target's colours: 0 becomes black and 1 white, so SRCAND clears the
  // ellipse and keeps the rest.
  SetTextColor(f.screen, 0);
  SetBkColor(f.screen, RGB(255, 255, 255));
  for (auto _ : st) {
    BitBlt(f.screen, 0, 0, kW, kH, f.mask_dc, 0, 0, SRCAND);
    BitBlt(f.screen, 0, 0, kW, kH, f.mem, 0, 0, SRCPAINT);
    drain();
  }
}
BENCHMARK(BM_masked);

void BM_dib_stretch(benchmark::State& st) {
  Frame& f = frame();
  // Each source pixel becomes a 2x2 block, without blending.
  SetStretchBltMode(f.screen, COLORONCOLOR);
  auto* bi = reinterpret_cast<const BITMAPINFO*>(f.dib_info.data());
  for (auto _ : st) {
    StretchDIBits(f.screen, 0, 0, kW, kH, 0, 0, kW / 2, kH / 2, f.dib_bits.data(), bi, DIB_RGB_COLORS, SRCCOPY);
    drain();
  }
}
BENCHMARK(BM_dib_stretch);

}  // namespace

int main(int argc, char** argv) {
  platform_start_headless();
  // Benchmarks are named here by their registered function names, so renaming one means changing
  // it here too.
  return bench_ratios::run_and_print(argc, argv, {
    {"blit_vs_memcpy", "BM_memcpy", "BM_blit"},
    {"masked_vs_memcpy", "BM_memcpy", "BM_masked"},
    {"dib_stretch_vs_memcpy", "BM_memcpy", "BM_dib_stretch"}
  });
}
