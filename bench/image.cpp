// Imported pictures against the bare decoder: a 1024x768 JPEG decoded by libjpeg-turbo alone,
// against the same JPEG opened as imported media (a display's media op with the picture stored
// inline, read through its holder and the viewer's reader into a member) and drawn on the screen.
// Prints "RATIO image_decode_vs_libjpeg" (the decoder's time over the player's; bar 0.5).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/le_bytes.h"
#include "media/mediaholder.h"
#include "platform/backend/backend.h"
#include "platform/gdi/screen.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"
#include "plugins/host.h"
#include "plugins/plugins_init.h"
#include "presentation/display/mediaobj.h"
#include "presentation/display/screen.h"
#include "ratios.h"
#include "services/viewer.h"

namespace {
constexpr int kW = 1024, kH = 768;

LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

// A photograph-like picture: smooth gradients with some texture, at quality 85.
std::vector<uint8_t> make_jpeg() {
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
      p[0] = uint8_t(128 + 100 * std::sin(x / 57.0) * std::cos(y / 41.0));
      p[1] = uint8_t((x * 255) / kW);
      p[2] = uint8_t(((x ^ y) & 31) * 4 + (y * 127) / kH);
    }
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &rgb[size_t(c.next_scanline) * kW * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// The display's media op (placement rectangle 0,0-1024,768 at bytes 6..13) with a stored holder
// of the picture inline.
std::vector<uint8_t> media_op(const std::vector<uint8_t>& jpeg) {
  MediaHolder h;
  h.has_element = true;
  h.element.kind = kMediaVux;
  h.element.data = jpeg;
  media_element_set_format(&h.element, "kVuxCfFormat_JPEG");
  const std::vector<uint8_t> holder = media_holder_write(h);
  std::vector<uint8_t> op(46, 0);
  le::put16(op.data(), 154);
  le::put32(op.data() + 2, uint32_t(46 + holder.size()));
  le::put16(op.data() + 10, kW);  // right, bottom
  le::put16(op.data() + 12, kH);
  op.insert(op.end(), holder.begin(), holder.end());
  return op;
}

struct Scene {
  HWND w{};
  std::vector<uint8_t> jpeg, op;
  Scene() {
    screen_init(kW, kH);
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "ImageBench";
    RegisterClassA(&wc);
    w = CreateWindowExA(0, "ImageBench", "", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, HWND(), HMENU(), HINSTANCE(), nullptr);
    screen_window_set(w);
    viewer_register();
    plux::vux_test_folders("C:\\no-such-folder\\PLUXS\\", nullptr);
    if (!plugins_start()) std::fprintf(stderr, "no plug-in session\n");
    media_holder_install();
    jpeg = make_jpeg();
    op = media_op(jpeg);
  }
};
Scene& scene() {
  static Scene s;
  return s;
}

void BM_libjpeg(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = scene().jpeg;
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &out[size_t(d.output_scanline) * kW * 4];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_libjpeg);

void BM_imported(benchmark::State& state) {
  Scene& s = scene();
  HDC dc = GetDC(s.w);
  for (auto _ : state) {
    std::vector<uint8_t> member;
    if (media_obj_create(s.op.data(), uint32_t(s.op.size()), 0, POINT{0, 0}, 0, &member) != 0) {
      state.SkipWithError("the picture did not open");
      break;
    }
    DispMsgBlock b;
    b.dc = dc;
    media_display_proc(member.data(), 10, &b);  // drawn whatever the update region
    media_display_proc(member.data(), DMSG_DESTROY, nullptr);
  }
  ReleaseDC(s.w, dc);
}
BENCHMARK(BM_imported);

}  // namespace

int main(int argc, char** argv) {
  platform_start_headless();
  return bench_ratios::run_and_print(argc, argv, {
    {"image_decode_vs_libjpeg", "BM_libjpeg", "BM_imported"}
  });
}
