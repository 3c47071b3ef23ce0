// The builder's text styles and styled texts read back by the program's own readers.
#include <gtest/gtest.h>

#include "build/textbuild.h"
#include "foundation/le_bytes.h"
#include "presentation/text/editrec.h"
#include "presentation/text/fontmap.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/styles.h"

namespace {

// Builds styles and a styled text with the builder's functions, then hands the resulting bytes to
// the program's readers and checks that the same values come out. Styles are resolved first,
// because that step gives each run the style number the packed text carries. The style record is
// then read into slot 5, and the text is unpacked against that same slot. The fixture sets up the
// shared style and font tables around each test.
class TextBuild : public ::testing::Test {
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

TEST_F(TextBuild, StylesAndRunsOfTheirOwnReadBack) {
  std::vector<PieceTextStyle> styles(2);
  styles[0].number = 1, styles[0].font = "Arial", styles[0].size = 12;
  styles[1].number = 3, styles[1].font = "Arial", styles[1].size = 20, styles[1].has_face = true, styles[1].face = 1;
  styles[1].has_colour = true, styles[1].colour = 0xC00000, styles[1].align = 1, styles[1].tabs = {72, -144};
  PieceText t;
  t.rect = {10, 20, 300, 80};
  t.runs.resize(4);
  t.runs[0].style = 1, t.runs[0].text = "Hello ";
  // This run names no style number, only a colour of its own, so text_styles_resolve has to make a
  // style for it.
  t.runs[1].has_own = true, t.runs[1].own.has_colour = true, t.runs[1].own.colour = 0x00FF00, t.runs[1].text = "green";
  t.runs[2].style = 3, t.runs[2].expr = "Score", t.runs[2].expr_number = 1600;
  t.runs[3].style = 1, t.runs[3].text = "next", t.runs[3].link = 12;
  std::string error;
  ASSERT_TRUE(text_styles_resolve(&styles, {&t}, &error)) << error;
  // The highest number given was 3, so the added style becomes 4; the unused 2 is not filled.
  ASSERT_EQ(styles.size(), 3u);  // the green run got a style of its own, numbered after the others
  EXPECT_EQ(t.runs[1].style, 4);
  // Copied after resolving, so the unknown style 9 is the new element that makes the call fail.
  PieceText bad = t;
  bad.runs[0].style = 9;
  EXPECT_FALSE(text_styles_resolve(&styles, {&bad}, &error));

  const std::vector<uint8_t> rec = text_style_record(styles, 1);
  ASSERT_EQ(styles_read_record(5, rec.data(), uint32_t(rec.size())), 0);
  // The count runs to the highest number, gap included: three styles numbered 1, 3 and 4 give 4.
  EXPECT_EQ(style_count(5), 4);
  EXPECT_EQ(style_get(2, 5), nullptr);  // the gap
  EXPECT_EQ(style_get_size(3, 5), 20);
  EXPECT_EQ(style_get_style_bits(3, 5), 1);
  EXPECT_EQ(style_get_colour(3, 5), 0x0000C0u);  // stored red-first
  EXPECT_EQ(style_get_alignment(3, 5), 1);
  ASSERT_NE(style_get_tabs(3, 5), nullptr);
  EXPECT_EQ(*style_get_tabs(3, 5), (std::vector<int32_t>{72, -144}));
  char face[32];
  style_font_name(1, 5, face, sizeof face);
  EXPECT_STREQ(face, "Arial");
  EXPECT_EQ(style_default(5), 1);

  const std::vector<uint8_t> packed = text_packed(t);
  EditRecord* e = text_unpack_ptr(packed.data(), uint32_t(packed.size()), 5, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text, "Hello green{Score}next");
  ASSERT_EQ(e->runs.size(), 4u);
  // "Hello " takes positions 0 to 5, so the green run starts at 6.
  EXPECT_EQ(e->runs[1].first, 6);
  EXPECT_EQ(e->runs[1].style, 4);
  int kinds[8] = {};
  // The mask keeps the index inside the eight counters whatever kind is read.
  for (const TextRange& g : e->ranges) ++kinds[g.kind & 7];
  EXPECT_EQ(kinds[kRangeExpression], 1);
  EXPECT_EQ(kinds[kRangeIconLink], 1);
  EXPECT_EQ(kinds[kRangeStyle], 1);
  EXPECT_EQ(e->view_rect.left, 10);
  EXPECT_EQ(e->view_rect.bottom, 80);
  edit_destroy(e);
  // An entry style: no characters, one run of the style.
  const std::vector<uint8_t> only = text_style_only(3);
  EditRecord* f = text_unpack_ptr(only.data(), uint32_t(only.size()), 5, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->text_length(), 0);
  EXPECT_EQ(f->runs[0].style, 3);
  edit_destroy(f);
}

TEST_F(TextBuild, StyleRecordsConvertToTheOtherByteOrderAndBack) {
  std::vector<PieceTextStyle> styles(2);
  styles[0].number = 1, styles[0].font = "Arial", styles[0].size = 12, styles[0].tabs = {36, -72};
  styles[1].number = 2, styles[1].font = "Courier New", styles[1].size = 10, styles[1].has_colour = true;
  styles[1].colour = 0x123456;
  const std::vector<uint8_t> rec = text_style_record(styles, 1);
  // The swap works in place, so it is given a copy and rec stays as the reference for the round
  // trip.
  std::vector<uint8_t> other = rec;
  ASSERT_EQ(styles_record_swap(other.data(), uint32_t(other.size()), false), 0);
  EXPECT_EQ(other[0], 0);
  // Bytes 0 and 19 are the number 19 with its high byte first.
  EXPECT_EQ(other[1], 19);
  // Without this check, a swap that did nothing could still pass the final comparison.
  EXPECT_NE(other, rec);
  ASSERT_EQ(styles_record_swap(other.data(), uint32_t(other.size()), true), 0);
  EXPECT_EQ(other, rec);
  // A record whose styles run past its end converts what it holds and reports the damage.
  std::vector<uint8_t> cut(rec.begin(), rec.begin() + 60);
  le::put32(cut.data() + 6, 0);
  EXPECT_EQ(styles_record_swap(cut.data(), uint32_t(cut.size()), false), 5001);
}

}  // namespace
