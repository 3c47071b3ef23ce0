// Movies as q5pack builds them, played by the renderer: a key frame stored as plain rows, the
// following frames as RLE8 changes against the one before (only the changed pixels are named),
// colour tables shared by frames of the same palette, and the frames' changed rectangles.
#include <gtest/gtest.h>

#include <map>

#include "build/moviebuild.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "platform/backend/backend.h"
#include "platform/win32/gdi.h"
#include "presentation/movie/fm2.h"

namespace {

constexpr int kW = 6, kH = 3;

// An 8-bit BMP of kW x kH whose pixel (x, y from the top) is f(x, y); palette 0 black, 1 red,
// 2 green, 3 blue.
template <typename F>
std::vector<uint8_t> bmp(F f) {
  const int stride = (kW + 3) & ~3;
  std::vector<uint8_t> b(size_t(14 + 40 + 256 * 4 + stride * kH), 0);
  b[0] = 'B', b[1] = 'M';
  le::put32(&b[10], 14 + 40 + 1024);
  le::put32(&b[14], 40);
  le::put32(&b[18], kW);
  le::put32(&b[22], kH);
  le::put16(&b[26], 1);
  le::put16(&b[28], 8);
  uint8_t* pal = &b[54];
  pal[4 + 2] = 255;   // 1 red
  pal[8 + 1] = 255;   // 2 green
  pal[12 + 0] = 255;  // 3 blue
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) b[size_t(54 + 1024 + (kH - 1 - y) * stride + x)] = uint8_t(f(x, y));
  return b;
}

std::map<int, std::vector<uint8_t>> g_records;
const uint8_t* load(void*, int index, uint32_t* size, int32_t* error) {
  auto it = g_records.find(index);
  if (it == g_records.end()) {
    *error = kErrMissingRecord;
    return nullptr;
  }
  *size = uint32_t(it->second.size());
  return it->second.data();
}
void release(void*, int) {}

TEST(MovieBuild, BuiltFramesPlayBack) {
  platform_start_headless();
  std::vector<MovieFrameIn> frames(3);
  frames[0].bmp = bmp([](int, int) { return 1; });
  frames[1].bmp = bmp([](int x, int y) { return x == 2 && y == 1 ? 2 : 1; });
  frames[2].bmp = bmp([](int x, int y) { return x == 2 && y == 1 ? 2 : (y == 0 ? 3 : 1); });
  MovieBuilt built;
  std::string error;
  ASSERT_TRUE(movie_build(frames, 12, &built, &error)) << error;
  EXPECT_EQ(le::u16(built.movie_data.data()), 4098);
  EXPECT_EQ(le::i32(built.movie_data.data() + 2), 3);
  EXPECT_EQ(le::u16(built.movie_data.data() + 34), 12);
  EXPECT_EQ(le::u16(built.header.data() + kFmTableCount), 1) << "one palette, one table";
  g_records = {{1, built.header}, {2, built.pixels}};

  HDC dc = CreateCompatibleDC(HDC{});
  HBITMAP bm = CreateBitmap(kW, kH, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  FrameMovie fm;
  ASSERT_EQ(fm2_open(&fm, FmRecords{load, release, nullptr, nullptr}, dc, kFmInkCopy, false, false, 3, false), 0);
  FmFrame f1;
  ASSERT_TRUE(fm2_frame(&fm, 1, &f1));
  EXPECT_EQ(f1.flags & kFmKeyFrame, 0);
  EXPECT_EQ(f1.changed.left, 2);
  EXPECT_EQ(f1.changed.top, 1);
  EXPECT_EQ(f1.changed.right, 3);
  EXPECT_EQ(f1.changed.bottom, 2);
  EXPECT_LT(f1.pixels_size, kW * kH) << "a change is smaller than a whole frame";
  fm.target = 2;
  EXPECT_EQ(fm2_draw(&fm, dc, RECT{0, 0, kW, kH}, nullptr), 0);
  EXPECT_EQ(GetPixel(dc, 2, 1) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(GetPixel(dc, 4, 0) & 0xFFFFFF, 0xFF0000u) << "blue top row of frame 2";
  EXPECT_EQ(GetPixel(dc, 4, 2) & 0xFFFFFF, 0x0000FFu) << "red from the key frame";
  fm2_close(&fm);
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);

  std::vector<MovieFrameIn> bad(1);
  bad[0].bmp = {'B', 'M', 0};
  EXPECT_FALSE(movie_build(bad, 10, &built, &error));
  const std::vector<uint8_t> chunk = movie_chunk_property({50000, 50001});
  EXPECT_EQ(le::u16(chunk.data()), 3);
  EXPECT_EQ(le::u32(chunk.data() + 8), 50000u);
}

}  // namespace
