// Pictures that say more than tables: a scene of shapes, brushes, transfers and a stretched DIB,
// and a sample of text, compared with PNGs under golden/. A missing golden is written (and the
// test reports it); Q5W_UPDATE_GOLDEN=1 rewrites them after an intended change.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gdi_test_util.h"
#include "../../support/png_golden.h"

using namespace gdi;

namespace {
namespace fs = std::filesystem;

// Built from the source path the compiler was given, so goldens are read and written beside this
// test, not in the build's folder.
fs::path golden_dir() { return fs::path(__FILE__).parent_path() / "golden"; }

// `s` supplies only the size; the pixels come in `px`, row by row from the top, and must number at
// least w * h. False means the file could not be opened or libpng reported an error.
bool write_png(const fs::path& p, const Surface& s, const std::vector<uint32_t>& px) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so a failure in any png call below ends in this
  // one cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(s.w), png_uint_32(s.h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(s.w) * 3);
  for (int y = 0; y < s.h; ++y) {
    for (int x = 0; x < s.w; ++x) {
      uint32_t v = px[size_t(y) * s.w + x];
      // Pixels are 0xRRGGBB and PNG wants R, G, B bytes: 0xC86432 becomes C8, 64, 32. The high
      // byte is dropped.
      row[3 * x] = png_byte(v >> 16), row[3 * x + 1] = png_byte(v >> 8), row[3 * x + 2] = png_byte(v);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

// Packs the three bytes of each pixel back into 0xRRGGBB with a high byte of 0, so the result
// compares directly with surface pixels.
bool read_png(const fs::path& p, int* w, int* h, std::vector<uint32_t>* px) {
  std::vector<uint8_t> buf;
  if (!q5test::read_png(p, w, h, &buf)) return false;
  px->resize(size_t(*w) * *h);
  for (size_t i = 0; i < px->size(); ++i)
    (*px)[i] = (uint32_t(buf[3 * i]) << 16) | (uint32_t(buf[3 * i + 1]) << 8) | buf[3 * i + 2];
  return true;
}

// Call this last in a test: the fatal assertions and the skip return from this function only, and
// the caller would carry on.
void expect_golden(Surface& s, const char* name) {
  fs::path p = golden_dir() / name;
  const char* upd = std::getenv("Q5W_UPDATE_GOLDEN");
  // Only the first character of the variable counts: "1" rewrites, "0" or an empty value compares.
  if (!fs::exists(p) || (upd && *upd == '1')) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(write_png(p, s, s.px()));
    GTEST_SKIP() << "golden written: " << p;
  }
  int w = 0, h = 0;
  std::vector<uint32_t> want;
  ASSERT_TRUE(read_png(p, &w, &h, &want)) << p;
  // The sizes must agree first, because the loop below indexes the surface by the golden's pixel
  // count.
  ASSERT_EQ(w, s.w);
  ASSERT_EQ(h, s.h);
  size_t diff = 0;
  for (size_t i = 0; i < want.size(); ++i) diff += want[i] != s.px()[i];
  if (diff) write_png(fs::path(testing::TempDir()) / (std::string("actual_") + name), s, s.px());
  EXPECT_EQ(diff, 0u) << name << ": pixels differ; the actual picture is in " << testing::TempDir();
}

TEST(Golden, ShapesBrushesAndTransfers) {
  Surface s(160, 120, false, 0xC0C0C0);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(200, 0, 0)), thick = CreatePen(PS_SOLID, 4, RGB(0, 0, 160));
  HBRUSH yellow = CreateSolidBrush(RGB(255, 230, 0));
  uint8_t bits[16];
  // Monochrome rows take 2 bytes, so the second is padding. Row 1 is 0x40 | 0x30 = 0x70.
  for (int y = 0; y < 8; ++y) bits[2 * y] = uint8_t(0x81 >> (y % 4)) | uint8_t(0x18 << (y % 3)), bits[2 * y + 1] = 0;
  HBITMAP pb = CreateBitmap(8, 8, 1, 1, bits);
  HBRUSH pattern = CreatePatternBrush(pb);
  SelectObject(s.dc, red);
  SelectObject(s.dc, yellow);
  Rectangle(s.dc, 4, 4, 40, 30);
  RoundRect(s.dc, 46, 4, 90, 30, 12, 10);
  Ellipse(s.dc, 96, 4, 156, 40);
  SelectObject(s.dc, thick);
  SelectObject(s.dc, pattern);
  // A monochrome pattern brush has no colours of its own: 0 bits take the text colour, 1 bits the
  // background colour.
  SetTextColor(s.dc, RGB(0, 100, 0));
  SetBkColor(s.dc, RGB(255, 255, 255));
  Pie(s.dc, 4, 36, 60, 90, 60, 63, 32, 36);
  // Each edge skips a tip, so the edges cross and the polygon fill mode decides the centre.
  POINT star[5] = {{90, 40}, {104, 84}, {68, 56}, {112, 56}, {76, 84}};
  Polygon(s.dc, star, 5);
  SelectObject(s.dc, red);
  // The pen is XORed with what lies beneath: red 0xC80000 over the 0xC0C0C0 ground gives 0x08C0C0.
  SetROP2(s.dc, R2_XORPEN);
  SelectObject(s.dc, GetStockObject(NULL_BRUSH));
  Arc(s.dc, 110, 44, 156, 90, 156, 67, 110, 67);
  SetROP2(s.dc, R2_COPYPEN);
  for (int i = 0; i < 6; ++i) {
    MoveToEx(s.dc, 4 + i * 6, 96, nullptr);
    LineTo(s.dc, 40 - i * 3, 116);
  }
  // A small image stretched through a mask: transparent where the mask is white.
  Surface img(6, 4), mask(6, 4, true);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      img.set(x, y, uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 | 0x80);
      mask.set(x, y, (x + y) % 3 == 0 ? kWhite : 0);
    }
  // Black text and white background turn the mask into pure 0 and 0xFFFFFF; the dark green set
  // earlier would tint the AND.
  SetTextColor(s.dc, 0);
  SetBkColor(s.dc, RGB(255, 255, 255));
  SetStretchBltMode(s.dc, COLORONCOLOR);
  StretchBlt(s.dc, 60, 92, 48, 24, mask.dc, 0, 0, 6, 4, SRCAND);
  Surface masked_img(6, 4);
  // The OR needs black wherever the screen is to stay: (0, 0) is white in the mask and becomes 0,
  // (1, 0) keeps its 0x280080.
  for (int i = 0; i < 24; ++i) masked_img.px()[i] = mask.px()[i] ? 0 : img.px()[i];
  StretchBlt(s.dc, 60, 92, 48, 24, masked_img.dc, 0, 0, 6, 4, SRCPAINT);
  // A negative width mirrors the picture, running left from x = 156.
  StretchBlt(s.dc, 156, 92, -40, 24, img.dc, 0, 0, 6, 4, SRCCOPY);
  // Stock objects replace the last pen and brush, since a selected one must not be deleted.
  SelectObject(s.dc, GetStockObject(BLACK_PEN));
  SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {HGDIOBJ(red), HGDIOBJ(thick), HGDIOBJ(yellow), HGDIOBJ(pattern), HGDIOBJ(pb)}) EXPECT_TRUE(DeleteObject(o));
  expect_golden(s, "shapes.png");
}

TEST(Golden, TextFacesStylesAndAlignment) {
  Surface s(200, 100, false, 0xFFFFFF);
  // A negative height asks for the character height, a positive one for the whole cell.
  struct Line { const char* face; int h, weight; bool italic, underline; const char* text; } lines[] = {
      {"Arial", -13, FW_NORMAL, false, false, "Arial 13: The quick brown fox"},
      {"Times New Roman", -15, FW_BOLD, false, false, "Times bold 15 \xE9\xE8\x80"},
      {"Courier New", -12, FW_NORMAL, true, true, "Courier italic"},
      {"MS Sans Serif", 16, FW_NORMAL, false, false, "MS Sans Serif cell 16"},
  };
  int y = 2;
  for (const auto& l : lines) {
    LOGFONTA lf{};
    lf.lfHeight = l.h;
    lf.lfWeight = l.weight;
    lf.lfItalic = l.italic;
    lf.lfUnderline = l.underline;
    std::strcpy(lf.lfFaceName, l.face);
    HFONT f = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(s.dc, f);
    SetBkMode(s.dc, TRANSPARENT);
    TextOutA(s.dc, 2, y, l.text, int(std::strlen(l.text)));
    TEXTMETRICA tm{};
    GetTextMetricsA(s.dc, &tm);
    // The measured height, read while the font is still selected, sets where the next line starts.
    y += tm.tmHeight;
    SelectObject(s.dc, old);
    DeleteObject(f);
  }
  SetBkMode(s.dc, OPAQUE);
  SetBkColor(s.dc, RGB(0, 0, 128));
  SetTextColor(s.dc, RGB(255, 255, 255));
  RECT r{100, 70, 198, 98};
  // DT_VCENTER takes effect only with DT_SINGLELINE; the ampersand underlines the C instead of
  // being drawn.
  DrawTextA(s.dc, "&Centred", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  expect_golden(s, "text.png");
}

}  // namespace
