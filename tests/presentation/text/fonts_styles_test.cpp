// Font descriptors, created fonts, interface fonts, and style tables read from a style record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32/gdi.h"
#include "presentation/text/fontmap.h"
#include "presentation/text/fonts.h"
#include "presentation/text/styles.h"

namespace {

void put16(std::vector<uint8_t>* v, int x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>* v, uint32_t x) {
  put16(v, static_cast<int>(x & 0xFFFF));
  put16(v, static_cast<int>(x >> 16));
}

// A version-2 descriptor: cell height and internal leading in its metrics block at 26.
std::vector<uint8_t> descriptor(int cell, int internal, int flags = 0x20, int number = 0) {
  std::vector<uint8_t> d(kFontDescV2Size, 0);
  d[0] = 2;
  d[4] = static_cast<uint8_t>(flags);
  d[6] = static_cast<uint8_t>(number);
  d[26] = static_cast<uint8_t>(-20 & 0xFF);  // height -20
  d[27] = 0xFF;
  d[26 + 10] = static_cast<uint8_t>(cell);
  d[26 + 16] = static_cast<uint8_t>(internal);
  return d;
}

TEST(FontDescriptors, KeysVersionsAndByteOrder) {
  auto d = descriptor(16, 3);
  int by_number = -1;
  EXPECT_EQ(font_desc_key(d.data(), d.size(), &by_number), 10);  // 13 x 3/4 = 9.75
  EXPECT_EQ(by_number, 0);
  auto n = descriptor(16, 3, 0x10, 42);
  EXPECT_EQ(font_desc_key(n.data(), n.size(), &by_number), 42);
  EXPECT_EQ(by_number, 1);
  EXPECT_FALSE(font_desc_valid(d.data(), 40));  // shorter than its version says
  auto swapped = d;
  font_desc_swap(swapped.data(), swapped.size(), false);  // to the other order
  EXPECT_EQ(swapped[0] | swapped[1] << 8, 512);
  EXPECT_FALSE(font_desc_valid(swapped.data(), swapped.size()));
  EXPECT_EQ(font_desc_swap(swapped.data(), swapped.size(), true), 2);
  EXPECT_EQ(swapped, d);
}

TEST(FontRecords, SizesAndCreation) {
  FontRecord r;
  font_record_init(&r);
  std::strcpy(r.face, "Arial");
  font_set_size(&r, 13000);
  EXPECT_EQ(r.height, -16384);
  EXPECT_EQ(r.point_size, 13000);
  font_set_size(&r, 12);
  EXPECT_EQ(r.height, -16);
  EXPECT_EQ(r.measured, 1);
  EXPECT_GT(r.ascent, 0);

  FontRecord sys;
  font_record_init(&sys);
  std::strcpy(sys.face, "System");
  sys.height = -16;
  sys.style_bits = 1;  // bold is ignored on the system face
  FontHandle f;
  ASSERT_TRUE(font_create(sys, &f));
  LOGFONTA lf{};
  ASSERT_NE(GetObjectA(f.font, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfWeight, 400);
  font_delete(&f);
  r.style_bits = 1;
  ASSERT_TRUE(font_create(r, &f));
  ASSERT_NE(GetObjectA(f.font, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfWeight, 700);
  font_delete(&f);
}

TEST(InterfaceFonts, CachedAndStock) {
  ASSERT_EQ(ui_font_cache(), 1);
  FontHandle a, b, three;
  ui_font_get(7, &a);
  ui_font_get(7, &b);
  EXPECT_EQ(a.font, b.font);  // made once
  EXPECT_EQ(a.owned, 0);
  ui_font_get(3, &three);  // no resource: the system font
  EXPECT_EQ(three.font, HFONT(GetStockObject(SYSTEM_FONT)));
  EXPECT_GT(ui_font_line_height(1), 0);
  EXPECT_GT(ui_font_text_width(HDC{}, 1, "Hello", 5), 0);  // measured on the screen
  ui_font_cache_free();
}

// Selecting an interface font sets baseline drawing and puts everything back on restore; without
// the cache the font made for the selection goes with it. The plain text calls measure and draw in
// the DC's font and refuse what they cannot measure.
TEST(InterfaceFonts, SelectionMetricsAndPlainText) {
  HDC dc = CreateCompatibleDC(HDC{});
  ASSERT_TRUE(dc);
  HBITMAP bm = CreateCompatibleBitmap(dc, 64, 32);
  HGDIOBJ old_bm = SelectObject(dc, bm);
  const HGDIOBJ before = GetCurrentObject(dc, OBJ_FONT);
  for (int cached : {1, 0}) {
    if (cached) ASSERT_EQ(ui_font_cache(), 1);
    FontSelection s;
    ui_font_select(&s, dc, 7);
    EXPECT_NE(GetCurrentObject(dc, OBJ_FONT), before);
    EXPECT_EQ(GetTextAlign(dc), UINT(TA_BASELINE));
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    EXPECT_EQ(s.made != HFONT{}, !cached);  // only a font made for this selection is deleted
    const int w = text_width(dc, "Hello", 5);
    EXPECT_GT(w, 0);
    EXPECT_EQ(text_extent_cx(dc, "Hello", 5), w);
    text_out(dc, 2, 20, "Hello", 5);
    font_selection_restore(s);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), before);
    EXPECT_EQ(ui_font_ascent_descent(7), ui_font_ascent(7) + ui_font_descent(7));
    FontHandle f;
    ui_font_get(7, &f);
    FontMetrics m;
    font_copy_metrics(f, &m);
    EXPECT_EQ(m.ascent, f.ascent);
    EXPECT_EQ(m.descent, f.descent);
    EXPECT_EQ(m.max_width, f.max_width);
    EXPECT_EQ(m.external_leading, f.external_leading);
    EXPECT_EQ(m.line_height, f.ascent + f.descent + f.external_leading);
    font_delete(&f);
    if (cached) ui_font_cache_free();
  }
  for (int length : {0, -1}) EXPECT_EQ(text_extent_cx(dc, "Hello", length), 0);
  EXPECT_EQ(text_extent_cx(HDC{}, "Hello", 5), 0);
  SelectObject(dc, old_bm);
  DeleteObject(bm);
  DeleteDC(dc);
}

// A style record: styles 2 and 5 (both Arial 10 through one font-name entry), font-name list in
// the 64-byte form, font list with one descriptor.
std::vector<uint8_t> style_record(uint32_t style5_defined = 0x300) {
  std::vector<uint8_t> r;
  put16(&r, 19);
  put16(&r, 2);
  put16(&r, 0);
  put32(&r, 0);  // font-name list offset, patched below
  put32(&r, 0);
  put32(&r, 0);  // font list offset from the name list, patched below
  put16(&r, 2);  // default style
  put16(&r, 0);
  put16(&r, 0);
  auto style = [&](int number, uint32_t defined, int face_bits, int tabs) {
    put16(&r, number);
    put32(&r, defined);
    put32(&r, 0x00FF0000);  // colour
    put32(&r, 0);
    put16(&r, 1);  // in use
    put16(&r, 0);
    r.push_back(0);
    r.push_back(0);
    put16(&r, face_bits);
    for (int i = 0; i < 4; ++i) put16(&r, 0);
    put16(&r, tabs);
    put16(&r, 0);
    put16(&r, 0);
    put16(&r, 0);  // link target
    put16(&r, 1);  // font-name index
    put16(&r, 1);  // font index
    r.insert(r.end(), 42, 0);
    for (int i = 0; i < tabs; ++i) put16(&r, 72 * (i + 1));
  };
  style(2, 0x300 | 0x1, 1, 2);
  style(5, style5_defined, 0, 0);
  const uint32_t names_at = static_cast<uint32_t>(r.size());
  put16(&r, 1);
  put16(&r, 64);
  std::vector<uint8_t> e(64, 0);
  std::memcpy(e.data(), "Helvetica", 9);
  std::memcpy(e.data() + 32, "Arial", 5);
  r.insert(r.end(), e.begin(), e.end());
  const uint32_t fonts_from_names = static_cast<uint32_t>(r.size()) - names_at;
  put16(&r, 1);
  put16(&r, 2 + kFontDescV2Size);
  put16(&r, 0);
  auto d = descriptor(16, 3);
  r.insert(r.end(), d.begin(), d.end());
  std::memcpy(r.data() + 6, &names_at, 4);
  std::memcpy(r.data() + 14, &fonts_from_names, 4);
  return r;
}

class StyleTables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(styles_init(), 1);
    fontmap_create();
  }
  void TearDown() override {
    styles_term();
    fontmap_destroy();
  }
};

TEST_F(StyleTables, ReadingARecordSharesFontsAndLeavesGaps) {
  const auto rec = style_record();
  ASSERT_EQ(styles_read_record(24, rec.data(), static_cast<uint32_t>(rec.size())), 0);
  EXPECT_EQ(style_count(24), 5);
  EXPECT_EQ(style_get(3, 24), nullptr);  // the gap before style 5
  EXPECT_EQ(style_get(4, 24), nullptr);
  ASSERT_NE(style_get(2, 24), nullptr);
  EXPECT_EQ(style_font_id(2, 24), style_font_id(5, 24));
  EXPECT_EQ(font_table_count(), 1);
  EXPECT_EQ(style_get_size(2, 24), 10);
  char face[32];
  style_font_name(5, 24, face, sizeof face);
  EXPECT_STREQ(face, "Arial");
  ASSERT_NE(style_get_tabs(2, 24), nullptr);
  EXPECT_EQ(*style_get_tabs(2, 24), (std::vector<int32_t>{72, 144}));
  // Another file naming the same font shares the entry too.
  ASSERT_EQ(styles_read_record(25, rec.data(), static_cast<uint32_t>(rec.size())), 0);
  EXPECT_EQ(font_table_count(), 1);
}

TEST_F(StyleTables, DiffsNewStylesAndDamage) {
  const auto rec = style_record();
  ASSERT_EQ(styles_read_record(24, rec.data(), static_cast<uint32_t>(rec.size())), 0);
  EXPECT_EQ(style_diff(2, 24, 2, 24), 0u);
  const int a = style_new(0, 24), b = style_new(0, 24);
  style_set_attr_bits(a, 24, 1, 1);
  style_set_attr_bits(b, 24, 1, 0);
  EXPECT_EQ(style_diff(a, 24, b, 24), 0x01u);
  style_free(a, 24);
  EXPECT_EQ(style_new(0, 24), a);  // a freed entry is used again
  style_copy_defined(2, b, 24);
  EXPECT_EQ(style_get_defined(b, 24) & 0x300u, 0x300u);
  EXPECT_EQ(style_font_id(b, 24), style_font_id(2, 24));
  // Damaged records: cut inside a style, a tab count past the end, a wrong type word.
  auto cut = rec;
  cut.resize(60);
  EXPECT_EQ(styles_read_record(23, cut.data(), static_cast<uint32_t>(cut.size())), 5001);
  auto tabs = rec;
  tabs[24 + 2 + 28] = 0xFF;
  tabs[24 + 2 + 29] = 0x7F;
  EXPECT_EQ(styles_read_record(23, tabs.data(), static_cast<uint32_t>(tabs.size())), 5001);
  auto type = rec;
  type[0] = 18;
  EXPECT_EQ(styles_read_record(23, type.data(), static_cast<uint32_t>(type.size())), 5001);
}

}  // namespace
