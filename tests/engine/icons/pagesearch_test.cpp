// The word search over pages: hits collected by page or kept with their places, keywords, the
// word index short cut, the page functions that read the hits and the history, the text around
// hits, the hit list saved and read back, and links named by hot spans of text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../open_piece.h"
#include "engine/engine_init.h"
#include "engine/icons/navigate.h"
#include "engine/icons/navigate_search.h"
#include "foundation/clock.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "presentation/display/dispvars.h"
#include "presentation/formats/pigwrite.h"
#include "presentation/text/editrec.h"
#include "presentation/text/findchange.h"
#include "presentation/text/hyperlink.h"
#include "presentation/text/packedtext.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "storage/nodes/nodetree.h"

namespace {

// A picture holding a text op for each of the given texts.
std::vector<uint8_t> texts_picture(const std::vector<std::string>& texts) {
  PigWriter w;
  for (const std::string& text : texts) {
    EditRecord* e = edit_create(RECT{0, 0, 300, 32000}, RECT{0, 0, 300, 100}, 0, nullptr);
    edit_insert_text(e, text.data(), int(text.size()));
    const std::vector<uint8_t> packed = text_pack_object(e);
    edit_destroy(e);
    std::vector<uint8_t> op(14, 0);
    le::put16(op.data(), 152);
    le::put16(op.data() + 2, uint16_t(14 + packed.size()));
    le::put16(op.data() + 10, 300);
    le::put16(op.data() + 12, 100);
    op.insert(op.end(), packed.begin(), packed.end());
    w.raw(op);
  }
  return w.finish(RECT{0, 0, 300, 100});
}
std::vector<uint8_t> text_picture(const std::string& text) { return texts_picture({text}); }

PieceIcon icon(uint16_t number, int type, const char* title, std::vector<PieceIcon> children = {}) {
  PieceIcon i;
  i.number = number;
  i.type = type;
  i.title = title;
  i.children = std::move(children);
  return i;
}

PieceIcon display(uint16_t number, const char* title, const std::string& text) {
  PieceIcon i = icon(number, 1, title);
  i.picture = text_picture(text);
  return i;
}

PieceDescription book() {
  PieceDescription d;
  d.root = icon(1, 6, "Main");
  PieceIcon fw = icon(7, 12, "Book");
  fw.children.push_back(icon(8, 6, "Intro", {display(9, "Intro text", "Welcome. This course is about walking.")}));
  fw.children.push_back(icon(10, 6, "Second", {display(11, "More", "Walking and running, walking again and walking.")}));
  PieceIcon third = icon(12, 6, "Third -- old", {display(13, "Last", "Nothing to see here.")});
  third.children[0].keywords = {"stroll", "ramble"};
  fw.children.push_back(third);
  d.root.children.push_back(fw);
  d.root.children.push_back(display(14, "Outside", "walking outside"));
  PieceIcon two = icon(15, 1, "Two texts");
  two.picture = texts_picture({"First line", "Second {n}"});
  d.root.children.push_back(two);
  PieceIcon question = icon(16, 4, "Question");
  question.picture = text_picture("Press a key");
  d.root.children.push_back(question);
  d.root.children.push_back(icon(17, 1, "Nothing drawn"));
  return d;
}

void install_services() {
  engine_services_install();
  PresentationServices p = presentation_services();
  findchg_services_fill(&p);
  services_install(p);
}

int32_t id(uint16_t n) { return int32_t(node_id(1, n)); }

class PageSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    piece_ = std::make_unique<OpenPiece>(book(), "pagesearch_", install_services);
    ASSERT_TRUE(piece_->ok());
    history_clear();
  }
  void TearDown() override {
    piece_.reset();
    services_reset_all();
  }
  int search(const char* text, int scope, bool positions) {
    PageSearchOptions o;
    o.scope = scope;
    o.keep_positions = positions;
    return page_word_search(text, o);
  }
  std::string call_text(int index, std::vector<int32_t> ints) {
    std::vector<ExprValue> args(ints.size());
    for (size_t i = 0; i < ints.size(); ++i) value_set_int(ints[i], &args[i]);
    ExprValue r{};
    sysfn_call_by_id(id(9), kSysFnFirst + index, int(args.size()), args.data(), &r);
    std::string s = fn_text_of(&r);
    value_free(&r);
    return s;
  }
  static std::string fn_text_of(ExprValue* v) {
    value_convert(v, VT_TEXT);
    TextLock t(v);
    return t.get() ? t.get() : "";
  }
  std::unique_ptr<OpenPiece> piece_;
};

// DisplayText: the texts of a display or interaction icon's picture as stored, in order, joined by
// carriage returns (an embedded expression as written); "" for a display without a picture and for
// any other icon.
TEST_F(PageSearch, DisplayTextReadsThePicturesStoredTexts) {
  display_variables_install();
  auto read = [](uint16_t n) {
    ExprValue v{};
    sysvar_get(id(n), 8406, id(n), &v);
    const std::string s = fn_text_of(&v);
    value_free(&v);
    return s;
  };
  EXPECT_EQ(read(15), "First line\rSecond {n}");
  EXPECT_EQ(read(16), "Press a key");
  EXPECT_EQ(read(9), "Welcome. This course is about walking.");
  EXPECT_EQ(read(17), "");
  EXPECT_EQ(read(8), "");  // a map
}

TEST_F(PageSearch, PagesAreListedOnceUnlessPlacesAreKept) {
  // Leading blanks are skipped; the display outside the framework is no page.
  EXPECT_EQ(search("   walking", 0, false), 2);
  SearchHit h;
  ASSERT_TRUE(search_hit_get(1, &h));
  EXPECT_EQ(h.page, id(8));
  ASSERT_TRUE(search_hit_get(2, &h));
  EXPECT_EQ(h.page, id(10));
  EXPECT_FALSE(search_hit_get(3, &h));
  EXPECT_EQ(search_percent_complete(), 100);
  // With places kept, the page holding the word three times is listed three times.
  EXPECT_EQ(search("walking", 1, true), 4);
  ASSERT_TRUE(search_hit_get(2, &h));
  EXPECT_EQ(h.page, id(10));
  EXPECT_EQ(h.icon, id(11));
  EXPECT_EQ(h.element, 0);
  EXPECT_EQ(h.position, 0);
  EXPECT_EQ(h.length, 7);
  // A whole word does not match inside a longer word when the texts are read.
  EXPECT_EQ(search("walk", 0, true), 0);
  EXPECT_EQ(search("course", 0, true), 1);
  // Keywords are searched with scopes 1 and 2 only.
  EXPECT_EQ(search("ramble", 0, false), 0);
  EXPECT_EQ(search("ramble", 1, false), 1);
  ASSERT_TRUE(search_hit_get(1, &h));
  EXPECT_EQ(h.page, id(12));
  EXPECT_EQ(search("  ", 0, false), 0);  // nothing left to search
}

TEST_F(PageSearch, TheWordIndexAnswersForWholeWordsWithoutReadingTexts) {
  // Stems meet: "walks" has the stem of "walking", which the index of both pages holds.
  EXPECT_EQ(search("walks", 0, false), 2);
  HypertextContext* c = hypertext_open(id(1));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(hypertext_icon_has_words(c, id(11), "running walked", false), 1);
  EXPECT_EQ(hypertext_icon_has_words(c, id(11), "swimming", false), -1);
  EXPECT_EQ(hypertext_icon_has_words(c, id(11), "!?,.", true), 1);  // no word is missing
  EXPECT_EQ(hypertext_icon_has_words(c, id(8), "walking", false), 0);  // a page without an index
  hypertext_close(c);
}

TEST_F(PageSearch, PageFunctionsReadTheHitsAndTheHistory) {
  ASSERT_EQ(search("walking", 0, false), 2);
  EXPECT_EQ(call_text(143, {1}), std::to_string(id(8)));            // PageFoundID
  EXPECT_EQ(call_text(143, {3}), "0");
  EXPECT_EQ(call_text(144, {1, 2}), "Intro\rSecond\r");             // PageFoundTitle
  EXPECT_EQ(call_text(158, {id(12)}), "Third ");                     // IconTitleShort
  EXPECT_EQ(call_text(158, {id(3)}), "");                            // node numbers up to 6
  EXPECT_EQ(call_text(157, {id(9), 0}), std::to_string(id(8)));     // PageContaining
  EXPECT_EQ(call_text(157, {id(14), 0}), "0");
  EXPECT_EQ(call_text(157, {id(9), id(8)}), "0");                    // not a framework
  EXPECT_EQ(call_text(147, {id(13)}), "stroll ramble");              // Keywords
  history_add(id(8));
  history_add(id(10));
  EXPECT_EQ(call_text(140, {1}), std::to_string(id(10)));           // PageHistoryID
  EXPECT_EQ(call_text(141, {1, 3}), "Second\rIntro\r");             // two of three exist
  EXPECT_EQ(call_text(141, {2, 1}), "");
  EXPECT_EQ(call_text(142, {}), "0");                                // PurgePageHistory
  EXPECT_EQ(history_count(), 0);
  // GetTextContaining: the text around the hits, empty outside them.
  ASSERT_EQ(search("running", 1, true), 1);
  const std::string around = call_text(145, {1, 1, 30});
  EXPECT_NE(around.find("running"), std::string::npos) << around;
  EXPECT_LE(around.size(), 40u);
  EXPECT_EQ(call_text(145, {2}), "");
  // FindText: a display icon is no scope; a framework is.
  std::vector<ExprValue> a(2);
  value_set_text(&a[0], "walking");
  value_set_int(id(14), &a[1]);
  ExprValue r{};
  sysfn_call_by_id(id(9), kSysFnFirst + 146, 2, a.data(), &r);
  EXPECT_EQ(value_int(&r), 0);
  value_set_int(id(7), &a[1]);
  sysfn_call_by_id(id(9), kSysFnFirst + 146, 2, a.data(), &r);
  EXPECT_EQ(value_int(&r), 2);
  value_free(&a[0]);
}

TEST_F(PageSearch, SavedHitsAreReadBackAndCheckedHitsAreDropped) {
  ASSERT_EQ(search("walking", 0, false), 2);
  uint8_t block[kSearchBlockBytes] = {};
  ModuleRequest fresh{kModFresh, 0, block};
  ModuleRequest save{kModSave, kSearchBlockBytes, block};
  ASSERT_EQ(search_module(&save), 0);
  search_hits_clear();
  ModuleRequest restore{kModRestore, kSearchBlockBytes, block};
  ASSERT_EQ(search_module(&restore), 0);
  EXPECT_EQ(search_match_count(), 2);
  le::put16(block + 2, 30000);  // more hits than the block holds
  ASSERT_EQ(search_module(&restore), 0);
  EXPECT_EQ(search_match_count(), 0);
  (void)fresh;
}

TEST_F(PageSearch, AHotSpanFollowsItsIconRangeOverItsStyleLink) {
  EditRecord* e = edit_create(RECT{0, 0, 300, 32000}, RECT{0, 0, 300, 100}, 0, nullptr);
  edit_insert_text(e, "go to the second page", 21);
  edit_add_range(e, TextRange{0, 21, 3, kRangeStyle, 0});
  edit_add_range(e, TextRange{6, 16, 10, kRangeIconLink, 0});
  edit_add_range(e, TextRange{17, 21, 0x5003, kRangeLinkParam, 0});
  NavLink l;
  EXPECT_EQ(hyperlink_target_of_text(id(9), e, 7, 9, &l), 1);
  EXPECT_EQ(l.target, id(10));
  EXPECT_EQ(l.kind, 0);
  EXPECT_EQ(l.source, id(9));
  EXPECT_EQ(hyperlink_target_of_text(id(9), e, 0, 3, &l), 0);  // only the style range, no link in it
  EXPECT_EQ(hyperlink_target_of_text(id(9), e, 17, 21, &l), 0);
  EXPECT_EQ(l.value_id, 0x5003);
  // Bit fields: kind 1 (next) in bits 4-7 of the first byte, the call bit 3.
  edit_add_range(e, TextRange{0, 2, 0x18, kRangeLinkBits, 0});
  EXPECT_EQ(hyperlink_target_of_text(id(9), e, 0, 1, &l), 1);
  EXPECT_EQ(l.kind, 1);
  EXPECT_EQ(l.call, 1);
  // A range naming an icon number beyond the piece is no link.
  EditRecord* f = edit_create(RECT{0, 0, 300, 32000}, RECT{0, 0, 300, 100}, 0, nullptr);
  edit_insert_text(f, "nowhere", 7);
  edit_add_range(f, TextRange{0, 7, 999, kRangeIconLink, 0});
  EXPECT_EQ(hyperlink_target_of_text(id(9), f, 0, 7, &l), 0);
  EXPECT_EQ(hyperlink_follow(id(9), f, 0, 7), 0);
  // A link to a page that is no framework page moves nothing; one to a page does.
  EXPECT_EQ(hyperlink_follow(id(9), e, 7, 9), 1);
  edit_destroy(f);
  edit_destroy(e);
}


std::vector<std::pair<int, int>> g_messages;
uint32_t g_now = 0;

TEST_F(PageSearch, BooleanExpressionsAndTimeSlices) {
  ShellServices shell = shell_services();
  const ShellServices saved_shell = shell;
  shell.show_message = [](int n, int sub, const char*) {
    g_messages.push_back({n, sub});
    return 1;
  };
  services_install(shell);
  g_messages.clear();
  FindState s;
  FindQuery q;
  q.text = "walking & (running";
  q.boolean = true;
  q.report_errors = true;
  ASSERT_EQ(findchg_start(&s, q), 1);
  EXPECT_EQ(findchg_search_loop(&s), 0);
  EXPECT_EQ(findchg_search_loop(&s), 0);
  EXPECT_EQ(g_messages, (std::vector<std::pair<int, int>>{{kFindMessageExpression, 1}}));  // once
  // Both words in one icon: its hits are reported word by word.
  q.text = "running & walking";
  ASSERT_EQ(findchg_start(&s, q), 1);
  int hits = 0;
  while (findchg_search_loop(&s)) {
    EXPECT_EQ(s.hit.icon, id(11));
    ++hits;
  }
  EXPECT_EQ(hits, 4);  // "running" once, then "walking" three times
  q.text = "running & !walking";
  ASSERT_EQ(findchg_start(&s, q), 1);
  EXPECT_EQ(findchg_search_loop(&s), 0);
  findchg_reset(&s);
  services_install(saved_shell);

  // With time slices and a clock that runs fast, every call returns after an icon without a
  // hit, and the next call goes on from there: the same hits come, in the same order.
  clock_set_source([] { return g_now += 3000; });
  FindQuery t;
  t.text = "walking";
  t.time_slices = true;
  ASSERT_EQ(findchg_start(&s, t), 1);
  std::vector<int32_t> icons;
  int slices = 0;
  for (int guard = 0; guard < 100; ++guard) {
    if (findchg_search_loop(&s)) {
      icons.push_back(s.hit.icon);
      continue;
    }
    if (s.stop_reason != 1) break;
    ++slices;
  }
  clock_set_source(nullptr);
  EXPECT_GT(slices, 3);
  EXPECT_EQ(icons, (std::vector<int32_t>{id(9), id(11), id(11), id(11), id(14)}));
  findchg_reset(&s);
}


TEST_F(PageSearch, HitsAreHighlightedInTheirTexts) {
  ASSERT_EQ(search("walking", 0, false), 2);
  EditRecord* e = edit_create(RECT{0, 0, 300, 32000}, RECT{0, 0, 300, 100}, 0, nullptr);
  const std::string t = "Walking and running, walking again and walking.";
  edit_insert_text(e, t.data(), int(t.size()));
  auto marks = [&] {
    std::vector<std::pair<int, int>> m;
    for (const TextRange& r : e->ranges)
      if (r.kind == kRangeBackground) m.push_back({r.start, r.end});
    return m;
  };
  EXPECT_TRUE(search_highlight_text(e, id(11), 0, true, 0x00FF00));
  EXPECT_EQ(marks(), (std::vector<std::pair<int, int>>{{0, 7}, {21, 28}, {39, 46}}));
  EXPECT_TRUE(search_highlight_text(e, id(11), 0, false, 0));  // removed
  EXPECT_TRUE(marks().empty());
  EXPECT_FALSE(search_highlight_text(e, id(13), 0, true, 0x00FF00));  // no hit in this icon
  // A hit with its place marks only its own range.
  ASSERT_EQ(search("running", 1, true), 1);
  EXPECT_TRUE(search_highlight_text(e, id(11), 0, true, 0x00FF00));
  EXPECT_EQ(marks(), (std::vector<std::pair<int, int>>{{12, 19}}));
  search_highlight_text(e, id(11), 1, true, 0x00FF00);  // another text of the icon
  EXPECT_TRUE(marks().empty());
  edit_destroy(e);
}


TEST_F(PageSearch, TheNavigationVariablesFollowAMoveToAPage) {
  auto var = [](int id) {
    ExprValue v{};
    sysvar_get(0, id, 0, &v);
    const int32_t r = value_type(&v) == VT_INT ? value_int(&v) : -1;
    value_free(&v);
    return r;
  };
  navigate_page(id(10), false, false);
  EXPECT_EQ(var(8361), id(10));  // NavTo
  history_page_entered(id(10), 0);
  EXPECT_EQ(var(8360), 0);  // Navigating ends as the page is entered
  EXPECT_EQ(var(8361), id(10));
}


TEST(WordIndexItems, ADamagedIndexProvesNothingAndADamagedTableGivesNoItem) {
  PieceDescription d;
  d.root = icon(1, 6, "Main", {display(7, "Text", "walking")});
  // The block's item record: icon 7's word index is a damaged item (a key count with no body),
  // icon 8's item would lie outside the record.
  std::vector<uint8_t> rec(257 * 4, 0);
  const std::vector<uint8_t> bad = {9, 0, 0, 0, 5, 0, 0, 0, 0};
  for (int i = 0; i <= 256; ++i) le::put32(rec.data() + 4 * i, uint32_t(rec.size()));
  for (int i = 8; i <= 256; ++i) le::put32(rec.data() + 4 * i, uint32_t(rec.size() + bad.size()));
  le::put32(rec.data() + 4 * 8, 0xFFFFFF);
  rec.insert(rec.end(), bad.begin(), bad.end());
  d.records.push_back(PieceRecord{300, -1, rec});
  d.index_words.push_back({96, 300});
  OpenPiece piece(d, "wordindex_items_", install_services);
  ASSERT_TRUE(piece.ok());
  HypertextContext* c = hypertext_open(id(1));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(hypertext_icon_has_words(c, id(7), "walking", false), 0);  // the texts are searched
  hypertext_close(c);
  EXPECT_FALSE(icon_text_record(id(8), 0));
  PageSearchOptions o;
  o.start_icon = 0;
  (void)o;
  FindState s;
  FindQuery q;
  q.text = "walking";
  q.whole_words = true;
  ASSERT_EQ(findchg_start(&s, q), 1);
  ASSERT_EQ(findchg_search_loop(&s), 1);
  EXPECT_EQ(s.hit.icon, id(7));
  EXPECT_EQ(s.hit.element, 0);  // found in the text itself
  findchg_reset(&s);
  services_reset_all();
}

}  // namespace
