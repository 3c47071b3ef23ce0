// Text display members: which update list a changed layout goes to, and the caret of an active
// text put in place by the front pass of a draw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "build/textbuild.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "platform/backend/headless/headless.h"
#include "platform/window/wm_internal.h"
#include "platform/win32/window.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/rlist.h"
#include "presentation/display/screen.h"
#include "presentation/image/palette.h"
#include "presentation/text/editrec.h"
#include "presentation/text/fontmap.h"
#include "presentation/text/styles.h"
#include "presentation/text/textedit.h"
#include "presentation/text/textlayout.h"
#include "presentation/text/textobj.h"

namespace {

constexpr int kSlot = 3;
constexpr int32_t kIcon = (kSlot << 16) | 7;

class TextMember : public ::testing::Test {
 protected:
  HWND w{};
  DisplayMemberList list{};
  static LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "TextMemberTest";
    RegisterClassA(&wc);
    w = CreateWindowExA(0, "TextMemberTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, HWND(), HMENU(), HINSTANCE(),
                        nullptr);
    ASSERT_TRUE(w);
    screen_window_set(w);
    ASSERT_EQ(styles_init(), 1);
    fontmap_create();
    std::vector<PieceTextStyle> styles(2);
    styles[0].number = 1, styles[0].font = "Arial", styles[0].size = 12;
    styles[1].number = 2, styles[1].font = "Arial", styles[1].size = 12, styles[1].has_face = true;
    styles[1].face = 4, styles[1].has_colour = true, styles[1].colour = 0x0000FF, styles[1].first_indent = 30;
    styles[1].has_indents = true;
    const std::vector<uint8_t> rec = text_style_record(styles, 1);
    ASSERT_EQ(styles_read_record(kSlot, rec.data(), uint32_t(rec.size())), 0);
  }
  void TearDown() override {
    while (list.locks) dmlist_unlock(&list);
    if (list.h) {
      dmlist_broadcast(&list, 0, DMSG_DESTROY, nullptr);
      dmlist_free(&list);
    }
    styles_term();
    fontmap_destroy();
    screen_window_clear();
    rlist_free_pool();
    wm_reset_for_tests();
    headless_reset();
  }
  // A text member of one paragraph in a list of its own; the list stays locked for the test.
  uint8_t* make(const char* text, int draw_mode) {
    PieceText t;
    t.rect = {20, 20, 300, 40};
    t.draw_mode = draw_mode;
    t.runs.resize(1);
    t.runs[0].style = 1, t.runs[0].text = text;
    const std::vector<uint8_t> packed = text_packed(t);
    std::vector<uint8_t> member;
    RECT r;
    if (!text_obj_create(packed.data(), uint32_t(packed.size()), kIcon, kSlot, kDmBack, false, 1, POINT{0, 0},
                         &member, &r))
      return nullptr;
    dmlist_append(&list, member.data());
    dmlist_lock(&list);
    return dmlist_first(&list);
  }
  // Lays a changed text out as the update pass's collection does; the member's second list.
  RListId collect(uint8_t* m) {
    DispMsgBlock b;
    b.sub = kDmLayerMask;
    return RListId(dispobj_send(m, DMSG_COLLECT, &b));
  }
};

TEST_F(TextMember, ALayoutChoosesTheUpdateListByOpacityAndHeight) {
  struct Case {
    int draw_mode;
    bool grow;        // text added (taller) or taken away (shorter)
    bool want_first;  // only the text and what lies in front redraw
  };
  const Case cases[] = {
      {4, true, true},   // an opaque text that did not get shorter
      {0, true, true},
      {4, false, false},  // shorter: what lay under its old bottom must be drawn again
      {1, true, false},   // transparent: what lies behind must be drawn again
  };
  for (const Case& c : cases) {
    uint8_t* m = make(c.grow ? "one line" : "one line\rand a second\rand a third", c.draw_mode);
    ASSERT_NE(m, nullptr);
    EditRecord* e = text_obj_text(m);
    const RECT before = dm_bounds(m);
    if (c.grow) {
      edit_set_selection(e, e->text_length(), e->text_length());
      edit_insert_text(e, "\rmore", 5);
    } else {
      edit_set_selection(e, 8, e->text_length());
      edit_delete_selection(e);
    }
    dm_set_first(m, 0);
    dm_set_second(m, 0);
    const RListId second = collect(m);
    const RECT after = dm_bounds(m);
    if (c.grow) EXPECT_GT(after.bottom, before.bottom) << c.draw_mode;
    else EXPECT_LT(after.bottom, before.bottom);
    RECT u{};
    if (c.want_first) {
      EXPECT_EQ(second, 0) << "mode " << c.draw_mode;
      ASSERT_TRUE(rlist_union(dm_first(m), &u)) << "mode " << c.draw_mode;
      EXPECT_GE(u.bottom, after.bottom);
      EXPECT_LE(u.bottom, after.bottom);
    } else {
      EXPECT_EQ(dm_first(m), 0) << "mode " << c.draw_mode;
      ASSERT_TRUE(rlist_union(second, &u)) << "mode " << c.draw_mode;
      EXPECT_GE(u.bottom, before.bottom) << "the old bottom is drawn again";
    }
    // A text whose layout did not change records nothing.
    dm_set_first(m, 0);
    EXPECT_EQ(collect(m), 0);
    EXPECT_EQ(dm_first(m), 0);
    dmlist_unlock(&list);
    dmlist_broadcast(&list, 0, DMSG_DESTROY, nullptr);
    dmlist_free(&list);
    rlist_free_pool();
  }
}

TEST_F(TextMember, TheFrontPassPutsAnActiveTextsCaretInPlace) {
  uint8_t* m = make("caret here", 4);
  ASSERT_NE(m, nullptr);
  EditRecord* e = text_obj_text(m);
  edit_set_selection(e, 5, 5);
  edit_activate(e, true);
  POINT at{};
  ASSERT_TRUE(GetCaretPos(&at));
  // The display object moves: the text follows its member's bounds when it is next drawn.
  RECT r = dm_bounds(m);
  OffsetRect(&r, 30, 40);
  dm_set_bounds(m, r);
  HDC dc = GetDC(w);
  DispMsgBlock b;
  b.dc = dc;
  b.sub = kDmBack;
  dispobj_send(m, DMSG_DRAW, &b);
  POINT still{};
  GetCaretPos(&still);
  EXPECT_EQ(still.x, at.x) << "the back pass leaves the caret";
  EXPECT_EQ(still.y, at.y);
  b.sub = kDmFront;
  dispobj_send(m, DMSG_DRAW, &b);
  POINT now{};
  GetCaretPos(&now);
  EXPECT_EQ(now.x, at.x + 30);
  EXPECT_EQ(now.y, at.y + 40);
  // An inactive text has no caret to put anywhere.
  edit_activate(e, false);
  dispobj_send(m, DMSG_DRAW, &b);
  EXPECT_FALSE(GetCaretPos(&now) && e->caret_shown);
  ReleaseDC(w, dc);
}

// A text of the fixture's style drawn into a bitmap of one colour; the bitmap's pixels.
struct Drawn {
  std::vector<COLORREF> px;
  int w, h;
  COLORREF at(int x, int y) const { return px[size_t(y * w + x)]; }
  int count(COLORREF c) const {
    int n = 0;
    for (COLORREF p : px) n += p == c;
    return n;
  }
};
Drawn draw(EditRecord* e, COLORREF under, int w = 200, int h = 60) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  HBRUSH b = CreateSolidBrush(under);
  RECT all{0, 0, w, h};
  FillRect(mem, &all, b);
  DeleteObject(b);
  text_draw(e, mem, nullptr);
  Drawn d{{}, w, h};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d.px.push_back(GetPixel(mem, x, y) & 0xFFFFFF);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return d;
}

TEST_F(TextMember, DrawModesInvertTheScreenOrWriteInTheBackgroundColour) {
  EditRecord* e = edit_create(RECT{0, 0, 200, 32000}, RECT{0, 0, 200, 60}, kSlot, nullptr);
  e->runs[0].style = 1;
  edit_insert_text(e, "Hello there", 11);
  text_layout(e);
  // Mode 2: the pixels under the glyphs are inverted, all others are left.
  e->draw_mode = 2;
  const COLORREF under = 0x996633, inverted = 0x6699CC;
  Drawn d = draw(e, under);
  EXPECT_GT(d.count(inverted), 20);
  EXPECT_EQ(d.count(inverted) + d.count(under), d.w * d.h) << "nothing but the inversion is drawn";
  // Mode 3: the glyphs take the piece's background colour.
  e->draw_mode = 3;
  const COLORREF paper = piece_background_color(kSlot) & 0xFFFFFF;
  const COLORREF back = paper == 0 ? 0x0000FF : 0x000000;
  d = draw(e, back);
  EXPECT_GT(d.count(paper), 20);
  EXPECT_EQ(d.count(paper) + d.count(back), d.w * d.h);
  edit_destroy(e);
}

int g_offers = 0;
COLORREF g_ink = 0;
TEST_F(TextMember, ATextThatAsksForItIsOfferedToTheGraphicsPlugIn) {
  EditRecord* e = edit_create(RECT{0, 0, 200, 32000}, RECT{0, 0, 200, 60}, kSlot, nullptr);
  e->runs[0].style = 1;
  edit_insert_text(e, "Hello", 5);
  text_layout(e);
  e->draw_mode = 1;
  e->plugin_render = 1;
  const PluginServices saved = plugin_services();
  PluginServices fake = saved;
  fake.text_draw_stretch = [](uint32_t dc, int32_t, int32_t, const char* text, int32_t n, int32_t style, int32_t table,
                              int32_t kind, uint32_t, int32_t* advance) {
    ++g_offers;
    g_ink = GetTextColor(HDC{dc});
    EXPECT_EQ(std::string(text, size_t(n)), "Hello");
    EXPECT_EQ(style, 1);
    EXPECT_EQ(table, kSlot);
    EXPECT_EQ(kind, 0);
    *advance = 30;
    return 1;
  };
  services_install(fake);
  g_offers = 0;
  EXPECT_EQ(draw(e, 0xFFFFFF).count(0xFFFFFF), 200 * 60) << "the plug-in drew the stretch";
  EXPECT_EQ(g_offers, 1);
  EXPECT_EQ(g_ink, 0x02000000u | (style_get_colour(1, kSlot) & 0xFFFFFF)) << "a palette-relative text colour";
  // Not while the text is being edited, and not without its asking.
  edit_activate(e, true);
  EXPECT_LT(draw(e, 0xFFFFFF).count(0xFFFFFF), 200 * 60);
  edit_activate(e, false);
  e->plugin_render = 0;
  EXPECT_LT(draw(e, 0xFFFFFF).count(0xFFFFFF), 200 * 60);
  EXPECT_EQ(g_offers, 1);
  services_install(saved);
  edit_destroy(e);
}

TEST_F(TextMember, TheSelectionsStyleAndWhatIsUniformOverIt) {
  // "one " in style 1, "two" in style 2, then "\rthree" in style 1.
  EditRecord* e = edit_create(RECT{0, 0, 200, 32000}, RECT{0, 0, 200, 60}, kSlot, nullptr);
  e->runs[0].style = 1;
  edit_insert_text(e, "one two\rthree", 13);
  e->runs = {TextRun{0, 0, 1, 0}, TextRun{4, 0, 2, 0}, TextRun{7, 0, 1, 0}};
  struct Case {
    int start, end, anchor;
    int style;       // the style at the selection
    bool uniform;    // colour and underline the same over the selection
  };
  const Case cases[] = {
      {5, 5, 5, 2, true},    // a point: the character before it
      {4, 4, 4, 1, true},    // the character before is the last of style 1
      {0, 0, 0, 1, true},    // at the start: the character after it
      {8, 8, 8, 1, true},    // after a carriage return: the character after it
      {4, 7, 4, 2, true},    // within style 2
      {2, 6, 2, 1, false},   // from style 1 into style 2: its first character's
      {2, 6, 6, 2, false},   // extended backwards from its end: its last character's
  };
  for (const Case& c : cases) {
    e->sel_start = int16_t(c.start), e->sel_end = int16_t(c.end);
    e->anchor_start = e->anchor_end = int16_t(c.anchor);
    EXPECT_EQ(edit_selection_style_number(e), c.style) << c.start << ".." << c.end;
    EditSelectionStyle st;
    const uint32_t mask = edit_get_selection_style(e, &st);
    EXPECT_EQ(st.colour, style_get_colour(c.style, kSlot)) << c.start << ".." << c.end;
    EXPECT_STREQ(st.font, "Arial");
    EXPECT_EQ(st.draw_mode, 4);
    EXPECT_EQ((mask & kStyleColour) != 0, c.uniform) << c.start << ".." << c.end;
    EXPECT_EQ((mask & 4) != 0, c.uniform);
    EXPECT_TRUE(mask & kStyleSize) << "both are 12 points";
    EXPECT_EQ(mask & ~kSelectionStyleAll, 0u);
  }
  // A resize keeps the text at least as wide as the indent of the style at the selection needs.
  e->sel_start = e->sel_end = 5;
  EXPECT_EQ(edit_selection_indent(e), 30);
  e->sel_start = e->sel_end = 4;
  EXPECT_EQ(edit_selection_indent(e), 0);
  edit_destroy(e);
}

TEST_F(TextMember, DoubleByteTextDrawsItsOwnUnderlineBelowTheBaseline) {
  platform_set_codepage(932);
  str_mode_set(true, 'J', false);
  EditRecord* e = edit_create(RECT{0, 0, 200, 32000}, RECT{0, 0, 200, 60}, kSlot, nullptr);
  e->runs[0].style = 2;  // underlined, in 0x0000FF
  edit_insert_text(e, "\x82\xA0\x82\xA0", 4);
  text_layout(e);
  e->draw_mode = 1;
  const Drawn d = draw(e, 0xFFFFFF);
  const int y = e->lines[0].baseline + 1, left = e->lines[0].left;
  const int width = text_measure(e, 0, 4);
  edit_destroy(e);
  str_mode_set(false, 'E', false);
  platform_set_codepage(1252);
  ASSERT_GT(width, 2);
  const COLORREF ink = style_get_colour(2, kSlot) & 0xFFFFFF;
  int lit = 0;
  for (int x = left; x < left + width; ++x) lit += d.at(x, y) == ink;
  EXPECT_EQ(lit, width) << "the whole stretch is underlined one pixel below the baseline";
  EXPECT_NE(d.at(left + width + 1, y), ink);
}

TEST_F(TextMember, ABackgroundAcrossLinesReachesTheParagraphsLimits) {
  EditRecord* e = edit_create(RECT{0, 0, 200, 32000}, RECT{0, 0, 200, 60}, kSlot, nullptr);
  e->runs[0].style = 1;
  edit_insert_text(e, "ab\rcd\ref", 8);
  text_layout(e);
  ASSERT_EQ(e->line_count(), 3);
  e->draw_mode = 1;
  edit_mark_background(e, 1, 7, true, 0x0000FF);
  const Drawn d = draw(e, 0xFFFFFF);
  const auto mid = [&](int line) { return (e->lines[size_t(line)].top + e->lines[size_t(line) + 1].top) / 2; };
  EXPECT_EQ(d.at(190, mid(0)), 0x0000FFu) << "from the start to the right limit";
  EXPECT_EQ(d.at(0, mid(0)), 0xFFFFFFu) << "not before the start";
  EXPECT_EQ(d.at(190, mid(1)), 0x0000FFu) << "the lines between, whole";
  EXPECT_EQ(d.at(0, mid(2)), 0x0000FFu) << "from the left limit to the end";
  EXPECT_EQ(d.at(190, mid(2)), 0xFFFFFFu) << "not after the end";
  edit_destroy(e);
}

TEST_F(TextMember, APointIsInTheTextOnlyOverACharacter) {
  uint8_t* m = make("Hello", 1);
  ASSERT_TRUE(m);
  EditRecord* e = text_obj_text(m);
  ASSERT_TRUE(e && e->line_count() >= 1);
  const int y = (e->lines[0].top + e->lines[1].top) / 2;
  struct Case { int x, y; uint16_t sub; int32_t answer; };
  const Case cases[] = {
      {e->lines[0].left + 2, y, 0, 1},     // over the first letter
      {e->lines[0].left + 2, y, 1, 0},     // another sub-message
      {290, y, 0, 0},                      // beyond the line's text, inside the member
      {e->lines[0].left + 2, 200, 0, 0},   // below the text
  };
  for (const Case& c : cases) {
    DispMsgBlock b;
    b.x = c.x, b.y = c.y, b.sub = c.sub, b.target = 0;
    EXPECT_EQ(dispobj_send(m, DMSG_POINT_IN, &b), c.answer) << c.x << "," << c.y << " sub " << c.sub;
    if (c.answer) EXPECT_EQ(b.target, -1) << "the usual pointer";
  }
}

}  // namespace
