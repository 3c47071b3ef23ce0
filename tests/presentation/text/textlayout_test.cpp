// Line breaking, metrics, tabs, alignment, justification and hit testing over a fixed-metric
// measurer (every character 10 pixels wide, ascent 8, descent 2).
#include <gtest/gtest.h>

#include "foundation/strings.h"
#include "platform/win32/text.h"

#include <cstring>
#include <string>

#include "build/textbuild.h"
#include "presentation/text/editrec.h"
#include "presentation/text/fontmap.h"
#include "presentation/text/styles.h"
#include "platform/win32/gdi.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/textbreak.h"
#include "presentation/text/textlayout.h"
#include "presentation/text/textscroll.h"

namespace {

class Fixed final : public TextMeasurer {
 public:
  int width(int, const char*, int n) override { return 10 * n; }
  void metrics(int, int* a, int* d) override { *a = 8, *d = 2; }
};

struct Obj {
  EditRecord* e;
  explicit Obj(const char* text, int right = 100) : e(edit_create(RECT{0, 0, right, 32000}, RECT{0, 0, right, 200}, 0, nullptr)) {
    edit_insert_text(e, text, int(strlen(text)));
  }
  ~Obj() { edit_destroy(e); }
  std::vector<int> firsts() const {
    std::vector<int> v;
    for (const TextLine& l : e->lines) v.push_back(l.first);
    return v;
  }
};

TEST(TextLayout, LinesBreakAtWordsHangSpacesAndBreakOverlongWords) {
  Fixed m;
  struct Case { const char* text; std::vector<int> firsts; };
  const Case cases[] = {
      {"", {0, 0}},
      {"aaaa bbbb cccc", {0, 10, 14}},        // "aaaa bbbb " fits 100 with its space hanging
      {"aaaa  bbbbbbb", {0, 6, 13}},          // spaces after a break stay on the line
      {"abcdefghijklmnop", {0, 10, 16}},      // overlong word broken by character
      {"ab\rcd\r", {0, 3, 6, 6}},             // a final return adds an empty line
      {"a\r\rb", {0, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Obj o(c.text);
    text_layout_with(o.e, m);
    EXPECT_EQ(o.firsts(), c.firsts) << c.text;
    EXPECT_EQ(o.e->layout_from, kLayoutValid);
  }
  Obj one("x", 5);  // narrower than one character: it still goes on its line
  text_layout_with(one.e, m);
  EXPECT_EQ(one.firsts(), (std::vector<int>{0, 1}));
}

TEST(TextLayout, LineSpacingTabsWithoutStopsAndHitTesting) {
  Fixed m;
  Obj o("ab\tc\rxyz");
  o.e->line_spacing = 0x7002;  // two steps above single: 4 x ((8 + 2 + 1) / 2)
  text_layout_with(o.e, m);
  ASSERT_EQ(o.e->line_count(), 2);
  EXPECT_EQ(o.e->lines[1].top, 20);
  EXPECT_EQ(o.e->lines[0].baseline, 8);
  const std::vector<int> xs = text_line_xs(o.e, m, 0);
  EXPECT_EQ(xs[3], 30);  // a tab without stops is one space wide
  bool at_end = false;
  EXPECT_EQ(text_position_at(o.e, m, 31, 3, 0, &at_end), 3);
  EXPECT_EQ(text_position_at(o.e, m, 36, 3, 1, &at_end), 4);
  EXPECT_EQ(text_position_at(o.e, m, 95, 3, 0, &at_end), -1);
  EXPECT_EQ(text_position_at(o.e, m, 95, 3, 1, &at_end), 4);  // before the line's return
  EXPECT_EQ(text_position_at(o.e, m, 5, -4, 1, &at_end), 0);
  EXPECT_EQ(text_position_at(o.e, m, 5, 500, 1, &at_end), o.e->text_length());
  EXPECT_EQ(text_char_rect(o.e, m, 6).left, 10);
  EXPECT_EQ(text_char_rect(o.e, m, 6).top, 20);

  Obj w("aaaa bbbb cccc");
  text_layout_with(w.e, m);
  EXPECT_EQ(text_position_at(w.e, m, 200, 3, 1, &at_end), 10);
  EXPECT_TRUE(at_end);  // the end of a wrapped line
}

TEST(TextLayout, ALaterChangeRelaysFromTheLineBeforeAndTheEndMarkFollowsTheText) {
  Fixed m;
  Obj o("aaaa bbbb cccc dddd eeee");
  text_layout_with(o.e, m);
  EXPECT_EQ(o.firsts(), (std::vector<int>{0, 10, 20, 24}));
  edit_set_selection(o.e, 24, 24);
  edit_insert_text(o.e, " ffff gggg", 10);
  EXPECT_NE(o.e->layout_from, kLayoutValid);
  text_layout_with(o.e, m);
  EXPECT_EQ(o.firsts(), (std::vector<int>{0, 10, 20, 30, 34}));
  EXPECT_EQ(o.e->lines.back().top, 40);
}

}  // namespace

namespace {
// A packed text drawn into a white bitmap leaves ink inside its view and none outside.
TEST(TextDraw, APackedTextDrawsInsideItsViewOnly) {
  EditRecord* e = edit_create(RECT{10, 10, 150, 32000}, RECT{10, 10, 150, 60}, 0, nullptr);
  edit_insert_text(e, "Hello world, hello text", 23);
  e->draw_mode = 4;
  e->background_color = 0xFFFFFF;
  const std::vector<uint8_t> rec = text_pack_object(e);
  edit_destroy(e);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 200, 100);
  HGDIOBJ old = SelectObject(dc, bm);
  RECT all{0, 0, 200, 100};
  HBRUSH grey = CreateSolidBrush(0x808080);
  FillRect(dc, &all, grey);
  DeleteObject(grey);
  ASSERT_TRUE(text_draw_packed(dc, rec.data(), uint32_t(rec.size()), 0));
  int ink = 0, white = 0, outside = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      const bool in = x >= 10 && x < 150 && y >= 10 && y < 60;
      if (!in && c != 0x808080) ++outside;
      if (in && c == 0xFFFFFF) ++white;
      if (in && c == 0) ++ink;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(white, 1000);
  EXPECT_GT(ink, 20);
  std::vector<uint8_t> bad = rec;
  bad[38] = 0xFF;  // a text section longer than the record
  EXPECT_FALSE(text_draw_packed(dc, bad.data(), uint32_t(bad.size()), 0));
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}
}  // namespace

namespace {
// The frame of a scrolling text is a hollow one-pixel rectangle in the colour it is given (the
// piece background colour), one pixel outside the view at the left, top and bottom and taking in
// the scroll bar's width at the right; what it encloses is left alone.
TEST(TextDraw, AScrollingTextsFrameIsAHollowRectangleInTheGivenColour) {
  EditRecord* e = edit_create(RECT{20, 20, 120, 32000}, RECT{20, 20, 120, 70}, 0, nullptr);
  e->has_scroll = true;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 200, 100);
  HGDIOBJ old = SelectObject(dc, bm);
  RECT all{0, 0, 200, 100};
  HBRUSH grey = CreateSolidBrush(0x808080);
  FillRect(dc, &all, grey);
  DeleteObject(grey);
  textscroll_draw_frame(e, dc, 0x00C080);
  const int right = 120 + kScrollBarWidth - 1, bottom = 70 + e->scroll.overflow;
  EXPECT_EQ(GetPixel(dc, 19, 19), 0x00C080u);
  EXPECT_EQ(GetPixel(dc, 60, 19), 0x00C080u);
  EXPECT_EQ(GetPixel(dc, 19, 45), 0x00C080u);
  EXPECT_EQ(GetPixel(dc, right, 45), 0x00C080u);
  EXPECT_EQ(GetPixel(dc, 60, bottom), 0x00C080u);
  EXPECT_EQ(GetPixel(dc, 60, 45), 0x808080u);   // not filled
  EXPECT_EQ(GetPixel(dc, 18, 45), 0x808080u);
  EXPECT_EQ(GetPixel(dc, right + 1, 45), 0x808080u);
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  edit_destroy(e);
}
TEST(TextLayout, DoubleByteCharactersStayWholeAndMayBreakBetweenThem) {
  platform_set_codepage(932);
  str_mode_set(true, 'J', false);
  // Twelve double-byte characters (20 pixels each) in a line 95 wide: four to a line, each
  // line starting on a character's first byte; Latin letters after them are not broken apart.
  std::string text;
  for (int i = 0; i < 12; ++i) text += "\x82\xA0";
  text += " abc";
  Obj o(text.c_str(), 95);
  Fixed m;
  text_layout_with(o.e, m);
  // A point over the second half of a character finds the character, not its second byte.
  const int y = o.e->lines[0].top + 2;
  const int at = text_position_at(o.e, m, o.e->lines[0].left + 15, y, 0, nullptr);
  const int near = text_position_at(o.e, m, o.e->lines[0].left + 15, y, 1, nullptr);
  str_mode_set(false, 'E', false);
  platform_set_codepage(1252);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(near, 2) << "the nearer edge is the character's end";
  ASSERT_GE(o.e->line_count(), 3);
  for (int i = 0; i + 1 < int(o.e->lines.size()); ++i) {
    const int first = o.e->lines[size_t(i)].first;
    if (first < 24) EXPECT_EQ(first % 2, 0) << "line " << i << " starts inside a character";
  }
  EXPECT_EQ(o.e->lines[1].first, 8) << "four characters fit";
  const int last = o.e->lines[size_t(o.e->line_count() - 1)].first;
  EXPECT_TRUE(last <= 25) << "\"abc\" stays on one line";
}

TEST(TextLayout, DoubleByteLinesFollowTheBreakClasses) {
  platform_set_codepage(932);
  str_mode_set(true, 'J', false);
  text_break_reset();
  // Double-byte characters are 20 pixels wide; four fit a line of 95.
  const std::string a = "\x82\xA0", comma = "\x81\x41", open = "\x81\x75";
  const std::string wide_abcd = "\x82\x60\x82\x61\x82\x62\x82\x63";
  struct Case { std::string text; int second_line; const char* why; };
  const Case cases[] = {
      {a + a + a + a + a, 8, "ideographs part anywhere"},
      {a + a + a + a + comma + a, 6, "a comma never starts a line: it takes the character before along"},
      {a + a + a + open + a, 6, "an opening bracket never ends a line"},
      {a + wide_abcd, 2, "full-width letters are word characters and stay together"},
  };
  Fixed m;
  std::vector<int> got;
  for (const Case& c : cases) {
    Obj o(c.text.c_str(), 95);
    text_layout_with(o.e, m);
    got.push_back(o.e->line_count() > 1 ? o.e->lines[1].first : -1);
  }
  const bool no_break_after_open = !text_break_allowed(open.c_str(), a.c_str());
  const bool digits_joined = !text_break_allowed("1", "2");
  str_mode_set(false, 'E', false);
  platform_set_codepage(1252);
  text_break_reset();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].second_line) << cases[i].why;
  EXPECT_TRUE(no_break_after_open);
  EXPECT_TRUE(digits_joined) << "single-byte characters never part";
}

TEST(TextLayout, AJustifiedDoubleByteLineSpreadsOverItsBreakPoints) {
  // Style 1 of slot 5 justifies its paragraphs.
  ASSERT_EQ(styles_init(), 1);
  fontmap_create();
  std::vector<PieceTextStyle> styles(1);
  styles[0].number = 1, styles[0].font = "Arial", styles[0].size = 12, styles[0].align = 3;
  const std::vector<uint8_t> rec = text_style_record(styles, 1);
  ASSERT_EQ(styles_read_record(5, rec.data(), uint32_t(rec.size())), 0);
  platform_set_codepage(932);
  str_mode_set(true, 'J', false);
  text_break_reset();
  // Six ideographs of 20 pixels in a line of 95: four on the first line, 15 pixels to spread
  // over the three points between them (5 each); a comma joins the character before it.
  struct Case { std::string text; std::vector<int> xs; };
  const std::string a = "\x82\xA0", comma = "\x81\x41";
  const Case cases[] = {
      {a + a + a + a + a + a, {0, 20, 25, 45, 50, 70, 75, 95, 95}},
      {a + comma + a + a + a + a, {0, 20, 20, 40, 48, 68, 75, 95, 95}},
  };
  Fixed m;
  std::vector<std::vector<int>> got;
  for (const Case& c : cases) {
    EditRecord* e = edit_create(RECT{0, 0, 95, 32000}, RECT{0, 0, 95, 200}, 5, nullptr);
    e->runs[0].style = 1;
    edit_insert_text(e, c.text.c_str(), int(c.text.size()));
    text_layout_with(e, m);
    got.push_back(text_line_xs(e, m, 0));
    edit_destroy(e);
  }
  str_mode_set(false, 'E', false);
  platform_set_codepage(1252);
  text_break_reset();
  styles_term();
  fontmap_destroy();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].xs) << i;
}

TEST(TextLayout, LayoutErrorsKeepThePreviousLineTableWithinTheText) {
  Fixed m;
  // A table of more than 4681 lines, and a scrolling text scrolled past its last line: 8002.
  std::string many(5000, '\r');
  Obj big(many.c_str());
  text_layout_with(big.e, m);
  EXPECT_EQ(text_layout_error(), kLayoutTooBig);
  EXPECT_EQ(big.e->layout_from, kLayoutValid);

  Obj o("aaaa bbbb cccc dddd eeee");  // three lines of 10 pixels
  o.e->has_scroll = true;
  text_layout_with(o.e, m);
  EXPECT_EQ(text_layout_error(), 0);
  const std::vector<int> good = o.firsts();
  struct Case { int position; int32_t error; };
  for (const Case c : {Case{25, 0}, Case{29, 0}, Case{31, kLayoutTooBig}, Case{400, kLayoutTooBig}}) {
    o.e->scroll.position = int16_t(c.position);
    o.e->layout_from = kLayoutAll;
    text_layout_with(o.e, m);
    EXPECT_EQ(text_layout_error(), c.error) << c.position;
    EXPECT_EQ(o.firsts(), good) << c.position;
    EXPECT_EQ(o.e->layout_from, kLayoutValid);
  }
  // The kept table of a text that got shorter never points past its end.
  edit_set_selection(o.e, 2, o.e->text_length());
  edit_delete_selection(o.e);
  text_layout_with(o.e, m);
  EXPECT_EQ(text_layout_error(), kLayoutTooBig);
  for (int first : o.firsts()) EXPECT_LE(first, o.e->text_length());
  HDC dc = GetDC(nullptr);
  RECT clip{0, 0, 100, 200};
  text_draw(o.e, dc, &clip);
  ReleaseDC(nullptr, dc);
}

}  // namespace
