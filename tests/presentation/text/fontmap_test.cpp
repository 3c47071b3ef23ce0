// The font map: the mapping file's grammar, merging over a piece's entries, and the lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "presentation/text/fontmap.h"
#include "presentation/text/styles.h"

namespace {

std::set<std::string> g_installed;
bool installed(const char* face) { return g_installed.count(face) != 0; }

class FontMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fontmap_create();
    g_installed = {"Times New Roman", "Arial", "Courier New"};
    fontmap_set_installed_test(installed);
  }
  void TearDown() override {
    fontmap_set_installed_test(nullptr);
    fontmap_destroy();
  }
  void merge(const char* text) { fontmap_merge_text(text, std::strlen(text)); }
  std::string map(const char* font, int* size = nullptr, int* translate = nullptr) {
    std::string out;
    int s = size ? *size : 0;
    fontmap_lookup(&out, &s, translate, kFontPlatformWin, font, kFontPlatformMac);
    if (size) *size = s;
    return out;
  }
};

TEST_F(FontMapTest, SizePairsAndTheirFonts) {
  merge("Mac:\"New York\" => Win:\"Times New Roman\" Map All 12 => 13\r\n");
  int size = 12;
  EXPECT_EQ(map("New York", &size), "Times New Roman");
  EXPECT_EQ(size, 13);
  size = 10;
  EXPECT_EQ(map("New York", &size), "Times New Roman");
  EXPECT_EQ(size, 10);
  EXPECT_EQ(map("Geneva"), "Geneva");  // no entry: the name as it is
}

TEST_F(FontMapTest, FirstInstalledTargetDefaultsCommentsAndMapNone) {
  merge("; a comment line: Mac:Monaco => Win:Arial\n"
        ";$!$:Mac:Chicago => Win:\"Not Here\"\n"
        "Mac:Chicago => Win:'Courier New' Map None\n"
        "Mac:_Default_ => Win:Arial\n"
        "Mac:Broken => \n"
        "Win:Arial => Win:Arial\n");
  int translate = -1;
  EXPECT_EQ(map("Chicago", nullptr, &translate), "Courier New");  // "Not Here" is not installed
  EXPECT_EQ(translate, 0);
  EXPECT_EQ(map("Monaco", nullptr, &translate), "Arial");  // through _Default_: the comment added nothing
  EXPECT_EQ(translate, 1);
  EXPECT_EQ(map("Broken"), "Arial");
  EXPECT_EQ(fontmap_table(0).size(), 3u);
  EXPECT_TRUE(fontmap_table(1).empty());  // a source and target of one platform add nothing
}

TEST_F(FontMapTest, FileLinesReplaceThePiecesPairOnly) {
  merge("Mac:Helvetica => Win:Arial 9 => 8\nMac:Courier => Win:\"Courier New\"\n");  // as the piece's map
  merge("Mac:Helvetica => Win:Arial 9 => 10\n");                                    // the file
  int size = 9;
  EXPECT_EQ(map("Helvetica", &size), "Arial");
  EXPECT_EQ(size, 10);
  EXPECT_EQ(map("Courier"), "Courier New");
}

// The name pool: a name is found without being added, added once at the end of the pool, and
// the pool empties with the map; the lookup finds sources through it.
TEST_F(FontMapTest, NamePool) {
  EXPECT_EQ(fontmap_name_id("Geneva", false), -1);
  const int32_t geneva = fontmap_name_id("Geneva", true);
  EXPECT_EQ(geneva, 0);
  EXPECT_EQ(fontmap_name_id("Geneva", true), geneva);
  EXPECT_EQ(fontmap_name_id("Monaco", true), 7);  // after "Geneva" and its NUL
  EXPECT_EQ(fontmap_name_id("Geneva", false), geneva);
  EXPECT_EQ(fontmap_name_id("", true), -1);
  EXPECT_EQ(fontmap_name_id("_Default_", true), kFontMapDefaultId);
  fontmap_reset();
  EXPECT_EQ(fontmap_name_id("Geneva", false), -1);
  merge("Mac: \"New York\" => Win: \"Times New Roman\"\n");
  EXPECT_GE(fontmap_name_id("New York", false), 0);
  EXPECT_GE(fontmap_name_id("Times New Roman", false), 0);
  EXPECT_EQ(map("New York"), "Times New Roman");
}

}  // namespace

#include "presentation/text/charmap.h"

namespace {

class CharMapTest : public FontMapTest {
 protected:
  void SetUp() override {
    FontMapTest::SetUp();
    ASSERT_EQ(charmap_init(), 1);
  }
  void TearDown() override {
    charmap_term();
    FontMapTest::TearDown();
  }
};

TEST_F(CharMapTest, CharacterLinesOfTheMapFile) {
  merge("Mac: => Win: 138 => 228 65 => 66 159 => 252\n");
  char text[] = "A\x8a\x9f";
  charmap_translate_string(text, kFontPlatformMac, kFontPlatformWin);
  EXPECT_STREQ(text, "A\xe4\xfc");  // codes below 128 never change
  char back[] = "\x8a";
  charmap_translate_string(back, kFontPlatformWin, kFontPlatformMac);
  EXPECT_STREQ(back, "\x8a");  // the other table is untouched
  EXPECT_EQ(charmap_table(kFontPlatformWin, kFontPlatformWin), nullptr);
  EXPECT_EQ(charmap_has_high_chars("abc"), 0);
  EXPECT_EQ(charmap_has_high_chars("a\x8a"), 1);
  fontmap_reset();  // a new piece starts from identity tables
  char again[] = "\x8a";
  charmap_translate_string(again, kFontPlatformMac, kFontPlatformWin);
  EXPECT_STREQ(again, "\x8a");
}

// The map of the piece that was left does not stay after a jump: when its file's world closes,
// the next piece's load starts from empty tables and identity character tables.
TEST_F(CharMapTest, NextPieceLoadsAfresh) {
  ASSERT_EQ(fontmap_load_for_piece(5), 0);
  merge("Mac:\"New York\" => Win:\"Times New Roman\"\nMac: => Win: 138 => 228\n");  // the first piece's
  ASSERT_EQ(map("New York"), "Times New Roman");
  EXPECT_EQ(fontmap_load_for_piece(5), 0);  // loaded once while the piece runs
  EXPECT_EQ(map("New York"), "Times New Roman");
  styles_unload(6);  // another file (a library) closing keeps it
  EXPECT_EQ(fontmap_load_for_piece(5), 0);
  EXPECT_EQ(map("New York"), "Times New Roman");
  styles_unload(5);  // the jump closes the piece's world; the next piece opens in the same slot
  ASSERT_EQ(fontmap_load_for_piece(5), 0);
  EXPECT_EQ(map("New York"), "New York");
  char text[] = "\x8a";
  charmap_translate_string(text, kFontPlatformMac, kFontPlatformWin);
  EXPECT_STREQ(text, "\x8a");
}

// The result form gives the last byte written; a text held in a memory block is translated from
// an offset to its NUL or the block's end, whichever comes first.
TEST_F(CharMapTest, ResultAndHandleForms) {
  merge("Mac: => Win: 138 => 228 159 => 252\n");
  struct Case {
    const char* text;
    int from, to;
    const char* after;
    int last;
  };
  const Case cases[] = {
      {"A\x8a\x9f", kFontPlatformMac, kFontPlatformWin, "A\xe4\xfc", 0xfc},
      {"\x9f" "b", kFontPlatformMac, kFontPlatformWin, "\xfc" "b", 0xfc},
      {"abc", kFontPlatformMac, kFontPlatformWin, "abc", 0},
      {"\x8a", kFontPlatformWin, kFontPlatformWin, "\x8a", 0},  // no table for the pair
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    EXPECT_EQ(charmap_translate_string_result(t.data(), c.from, c.to), c.last) << c.text;
    EXPECT_EQ(t, c.after);
  }
  MemHandle h = mem_alloc_handle(4, 0);
  ASSERT_TRUE(h);
  std::memcpy(mem_addr(h), "\x8a\x8a\x8a\x8a", 4);  // no NUL: the block's end stops it
  charmap_translate_handle_from(h, 2, kFontPlatformMac, kFontPlatformWin);
  EXPECT_EQ(std::memcmp(mem_addr(h), "\x8a\x8a\xe4\xe4", 4), 0);
  charmap_translate_handle_from(h, 9, kFontPlatformMac, kFontPlatformWin);  // past the end: nothing
  mem_free_handle(h);
}

}  // namespace

#include "build/fontmapbuild.h"
#include "foundation/le_bytes.h"
#include "storage/records/swap.h"

namespace {

// The stored font map converts group by group: in the other order every word of the header,
// the pool's two leading words, the index and each table entry's fields are reversed, the names
// and the character tables are not, and the entries' run-time marks are cleared either way.
TEST(FontMapRecord, ConvertsBetweenByteOrders) {
  const std::vector<PieceFontMapLine> lines = {{2, "New York", "Times New Roman", true, {{12, 13}}, 0},
                                               {1, "Arial", "Helvetica", false, {}, 0}};
  std::vector<uint8_t> native = font_map_record(lines);
  // A table of character translations goes with the record as bytes.
  std::vector<uint8_t> chars(4 + 256);
  chars[0] = 200;
  chars[2] = 0;
  chars[3] = 1;
  for (int i = 0; i < 256; ++i) chars[size_t(4 + i)] = uint8_t(i);
  native.insert(native.end() - 2, chars.begin(), chars.end());
  // Field 100's first entry: its run-time marks set as a loaded map would have them.
  size_t at = 0, table0 = 0;
  while (at + 4 <= native.size() && le::u16(&native[at])) {
    if (le::u16(&native[at]) == 100) table0 = at + 4;
    at += 4 + ((le::u16(&native[at + 2]) + 1u) & ~1u);
  }
  ASSERT_NE(table0, 0u);
  std::vector<uint8_t> marked = native;
  marked[table0 + 12] |= 0x1C;
  std::vector<uint8_t> other = marked;
  swap_set_on(1);
  ASSERT_EQ(swap_tagged_list(other.data(), 0, fontmap_item_swap, 0, uint32_t(other.size())), 0);
  EXPECT_EQ(other[table0 + 15], 0) << "the marks are not carried into the other order";
  EXPECT_EQ(other[table0 + 8], 0);  // the first entry's source size (0: every size) in the other order
  // The header's second word (the index's name count), big-endian.
  EXPECT_EQ(uint32_t(other[8] << 24 | other[9] << 16 | other[10] << 8 | other[11]), le::u32(&native[8]));
  EXPECT_EQ(le::u32(&native[8]), 4u);
  ASSERT_EQ(swap_tagged_list(other.data(), 1, fontmap_item_swap, 0, uint32_t(other.size())), 0);
  swap_set_on(0);
  EXPECT_EQ(other, native);
  // Coming in, marks stored by another writer are dropped too.
  std::vector<uint8_t> in = native;
  swap_set_on(1);
  ASSERT_EQ(swap_tagged_list(in.data(), 0, fontmap_item_swap, 0, uint32_t(in.size())), 0);
  in[table0 + 15] |= 0x1C;
  ASSERT_EQ(swap_tagged_list(in.data(), 1, fontmap_item_swap, 0, uint32_t(in.size())), 0);
  swap_set_on(0);
  EXPECT_EQ(in, native);
}

}  // namespace
