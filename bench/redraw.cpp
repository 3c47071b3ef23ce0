// The presentation's redraw against a plain memory copy of one 1024x768 true-colour screen:
// the whole screen of a display of 100 overlapping objects (shapes, bitmaps with masks, pictures;
// a quarter of them display icons drawn through the bitmap cache) redrawn through the update
// rectangles and the layers, and one frame of a full-screen dissolve.
// Prints "RATIO redraw_vs_memcpy" and "RATIO transition_frame_vs_memcpy".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/le_bytes.h"
#include "platform/backend/backend.h"
#include "platform/gdi/screen.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/picobj.h"
#include "presentation/display/screen.h"
#include "presentation/formats/pigwrite.h"
#include "presentation/image/bmcache.h"
#include "presentation/transitions/transition.h"
#include "storage/records/recfile.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"

#include "ratios.h"

namespace {
constexpr int kW = 1024, kH = 768;

LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

std::vector<uint8_t> dib8(int w, int h) {
  std::vector<uint8_t> d(40);
  le::put32(d.data(), 40);
  le::put32(d.data() + 4, uint32_t(w));
  le::put32(d.data() + 8, uint32_t(h));
  le::put16(d.data() + 12, 1);
  le::put16(d.data() + 14, 8);
  int stride = (w + 3) & ~3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x) d.push_back(uint8_t((x / 8 + y / 8) & 15));
  return d;
}
std::vector<uint8_t> mask1(int w, int h) {
  std::vector<uint8_t> m(40);
  le::put32(m.data(), 40);
  le::put32(m.data() + 4, uint32_t(w));
  le::put32(m.data() + 8, uint32_t(h));
  le::put16(m.data() + 12, 1);
  le::put16(m.data() + 14, 1);
  for (uint8_t b : {0, 0, 0, 0, 255, 255, 255, 0}) m.push_back(b);
  int stride = ((w + 31) / 32) * 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x) {
      // A disc: set bits (white) where the image shows.
      int cx = x * 8 - w / 2, cy = y - h / 2;
      m.push_back(cx * cx + cy * cy < (w / 2) * (w / 2) ? 0xFF : 0x00);
    }
  return m;
}

// One of the three kinds of picture the scene shows, `ow` x `oh`.
std::vector<uint8_t> picture(int kind, int i, int ow, int oh) {
  static uint32_t table[16];
  for (int c = 0; c < 16; ++c) table[c] = uint32_t(c * 0x0F0B07);
  PigWriter p;
  if (kind == 0) {  // shapes
    p.fill_colour(RGB(i * 40 % 256, i * 90 % 256, 120));
    p.pen_size(2, 2);
    p.rect({0, 0, int16_t(ow), int16_t(oh)});
    p.fill_colour(RGB(200, i * 17 % 256, 30));
    p.oval({10, 10, int16_t(ow - 10), int16_t(oh - 10)});
    p.line(0, 0, ow - 1, oh - 1);
  } else if (kind == 1) {  // a bitmap with its mask, stretched
    p.colour_table(table, 16);
    std::vector<uint8_t> d = dib8(ow / 2, oh / 2), m = mask1(ow / 2, oh / 2);
    p.bitmap({0, 0, int16_t(ow / 2), int16_t(oh / 2)}, {0, 0, int16_t(ow / 2 * 2), int16_t(oh / 2 * 2)}, d, &m);
  } else {  // a picture of both
    p.colour_table(table, 16);
    p.fill_colour(RGB(30, 160, i * 11 % 256));
    p.round_rect({0, 0, int16_t(ow), int16_t(oh)}, 20, 20);
    std::vector<uint8_t> d = dib8(ow / 2, oh / 2);
    p.bitmap({0, 0, int16_t(ow / 2), int16_t(oh / 2)}, {int16_t(ow / 4), int16_t(oh / 4), int16_t(ow / 4 + ow / 2),
                                                      int16_t(oh / 4 + oh / 2)}, d, nullptr);
  }
  return p.finish({0, 0, int16_t(ow), int16_t(oh)});
}

// Every fourth object is a display icon: its picture is a record of a store in memory and it
// draws through the bitmap cache, as the player shows display icons; the others are picture
// objects. The kinds of picture take turns among both.
constexpr int kSlot = 1;
struct Scene {
  HWND w{};
  Scene() {
    screen_init(kW, kH);
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "RedrawBench";
    RegisterClassA(&wc);
    w = CreateWindowExA(0, "RedrawBench", "", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, HWND(), HMENU(), HINSTANCE(), nullptr);
    screen_window_set(w);
    erase_brush_set_color(0xFFFFFF);
    record_tables_alloc();
    bitmap_cache_init(40);  // the player's cache
    RecordOpenRequest store;
    store.slot = kSlot;
    store.flags = kOpenWritable;
    store.kind = kKindPiece;
    if (rec_file_open(store) != 0) std::fprintf(stderr, "no record store\n");
    uint16_t next_record = 1;
    for (int i = 0; i < 100; ++i) {
      const int ow = 160 + (i * 37) % 120, oh = 120 + (i * 53) % 90;
      const POINT at{(i * 97) % (kW - ow), (i * 61) % (kH - oh)};
      const std::vector<uint8_t> pic = picture(i % 4 == 3 ? (i / 4) % 3 : i % 4 % 3, i, ow, oh);
      if (i % 4 == 3) {
        const uint16_t number = next_record++;
        const RecordId id = rec_id(kSlot, number);
        MemHandle h = mem_handle_from_bytes(pic.data(), uint32_t(pic.size()));
        if (rec_write(id, 52, h, uint32_t(pic.size())) != 0) std::fprintf(stderr, "record %u not written\n", number);
        rec_release(id, 0);
        if (!display_icon_show(0x10000 + i, kSlot, number, &at, 0, uint16_t(i), false))
          std::fprintf(stderr, "display icon %d not shown\n", i);
      } else {
        picture_obj_create(mem_handle_from_bytes(pic.data(), uint32_t(pic.size())), 0, at, kDmBack);
      }
    }
    screen_update_now();
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_memcpy(benchmark::State& st) {
  std::vector<uint32_t> a(size_t(kW) * kH, 0x123456), b(size_t(kW) * kH);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_memcpy);

void BM_redraw(benchmark::State& st) {
  scene();
  for (auto _ : st) {
    screen_invalidate_rect(RECT{0, 0, kW, kH}, kDmBack);
    screen_update_now();
    RECT r;
    screen_take_dirty(&r);
  }
}
BENCHMARK(BM_redraw);

void BM_transition_frame(benchmark::State& st) {
  scene();
  HDC wdc = GetDC(scene().w);
  HDC src = CreateCompatibleDC(wdc);
  HBITMAP bm = CreateCompatibleBitmap(wdc, kW, kH);
  HGDIOBJ old = SelectObject(src, bm);
  uint8_t rows[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
  HBITMAP pat = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH br = CreatePatternBrush(pat);
  HGDIOBJ oldb = SelectObject(wdc, br);
  SetTextColor(wdc, 0);
  SetBkColor(wdc, 0xFFFFFF);
  for (auto _ : st) {
    BitBlt(wdc, 0, 0, kW, kH, src, 0, 0, 0x00CA0749);
    RECT r;
    screen_take_dirty(&r);
  }
  SelectObject(wdc, oldb);
  DeleteObject(br);
  DeleteObject(pat);
  SelectObject(src, old);
  DeleteObject(bm);
  DeleteDC(src);
  ReleaseDC(scene().w, wdc);
}
BENCHMARK(BM_transition_frame);

}  // namespace

int main(int argc, char** argv) {
  platform_start_headless();
  return bench_ratios::run_and_print(argc, argv, {
    {"redraw_vs_memcpy", "BM_memcpy", "BM_redraw"},
    {"transition_frame_vs_memcpy", "BM_memcpy", "BM_transition_frame"}
  });
}
