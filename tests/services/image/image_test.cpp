// The viewer service's image readers: PNG, JPEG, GIF and BMP decoded to the pixels the user sees,
// and damaged, foreign and oversized pictures refused with their errors before anything of their
// size is allocated.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "services/viewer_image.h"

namespace {

std::vector<uint8_t> fixture(const char* name) {
  std::ifstream f(std::string(Q5W_SOURCE_DIR) + "/tests/pieces/media-images/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
uint32_t at(const DecodedImage& d, int x, int y) { return d.pixels[size_t(y) * d.width + x]; }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put32be(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// A PNG of a header chunk claiming w x h pixels, then an empty data chunk (check sums right).
std::vector<uint8_t> png_header(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  b.resize(16 + 13 + 4, 0);
  put32be(b, 16, w);
  put32be(b, 20, h);
  b[24] = 8;  // 8-bit grey
  put32be(b, 29, uint32_t(crc32(0, b.data() + 12, 17)));
  const uint8_t idat[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
  b.insert(b.end(), idat, idat + 8);
  b.resize(b.size() + 4);
  put32be(b, b.size() - 4, uint32_t(crc32(0, idat + 4, 4)));
  return b;
}

// A 24-bit bottom-up BMP of w x h, every pixel given top row first as 0xRRGGBB.
std::vector<uint8_t> bmp24(int w, int h, const std::vector<uint32_t>& px) {
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> b(54 + stride * h, 0);
  b[0] = 'B', b[1] = 'M';
  put32(b, 2, uint32_t(b.size()));
  put32(b, 10, 54);
  put32(b, 14, 40);
  put32(b, 18, uint32_t(w));
  put32(b, 22, uint32_t(h));
  b[26] = 1, b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = px[size_t(y) * w + x];
      uint8_t* p = &b[54 + stride * (h - 1 - y) + size_t(x) * 3];
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
    }
  return b;
}

TEST(ImageReaders, DecodePixelsOfEveryFormat) {
  DecodedImage d;
  std::string why;
  // PNG: a red disc with a soft edge, a half-clear blue bar, clear corners.
  std::vector<uint8_t> png = fixture("logo.png");
  ASSERT_EQ(image_decode(png.data(), png.size(), &d, &why), 0) << why;
  EXPECT_EQ(d.width, 48);
  EXPECT_EQ(d.height, 48);
  EXPECT_TRUE(d.alpha);
  EXPECT_EQ(at(d, 23, 10), 0xFFDC1E1Eu);      // the disc, opaque
  EXPECT_EQ(at(d, 0, 0) >> 24, 0u);           // a clear corner
  EXPECT_EQ(at(d, 23, 24), 0x800000FFu);      // the bar: half clear blue
  const uint32_t edge = at(d, 23, 4) >> 24;   // the soft edge lies between
  EXPECT_GT(edge, 0u);
  EXPECT_LT(edge, 255u);

  // JPEG: three bands, red, green, dark; every pixel opaque.
  std::vector<uint8_t> jpg = fixture("photo.jpg");
  ASSERT_EQ(image_decode(jpg.data(), jpg.size(), &d, &why), 0) << why;
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  EXPECT_FALSE(d.alpha);
  auto near = [](uint32_t p, int r, int g, int b) {
    return std::abs(int(p >> 16 & 0xFF) - r) < 24 && std::abs(int(p >> 8 & 0xFF) - g) < 24 && std::abs(int(p & 0xFF) - b) < 24;
  };
  EXPECT_TRUE(near(at(d, 10, 0), 230, 50, 0)) << std::hex << at(d, 10, 0);
  EXPECT_TRUE(near(at(d, 31, 0), 40, 200, 0)) << std::hex << at(d, 31, 0);
  EXPECT_TRUE(near(at(d, 52, 40), 40, 50, 200)) << std::hex << at(d, 52, 40);

  // GIF (interlaced): index 0 is clear, the others are the colour map's.
  std::vector<uint8_t> gif = fixture("shapes.gif");
  ASSERT_EQ(image_decode(gif.data(), gif.size(), &d, &why), 0) << why;
  EXPECT_EQ(d.width, 40);
  EXPECT_EQ(d.height, 30);
  EXPECT_TRUE(d.alpha);
  EXPECT_EQ(at(d, 1, 1), 0u);
  EXPECT_EQ(at(d, 10, 10), 0xFF008000u);
  EXPECT_EQ(at(d, 30, 5), 0xFFFFC800u);
  EXPECT_EQ(at(d, 30, 25), 0xFF000000u);

  // BMP, bottom-up rows turned top row first.
  std::vector<uint8_t> bmp = bmp24(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000});
  ASSERT_EQ(image_decode(bmp.data(), bmp.size(), &d, &why), 0) << why;
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(d.height, 2);
  EXPECT_FALSE(d.alpha);
  EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456, 0xFFFFFFFF, 0xFF000000}));
}

TEST(ImageReaders, RefuseDamagedForeignAndOversizedPictures) {
  const std::vector<uint8_t> png = fixture("logo.png"), jpg = fixture("photo.jpg"), gif = fixture("shapes.gif");
  std::vector<uint8_t> wide_bmp = bmp24(2, 2, {0, 0, 0, 0});
  put32(wide_bmp, 18, 30000);  // a width the rows do not hold, and too wide
  std::vector<uint8_t> short_bmp = bmp24(8, 8, std::vector<uint32_t>(64, 0x808080));
  short_bmp.resize(short_bmp.size() - 40);
  std::vector<uint8_t> huge_gif(gif);
  huge_gif[6] = 0x20, huge_gif[7] = 0x4E, huge_gif[8] = 0x20, huge_gif[9] = 0x4E;  // 20000 x 20000
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int code;
  } cases[] = {
      {"no bytes", {}, 8012},
      {"text", {'h', 'e', 'l', 'l', 'o'}, 8012},
      {"damaged PNG", fixture("damaged.png"), 5000},
      {"PNG cut short", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)), 5000},
      {"PNG too wide", png_header(20000, 1), 8},
      {"PNG of too many pixels", png_header(5000, 5000), 8},
      {"JPEG cut short", std::vector<uint8_t>(jpg.begin(), jpg.begin() + long(jpg.size() / 2)), 5000},
      {"JPEG header only", std::vector<uint8_t>(jpg.begin(), jpg.begin() + 20), 5000},
      {"GIF cut short", std::vector<uint8_t>(gif.begin(), gif.begin() + long(gif.size() - 30)), 5000},
      {"GIF too large", huge_gif, 8},
      {"BMP too wide", wide_bmp, 8},
      {"BMP rows cut short", short_bmp, 5000},
      {"BMP header only", std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0}, 5000},
  };
  for (const Case& c : cases) {
    DecodedImage d;
    d.width = 7;
    std::string why;
    EXPECT_EQ(image_decode(c.bytes.data(), c.bytes.size(), &d, &why), c.code) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    EXPECT_EQ(d.width, 0) << c.what;  // nothing of a refused picture is kept
    EXPECT_TRUE(d.pixels.empty()) << c.what;
  }
}

}  // namespace
