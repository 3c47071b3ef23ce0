// The editable text object's bookkeeping and the packed text format: writing, reading into new
// and existing objects, byte-order conversion and damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/errcodes.h"
#include "presentation/text/charmap.h"
#include "presentation/text/editrec.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/textlayout.h"
#include "presentation/text/textscroll.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"

namespace {

uint32_t rd32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void wr32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The program's character map for the length of a test.
struct CharMapInPlace {
  CharMapInPlace() { charmap_init(); }
  ~CharMapInPlace() { charmap_term(); }
};

struct Obj {
  EditRecord* e;
  Obj(const char* text = "") : e(edit_create(RECT{10, 20, 210, 32000}, RECT{10, 20, 210, 120}, 0, nullptr)) {
    edit_insert_text(e, text, int(strlen(text)));
  }
  ~Obj() { edit_destroy(e); }
};

// "Hello brave world" in three runs, a style range, an expression range and a two-line table.
void styled(EditRecord* e) {
  e->runs = {{0, 0, 2, 0}, {6, 0, 3, 0}, {12, 0, 4, 1}};
  e->ranges = {{6, 11, 3, kRangeStyle, 0}, {12, 17, 7, kRangeExpression, 9}, {0, 5, 0xA1B2C3D4, kRangeLinkBits, 0}};
  e->lines = {{0, 20, 10, 32}, {12, 36, 10, 48}, {17, 52, 0, 0}};
  e->layout_from = kLayoutValid;
  e->background_color = 0x123456;
  e->draw_mode = 2;
  e->has_scroll = true;
  e->scroll.overflow = 5;
  e->scroll.position = 7;
}

TEST(EditRecord, InsertionTakesTheStyleOfItsParagraphAndTextStaysWithinItsCap) {
  Obj o("ab\rcd");
  o.e->runs = {{0, 0, 2, 0}, {3, 0, 5, 0}};
  edit_set_selection(o.e, 3, 3);  // paragraph start: joins the run that follows
  edit_insert_text(o.e, "X", 1);
  EXPECT_EQ(o.e->runs[1].first, 3);
  edit_set_selection(o.e, 1, 1);  // elsewhere: continues the run before
  edit_insert_text(o.e, "Y", 1);
  EXPECT_EQ(o.e->text, "aYb\rXcd");
  EXPECT_EQ(o.e->runs[1].first, 4);
  EXPECT_EQ(o.e->sel_start, 2);

  Obj full;
  std::string big(kTextMaxLength, 'z');
  edit_insert_text(full.e, big.data(), int(big.size()) + 10);
  EXPECT_EQ(full.e->text_length(), kTextMaxLength);
  edit_insert_text(full.e, "q", 1);
  EXPECT_EQ(full.e->text_length(), kTextMaxLength);
}

TEST(EditRecord, DeletionMergesRunsAndAnEmptyReplacementLeavesAHiddenBrace) {
  Obj o("aaabbbccc");
  o.e->runs = {{0, 0, 2, 0}, {3, 0, 3, 0}, {6, 0, 2, 0}};
  edit_set_selection(o.e, 3, 6);
  edit_delete_selection(o.e);
  ASSERT_EQ(o.e->runs.size(), 1u);
  EXPECT_EQ(o.e->text, "aaaccc");

  Obj x("v=12;");
  x.e->runs = {{0, 0, 2, 0}, {2, 0, 3, 0}, {4, 0, 2, 0}};
  x.e->ranges = {{2, 4, 1, kRangeExpression, 0}};
  edit_replace_text(x.e, "", 2, 4);
  EXPECT_EQ(x.e->text, "v={;");
  EXPECT_EQ(x.e->runs[1].flags & kRunHidden, kRunHidden);
  EXPECT_EQ(x.e->ranges[0].end, 3);
  edit_replace_text(x.e, "345", 2, 3);
  EXPECT_EQ(x.e->text, "v=345;");
  EXPECT_EQ(x.e->runs[1].flags & kRunHidden, 0);
  EXPECT_EQ(x.e->runs[2].first, 5);
}

TEST(PackedText, AnEmptyTextPacksTo102BytesAndReadsBack) {
  CharMapInPlace cm;
  Obj o;
  std::vector<uint8_t> b = text_pack_object(o.e);
  ASSERT_EQ(b.size(), 102u);
  EXPECT_EQ(rd32(b, 0), 10u);
  EXPECT_EQ(rd32(b, 26), 10u);  // runs: size word and one entry
  EXPECT_EQ(rd32(b, 60), 16u);  // lines: one line and its end mark
  EXPECT_EQ(rd32(b, 64), 0u);
  EXPECT_EQ(rd32(b, 38), 0u);
  EXPECT_EQ(b[72], 1);
  EXPECT_EQ(b[73], 1);
  EXPECT_EQ(b[48], 1);
  EXPECT_EQ(b[76], 8);
  EditRecord* e = text_unpack_ptr(b.data(), uint32_t(b.size()), 0, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text_length(), 0);
  EXPECT_EQ(e->runs.size(), 1u);
  EXPECT_EQ(e->line_count(), 1);
  edit_destroy(e);
}

TEST(PackedText, WholeTextRoundTripsAndASubRangeIsRelativeWithoutLines) {
  Obj o("Hello brave world");
  styled(o.e);
  std::vector<uint8_t> b = text_pack_object(o.e);
  EditRecord* e = text_unpack_ptr(b.data(), uint32_t(b.size()), 0, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text, o.e->text);
  ASSERT_EQ(e->runs.size(), 3u);
  EXPECT_EQ(e->runs[2].first, 12);
  EXPECT_EQ(e->runs[2].style, 4);
  EXPECT_EQ(e->runs[2].flags, 1);
  ASSERT_EQ(e->ranges.size(), 3u);
  EXPECT_EQ(e->ranges[1].value, 7u);
  EXPECT_EQ(e->ranges[1].reserved, 9);
  EXPECT_EQ(e->line_count(), 2);
  EXPECT_EQ(e->lines[1].baseline, 48);
  EXPECT_EQ(e->layout_from, kLayoutValid);
  EXPECT_EQ(e->view_rect.bottom, 120);
  EXPECT_EQ(e->layout_rect.bottom, 32000);
  EXPECT_EQ(e->background_color, 0x123456u);
  EXPECT_EQ(e->draw_mode, 2);
  EXPECT_TRUE(e->has_scroll);
  EXPECT_EQ(e->scroll.position, 7);
  EXPECT_EQ(text_pack_object(e), b);
  edit_destroy(e);

  std::vector<uint8_t> sub = text_pack(o.e, 8, 14, 1);  // "ave wo"
  EXPECT_EQ(rd32(sub, 60), 0u);
  EditRecord* s = text_unpack_ptr(sub.data(), uint32_t(sub.size()), 0, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text, "ave wo");
  ASSERT_EQ(s->runs.size(), 2u);
  EXPECT_EQ(s->runs[0].style, 3);
  EXPECT_EQ(s->runs[1].first, 4);
  ASSERT_EQ(s->ranges.size(), 2u);
  EXPECT_EQ(s->ranges[0].start, 0);
  EXPECT_EQ(s->ranges[0].end, 3);
  EXPECT_EQ(s->ranges[1].start, 4);
  EXPECT_EQ(s->layout_from, kLayoutAll);
  edit_destroy(s);
}

TEST(PackedText, InsertingIntoARunKeepsTheTailsStyleAndSplitsStyleRanges) {
  Obj src("XY");
  src.e->runs = {{0, 0, 7, 0}, {1, 0, 8, 0}};
  std::vector<uint8_t> b = text_pack(src.e, 0, 2, 1);
  Obj dst("abcdef");
  dst.e->runs = {{0, 0, 2, 0}, {4, 0, 3, 0}};
  dst.e->ranges = {{1, 5, 5, kRangeStyle, 0}, {5, 6, 1, kRangeExpression, 0}};
  edit_set_selection(dst.e, 2, 2);
  EditRecord* e = dst.e;
  ASSERT_EQ(text_unpack_into(b.data(), uint32_t(b.size()), &e, 0), 1);
  EXPECT_EQ(e->text, "abXYcdef");
  struct R { int first, style; };
  const R want[] = {{0, 2}, {2, 7}, {3, 8}, {4, 2}, {6, 3}};
  ASSERT_EQ(e->runs.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(e->runs[i].first, want[i].first) << i;
    EXPECT_EQ(e->runs[i].style, want[i].style) << i;
  }
  ASSERT_EQ(e->ranges.size(), 3u);
  EXPECT_EQ(e->ranges[0].end, 2);
  EXPECT_EQ(e->ranges[1].start, 7);
  EXPECT_EQ(e->ranges[2].start, 4);
  EXPECT_EQ(e->ranges[2].end, 7);
  EXPECT_EQ(e->sel_start, 4);
  EXPECT_EQ(e->merge_suspended, 1);
}

TEST(PackedText, AnEmptyRangeCarriesThePendingTypingStyles) {
  Obj src;
  src.e->typing_styles = {6};
  src.e->typing_style_pending = 1;
  std::vector<uint8_t> b = text_pack(src.e, 0, 0, 1);
  EXPECT_EQ(rd32(b, 64), 10u);
  Obj dst("abc");
  EditRecord* e = dst.e;
  ASSERT_EQ(text_unpack_into(b.data(), uint32_t(b.size()), &e, 0), 1);
  EXPECT_EQ(e->text, "abc");
  EXPECT_EQ(e->typing_styles, std::vector<int>{6});
  EXPECT_EQ(e->typing_style_pending, 1);
}

TEST(PackedText, ByteOrderRoundTripsAndVersion9ReadsAsPlatform1) {
  Obj o("Hello brave world");
  styled(o.e);
  const std::vector<uint8_t> b = text_pack_object(o.e);
  std::vector<uint8_t> f = b;
  ASSERT_EQ(packed_text_convert(f.data(), uint32_t(f.size()), false), 0);
  EXPECT_EQ(f[3], 10);                   // version big-endian
  EXPECT_EQ(f[5], 20);  // view rect: {top, left} big-endian after the 32-bit swap
  EXPECT_EQ(f[7], 10);
  EXPECT_EQ(f[76 + 1], 8);               // the run size word
  const size_t ranges = 76 + rd32(b, 26) + rd32(b, 60);
  EXPECT_EQ(f[ranges + 20 + 4], 0xD4);   // bit-field link value left as it is
  EXPECT_EQ(f[ranges + 10 + 4 + 3], 7);  // expression number swapped
  ASSERT_EQ(packed_text_convert(f.data(), uint32_t(f.size()), true), 0);
  EXPECT_EQ(f, b);

  // A nonzero reserved section: only the header is converted.
  std::vector<uint8_t> r = b;
  wr32(&r, 68, 2);
  r.insert(r.begin() + long(ranges + rd32(b, 64)), {0, 0});
  std::vector<uint8_t> before = r;
  ASSERT_EQ(packed_text_convert(r.data(), uint32_t(r.size()), false), 0);
  EXPECT_TRUE(std::equal(r.begin() + 76, r.end(), before.begin() + 76));

  std::vector<uint8_t> v9 = b;
  wr32(&v9, 0, 9);
  v9[72] = 3;
  v9[73] = 3;
  EditRecord* e = text_unpack_ptr(v9.data(), uint32_t(v9.size()), 0, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->source_platform, 1);
  EXPECT_EQ(e->keep_metrics, 0);
  edit_destroy(e);
  uint32_t len = 0;
  const uint8_t* body = packed_text_body(v9.data(), uint32_t(v9.size()), &len);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body), len), "Hello brave world");
  EXPECT_EQ(v9[72], 1);
}

TEST(PackedText, DamagedRecordsAreRefusedOrClampedNeverReadPastTheirEnd) {
  Obj o("Hello brave world");
  styled(o.e);
  const std::vector<uint8_t> b = text_pack_object(o.e);
  struct Case { const char* what; size_t at; uint32_t value; bool converts; };
  const Case cases[] = {
      {"text longer than the record", 38, 1000, false},
      {"huge run section", 26, 0xFFFFFFF0u, false},
      {"run section not whole entries", 26, 13, true},
      {"version 11", 0, 11, true},  // only its header is converted
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d = b;
    wr32(&d, c.at, c.value);
    // Heap copy of the exact size so a read past the end is caught.
    std::vector<uint8_t> exact(d.begin(), d.end());
    EditRecord* e = text_unpack_ptr(exact.data(), uint32_t(exact.size()), 0, nullptr);
    EXPECT_EQ(e, nullptr) << c.what;
    edit_destroy(e);
    EXPECT_EQ(packed_text_convert(exact.data(), uint32_t(exact.size()), false) == 0, c.converts) << c.what;
  }
  for (size_t cut = 0; cut < b.size() - 1; cut += 7) {
    std::vector<uint8_t> t(b.begin(), b.begin() + long(cut));
    EXPECT_EQ(text_unpack_ptr(t.data(), uint32_t(t.size()), 0, nullptr), nullptr) << cut;
  }
  // Offsets past the text are clamped, and a line table that does not describe the text is
  // laid out again.
  std::vector<uint8_t> d = b;
  d[76 + 2 + 8 * 2] = 0x70;  // third run starts at 0x70..
  d[76 + 2 + 8 * 2 + 1] = 0x00;
  const size_t ranges = 76 + rd32(b, 26) + rd32(b, 60);
  d[ranges + 2] = 0xFF, d[ranges + 3] = 0x7F;  // a range end far past the text
  d[76 + rd32(b, 26) + 8] = 40;                  // second line starts past the text
  EditRecord* e = text_unpack_ptr(d.data(), uint32_t(d.size()), 0, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->runs.back().first, 17);
  EXPECT_EQ(e->ranges[0].end, 17);
  EXPECT_EQ(e->layout_from, kLayoutAll);
  edit_destroy(e);

  // An insertion is cut so that the text stays within its cap.
  Obj full;
  std::string big(kTextMaxLength - 3, 'z');
  edit_insert_text(full.e, big.data(), int(big.size()));
  EditRecord* f = full.e;
  ASSERT_EQ(text_unpack_into(b.data(), uint32_t(b.size()), &f, 0), 1);
  EXPECT_EQ(f->text_length(), kTextMaxLength);
  EXPECT_EQ(f->text.substr(size_t(kTextMaxLength - 3)), "Hel");
  for (const TextRange& r : f->ranges) EXPECT_LE(r.end, kTextMaxLength);
}

}  // namespace

// Bit 0 of byte 73 says that no character of the packed text needs mapping: a high byte of a
// single-byte text needs it, a double-byte character does not. Only the character map can say so:
// without one the bit stays clear even for plain text.
TEST(PackedText, TheNoMappingFlagSkipsDoubleByteCharacters) {
  {
    Obj plain("cafe");
    EXPECT_EQ(text_pack_object(plain.e)[73] & 1, 0);
  }
  CharMapInPlace cm;
  Obj ascii("cafe");
  EXPECT_EQ(text_pack_object(ascii.e)[73] & 1, 1);
  Obj accented("caf\xE9");
  EXPECT_EQ(text_pack_object(accented.e)[73] & 1, 0);
  ASSERT_TRUE(platform_set_codepage(932));
  const bool dbcs = str_dbcs_mode();
  const char letter = str_language_letter();
  str_mode_set(true, letter, false);
  Obj kana("\x82\xA0\x82\xA2x");
  EXPECT_EQ(text_pack_object(kana.e)[73] & 1, 1);
  Obj half("x\xB1");  // a single-byte katakana is a high byte of its own
  EXPECT_EQ(text_pack_object(half.e)[73] & 1, 0);
  str_mode_set(dbcs, letter, false);
  platform_set_codepage(1252);
}

// Content read into an active scrolling object comes in where its insertion point is shown.
TEST(PackedText, ReadingIntoAnActiveScrollingObjectShowsTheInsertionPointFirst) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "line\r";
  EditRecord* e = edit_create(RECT{0, 0, 400, 32000}, RECT{0, 0, 400, 60}, 0, nullptr);
  edit_insert_text(e, many.c_str(), int(many.size()));
  textscroll_attach(e);
  text_layout(e);
  textscroll_after_layout(e);
  ASSERT_TRUE(textscroll_usable(e));
  textscroll_set_pos(e, 0);
  e->sel_start = e->sel_end = int16_t(many.size());
  Obj piece("more");
  const std::vector<uint8_t> b = text_pack(piece.e, 0, 4, 1);
  e->active = 0;
  EditRecord* same = e;
  ASSERT_EQ(text_unpack_into(b.data(), uint32_t(b.size()), &same, 0), 1);
  EXPECT_EQ(e->scroll.position, 0);  // an inactive object is not scrolled
  e->active = 1;
  e->sel_start = e->sel_end = int16_t(e->text_length());
  ASSERT_EQ(text_unpack_into(b.data(), uint32_t(b.size()), &same, 0), 1);
  EXPECT_GT(e->scroll.position, 0);
  edit_destroy(e);
}
