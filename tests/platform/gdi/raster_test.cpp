// Raster operations, mono/colour conversion, pattern brushes and transfers.
#include <cmath>

#include "gdi_test_util.h"

using namespace gdi;

namespace {
// In each byte these three run through all eight combinations of pattern, source and destination
// bits: at bit i, P is bit 2 of i, S is bit 1 and D is bit 0. A raster operation applied to them
// therefore yields its own code, as P ^ D = 0xF0 ^ 0xAA = 0x5A.
constexpr uint32_t P = 0xF0F0F0, S = 0xCCCCCC, D = 0xAAAAAA;

TEST(Rop3, EveryCodeMatchesItsTruthTable) {
  for (int code = 0; code < 256; ++code) {
    uint32_t d = D, s = S, p = P;
    rop3_span(uint8_t(code), &d, &s, &p, 1, kWhite);
    // The multiplication repeats the code in all three colour bytes, so 0x5A is expected as
    // 0x5A5A5A.
    EXPECT_EQ(d, uint32_t(code) * 0x010101u) << "code " << code;
  }
}

TEST(Rop3, MonochromeSourcesFollowEveryChange) {
  // A mask read as bytes must be read again after it was drawn on or its bits were set.
  Surface mask(8, 1, true, kWhite), dst(8, 1, false, 0x123456);
  SetTextColor(dst.dc, 0);
  SetBkColor(dst.dc, RGB(255, 255, 255));
  // With black text and a white background, 1 bits of the mask expand to 0xFFFFFF and 0 bits to 0.
  // The mask is all ones here, so the AND changes nothing.
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 8, 1, mask.dc, 0, 0, SRCAND));
  EXPECT_EQ(dst.at(3, 0), 0x123456u);
  // Only mask pixels 2 and 3 turn black, so the next AND must clear destination pixel 3 and leave
  // pixel 4.
  ASSERT_TRUE(PatBlt(mask.dc, 2, 0, 2, 1, BLACKNESS));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 8, 1, mask.dc, 0, 0, SRCAND));
  EXPECT_EQ(dst.at(3, 0), 0u);
  EXPECT_EQ(dst.at(4, 0), 0x123456u);
  // The highest bit is the leftmost pixel: 0x0F makes pixels 0..3 zero and 4..7 one. The second
  // byte pads the row to a 16-bit boundary.
  const uint8_t bits[2] = {0x0F, 0};
  SetBitmapBits(mask.bmp, 2, bits);
  Surface out(8, 1, false, 0);
  ASSERT_TRUE(BitBlt(out.dc, 0, 0, 8, 1, mask.dc, 0, 0, SRCPAINT));
  EXPECT_EQ(out.at(0, 0), 0u);
  EXPECT_EQ(out.at(7, 0), kWhite);
}

TEST(Rop3, EveryCodeThroughBitBltAndPatBlt) {
  Surface src(4, 1, false, S), dst(4, 1);
  HBRUSH br = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
  HGDIOBJ ob = SelectObject(dst.dc, br);
  for (int code = 0; code < 256; ++code) {
    // Each code needs the destination value D afresh, since the round before left its result in
    // the middle pixels.
    for (auto& p : dst.px()) p = D;
    // The ternary code sits in bits 16..23 of the operation; the low word is left zero.
    DWORD rop = DWORD(code) << 16;
    // PatBlt has no source DC, so only codes that do not read the source may go that way.
    if (rop3_uses_src(uint8_t(code))) ASSERT_TRUE(BitBlt(dst.dc, 1, 0, 2, 1, src.dc, 0, 0, rop));
    else ASSERT_TRUE(PatBlt(dst.dc, 1, 0, 2, 1, rop));
    EXPECT_EQ(dst.at(1, 0), uint32_t(code) * 0x010101u) << "code " << code;
    // The transfer covers x 1 and 2; the pixels on either side must keep D.
    EXPECT_EQ(dst.at(0, 0), D);
    EXPECT_EQ(dst.at(3, 0), D);
  }
  SelectObject(dst.dc, ob);
  DeleteObject(br);
}

// A binary code mixes only pen and destination, and the pen takes the pattern's place in the
// ternary table. R2_MASKPEN is P & D, 0xF0 & 0xAA = 0xA0.
TEST(Rop3, Rop2CodesMapOntoTernaryCodes) {
  struct Case { int rop2; uint8_t rop3; } cases[] = {
      {R2_BLACK, 0x00}, {R2_COPYPEN, 0xF0}, {R2_XORPEN, 0x5A}, {R2_NOT, 0x55},
      {R2_MASKPEN, 0xA0}, {R2_MERGEPEN, 0xFA}, {R2_NOP, 0xAA}, {R2_WHITE, 0xFF}, {R2_NOTCOPYPEN, 0x0F}};
  for (auto c : cases) EXPECT_EQ(rop2_to_rop3(c.rop2), c.rop3) << c.rop2;
}

TEST(Transfer, MonoToColourUsesTextAndBackgroundColours) {
  Surface mono(4, 1, true), col(4, 1);
  mono.set(0, 0, 0);
  mono.set(1, 0, kWhite);
  mono.set(2, 0, 0);
  mono.set(3, 0, kWhite);
  // The destination DC supplies both colours: 0 bits take the text colour and 1 bits the
  // background. RGB() keeps red in its low byte while the surface keeps it in the high one, hence
  // 0xFF0000 below.
  SetTextColor(col.dc, RGB(255, 0, 0));
  SetBkColor(col.dc, RGB(0, 0, 255));
  ASSERT_TRUE(BitBlt(col.dc, 0, 0, 4, 1, mono.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(col.at(0, 0), 0xFF0000u);
  EXPECT_EQ(col.at(1, 0), 0x0000FFu);
  EXPECT_EQ(col.at(2, 0), 0xFF0000u);
  EXPECT_EQ(col.at(3, 0), 0x0000FFu);
}

TEST(Transfer, ColourToMonoMakesSourceBackgroundWhite) {
  Surface col(4, 1), mono(4, 1, true);
  col.set(0, 0, 0x00FF00);
  col.set(1, 0, 0xFFFFFF);
  col.set(2, 0, 0x00FF00);
  col.set(3, 0, 0x000000);
  // In this direction the source DC's background colour decides. Pixels equal to it become 1 and
  // others 0, however bright they are.
  SetBkColor(col.dc, RGB(0, 255, 0));
  ASSERT_TRUE(BitBlt(mono.dc, 0, 0, 4, 1, col.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(mono.at(0, 0), kWhite);
  EXPECT_EQ(mono.at(1, 0), 0u);  // white is not the background colour: 0
  EXPECT_EQ(mono.at(2, 0), kWhite);
  EXPECT_EQ(mono.at(3, 0), 0u);
}

TEST(Transfer, MaskPairDrawsTransparently) {
  // image SRCINVERT / mask SRCAND / image SRCINVERT leaves the background where the mask is 1
  Surface dst(3, 1, false, 0x123456), img(3, 1), mask(3, 1, true);
  img.set(0, 0, 0xFF0000);
  img.set(1, 0, 0);
  img.set(2, 0, 0x00FF00);
  mask.set(1, 0, kWhite);
  SetTextColor(dst.dc, 0);
  SetBkColor(dst.dc, RGB(255, 255, 255));
  // Pixel 0 goes 0x123456 ^ 0xFF0000 = 0xED3456, is cleared by its 0 mask bit, then takes 0xFF0000
  // from the second XOR. At pixel 1 the mask keeps the value and the two XORs cancel.
  BitBlt(dst.dc, 0, 0, 3, 1, img.dc, 0, 0, SRCINVERT);
  BitBlt(dst.dc, 0, 0, 3, 1, mask.dc, 0, 0, SRCAND);
  BitBlt(dst.dc, 0, 0, 3, 1, img.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(dst.at(0, 0), 0xFF0000u);
  EXPECT_EQ(dst.at(1, 0), 0x123456u);
  EXPECT_EQ(dst.at(2, 0), 0x00FF00u);
}

TEST(Pattern, MonoBrushTilesFromTheDeviceOrigin) {
  // A diagonal pattern: bit (x + y) % 3 == 0 is 0 (text colour).
  uint8_t bits[8 * 2] = {};
  // Rows of a 1 bpp bitmap are padded to 16 bits, so row y starts at byte y * 2 and its second
  // byte stays unused.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 3 != 0) bits[y * 2] |= uint8_t(0x80 >> x);
  HBITMAP pb = CreateBitmap(8, 8, 1, 1, bits);
  HBRUSH br = CreatePatternBrush(pb);
  Surface s(20, 20, false, 0x777777);
  SetTextColor(s.dc, RGB(0, 0, 0));
  SetBkColor(s.dc, RGB(255, 255, 255));
  // The rectangles meet at x = 11 and neither starts on a multiple of 8. A tiling restarted at
  // each rectangle's corner would break the pattern at the seam and miss the expected values.
  RECT a{3, 5, 11, 13}, b{11, 5, 19, 20};
  FillRect(s.dc, &a, br);
  FillRect(s.dc, &b, br);
  for (int y = 5; y < 20; ++y)
    for (int x = 3; x < 19; ++x) {
      // The left rectangle ends at y = 13 and the right one at 20, so this corner was never
      // filled.
      if (y >= 13 && x < 11) continue;
      uint32_t want = (((x % 8) + (y % 8)) % 3 != 0) ? kWhite : 0;
      ASSERT_EQ(s.at(x, y), want) << x << "," << y;
    }
  // A brush origin moves the tiling.
  SetBrushOrgEx(s.dc, 1, 0, nullptr);
  RECT c{0, 0, 8, 1};
  FillRect(s.dc, &c, br);
  // With the origin at 1, device x reads pattern column (x + 7) % 8: x = 0 shows column 7, white,
  // and x = 1 shows column 0, black.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(s.at(x, 0), ((((x + 7) % 8)) % 3 != 0) ? kWhite : 0u) << x;
  DeleteObject(br);
  DeleteObject(pb);
}

TEST(Pattern, DissolvePatternSelectsSourceOrDestination) {
  // 0xCA: where the pattern bit is 1 the source is taken, elsewhere the destination stays.
  uint8_t bits[16] = {};
  // 0xAA sets the even columns, so those take the source.
  for (int y = 0; y < 8; ++y) bits[y * 2] = 0xAA;
  HBITMAP pb = CreateBitmap(8, 8, 1, 1, bits);
  HBRUSH br = CreatePatternBrush(pb);
  Surface src(8, 1, false, 0x00FF00), dst(8, 1, false, 0x0000FF);
  SetTextColor(dst.dc, 0);
  SetBkColor(dst.dc, RGB(255, 255, 255));
  SelectObject(dst.dc, br);
  // The code follows from the truth table: (P & S) | (~P & D) = 0xC0 | 0x0A = 0xCA. The black and
  // white colours set above turn pattern bits into full masks.
  BitBlt(dst.dc, 0, 0, 8, 1, src.dc, 0, 0, 0x00CA0749);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.at(x, 0), (x % 2 == 0) ? 0x00FF00u : 0x0000FFu) << x;
  // The brush has to leave the DC before it can be deleted.
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(br);
  DeleteObject(pb);
}

TEST(Stretch, ClippedDrawEqualsTheSameAreaOfTheFullDraw) {
  // Every source pixel has its own value and none is 0, so a sample from the wrong place shows up,
  // and 0 outside the clip means nothing was drawn there.
  Surface src(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) src.set(x, y, uint32_t(x * 30 + y * 7000 + 1));
  for (int mode : {COLORONCOLOR, BLACKONWHITE, WHITEONBLACK}) {
    // From 7 x 5 these enlarge, enlarge mirrored and shrink.
    for (auto [dw, dh] : {std::pair{23, 17}, std::pair{-23, 17}, std::pair{4, 3}}) {
      Surface full(30, 20), part(30, 20);
      SetStretchBltMode(full.dc, mode);
      SetStretchBltMode(part.dc, mode);
      // A negative width draws leftwards from x, so the mirrored case starts near the right edge
      // and still crosses both clip rectangles.
      int x = dw < 0 ? 26 : 3;
      StretchBlt(full.dc, x, 2, dw, dh, src.dc, 0, 0, 7, 5, SRCCOPY);
      // Two separate pieces make the clipped draw begin partway into the image on both axes.
      // Sampling must still follow the whole destination rectangle; scaling from the clipped
      // corner would give other pixels.
      HRGN r1 = CreateRectRgn(5, 3, 11, 9), r2 = CreateRectRgn(13, 10, 29, 18);
      CombineRgn(r1, r1, r2, RGN_OR);
      SelectClipRgn(part.dc, r1);
      StretchBlt(part.dc, x, 2, dw, dh, src.dc, 0, 0, 7, 5, SRCCOPY);
      for (int y = 0; y < 20; ++y)
        for (int xx = 0; xx < 30; ++xx)
          if (PtInRegion(r1, xx, y)) ASSERT_EQ(part.at(xx, y), full.at(xx, y)) << mode << " " << dw << " " << xx << "," << y;
          else ASSERT_EQ(part.at(xx, y), 0u);
      DeleteObject(r1);
      DeleteObject(r2);
    }
  }
}

TEST(Transfer, SameSizeTransfersUnderARoundClipMatchAPlainLoop) {
  // Colour and monochrome sources through the masking codes, clipped to a disc with a hole (a
  // region of many one-row bands), against each pixel worked out on its own.
  constexpr int kw = 61, kh = 43;
  Surface src(kw, kh), mono(kw, kh, true), dst(kw, kh);
  for (int y = 0; y < kh; ++y)
    for (int x = 0; x < kw; ++x) {
      src.set(x, y, uint32_t(x * 0x030507 + y * 0x0B0D11) & kWhite);
      mono.set(x, y, ((x / 3 + y / 5) & 1) ? kWhite : 0);
    }
  // Builds an ellipse from one-row rectangles, each as wide as the curve at the row's centre, y +
  // 0.5. With both radii 6, row 0 gives 6 * sqrt(1 - 0.25 / 36) = 5.98, cut to 5. The half keeps
  // the root's argument positive at the first and last rows. The caller must delete the region.
  auto disc = [](int cx, int cy, int rx, int ry) {
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    for (int y = -ry; y < ry; ++y) {
      const int half = int(rx * std::sqrt(1.0 - (y + 0.5) * (y + 0.5) / (double(ry) * ry)));
      HRGN row = CreateRectRgn(cx - half, cy + y, cx + half, cy + y + 1);
      CombineRgn(r, r, row, RGN_OR);
      DeleteObject(row);
    }
    return r;
  };
  HRGN clip = disc(31, 21, 27, 19), hole = disc(31, 21, 6, 6);
  // Rows that cross the hole now consist of two spans, so a blit has to handle more than one span
  // in a band.
  CombineRgn(clip, clip, hole, RGN_DIFF);
  SetTextColor(dst.dc, 0);
  SetBkColor(dst.dc, RGB(255, 255, 255));
  // In order: S, S & D, S | D, S ^ D and S & ~D. Both hex digits of each code are equal, which is
  // what makes the result independent of the pattern.
  const uint8_t codes[] = {0xCC, 0x88, 0xEE, 0x66, 0x44};
  // The colour source once more with black runs (a masked draw's image around its shape): every
  // third row black, and the first 40 pixels of every other row.
  Surface runs(kw, kh);
  for (int y = 0; y < kh; ++y)
    for (int x = 0; x < kw; ++x) runs.set(x, y, y % 3 == 0 || (y % 2 && x < 40) ? 0 : src.at(x, y));
  // Source 0 is the coloured surface, 1 the monochrome one and 2 the one with black runs.
  for (int from : {0, 1, 2})
    for (uint8_t code : codes) {
      const bool from_mono = from == 1;
      Surface& colour = from == 2 ? runs : src;
      for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x) dst.set(x, y, uint32_t(x * 0x112233 + y * 0x010101) & kWhite);
      // A copy, because the expected value needs the destination as it was before the transfer.
      const std::vector<uint32_t> before = dst.px();
      SelectClipRgn(dst.dc, clip);
      // The source offset by (2, 1): the last column and row of the destination read nothing.
      ASSERT_TRUE(BitBlt(dst.dc, 0, 0, kw - 2, kh - 1, from_mono ? mono.dc : colour.dc, 2, 1, DWORD(code) << 16));
      SelectClipRgn(dst.dc, HRGN{});
      for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x) {
          uint32_t want = before[size_t(y) * kw + x];
          if (PtInRegion(clip, x, y) && x < kw - 2 && y < kh - 1) {
            // The limits on x and y keep these reads inside the source: the last column drawn, 58,
            // reads column 60, and the last row, 41, reads row 42.
            const uint32_t s = from_mono ? mono.at(x + 2, y + 1) : colour.at(x + 2, y + 1), d = want;
            uint32_t r = 0;  // the truth table bit by bit (none of these codes reads the pattern)
            // Bit i of the code is the result where the source bit is bit 1 of i and the
            // destination bit is bit 0. For 0x88 only i = 3 counts in the low half, giving s & d.
            // Four steps suffice because the upper half of the code repeats the lower.
            for (int i = 0; i < 4; ++i)
              if ((code >> i) & 1) r |= ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
            want = r & kWhite;
          }
          ASSERT_EQ(dst.at(x, y), want) << "code " << int(code) << " source " << from << " at " << x << ","
                                        << y;
        }
    }
  // A filled shape under the same clip: the unclipped drawing inside the clip, nothing outside.
  for (bool round : {false, true}) {
    // The grey differs from both the brush and the default black outline, so any pixel drawn
    // outside the clip is noticed.
    Surface full(kw, kh, false, 0x808080), part(kw, kh, false, 0x808080);
    for (Surface* s : {&full, &part}) {
      HBRUSH br = CreateSolidBrush(RGB(10, 200, 30));
      HGDIOBJ ob = SelectObject(s->dc, br);
      // Only part is clipped; full is the reference for the pixels inside.
      if (s == &part) SelectClipRgn(s->dc, clip);
      if (round) RoundRect(s->dc, 1, 3, 60, 40, 25, 17);
      else Ellipse(s->dc, 1, 3, 60, 40);
      SelectObject(s->dc, ob);
      DeleteObject(br);
    }
    for (int y = 0; y < kh; ++y)
      for (int x = 0; x < kw; ++x)
        ASSERT_EQ(part.at(x, y), PtInRegion(clip, x, y) ? full.at(x, y) : 0x808080u) << round << " at " << x << "," << y;
  }
  DeleteObject(hole);
  DeleteObject(clip);
}

TEST(Stretch, ShrinkingModesCombineMonoPixels) {
  Surface src(4, 1, true), a(2, 1, true), o(2, 1, true), c(2, 1, true);
  src.set(0, 0, kWhite);  // W B | W W
  src.set(2, 0, kWhite);
  src.set(3, 0, kWhite);
  // The mode is read from the destination DC. Each result pixel combines two source pixels, by AND
  // for BLACKONWHITE and by OR for WHITEONBLACK, so the mixed first pair gives black in a and
  // white in o.
  SetStretchBltMode(a.dc, BLACKONWHITE);
  SetStretchBltMode(o.dc, WHITEONBLACK);
  StretchBlt(a.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
  StretchBlt(o.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(a.at(0, 0), 0u);      // black wins
  EXPECT_EQ(o.at(0, 0), kWhite);  // white wins
  EXPECT_EQ(a.at(1, 0), kWhite);
}

TEST(Fills, InvertTwiceRestoresAndFrameIsOnePixel) {
  Surface s(10, 8, false, 0x336699);
  RECT r{2, 1, 7, 6};
  InvertRect(s.dc, &r);
  // Inverting is XOR with white: 0x336699 ^ 0xFFFFFF = 0xCC9966. The right edge, x = 7, is not
  // part of the rectangle.
  EXPECT_EQ(s.at(2, 1), 0xCC9966u);
  EXPECT_EQ(s.at(7, 1), 0x336699u);
  InvertRect(s.dc, &r);
  for (auto p : s.px()) ASSERT_EQ(p, 0x336699u);
  // The frame lies inside the rectangle, on columns 2 and 6 and rows 1 and 5.
  FrameRect(s.dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(s.art(0), rows({"..........", "..#####...", "..#...#...", "..#...#...", "..#...#...", "..#####...",
                            "..........", ".........."}));
  // The focus rectangle is drawn by XOR, so a second identical call removes it and the frame must
  // look untouched.
  DrawFocusRect(s.dc, &r);
  DrawFocusRect(s.dc, &r);
  EXPECT_EQ(s.art(0), rows({"..........", "..#####...", "..#...#...", "..#...#...", "..#...#...", "..#####...",
                            "..........", ".........."}));
}

TEST(Fills, SystemColourBrushIndexAndFloodFill) {
  Surface s(6, 6, false, 0xFFFFFF);
  RECT r{0, 0, 6, 1};
  // A small number in place of a brush handle means a system colour index plus one; the added one
  // keeps index 0 apart from a null handle.
  FillRect(s.dc, &r, HBRUSH(uint32_t(7 + 1)));  // the window-frame colour: black
  EXPECT_EQ(s.at(0, 0), 0u);
  // A closed box of black; flood the inside.
  RECT box{1, 2, 5, 6};
  // The frame takes columns 1 and 4 and rows 2 and 5, which leaves a 2 x 2 inside. The two red
  // pixels checked below are its opposite corners.
  FrameRect(s.dc, &box, HBRUSH(GetStockObject(BLACK_BRUSH)));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(s.dc, red);
  // This mode spreads over connected pixels of the given colour and stops at any other, so the
  // black frame holds it in.
  EXPECT_TRUE(ExtFloodFill(s.dc, 2, 3, RGB(255, 255, 255), FLOODFILLSURFACE));
  EXPECT_EQ(s.at(2, 3), 0xFF0000u);
  EXPECT_EQ(s.at(3, 4), 0xFF0000u);
  EXPECT_EQ(s.at(0, 3), 0xFFFFFFu);  // outside the box
  // The start pixel lies on the black frame and does not have the given colour, so nothing is
  // filled and the call fails.
  EXPECT_FALSE(ExtFloodFill(s.dc, 1, 2, RGB(255, 255, 255), FLOODFILLSURFACE));
  SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(Pixels, SetAndGetRespectClipAndPaletteIndex) {
  Surface s(4, 4);
  EXPECT_EQ(SetPixel(s.dc, 1, 1, RGB(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(s.dc, 1, 1), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(s.dc, 9, 9), CLR_INVALID);
  PALETTEENTRY e[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
  // LOGPALETTE ends in an array declared with one entry, so longer palettes need a raw block. This
  // one has room for an entry more than the two used.
  std::vector<uint8_t> blk(sizeof(LOGPALETTE) + sizeof e);
  auto* lp = reinterpret_cast<LOGPALETTE*>(blk.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 2;
  std::memcpy(lp->palPalEntry, e, sizeof e);
  HPALETTE pal = CreatePalette(lp);
  HPALETTE old = SelectPalette(s.dc, pal, FALSE);
  // A 32-bit surface has no hardware palette to map into, so no entries are realized, yet the
  // selected palette still resolves PALETTEINDEX below.
  EXPECT_EQ(RealizePalette(s.dc), 0u);
  SetPixel(s.dc, 0, 0, PALETTEINDEX(1));
  EXPECT_EQ(GetPixel(s.dc, 0, 0), RGB(40, 50, 60));
  SetPixel(s.dc, 0, 1, PALETTERGB(7, 8, 9));
  EXPECT_EQ(GetPixel(s.dc, 0, 1), RGB(7, 8, 9));
  // Entry 1 is off by only 2, 1 and 1 in the three channels, while entry 0 is far away.
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(38, 49, 61)), 1u);
  PALETTEENTRY out[2];
  // Five entries are asked for from index 1, but just one remains, so the count is cut to 1 and
  // out is not overrun.
  EXPECT_EQ(GetPaletteEntries(pal, 1, 5, out), 1u);
  EXPECT_EQ(out[0].peGreen, 50);
  // Putting the old palette back answers ours and frees it for deletion.
  EXPECT_EQ(SelectPalette(s.dc, old, FALSE), pal);
  EXPECT_TRUE(DeleteObject(pal));
}

}  // namespace

namespace {
TEST(Transfer, ScrollDcMovesPixelsAndReportsTheUncoveredStrip) {
  Surface s(6, 3);
  // Each value records where the pixel began, tens for the row and units for the column: 23 found
  // at (5, 2) came from (3, 2).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) s.set(x, y, uint32_t(10 * y + x));
  RECT area{0, 0, 6, 3}, upd{};
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  // The region must exist beforehand, as ScrollDC replaces its contents. Moving right by two
  // uncovers columns 0 and 1, reported both as the region and as the rectangle 0..2.
  ASSERT_TRUE(ScrollDC(s.dc, 2, 0, &area, &area, rgn, &upd));
  EXPECT_EQ(s.at(2, 1), 10u);  // moved right by two
  EXPECT_EQ(s.at(5, 2), 23u);
  EXPECT_EQ(upd.left, 0);
  EXPECT_EQ(upd.right, 2);
  EXPECT_TRUE(PtInRegion(rgn, 1, 1));
  EXPECT_FALSE(PtInRegion(rgn, 2, 1));
  DeleteObject(rgn);
}
}  // namespace
