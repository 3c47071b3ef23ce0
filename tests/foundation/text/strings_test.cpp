// String operations in single-byte (code page 1252) and double-byte (932, Japanese) text mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/strings.h"
#include "platform/win32/text.h"

namespace {

// Runs the string functions in both text modes, because the same bytes form different characters
// in each. A mode is two settings that have to agree, the platform's code page and the string
// module's own flag and language letter, so single and japanese change them together. A test picks
// its mode before the calls that depend on it and may switch halfway. The settings outlive a test,
// so TearDown goes back to single-byte mode.
class TextMode : public ::testing::Test {
 protected:
  void single() {
    platform_set_codepage(1252);
    str_mode_set(false, 'E', false);
  }
  void japanese() {
    platform_set_codepage(932);
    str_mode_set(true, 'J', false);
  }
  void TearDown() override { single(); }
};

using Strings = TextMode;

TEST_F(Strings, CopyNeverSplitsACharacter) {
  struct Case {
    bool dbcs;
    const char* src;
    int size;
    const char* expect;
  };
  // The size includes the closing zero: 'A', the pair and the zero need 4 bytes, so size 3 drops
  // the whole pair in double-byte mode but keeps its first byte in single-byte mode. The literals
  // are split before "B" because B is a hex digit and would join the escape.
  const Case cases[] = {
      {true, "A\x82\xA0" "B", 3, "A"},
      {true, "A\x82\xA0" "B", 4, "A\x82\xA0"},
      {false, "A\x82\xA0" "B", 3, "A\x82"},
      {false, "abc", 1, ""},
  };
  for (const Case& c : cases) {
    c.dbcs ? japanese() : single();
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    const int n = str_copy_n(buf, c.src, c.size);
    EXPECT_STREQ(buf, c.expect) << c.src << " " << c.size;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expect)));
    // The first byte past the given size must still hold the fill.
    EXPECT_EQ(buf[c.size], '#');
  }
  char untouched = '#';
  EXPECT_EQ(str_copy_n(&untouched, "abc", 0), 0);
  EXPECT_EQ(untouched, '#');
}

TEST_F(Strings, ClipLengthAndAppend) {
  single();
  EXPECT_EQ(str_clip_length("abcdef", 3), 3);
  EXPECT_EQ(str_clip_length("ab", 3), 2);
  japanese();
  EXPECT_EQ(str_clip_length("abcdef", 3), 3);
  // A limit of 2 falls between the two bytes of the pair, so only the 'A' before it counts.
  EXPECT_EQ(str_clip_length("A\x82\xA0" "B", 2), 1);
  char buf[6] = "ab";
  // The size is that of the whole buffer, not the room left: "abc", the pair and the zero fill all
  // 6 bytes, and the "d" is dropped.
  str_append_n(buf, "c\x82\xA0" "d", sizeof buf);
  EXPECT_STREQ(buf, "abc\x82\xA0");
  str_append_n(buf, "zz", sizeof buf);  // already full
  EXPECT_STREQ(buf, "abc\x82\xA0");
}

TEST_F(Strings, JapaneseFolding) {
  japanese();
  struct Case {
    const char* text;
    int fold;
    bool widen;
    uint16_t expect;
  };
  // A double-byte code holds its first byte in the low half, so the bytes 82 60 are expected as
  // 0x6082. Widening "a" gives the capital, while narrowing keeps the case. A character that no
  // given flag covers comes back with its own code.
  const Case cases[] = {
      {"a", kFoldLetters, true, 0x6082},      // full-width capital A
      {"A", kFoldLetters, true, 0x6082},
      {"7", kFoldDigits, true, 0x5682},
      {"\"", kFoldSymbols, true, 0x6781},     // first match of the two quote forms
      {"a", kFoldDigits, true, 'a'},          // flag not given
      {"\xB1", kFoldKatakana, true, 0x4183},  // half-width katakana A
      {"\xB0", kFoldKatakana, true, 0xB0},    // long-vowel mark: never widened
      {"\x82\x81", kFoldLetters, false, 'a'},
      {"\x82\x60", kFoldLetters, false, 'A'},
      {"\x82\x58", kFoldDigits, false, '9'},
      {"\x81\x68", kFoldSymbols, false, '"'},
      {"\x81\x67", kFoldSymbols, false, '"'},
      {"\x81\x40", kFoldSymbols, false, ' '},
      {"\x83\x41", kFoldKatakana, false, 0xB1},
      {"\x83\x41", kFoldLetters, false, 0x4183},
      {"\x88\x9F", 15, false, 0x9F88},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.widen ? char_widen(c.text, c.fold) : char_code_at(c.text, c.fold), c.expect) << c.text;

  char out[8];
  str_widen_copy("AB", out, 5, 7);
  EXPECT_STREQ(out, "\x82\x60\x82\x61");
  str_widen_copy("AB", out, 4, 7);  // the second wide letter would leave no room for the zero
  EXPECT_STREQ(out, "\x82\x60");
  str_narrow_copy("\x82\x60\x81\x40\x82\x50", out, sizeof out, 7);
  EXPECT_STREQ(out, "A 1");

  single();
  EXPECT_EQ(char_widen("a", 15), 'a');
  // A fourth letter and the zero would fit in 5 bytes, yet the copy ends after "abc": room for a
  // two-byte character is required even where each one takes a single byte.
  str_widen_copy("abcdef", out, 5, 7);
  EXPECT_STREQ(out, "abc");
}

TEST_F(Strings, CharClass) {
  struct Case {
    bool jp;
    const char* text;
    int expect;
  };
  // In these cases a complete double-byte character has 0x80 set and a digit adds 0x40, so "5" is
  // 0x41 and its full-width form 0xC1. A lead byte with no trail byte gets 0x08, like the accented
  // letter in single-byte mode.
  const Case cases[] = {
      {false, "", 0},          {false, "a", 0x01},         {false, "5", 0x41},
      {false, " ", 0x07},      {false, "!", 0x03},         {false, "\xE9", 0x08},
      {true, "\xA1", 0x03},    {true, "\xB1", 0x04},       {true, "\x81\x40", 0x87},
      {true, "\x81\x41", 0x83}, {true, "\x82\x60", 0x81},  {true, "\x82\x50", 0xC1},
      {true, "\x82\xA0", 0x85}, {true, "\x83\x40", 0x84},  {true, "\x83\x97", 0x83},
      {true, "\x88\x9F", 0x86}, {true, "\x85\x40", 0x88},  {true, "\x81", 0x08},
  };
  for (const Case& c : cases) {
    c.jp ? japanese() : single();
    EXPECT_EQ(char_class(c.text), c.expect) << c.text;
  }
  EXPECT_EQ(char_class(nullptr), 0);
}

TEST_F(Strings, ParseInt) {
  struct Case {
    bool jp;
    const char* text;
    int32_t expect;
  };
  // Leading blanks are skipped, the full-width space included, and reading stops at the first
  // character that is no digit. 4294967297 is 2^32 + 1, which leaves 1.
  const Case cases[] = {
      {false, "  -42x", -42},
      {false, "+7", 7},
      {false, "x", 0},
      {false, "\t\r\n 12", 12},
      {false, "4294967297", 1},  // wraps at 32 bits
      {true, "\x81\x40\x82\x50\x82\x51", 12},
      {true, "\x81\x7C" "3", -3},  // full-width minus sign
  };
  for (const Case& c : cases) {
    c.jp ? japanese() : single();
    EXPECT_EQ(str_parse_int(c.text), c.expect) << c.text;
  }
}

TEST_F(Strings, Compare) {
  single();
  EXPECT_LT(str_compare("abc", "abd"), 0);
  EXPECT_EQ(str_compare("abc", "abc"), 0);
  EXPECT_GT(str_compare_bytes("x\xE9", "xf"), 0);  // bytewise: 0xE9 after 'f'
  EXPECT_LT(str_compare("x\xE9", "xf"), 0);        // the locale order: e before f
  // With 0 as the last argument the result follows the byte order, opposite to str_compare on the
  // same texts.
  EXPECT_EQ(str_compare_ex("x\xE9", "xf", 0) > 0, true);
  EXPECT_EQ(str_compare_nocase_ascii("abc", "ABC"), 0);
  EXPECT_LT(str_compare_nocase("abc", "ABD"), 0);
  EXPECT_EQ(str_compare_nocase("x\xE9", "X\xC9"), 0);
  EXPECT_EQ(str_ncompare("abcx", "abcy", 3), 0);
  EXPECT_LT(str_ncompare("a\x80", "a\x01", 2), 0);  // signed bytes
}

TEST_F(Strings, SearchesStepOverDoubleByteCharacters) {
  japanese();
  const char* s = "\x82\x5C\\x";  // a double-byte character whose trail byte is a backslash
  EXPECT_EQ(str_find_char(s, '\\'), s + 2);
  EXPECT_EQ(str_find_last_char("a\\b\\", '\\'), static_cast<const char*>("a\\b\\") + 3);
  // The character code again has the lead byte in its low half, so this finds the pair at the
  // start.
  EXPECT_EQ(str_find_char(s, 0x5C82), s);
  EXPECT_EQ(str_find_any_of(s, "x\\"), s + 2);
  EXPECT_EQ(str_find_substr(s, "\\x"), s + 2);
  EXPECT_EQ(str_find_substr(s, "y"), nullptr);
  single();
  // In single-byte mode the former trail byte is a backslash of its own and is found first.
  EXPECT_EQ(str_find_char(s, '\\'), s + 1);

  japanese();
  // An array, since the tokenizer is given writable text; the null calls continue in it. Runs of
  // separators give no empty tokens.
  char t[] = "a, b,,\x82\x60";
  std::string got;
  for (char* tok = str_tokenize(t, ", "); tok; tok = str_tokenize(nullptr, ", ")) got += std::string(tok) + "|";
  EXPECT_EQ(got, "a|b|\x82\x60|");
}

TEST_F(Strings, Positions) {
  japanese();
  const char* s = "A\x82\xA0" "B";
  EXPECT_EQ(str_char_count(s), 3);
  EXPECT_EQ(str_char_index_to_byte(s, 0, 2), 3);
  EXPECT_EQ(str_char_index_to_byte(s, 0, 0), 0);
  // An index past the end comes back as it was given, not cut to the text's 4 bytes.
  EXPECT_EQ(str_char_index_to_byte(s, 0, 9), 9);
  EXPECT_EQ(str_byte_index_to_char(s, 0, 2), 1);  // the cut character is not counted
  EXPECT_EQ(str_byte_index_to_char(s, 0, 3), 2);
  // False counts the double-byte characters, true the single-byte ones, here 'A' and 'B'.
  EXPECT_EQ(str_count_char_widths(s, 4, false), 1);
  EXPECT_EQ(str_count_char_widths(s, 4, true), 2);
  // Stepping back from 'B' must land on the pair's lead byte, not on its trail byte at s + 2.
  EXPECT_EQ(str_prev_char(s, s + 3, 100), s + 1);
  EXPECT_EQ(str_prev_char(s, s + 3, 0), s + 1);
  single();
  EXPECT_EQ(str_char_count(s), 4);
  EXPECT_EQ(str_count_char_widths(s, 4, false), 0);
  EXPECT_EQ(str_count_cr("a\rb\r"), 2);
}

TEST_F(Strings, Transformations) {
  single();
  char q[32] = "say \"hi\"\\";
  str_quote(q, sizeof q);
  EXPECT_STREQ(q, "\"say \\\"hi\\\"\\\\\"");
  char small[8] = "abcdefg";
  // Seven characters fit before the zero; the two quotes take two of them, so the text is cut to
  // five.
  str_quote(small, sizeof small);
  EXPECT_STREQ(small, "\"abcde\"");

  char e[32] = "a\tb\"";
  int grow = 0;
  // Given a counter, the call only measures and leaves the text alone: two backslashes and two
  // enclosing quotes make 4. The two sets pair up by position, tab with 't'.
  str_escape(e, sizeof e, "\t\"", "t\"", &grow, true);
  EXPECT_EQ(grow, 4);
  EXPECT_STREQ(e, "a\tb\"");
  str_escape(e, sizeof e, "\t\"", "t\"", nullptr, true);
  EXPECT_STREQ(e, "\"a\\tb\\\"\"");
  EXPECT_EQ(std::strlen(e), 4 + static_cast<size_t>(grow));

  char c[16] = "a\rb\r\nc\r";
  // A CR that already has its LF gets no second one.
  str_cr_to_crlf(c, sizeof c);
  EXPECT_STREQ(c, "a\r\nb\r\nc\r\n");
  char tight[5] = "a\rb";
  str_cr_to_crlf(tight, sizeof tight);
  EXPECT_STREQ(tight, "a\r\nb");
  // One more byte would be needed for the LF, so the text stays as it was.
  char full[4] = "a\rb";
  str_cr_to_crlf(full, sizeof full);
  EXPECT_STREQ(full, "a\rb");

  char l[16] = "a\r\nb\nc";
  str_crlf_to_cr(l, false);
  EXPECT_STREQ(l, "a\rb\nc");
  str_crlf_to_cr(l, true);
  EXPECT_STREQ(l, "a\rb\rc");

  char r[16] = "a.b.c";
  str_replace_char(r, '.', '-');
  EXPECT_STREQ(r, "a-b-c");
  // Replacing with zero ends the text at the first match.
  str_replace_char(r, '-', '\0');
  EXPECT_STREQ(r, "a");

  char f[16];
  str_filter_chars(f, sizeof f, "1,234.5 kg-");
  EXPECT_STREQ(f, "1234.5-");
  str_filter_chars(f, 3, "12345");
  EXPECT_STREQ(f, "12");
}

TEST_F(Strings, StringTable) {
  char buf[16];
  EXPECT_EQ(load_string(buf, sizeof buf, 0, 7), 1);
  EXPECT_STREQ(buf, "E");
  // The number is the sum of the base and the index, 7000 + 52.
  EXPECT_EQ(load_string(buf, sizeof buf, 7000, 52), 15);  // string 7052, cut to size - 1
  EXPECT_STREQ(buf, "unknown error (");
  EXPECT_EQ(load_string(buf, sizeof buf, 0, 65000), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(load_string(buf, 0, 0, 7), 0);

  str_locale_init(0, 7);
  EXPECT_EQ(str_language_letter(), 'E');
  EXPECT_FALSE(str_japanese_mode());
}

}  // namespace
