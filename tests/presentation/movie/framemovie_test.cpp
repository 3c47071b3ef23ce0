// Frame movies: incremental decoding (nothing twice, only the frames in between, back to the key
// frame), RLE8 delta frames that change only what they name, masks by ink and key colour, and a
// damaged frame that ends the rendering with 5000 and keeps the last good frame.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "platform/backend/backend.h"
#include "platform/win32/gdi.h"
#include "presentation/movie/fm2.h"

namespace {

constexpr int kW = 8, kH = 4;

// A movie of 4 x 8 pixels: table 0 has black 0, red 1, green 2, blue 3 and white 255. Frames: 0
// key (all red), 1 delta (pixel (0, top row) green, by RLE8), 2 delta (pixel (1, top row) blue),
// 3 key (all green), 4 damaged (pixels outside their record).
struct Movie {
  std::map<int, std::vector<uint8_t>> records;
  int loads = 0;
};

std::vector<uint8_t> build_header(int frames) {
  const uint32_t frame_table = 64, tpl = 40, table = frame_table + uint32_t(frames) * kFmFrameEntry;
  std::vector<uint8_t> h(table + 1024, 0);
  le::put16(h.data() + kFmTableCount, 1);
  le::put16(h.data() + kFmTableSize, 1024);
  le::put32(h.data() + kFmFrameTable, frame_table);
  le::put32(h.data() + kFmTemplate, tpl);
  le::put32(h.data() + kFmFirstTable, table);
  le::put32(h.data() + tpl, 40);
  le::put32(h.data() + tpl + 4, kW);
  le::put32(h.data() + tpl + 8, kH);
  auto quad = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* q = h.data() + table + 4 * i;
    q[0] = b, q[1] = g, q[2] = r;
  };
  quad(1, 255, 0, 0);
  quad(2, 0, 255, 0);
  quad(3, 0, 0, 255);
  quad(255, 255, 255, 255);
  return h;
}

void set_frame(std::vector<uint8_t>& h, int n, uint8_t flags, uint16_t index, int32_t offset, int32_t size) {
  uint8_t* e = h.data() + le::u32(h.data() + kFmFrameTable) + n * kFmFrameEntry;
  e[0] = flags;
  le::put16(e + 2, 0);
  le::put16(e + 4, 0);
  le::put16(e + 6, kW);
  le::put16(e + 8, kH);
  le::put16(e + 12, index);
  le::put32(e + 14, uint32_t(offset));
  le::put32(e + 18, uint32_t(size));
}

Movie make_movie() {
  Movie m;
  std::vector<uint8_t> h = build_header(5);
  std::vector<uint8_t> px;
  auto plain = [&](uint8_t v) {
    const int32_t at = int32_t(px.size());
    px.insert(px.end(), size_t(kW * kH), v);
    return at;
  };
  const int32_t red = plain(1);
  // RLE8, bottom-up: skip to the top row (delta 0, 3), one pixel of index 2, end of bitmap.
  const int32_t d1 = int32_t(px.size());
  px.insert(px.end(), {0, 2, 0, 3, 1, 2, 0, 1});
  const int32_t d2 = int32_t(px.size());
  px.insert(px.end(), {0, 2, 1, 3, 1, 3, 0, 1});
  const int32_t green = plain(2);
  set_frame(h, 0, kFmKeyFrame, 2, red, kW * kH);
  set_frame(h, 1, kFmPixelsRle, 2, d1, 8);
  set_frame(h, 2, kFmPixelsRle, 2, d2, 8);
  set_frame(h, 3, kFmKeyFrame, 2, green, kW * kH);
  set_frame(h, 4, 0, 2, int32_t(px.size()) - 4, kW * kH);
  m.records[1] = h;
  m.records[2] = px;
  return m;
}

const uint8_t* load(void* user, int index, uint32_t* size, int32_t* error) {
  auto* m = static_cast<Movie*>(user);
  auto it = m->records.find(index);
  if (it == m->records.end()) {
    *error = kErrMissingRecord;
    return nullptr;
  }
  ++m->loads;
  *size = uint32_t(it->second.size());
  return it->second.data();
}
void release(void*, int) {}

class FrameMovies : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_start_headless();
    dc_ = CreateCompatibleDC(HDC{});
    bm_ = CreateBitmap(32, 16, 1, 32, nullptr);
    old_ = SelectObject(dc_, bm_);
    movie_ = make_movie();
    records_ = FmRecords{load, release, nullptr, &movie_};
  }
  void TearDown() override {
    fm2_close(&fm_);
    SelectObject(dc_, old_);
    DeleteObject(bm_);
    DeleteDC(dc_);
  }
  COLORREF at(int x, int y) { return GetPixel(dc_, x, y) & 0xFFFFFF; }
  void show(int32_t target, COLORREF background = 0xFF0000) {
    HBRUSH b = CreateSolidBrush(background);
    RECT all{0, 0, 32, 16};
    FillRect(dc_, &all, b);
    DeleteObject(b);
    fm_.target = target;
    last_ = fm2_draw(&fm_, dc_, RECT{0, 0, kW, kH}, nullptr);
  }
  HDC dc_{};
  HBITMAP bm_{};
  HGDIOBJ old_{};
  Movie movie_;
  FmRecords records_;
  FrameMovie fm_;
  int32_t last_ = 0;
};

TEST_F(FrameMovies, DecodesIncrementallyAndBackToTheKeyFrame) {
  ASSERT_EQ(fm2_open(&fm_, records_, dc_, kFmInkCopy, false, false, 5, false), 0);
  EXPECT_FALSE(fm_.mask) << "ink 3 makes no mask";
  show(2);
  EXPECT_EQ(last_, 0);
  EXPECT_EQ(fm_.decoded_count, 3) << "frames 0, 1 and 2";
  EXPECT_EQ(at(0, 0), 0x00FF00u) << "frame 1's pixel";
  EXPECT_EQ(at(1, 0), 0xFF0000u) << "frame 2's pixel (blue, as COLORREF)";
  EXPECT_EQ(at(2, 0), 0x0000FFu) << "red from the key frame, untouched by the deltas";
  EXPECT_EQ(at(0, 3), 0x0000FFu);
  show(2);
  EXPECT_EQ(fm_.decoded_count, 3) << "the same target twice decodes nothing";
  show(3);
  EXPECT_EQ(fm_.decoded_count, 4) << "the next frame only";
  EXPECT_EQ(fm2_frame_range(&fm_, 2), 0) << "going back starts again at the key frame";
  show(1);
  EXPECT_EQ(fm_.decoded_count, 6);
  EXPECT_EQ(at(1, 0), 0x0000FFu);
}

TEST_F(FrameMovies, DamagedFrameKeepsTheLastGoodOne) {
  ASSERT_EQ(fm2_open(&fm_, records_, dc_, kFmInkCopy, false, false, 5, false), 0);
  show(3);
  show(4);
  EXPECT_EQ(last_, kErrDamaged);
  EXPECT_EQ(fm_.last_decoded, 3);
  EXPECT_EQ(at(4, 2), 0x00FF00u) << "frame 3 stays";
  std::vector<uint8_t>& h = movie_.records[1];
  // An empty RLE change at the very end of the pixel record: nothing to read, so damaged (an empty
  // stream once let the drawing layer guess a size past the record).
  set_frame(h, 4, kFmPixelsRle, 2, int32_t(movie_.records[2].size()), 0);
  show(4);
  EXPECT_EQ(last_, kErrDamaged);
  EXPECT_EQ(at(4, 2), 0x00FF00u) << "frame 3 still stays";
  le::put16(h.data() + kFmTableSize, 2000);
  FrameMovie other;
  EXPECT_EQ(fm2_open(&other, records_, dc_, kFmInkCopy, false, false, 5, false), kErrDamaged);
  h.resize(20);
  EXPECT_EQ(fm2_open(&other, records_, dc_, kFmInkCopy, false, false, 5, false), kErrDamaged);
  movie_.records.erase(1);
  EXPECT_EQ(fm2_open(&other, records_, dc_, kFmInkCopy, false, false, 5, false), kErrMissingRecord)
      << "the record's own error, not out of memory";
}

TEST_F(FrameMovies, KeyColourMasks) {
  // Frame 0 with white pixels in the top row: ink 0 leaves them out (the background shows).
  std::vector<uint8_t>& px = movie_.records[2];
  for (int x = 0; x < kW; ++x) px[size_t(3 * kW + x)] = 255;  // bottom-up: row 3 is the top
  ASSERT_EQ(fm2_open(&fm_, records_, dc_, kFmInkKeyColour, false, false, 5, false), 0);
  EXPECT_TRUE(fm_.mask);
  show(0, 0x00FF00);
  EXPECT_EQ(at(3, 0), 0x00FF00u) << "white is the key colour";
  EXPECT_EQ(at(3, 1), 0x0000FFu);
  fm2_close(&fm_);
  ASSERT_EQ(fm2_open(&fm_, records_, dc_, kFmInkKeyColour, false, true, 5, false), 0);
  EXPECT_FALSE(fm_.mask) << "the transparent copy needs no mask";
  show(0, 0x00FF00);
  EXPECT_EQ(at(3, 0), 0x00FF00u);
  EXPECT_EQ(at(3, 1), 0x0000FFu);
}

}  // namespace
