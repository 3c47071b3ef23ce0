// Editing text objects (keys, typing, the clipboard), embedded expressions written into their
// spans, and the text-entry field's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "platform/win32/window.h"
#include "presentation/text/editrec.h"
#include "presentation/text/embed.h"
#include "presentation/text/textedit.h"
#include "presentation/text/textfield.h"
#include "presentation/text/textlayout.h"
#include "presentation/text/textscroll.h"

namespace {

struct Obj {
  EditRecord* e;
  explicit Obj(const char* text, int right = 400)
      : e(edit_create(RECT{0, 0, right, 32000}, RECT{0, 0, right, 400}, 0, nullptr)) {
    edit_insert_text(e, text, int(strlen(text)));
    text_layout(e);
  }
  ~Obj() { edit_destroy(e); }
  std::pair<int, int> sel() const { return {e->sel_start, e->sel_end}; }
};

constexpr int32_t kNon = kEditNonChar, kShift = kEditShift, kCtrl = kEditCtrl;

TEST(TextEditing, KeysMoveAndExtendTheSelection) {
  // Two paragraphs: "one two" and "three".
  struct Step {
    int32_t key;
    int start, end;
  };
  struct Case {
    int from;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {3, {{kNon | 36, 0, 0}, {kNon | 35, 7, 7}, {kNon | kCtrl | 36, 0, 0}, {kNon | kCtrl | 35, 13, 13}}},
      {0, {{kNon | 39, 1, 1}, {kNon | 37, 0, 0}, {kNon | 37, 0, 0}}},
      {0, {{kNon | kCtrl | 39, 4, 4}, {kNon | kCtrl | 39, 8, 8}, {kNon | kCtrl | 37, 4, 4}}},
      // Shift+Right twice then Shift+Left: the moving end comes back, the anchor stays.
      {2, {{kNon | kShift | 39, 2, 3}, {kNon | kShift | 39, 2, 4}, {kNon | kShift | 37, 2, 3}}},
      // Shift+Left from an insertion point extends backwards; Right collapses to the end.
      {4, {{kNon | kShift | 37, 3, 4}, {kNon | 39, 4, 4}}},
      // Down and Up keep to the lines; Up on the first line stays at the caret's x.
      {0, {{kNon | 40, 8, 8}, {kNon | 38, 0, 0}, {kNon | 38, 0, 0}}},
      {2, {{kNon | 38, 2, 2}, {kNon | 38, 2, 2}}},
      {13, {{kNon | 40, 13, 13}}},
  };
  for (const Case& c : cases) {
    Obj o("one two\rthree");
    edit_set_selection(o.e, c.from, c.from);
    o.e->anchor_start = o.e->anchor_end = int16_t(c.from);
    for (const Step& s : c.steps) {
      EXPECT_EQ(edit_handle_key(o.e, s.key), 0);
      EXPECT_EQ(o.sel(), std::make_pair(s.start, s.end)) << "from " << c.from << " key " << std::hex << s.key;
    }
  }
}

// A click past the end of a wrapped line: the insertion point is the next line's first character,
// and the caret stands at the end of the clicked line; a key movement takes it to the next line.
TEST(TextEditing, ClickPastAWrappedLineEndKeepsTheCaretOnThatLine) {
  Obj o("aaaa bbbb cccc dddd", 60);
  ASSERT_GE(o.e->line_count(), 2);
  const auto& first = o.e->lines[0];
  const auto& second = o.e->lines[1];
  edit_mouse_down(o.e, 59, first.top + 2, false, false);
  EXPECT_EQ(o.sel(), std::make_pair(int(second.first), int(second.first)));
  EXPECT_EQ(o.e->caret_at_line_end, 1);
  RECT caret = text_char_rect(o.e, o.e->sel_start);
  EXPECT_EQ(caret.top, first.top) << "the caret is on the clicked line";
  EXPECT_GT(caret.left, 20);
  // Up from there stays on the first line at the caret's x: at its end again.
  EXPECT_EQ(edit_handle_key(o.e, kNon | 38), 0);
  EXPECT_EQ(o.sel(), std::make_pair(int(second.first), int(second.first)));
  EXPECT_EQ(o.e->caret_at_line_end, 1);
  EXPECT_EQ(text_char_rect(o.e, o.e->sel_start).top, first.top);
  // A click inside a line, and a key movement, put the caret at the start of a line again.
  edit_mouse_down(o.e, 2, second.top + 2, false, false);
  EXPECT_EQ(o.e->caret_at_line_end, 0);
  edit_mouse_down(o.e, 59, first.top + 2, false, false);
  EXPECT_EQ(edit_handle_key(o.e, kNon | 39), 0);
  EXPECT_EQ(o.e->caret_at_line_end, 0);
}

TEST(TextEditing, BackspaceDeleteAndTyping) {
  Obj o("abc");
  edit_set_selection(o.e, 0, 0);
  EXPECT_EQ(edit_handle_key(o.e, 8), 0);  // Backspace at the start changes nothing
  EXPECT_EQ(edit_handle_key(o.e, kNon | 46), 1);
  EXPECT_EQ(o.e->text, "bc");
  edit_set_selection(o.e, 2, 2);
  EXPECT_EQ(edit_handle_key(o.e, 8), 1);
  EXPECT_EQ(o.e->text, "b");
  EXPECT_EQ(edit_handle_key(o.e, 'a'), 0);  // a character is not a key
  // Control characters are refused (tab and carriage return are typed); a selection is replaced.
  EXPECT_EQ(edit_type_char(o.e, 7), 0);
  EXPECT_EQ(edit_type_char(o.e, 127), 0);
  EXPECT_EQ(edit_type_char(o.e, 9), 1);
  edit_set_selection(o.e, 0, 2);
  EXPECT_EQ(edit_type_char(o.e, 'Z'), 1);
  EXPECT_EQ(o.e->text, "Z");
  // At 32766 bytes typing changes nothing.
  EditRecord* full = edit_create(RECT{0, 0, 400, 32000}, RECT{0, 0, 400, 400}, 0, nullptr);
  full->text.assign(size_t(kTextMaxLength), 'x');
  edit_set_selection(full, 5, 5);
  EXPECT_EQ(edit_type_char(full, 'y'), 0);
  EXPECT_EQ(full->text_length(), kTextMaxLength);
  edit_destroy(full);
}

TEST(TextEditing, ClipboardTurnsReturnsIntoLineEndsAndBack) {
  Obj o("ab\rcd");
  edit_set_selection(o.e, 0, 5);
  edit_copy(o.e);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HGLOBAL h = GetClipboardData(CF_TEXT);
  ASSERT_TRUE(h);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "ab\r\ncd");
  GlobalUnlock(h);
  CloseClipboard();
  Obj p("12");
  edit_set_selection(p.e, 1, 1);
  EXPECT_EQ(edit_paste(p.e), 1);
  EXPECT_EQ(p.e->text, "1ab\rcd2");
  EXPECT_EQ(p.sel(), std::make_pair(6, 6));
  EXPECT_EQ(edit_cut(p.e), 0);  // nothing selected
}

TEST(TextEditing, ARangeIsReadIntoABufferWithinItsSize) {
  Obj o("abcdef");
  struct Case { int start, end, size; const char* out; };
  const Case cases[] = {
      {1, 4, 16, "bcd"}, {-5, 2, 16, "ab"}, {4, 99, 16, "ef"}, {3, 3, 16, ""}, {5, 2, 16, ""},
      {0, 6, 4, "abc"},  // cut to the buffer, terminated
  };
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    const int n = text_read_range(o.e, c.start, c.end, buf, c.size);
    EXPECT_STREQ(buf, c.out) << c.start << ".." << c.end;
    EXPECT_EQ(n, int(strlen(c.out)));
  }
  EXPECT_EQ(text_read_range(o.e, 0, 6, nullptr, 10), 0);
  // A double-byte character whose second byte does not fit is left out whole.
  platform_set_codepage(932);
  str_mode_set(true, 'J', false);
  Obj j("a\x82\xA0");
  char buf[3];
  const int n = text_read_range(j.e, 0, 3, buf, 3);
  str_mode_set(false, 'E', false);
  platform_set_codepage(1252);
  EXPECT_EQ(n, 1);
  EXPECT_STREQ(buf, "a");
}

int g_cleared = 0;

TEST(TextEditing, TypingAndHandledKeysHideThePointer) {
  const EngineServices saved = engine_services();
  EngineServices fake = saved;
  fake.cursor_clear = [] { ++g_cleared; };
  services_install(fake);
  Obj o("abc");
  struct Case { bool typed; int32_t code; int hides; };
  const Case cases[] = {
      {true, 'x', 1}, {true, 13, 1}, {true, 1, 0}, {true, 127, 0},            // typed characters
      {false, 37 | kNon, 1}, {false, 8, 1}, {false, 'y', 0}, {false, 27, 0},  // keys
  };
  for (const Case& c : cases) {
    g_cleared = 0;
    if (c.typed) edit_type_char(o.e, c.code);
    else edit_handle_key(o.e, c.code);
    EXPECT_EQ(g_cleared, c.hides) << c.code;
  }
  services_install(saved);
}

TEST(EmbeddedExpressions, SpansTakeTheirValuesAndSurviveEmptyOnes) {
  Obj o("Score: {x}!");
  edit_add_range(o.e, TextRange{7, 10, 1600, kRangeExpression, 0});
  edit_add_range(o.e, TextRange{10, 11, 0, kRangeExpression, 0});
  text_embed_put_text(o.e, "1234", 0);
  EXPECT_EQ(o.e->text, "Score: 1234!");
  EXPECT_EQ(o.e->ranges[0].start, 7);
  EXPECT_EQ(o.e->ranges[0].end, 11);
  EXPECT_EQ(o.e->ranges[1].start, 11);  // the span after it moved with the change
  // An empty value leaves a hidden marker, and the span takes its next value.
  text_embed_put_text(o.e, "", 0);
  EXPECT_EQ(o.e->text, "Score: {!");
  EXPECT_TRUE(o.e->runs[size_t(edit_run_at(o.e, 7))].flags & kRunHidden);
  // Only the marker is hidden: the text before and after it in the same style still shows.
  EXPECT_FALSE(o.e->runs[size_t(edit_run_at(o.e, 6))].flags & kRunHidden);
  EXPECT_FALSE(o.e->runs[size_t(edit_run_at(o.e, 8))].flags & kRunHidden);
  text_embed_put_text(o.e, "5", 0);
  EXPECT_EQ(o.e->text, "Score: 5!");
  EXPECT_FALSE(o.e->runs[size_t(edit_run_at(o.e, 7))].flags & kRunHidden);
  // Mode 1 restores the marker of a span without an expression; mode 2 blanks every span.
  EXPECT_EQ(text_refresh_embedded(o.e, 0, kEmbedRestoreMarkers), 1);
  EXPECT_EQ(o.e->text, "Score: 5\\");
  EXPECT_EQ(text_refresh_embedded(o.e, 0, kEmbedBlank), 2);
  EXPECT_EQ(o.e->text, "Score: {{");
  int lo = 0, hi = 0;
  EXPECT_TRUE(text_embed_id_range(o.e, &lo, &hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1600);
  EXPECT_EQ(text_embed_find_run(o.e, 1600), 0);
  EXPECT_EQ(text_embed_find_run(o.e, 7), -1);
  // A value that would pass 32766 bytes is cut to fit.
  text_embed_put_text(o.e, std::string(40000, 'n').c_str(), 0);
  EXPECT_EQ(o.e->text_length(), kTextMaxLength);
  EXPECT_LE(o.e->ranges[1].end, kTextMaxLength);
}

TEST(EmbeddedExpressions, AValueWrittenWhileAMoveIsPendingKeepsTheMove) {
  Obj o("one\rtwo\rthree\rfour\rfive");
  const std::vector<TextLine> before = o.e->lines;
  // The text's rectangle moved down by 20 with only the shift of its lines pending.
  o.e->layout_rect.top += 20;
  o.e->view_rect.top += 20, o.e->view_rect.bottom += 20;
  o.e->shift_dy = 20;
  o.e->layout_from = kLayoutShiftOnly;
  edit_replace_text(o.e, "5", 19, 23);
  text_layout(o.e);
  ASSERT_EQ(o.e->lines.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(o.e->lines[i].top, before[i].top + 20) << "line " << i;
}

TEST(ScrollingText, ShortTextsFitAndPagesMoveByTheVisibleHeight) {
  Obj shorter("a\rb");
  textscroll_attach(shorter.e);
  text_layout(shorter.e);
  textscroll_after_layout(shorter.e);
  EXPECT_GE(shorter.e->scroll.overflow, 0);
  EXPECT_FALSE(textscroll_usable(shorter.e));

  std::string many;
  for (int i = 0; i < 40; ++i) many += "line\r";
  Obj o(many.c_str());
  o.e->view_rect.bottom = 60;
  textscroll_attach(o.e);
  text_layout(o.e);
  textscroll_after_layout(o.e);
  ASSERT_TRUE(textscroll_usable(o.e));
  const int visible = textscroll_visible_height(o.e);
  EXPECT_EQ(visible, 60);
  const int top0 = o.e->lines[0].top;
  EXPECT_EQ(edit_handle_key(o.e, kNon | 34), 0);  // Page Down
  EXPECT_EQ(o.e->scroll.position, visible);
  EXPECT_EQ(o.e->lines[0].top, top0 - visible);
  // The caret goes to the first line then visible.
  const int line = text_line_of_position(o.e, o.e->sel_start);
  EXPECT_GE(o.e->lines[size_t(line)].top, o.e->view_rect.top);
  EXPECT_LT(o.e->lines[size_t(line) - 1].top, o.e->view_rect.top);
  textscroll_set_pos(o.e, 1000000);  // kept within the hidden height
  EXPECT_EQ(o.e->scroll.position, -o.e->scroll.overflow);
}

TEST(EntryField, TypingStopsAtTheMaximumAndTheFieldsHeight) {
  EntryFieldSpec s;
  s.interaction = 0x10009;
  s.rect[0] = 10, s.rect[1] = 10, s.rect[2] = 60, s.rect[3] = 20;
  ASSERT_EQ(entry_field_create(&s), 1);
  for (const char* c = "abc"; *c; ++c) EXPECT_EQ(entry_field_op(s.interaction, kFieldChar, *c, 3, 0), 1);
  EXPECT_EQ(entry_field_op(s.interaction, kFieldChar, 'd', 3, 0), 0);  // the maximum is 3
  char text[64];
  EXPECT_EQ(entry_field_text(s.interaction, text, sizeof text), 3);
  EXPECT_STREQ(text, "abc");
  // A field one line high takes no text that would need a second line.
  int taken = 0, refused = 0;
  for (int i = 0; i < 40; ++i) {
    const int r = entry_field_op(s.interaction, kFieldChar, 'w', 0, 0);
    taken += r == 1;
    refused += r == 2;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(taken, 40);
  EXPECT_EQ(entry_field_text(s.interaction, text, sizeof text), 3 + taken);
  EXPECT_EQ(entry_field_op(s.interaction, kFieldErase, 0, 0, 0), 1);
  entry_fields_reset();
  EXPECT_EQ(entry_field_op(s.interaction, kFieldExists, 0, 0, 0), 0);
}

}  // namespace
