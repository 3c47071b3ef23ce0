// Every DIB form against hand-made fixtures, the bottom-origin source rectangle, and the
// device-bitmap round trips (SetDIBits, GetDIBits in its two-call form, GetBitmapBits).
#include "platform/gdi/dib.h"

#include "gdi_test_util.h"

using namespace gdi;

namespace {
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0, W = 0xFFFFFF;

// A packed DIB: header, colour table (or masks), then bits.
struct Dib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
  Dib(int w, int h, int bpp, int comp, std::vector<uint32_t> table, std::vector<uint8_t> b, uint32_t clr_used = 0,
      bool pal_colors = false) : bits(std::move(b)) {
    // A short table names its length, as stored pictures do.
    if (clr_used == 0 && bpp <= 8 && table.size() < (size_t(1) << bpp)) clr_used = uint32_t(table.size());
    info.resize(40);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) info[at + i] = uint8_t(v >> (8 * i)); };
    put32(0, 40);
    put32(4, uint32_t(w));
    put32(8, uint32_t(h));
    info[12] = 1;
    info[14] = uint8_t(bpp);
    put32(16, uint32_t(comp));
    put32(20, comp == BI_RLE8 || comp == BI_RLE4 ? uint32_t(bits.size()) : 0);
    put32(32, clr_used);
    for (uint32_t c : table) {
      if (pal_colors) {
        info.push_back(uint8_t(c));
        info.push_back(uint8_t(c >> 8));
      } else if (comp == BI_BITFIELDS) {
        for (int i = 0; i < 4; ++i) info.push_back(uint8_t(c >> (8 * i)));
      } else {
        info.push_back(uint8_t(c));
        info.push_back(uint8_t(c >> 8));
        info.push_back(uint8_t(c >> 16));
        info.push_back(0);
      }
    }
  }
  const BITMAPINFO* bi() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
  // Decoded top-down through the parser and decoder.
  std::vector<uint32_t> decode(UINT usage = DIB_RGB_COLORS) const {
    DibFormat f;
    EXPECT_TRUE(dib_parse(bi(), info.size(), usage, nullptr, &f));
    std::vector<uint32_t> out;
    EXPECT_TRUE(dib_decode_rows(f, bits.data(), bits.size(), 0, f.height, &out));
    return out;
  }
};

using Px = std::vector<uint32_t>;

TEST(Dib, EveryUncompressedFormDecodesBottomUpWithPadding) {
  struct Case {
    const char* name;
    Dib dib;
    Px want;  // top row first
  } cases[] = {
      {"1bpp", Dib(3, 2, 1, BI_RGB, {R, G}, {0x40, 0, 0, 0, 0xA0, 0, 0, 0}), {G, R, G, R, G, R}},
      {"4bpp", Dib(3, 2, 4, BI_RGB, {K, R, G, B}, {0x12, 0x30, 0, 0, 0x33, 0x20, 0, 0}), {B, B, G, R, G, B}},
      {"8bpp", Dib(2, 2, 8, BI_RGB, {K, R, G}, {1, 2, 0, 0, 2, 1, 0, 0}, 3), {G, R, R, G}},
      {"16bpp 555", Dib(2, 1, 16, BI_RGB, {}, {0x00, 0x7C, 0xFF, 0x7F}), {R, W}},
      {"16bpp 565", Dib(2, 1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0x1F, 0x00}), {G, B}},
      {"24bpp", Dib(1, 2, 24, BI_RGB, {}, {0xFF, 0, 0, 0, 0, 0, 0xFF, 0}), {R, B}},
      {"32bpp", Dib(2, 1, 32, BI_RGB, {}, {0, 0xFF, 0, 0x55, 0xFF, 0xFF, 0xFF, 0}), {G, W}},
      {"32bpp fields", Dib(1, 1, 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, {0xFF, 0, 0, 0}), {R}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.dib.decode(), c.want) << c.name;
}

TEST(Dib, ColourTableSizesFollowClrUsed) {
  struct Case { int bpp; uint32_t used; size_t want; } cases[] = {
      {1, 0, 2}, {4, 0, 16}, {4, 20, 16}, {4, 3, 3}, {8, 0, 256}, {8, 300, 256}, {8, 7, 7}, {24, 0, 0}};
  for (auto c : cases) {
    Dib d(1, 1, c.bpp, BI_RGB, std::vector<uint32_t>(c.want, 0), {0, 0, 0, 0}, c.used ? c.used : 0xFFFFFFFFu);
    d.info[32] = uint8_t(c.used), d.info[33] = uint8_t(c.used >> 8), d.info[34] = d.info[35] = 0;
    DibFormat f;
    ASSERT_TRUE(dib_parse(d.bi(), d.info.size(), DIB_RGB_COLORS, nullptr, &f)) << c.bpp;
    EXPECT_EQ(f.colors.size(), c.want) << c.bpp << " " << c.used;
  }
  // A table cut short by the block is refused, not read past.
  Dib d(1, 1, 8, BI_RGB, {R, G}, {0, 0, 0, 0});
  d.info[32] = 0;  // claims 256 entries
  DibFormat f;
  EXPECT_FALSE(dib_parse(d.bi(), d.info.size(), DIB_RGB_COLORS, nullptr, &f));
}

TEST(Dib, RunLengthFormsWithEveryEscape) {
  // RLE8, 4x3: bottom row "absolute R G R, run 1 of G", end of line; a delta to (1, 2); a run of
  // two G; end of bitmap.
  Dib rle8(4, 3, 8, BI_RLE8, {K, R, G}, {0, 3, 1, 2, 1, 0, 1, 2, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1});
  EXPECT_EQ(rle8.decode(), (Px{K, G, G, K, K, K, K, K, R, G, R, G}));
  // RLE4: a run alternates the two nibbles; absolute 3 pixels padded to a word.
  Dib rle4(4, 2, 4, BI_RLE4, {K, R, G, B}, {3, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1});
  EXPECT_EQ(rle4.decode(), (Px{B, R, G, K, R, G, R, K}));
  // A stream cut in the middle of an absolute run stops at its end.
  Dib cut(4, 2, 8, BI_RLE8, {K, R, G}, {0, 4, 1, 2});
  EXPECT_EQ(cut.decode(), (Px{K, K, K, K, R, G, K, K}));
  // A delta that leaves the image and runs longer than a row write nothing outside it.
  Dib wild(2, 2, 8, BI_RLE8, {K, R}, {9, 1, 0, 2, 200, 200, 5, 1});
  EXPECT_EQ(wild.decode(), (Px{K, K, R, R}));
}

TEST(Dib, PaletteColoursResolveThroughTheSelectedPalette) {
  Surface s(2, 1);
  std::vector<uint8_t> blk(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(blk.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  lp->palPalEntry[0] = {1, 2, 3, 0};
  lp->palPalEntry[1] = {200, 100, 50, 0};
  lp->palPalEntry[2] = {9, 9, 9, 0};
  HPALETTE pal = CreatePalette(lp);
  HPALETTE old = SelectPalette(s.dc, pal, FALSE);
  Dib d(2, 1, 8, BI_RGB, {2, 1}, {0, 1, 0, 0}, 2, true);
  EXPECT_EQ(StretchDIBits(s.dc, 0, 0, 2, 1, 0, 0, 2, 1, d.bits.data(), d.bi(), DIB_PAL_COLORS, SRCCOPY), 1);
  EXPECT_EQ(s.at(0, 0), 0x090909u);
  EXPECT_EQ(s.at(1, 0), 0xC86432u);
  SelectPalette(s.dc, old, FALSE);
  DeleteObject(pal);
}

TEST(Dib, SourceRectangleCountsFromTheBottomRow) {
  // 8bpp 1x4, rows bottom to top: index 1, 2, 3, 4.
  Dib d(1, 4, 8, BI_RGB, {K, 0x11, 0x22, 0x33, 0x44}, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
  Surface s(1, 2);
  // ySrc 1, height 2: the second and third rows from the bottom, drawn top row first.
  StretchDIBits(s.dc, 0, 0, 1, 2, 0, 1, 1, 2, d.bits.data(), d.bi(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(s.at(0, 0), 0x33u);
  EXPECT_EQ(s.at(0, 1), 0x22u);
  // SetDIBitsToDevice with a block of two scanlines starting at scanline 1.
  Surface t(1, 4, false, 0x777777);
  uint8_t part[8] = {2, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(SetDIBitsToDevice(t.dc, 0, 0, 1, 4, 0, 0, 1, 2, part, d.bi(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(t.px(), (Px{0x777777, 0x33, 0x22, 0x777777}));
}

TEST(Dib, StretchedDibClippedEqualsFull) {
  Dib d(3, 2, 8, BI_RGB, {K, R, G, B}, {1, 2, 3, 0, 3, 2, 1, 0});
  Surface full(13, 9), part(13, 9);
  StretchDIBits(full.dc, 1, 1, 11, 7, 0, 0, 3, 2, d.bits.data(), d.bi(), DIB_RGB_COLORS, SRCCOPY);
  IntersectClipRect(part.dc, 4, 3, 9, 8);
  StretchDIBits(part.dc, 1, 1, 11, 7, 0, 0, 3, 2, d.bits.data(), d.bi(), DIB_RGB_COLORS, SRCCOPY);
  for (int y = 3; y < 8; ++y)
    for (int x = 4; x < 9; ++x) EXPECT_EQ(part.at(x, y), full.at(x, y)) << x << "," << y;
  EXPECT_EQ(part.at(2, 2), 0u);
}

TEST(Dib, IndexedRowsDrawAsTheirColoursInEveryStretch) {
  // An 8-bit DIB read as indexes where it lies must draw what the same picture stored as 32-bit
  // pixels draws: every scale, mirror, stretch mode, raster code, clip and both row orders.
  constexpr int kw = 7, kh = 5;
  std::vector<uint32_t> table;
  for (int i = 0; i < 256; ++i) table.push_back(uint32_t(i * 0x010203u) & 0xFFFFFF);
  auto dibs = [&](bool top_down) {
    std::vector<uint8_t> b8, b32;
    for (int y = 0; y < kh; ++y) {
      for (int x = 0; x < 8; ++x) b8.push_back(uint8_t(x < kw ? (x * 37 + y * 101 + 5) & 0xFF : 0xEE));
      for (int x = 0; x < kw; ++x)
        for (int k = 0; k < 4; ++k) b32.push_back(uint8_t(table[b8[size_t(y) * 8 + x]] >> (8 * k)));
    }
    Dib d8(kw, top_down ? -kh : kh, 8, BI_RGB, table, b8), d32(kw, top_down ? -kh : kh, 32, BI_RGB, {}, b32);
    return std::pair{d8, d32};
  };
  struct Case {
    int x, y, w, h, sx, sy, sw, sh, mode;
    DWORD rop;
    bool clip;
  } cases[] = {
      {1, 1, 7, 5, 0, 0, 7, 5, COLORONCOLOR, SRCCOPY, false},     // identity
      {0, 0, 14, 10, 0, 0, 7, 5, COLORONCOLOR, SRCCOPY, false},   // doubled
      {1, 0, 13, 9, 1, 1, 6, 3, COLORONCOLOR, SRCCOPY, true},     // odd start of a doubled row, clipped
      {0, 0, 21, 11, 0, 0, 7, 5, COLORONCOLOR, SRCCOPY, false},   // three times in x
      {2, 2, 4, 3, 0, 0, 7, 5, COLORONCOLOR, SRCCOPY, false},     // shrunk
      {2, 2, 4, 3, 0, 0, 7, 5, BLACKONWHITE, SRCCOPY, false},     // shrunk, combining rows and columns
      {2, 2, 3, 2, 0, 0, 7, 5, WHITEONBLACK, SRCCOPY, true},
      {15, 1, -14, 10, 0, 0, 7, 5, COLORONCOLOR, SRCCOPY, false}, // mirrored in x
      {0, 12, 14, -10, 0, 0, 7, 5, COLORONCOLOR, SRCCOPY, false}, // mirrored in y
      {1, 1, 7, 5, 0, 0, 7, 5, COLORONCOLOR, SRCINVERT, true},    // another raster code
      {0, 0, 14, 10, 0, 0, 7, 5, COLORONCOLOR, SRCAND, false},
      {0, 0, 16, 12, -2, -1, 8, 6, COLORONCOLOR, SRCCOPY, false}, // source partly outside the image
  };
  for (bool top_down : {false, true}) {
    auto [d8, d32] = dibs(top_down);
    for (const Case& c : cases) {
      Surface a(24, 14, false, 0x5A5A5A), b(24, 14, false, 0x5A5A5A);
      for (Surface* s : {&a, &b}) {
        SetStretchBltMode(s->dc, c.mode);
        if (c.clip) IntersectClipRect(s->dc, 3, 2, 11, 9);
      }
      StretchDIBits(a.dc, c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh, d8.bits.data(), d8.bi(), DIB_RGB_COLORS, c.rop);
      StretchDIBits(b.dc, c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh, d32.bits.data(), d32.bi(), DIB_RGB_COLORS, c.rop);
      EXPECT_EQ(a.px(), b.px()) << "case " << (&c - cases) << (top_down ? " top-down" : " bottom-up");
    }
  }
  // Onto a monochrome bitmap the colours go to their nearest of black and white.
  auto [d8, d32] = dibs(false);
  Surface m8(14, 10, true), m32(14, 10, true);
  StretchDIBits(m8.dc, 0, 0, 14, 10, 0, 0, 7, 5, d8.bits.data(), d8.bi(), DIB_RGB_COLORS, SRCCOPY);
  StretchDIBits(m32.dc, 0, 0, 14, 10, 0, 0, 7, 5, d32.bits.data(), d32.bi(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(m8.px(), m32.px());
}

TEST(Dib, ThirtyTwoBitRowsDrawWithoutTheirHighByte) {
  // A top-down 32-bit picture whose pixels carry alpha, copied at its own size (read where it
  // lies) and stretched (decoded first): the screen gets the colours alone, inside the clip.
  const uint32_t px[6] = {0xFF112233, 0x80445566, 0x00778899, 0x01ABCDEF, 0xFFFFFFFF, 0x7F000001};
  std::vector<uint8_t> bytes(sizeof px);
  std::memcpy(bytes.data(), px, sizeof px);
  Dib d(3, -2, 32, BI_RGB, {}, bytes);
  struct Case {
    int w, h;
    bool clip;
    Px want;
  } cases[] = {
      {3, 2, false, {0x777777, 0x777777, 0x777777, 0x777777, 0x777777,
                     0x777777, 0x112233, 0x445566, 0x778899, 0x777777,
                     0x777777, 0xABCDEF, 0xFFFFFF, 0x000001, 0x777777}},
      {3, 2, true, {0x777777, 0x777777, 0x777777, 0x777777, 0x777777,
                    0x777777, 0x777777, 0x445566, 0x778899, 0x777777,
                    0x777777, 0x777777, 0x777777, 0x777777, 0x777777}},
      {4, 2, false, {0x777777, 0x777777, 0x777777, 0x777777, 0x777777,
                     0x777777, 0x112233, 0x445566, 0x445566, 0x778899,
                     0x777777, 0xABCDEF, 0xFFFFFF, 0xFFFFFF, 0x000001}},
  };
  for (const Case& c : cases) {
    Surface s(5, 3, false, 0x777777);
    if (c.clip) IntersectClipRect(s.dc, 2, 0, 5, 2);
    EXPECT_EQ(StretchDIBits(s.dc, 1, 1, c.w, c.h, 0, 0, 3, 2, d.bits.data(), d.bi(), DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(s.px(), c.want) << c.w << (c.clip ? " clipped" : "");
  }
  // Read back as 32-bit pixels: the colours with a high byte of 0.
  Surface s(2, 1);
  s.px() = {0x123456, 0xFEDCBA};
  std::vector<uint8_t> blk(sizeof(BITMAPINFOHEADER));
  auto* bi = reinterpret_cast<BITMAPINFO*>(blk.data());
  bi->bmiHeader.biSize = 40;
  bi->bmiHeader.biWidth = 2;
  bi->bmiHeader.biHeight = -1;
  bi->bmiHeader.biPlanes = 1;
  bi->bmiHeader.biBitCount = 32;
  uint32_t back[2] = {0xDEADBEEF, 0xDEADBEEF};
  ASSERT_EQ(GetDIBits(s.dc, s.bmp, 0, 1, back, bi, DIB_RGB_COLORS), 1);
  EXPECT_EQ(back[0], 0x123456u);
  EXPECT_EQ(back[1], 0xFEDCBAu);
}

TEST(Dib, DeviceBitmapRoundTrips) {
  Surface s(3, 2);
  s.px() = {R, G, B, W, K, 0x123456};
  // First call: the format only.
  std::vector<uint8_t> blk(sizeof(BITMAPINFOHEADER) + 256 * 4);
  auto* bi = reinterpret_cast<BITMAPINFO*>(blk.data());
  bi->bmiHeader.biSize = 40;
  ASSERT_NE(GetDIBits(s.dc, s.bmp, 0, 2, nullptr, bi, DIB_RGB_COLORS), 0);
  EXPECT_EQ(bi->bmiHeader.biWidth, 3);
  EXPECT_EQ(bi->bmiHeader.biHeight, 2);
  EXPECT_EQ(bi->bmiHeader.biBitCount, 32);
  EXPECT_EQ(bi->bmiHeader.biSizeImage, 24u);
  // 24 bpp bottom-up, then back through SetDIBits into a fresh bitmap.
  bi->bmiHeader.biBitCount = 24;
  bi->bmiHeader.biCompression = BI_RGB;
  std::vector<uint8_t> bits(2 * 12);
  ASSERT_EQ(GetDIBits(s.dc, s.bmp, 0, 2, bits.data(), bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(bits[0], 0xFF);  // bottom row first: white
  HBITMAP copy = CreateCompatibleBitmap(s.dc, 3, 2);
  ASSERT_EQ(SetDIBits(s.dc, copy, 0, 2, bits.data(), bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(bitmap_of(copy)->px, s.px());
  DeleteObject(copy);
  // A monochrome bitmap's bits: rows padded to 2 bytes, 1 = white.
  uint8_t mono_bits[4] = {0xA0, 0x00, 0x40, 0x00};
  HBITMAP m = CreateBitmap(3, 2, 1, 1, mono_bits);
  uint8_t back[4] = {};
  EXPECT_EQ(GetBitmapBits(m, 4, back), 4);
  EXPECT_EQ(back[0], 0xA0);
  EXPECT_EQ(back[2], 0x40);
  BITMAP bm{};
  EXPECT_EQ(GetObjectA(m, sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bmWidthBytes, 2);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  DeleteObject(m);
}

}  // namespace

namespace {
TEST(Dib, DamagedRunLengthStreamsStayInsideTheirBlocks) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
  for (int round = 0; round < 400; ++round) {
    int comp = round % 2 ? BI_RLE8 : BI_RLE4;
    std::vector<uint8_t> bits(size_t(next() % 64));
    for (auto& b : bits) b = uint8_t(next() % 4 == 0 ? next() % 3 : next());
    Dib d(int(next() % 9) + 1, int(next() % 7) + 1, comp == BI_RLE8 ? 8 : 4, comp, {R, G, B}, bits);
    if (bits.empty()) continue;
    DibFormat f;
    ASSERT_TRUE(dib_parse(d.bi(), d.info.size(), DIB_RGB_COLORS, nullptr, &f));
    std::vector<uint32_t> out;
    ASSERT_TRUE(dib_decode_rows(f, d.bits.data(), d.bits.size(), 0, f.height, &out));
    EXPECT_EQ(out.size(), size_t(f.width) * f.height);
  }
}
}  // namespace

namespace {
TEST(Dib, RunLengthDibIntoAMonochromeBitmapReadsBackAsBits) {
  // Values 0..255 as single-pixel runs, 16 a row, through a table alternating black and white.
  std::vector<uint32_t> table(256);
  for (int i = 0; i < 256; ++i) table[i] = (i & 1) ? W : K;
  std::vector<uint8_t> rle;
  for (int v = 0; v < 256; ++v) {
    rle.push_back(1);
    rle.push_back(uint8_t(v));
    if (v % 16 == 15) rle.push_back(0), rle.push_back(0);
  }
  rle.push_back(0);
  rle.push_back(1);
  Dib d(16, 16, 8, BI_RLE8, table, rle);
  d.info[20] = d.info[21] = d.info[22] = d.info[23] = 0;  // no stated size
  HDC dc = CreateCompatibleDC(HDC());
  HBITMAP m = CreateBitmap(16, 16, 1, 1, nullptr);
  EXPECT_EQ(SetDIBits(dc, m, 0, 16, d.bits.data(), d.bi(), DIB_RGB_COLORS), 16);
  uint8_t back[32] = {};
  EXPECT_EQ(GetBitmapBits(m, 32, back), 32);
  for (uint8_t b : back) EXPECT_EQ(b, 0x55);
  DeleteObject(m);
  DeleteDC(dc);
}
}  // namespace

namespace {
TEST(Dib, PixelsARunLengthStreamSkipsKeepTheDestination) {
  // 4x2: bottom row "delta (2, 0), run 2 of index 1", end of line; the top row is left out (EOB).
  Dib d(4, 2, 8, BI_RLE8, {K, R}, {0, 2, 2, 0, 2, 1, 0, 0, 0, 1});
  std::vector<uint8_t> written;
  DibFormat f;
  ASSERT_TRUE(dib_parse(d.bi(), d.info.size(), DIB_RGB_COLORS, nullptr, &f));
  std::vector<uint32_t> px;
  ASSERT_TRUE(dib_decode_rows(f, d.bits.data(), d.bits.size(), 0, 2, &px, &written));
  EXPECT_EQ(written, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 1}));
  // A later frame applied over an earlier one through SetDIBits changes only what it sets.
  Surface s(4, 2, false, 0x0000FF);
  HBITMAP cur = CreateCompatibleBitmap(s.dc, 4, 2);
  bitmap_of(cur)->px.assign(8, 0x00FF00);
  EXPECT_EQ(SetDIBits(s.dc, cur, 0, 2, d.bits.data(), d.bi(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(bitmap_of(cur)->px, (Px{G, G, G, G, G, G, R, R}));
  DeleteObject(cur);
  // Drawn stretched, skipped pixels leave the screen's pixels too.
  Surface t(8, 4, false, 0x0000FF);
  StretchDIBits(t.dc, 0, 0, 8, 4, 0, 0, 4, 2, d.bits.data(), d.bi(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(t.at(0, 3), B);
  EXPECT_EQ(t.at(7, 3), R);
  EXPECT_EQ(t.at(7, 0), B);
}
}  // namespace
