// Icons: the program's icon 2 from its resources, the standard icons, drawing through the AND
// mask and XOR colours (and coverage for 32-bit images), and damaged image resources.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "gdi_test_util.h"
#include "platform/gdi/icon.h"
#include "platform/win32/module.h"
#include "platform/win32/resource.h"

namespace {

// An icon image resource w x w: a DIB header of twice the height, colour table, rows bottom-up,
// then the AND rows. `color(x, y)` gives the pixel (a table index below 32 bpp, else 0xAARRGGBB),
// `clear(x, y)` its AND bit.
template <class Color, class Clear>
std::vector<uint8_t> icon_image(int w, int bpp, const std::vector<uint32_t>& table, Color color, Clear clear) {
  std::vector<uint8_t> out(40);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  put32(0, 40);
  put32(4, uint32_t(w));
  put32(8, uint32_t(2 * w));
  out[12] = 1;
  out[14] = uint8_t(bpp);
  for (uint32_t c : table) {
    out.push_back(uint8_t(c)), out.push_back(uint8_t(c >> 8)), out.push_back(uint8_t(c >> 16)), out.push_back(0);
  }
  const size_t stride = ((size_t(w) * bpp + 31) / 32) * 4, mstride = ((size_t(w) + 31) / 32) * 4;
  for (int y = w - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t v = color(x, y);
      if (bpp == 32) std::memcpy(&row[size_t(x) * 4], &v, 4);
      else if (bpp == 8) row[size_t(x)] = uint8_t(v);
      else if (bpp == 4) row[size_t(x) / 2] |= uint8_t(v << (x % 2 ? 0 : 4));
      else row[size_t(x) / 8] |= uint8_t((v & 1) << (7 - x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = w - 1; y >= 0; --y) {
    std::vector<uint8_t> row(mstride);
    for (int x = 0; x < w; ++x)
      if (clear(x, y)) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

TEST(Icons, TheProgramsIcon2LoadsOnceFromItsResourcesWithATransparentSurround) {
  HINSTANCE inst = platform_program_instance();
  HICON icon = LoadIconA(inst, MAKEINTRESOURCEA(2));
  ASSERT_TRUE(icon);
  EXPECT_EQ(LoadIconA(inst, MAKEINTRESOURCEA(2)), icon);  // the same icon all run long
  EXPECT_TRUE(DestroyIcon(icon));                          // and destroying leaves it
  EXPECT_EQ(LoadIconA(inst, MAKEINTRESOURCEA(2)), icon);
  IconPixels px;
  ASSERT_TRUE(icon_pixels(icon, &px));
  ASSERT_EQ(px.width, 32);  // the directory's 32 x 32 image is chosen
  ASSERT_EQ(px.height, 32);
  std::set<uint32_t> colours;
  int opaque = 0;
  for (uint32_t p : px.argb) {
    const uint32_t a = p >> 24;
    EXPECT_TRUE(a == 0 || a == 255);
    if (a) ++opaque, colours.insert(p);
  }
  EXPECT_EQ(px.argb[0], 0u);  // the corners show what lies below
  EXPECT_EQ(px.argb[31 * 32 + 31], 0u);
  EXPECT_GT(opaque, 200);
  EXPECT_GE(colours.size(), 4u);  // a picture, not a block
  // Names that are not there.
  EXPECT_FALSE(LoadIconA(inst, MAKEINTRESOURCEA(9999)));
  EXPECT_FALSE(LoadIconA(inst, "NOSUCHICON"));
}

TEST(Icons, StandardIconsAreDistinctPicturesOfTheirOwn) {
  const LPCSTR ids[] = {IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK};
  std::set<std::vector<uint32_t>> pictures;
  for (LPCSTR id : ids) {
    HICON icon = LoadIconA(HINSTANCE(), id);
    ASSERT_TRUE(icon);
    EXPECT_EQ(LoadIconA(HINSTANCE(), id), icon);
    IconPixels px;
    ASSERT_TRUE(icon_pixels(icon, &px));
    EXPECT_EQ(px.width, 32);
    EXPECT_EQ(px.argb.size(), 32u * 32u);
    pictures.insert(px.argb);
  }
  EXPECT_EQ(pictures.size(), std::size(ids));
  EXPECT_FALSE(LoadIconA(HINSTANCE(), MAKEINTRESOURCEA(100)));
  EXPECT_FALSE(LoadIconA(HINSTANCE(), "IDI_HAND"));
  // An icon handle is not a cursor's, and a cursor is not an icon.
  IconPixels px;
  EXPECT_FALSE(icon_pixels(LoadCursorA(HINSTANCE(), IDC_ARROW), &px));
  EXPECT_FALSE(icon_pixels(HICON(), &px));
}

TEST(Icons, DrawingKeepsWhatTheMaskClearsAndCombinesTheColoursByXor) {
  // 8 x 8, 4 bpp: left half opaque red (index 1), right half transparent, one inverting pixel
  // (mask clear, colour white) at (6, 1).
  const std::vector<uint32_t> table = {0x000000, 0xFF0000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFF};
  auto bytes = icon_image(
      8, 4, table, [](int x, int y) { return x < 4 ? 1u : (x == 6 && y == 1) ? 15u : 0u; },
      [](int x, int) { return x >= 4; });
  HICON icon = icon_from_image(bytes.data(), bytes.size());
  ASSERT_TRUE(icon);
  Surface s(12, 10, false, 0x00336699);
  ASSERT_TRUE(DrawIcon(s.dc, 2, 1, icon));
  EXPECT_EQ(s.at(2, 1), 0x00FF0000u);               // opaque: the icon's colour
  EXPECT_EQ(s.at(5, 8), 0x00FF0000u);
  EXPECT_EQ(s.at(7, 3), 0x00336699u);               // transparent: the surface
  EXPECT_EQ(s.at(8, 2), 0x00336699u ^ 0xFFFFFFu);   // inverted
  EXPECT_EQ(s.at(1, 1), 0x00336699u);               // outside the icon
  EXPECT_EQ(s.at(2, 9), 0x00336699u);
  // Scaled to 4 x 4 at the origin, and the mask part alone.
  Surface t(8, 8, false, 0x00FFFFFF);
  ASSERT_TRUE(DrawIconEx(t.dc, 0, 0, icon, 4, 4, 0, HBRUSH(), DI_NORMAL));
  EXPECT_EQ(t.art(0x00FF0000), rows({"##......", "##......", "##......", "##......", "........", "........",
                                     "........", "........"}));
  Surface m(8, 8, false, 0x00FFFFFF);
  ASSERT_TRUE(DrawIconEx(m.dc, 0, 0, icon, 0, 0, 0, HBRUSH(), DI_MASK));
  EXPECT_EQ(m.at(0, 0), 0u);
  EXPECT_EQ(m.at(7, 7), 0x00FFFFFFu);
  // A clip region bounds the drawing.
  Surface c(12, 10, false, 0);
  HRGN clip = CreateRectRgn(0, 0, 3, 10);
  SelectClipRgn(c.dc, clip);
  DeleteObject(clip);
  ASSERT_TRUE(DrawIcon(c.dc, 0, 0, icon));
  EXPECT_EQ(c.at(2, 0), 0x00FF0000u);
  EXPECT_EQ(c.at(3, 0), 0u);
  EXPECT_TRUE(DestroyIcon(icon));  // a made icon goes
  EXPECT_FALSE(DrawIcon(c.dc, 0, 0, icon));
  EXPECT_FALSE(DestroyIcon(icon));
}

TEST(Icons, ThirtyTwoBitImagesWithCoverageBlendAndMonochromeOnesUseTheirTable) {
  // Coverage 255 on the left column, 0 on the right, 128 in between.
  auto bytes = icon_image(
      4, 32, {}, [](int x, int) { return x == 0 ? 0xFF00FF00u : x == 3 ? 0x00FFFFFFu : 0x800000FFu; },
      [](int, int) { return false; });
  HICON icon = icon_from_image(bytes.data(), bytes.size());
  ASSERT_TRUE(icon);
  IconPixels px;
  ASSERT_TRUE(icon_pixels(icon, &px));
  EXPECT_EQ(px.argb[0], 0xFF00FF00u);
  EXPECT_EQ(px.argb[1], 0x800000FFu);
  EXPECT_EQ(px.argb[3] >> 24, 0u);
  Surface s(4, 4, false, 0x00FF0000);
  ASSERT_TRUE(DrawIcon(s.dc, 0, 0, icon));
  EXPECT_EQ(s.at(0, 0), 0x0000FF00u);
  EXPECT_EQ(s.at(1, 0), 0x007F0080u);
  EXPECT_EQ(s.at(3, 0), 0x00FF0000u);
  DestroyIcon(icon);
  auto mono = icon_image(
      8, 1, {0x000000, 0xFFFFFF}, [](int x, int) { return uint32_t(x & 1); }, [](int, int y) { return y >= 4; });
  HICON m = icon_from_image(mono.data(), mono.size());
  ASSERT_TRUE(m);
  ASSERT_TRUE(icon_pixels(m, &px));
  EXPECT_EQ(px.argb[0], 0xFF000000u);
  EXPECT_EQ(px.argb[1], 0xFFFFFFFFu);
  EXPECT_EQ(px.argb[4 * 8], 0u);
  DestroyIcon(m);
}

TEST(Icons, DamagedImageResourcesGiveNoIcon) {
  const std::vector<uint32_t> table(16, 0x808080);
  auto good = icon_image(
      16, 4, table, [](int x, int) { return uint32_t(x % 16); }, [](int, int) { return false; });
  HICON ok = icon_from_image(good.data(), good.size());
  ASSERT_TRUE(ok);
  DestroyIcon(ok);
  // Every cut short of the whole image (the AND rows are part of it).
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
    EXPECT_FALSE(icon_from_image(cut.data(), cut.size())) << n;
  }
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  const struct {
    size_t at;
    uint32_t value;
  } kDamage[] = {
      {0, 12},          // header too small
      {0, 0x10000},     // header larger than the resource
      {4, 0},           // no width
      {4, 0x80000000},  // negative width
      {8, 33},          // odd double height
      {8, 0xFFFFFFE0},  // top-down
      {8, 0x7FFFFFFE},  // height beyond any image
      {16, 1},          // compressed
      {14, 7},          // 7 bits per pixel
      {14, 24},         // rows deeper than the resource holds
  };
  for (const auto& d : kDamage) {
    auto b = with(d.at, d.value);
    EXPECT_FALSE(icon_from_image(b.data(), b.size())) << d.at << " " << d.value;
  }
  EXPECT_FALSE(icon_from_image(nullptr, 100));
}

}  // namespace
