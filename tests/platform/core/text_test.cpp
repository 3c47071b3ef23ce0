// Code-page text: 1252 case tables, 932 stepping, the collation of lstrcmpA/lstrcmpiA,
// conversions.
#include "platform/win32/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct CodePage : ::testing::Test {
  void TearDown() override { platform_set_codepage(1252); }
};

LPSTR single(BYTE c) { return reinterpret_cast<LPSTR>(uintptr_t(c)); }
BYTE single_result(LPSTR r) { return BYTE(reinterpret_cast<uintptr_t>(r)); }

TEST_F(CodePage, Cp1252CaseTablesCoverEveryByte) {
  struct Pair {
    BYTE upper, lower;
  };
  const Pair pairs[] = {{'A', 'a'}, {'Z', 'z'}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E},
                        {0x9F, 0xFF}, {0xC0, 0xE0}, {0xC9, 0xE9}, {0xD6, 0xF6}, {0xD8, 0xF8}, {0xDE, 0xFE}};
  int mapped_up = 0, mapped_down = 0;
  for (int c = 0; c < 256; ++c) {
    if (char_upper(BYTE(c)) != c) ++mapped_up;
    if (char_lower(BYTE(c)) != c) ++mapped_down;
  }
  EXPECT_EQ(mapped_up, 26 + 4 + 30);    // a-z, the four pairs, 0xE0-0xFE without 0xF7
  EXPECT_EQ(mapped_down, 26 + 4 + 30);
  for (const Pair& p : pairs) {
    EXPECT_EQ(char_upper(p.lower), p.upper) << int(p.lower);
    EXPECT_EQ(char_lower(p.upper), p.lower) << int(p.upper);
    EXPECT_TRUE(IsCharUpperA(CHAR(p.upper)));
    EXPECT_TRUE(IsCharLowerA(CHAR(p.lower)));
    EXPECT_EQ(single_result(CharUpperA(single(p.lower))), p.upper);
    EXPECT_EQ(single_result(CharLowerA(single(p.upper))), p.lower);
  }
  for (BYTE unchanged : {0xD7, 0xF7, 0xDF, 0xB5, 0x83, 0xAA, 0x31, 0x80}) {
    EXPECT_EQ(char_upper(unchanged), unchanged) << int(unchanged);
    EXPECT_EQ(char_lower(unchanged), unchanged) << int(unchanged);
  }
  EXPECT_TRUE(IsCharAlphaA(CHAR(0xDF)));
  EXPECT_FALSE(IsCharAlphaA(CHAR(0xD7)));
  EXPECT_FALSE(IsCharAlphaA('5'));
  EXPECT_TRUE(IsCharAlphaNumericA('5'));
  char s[] = "stra\xDF" "e \xE9t\xE9 \x9C";
  EXPECT_EQ(CharUpperA(s), s);
  EXPECT_STREQ(s, "STRA\xDF" "E \xC9T\xC9 \x8C");
}

TEST_F(CodePage, Cp932SteppingAndCaseLeaveDoubleByteCharactersWhole) {
  ASSERT_TRUE(platform_set_codepage(932));
  EXPECT_EQ(GetACP(), 932u);
  CPINFO ci{};
  ASSERT_TRUE(GetCPInfo(CP_ACP, &ci));
  EXPECT_EQ(ci.MaxCharSize, 2u);
  for (BYTE b : {0x81, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(IsDBCSLeadByte(b)) << int(b);
  for (BYTE b : {0x80, 0xA0, 0xA1, 0xDF, 0xFD, 0x61}) EXPECT_FALSE(IsDBCSLeadByte(b)) << int(b);
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));

  // 'a', a double-byte character whose trail byte is 'a' (0x61), a katakana, then a lead byte
  // cut by the end of the string.
  const char s[] = "a\x82\x61\xB1\x81";
  EXPECT_EQ(CharNextA(s), s + 1);
  EXPECT_EQ(CharNextA(s + 1), s + 3);
  EXPECT_EQ(CharNextA(s + 3), s + 4);
  EXPECT_EQ(CharNextA(s + 4), s + 5);  // a lone lead byte before the end steps one
  EXPECT_EQ(CharNextA(s + 5), s + 5);  // never past the terminator
  EXPECT_EQ(CharPrevA(s, s + 3), s + 1);
  EXPECT_EQ(CharPrevA(s, s + 1), s);
  EXPECT_EQ(CharPrevA(s, s), s);
  EXPECT_EQ(CharPrevA(s, s + 5), s + 4);
  char t[] = "a\x82\x61\xB1z\xE9z";
  CharUpperA(t);
  EXPECT_STREQ(t, "A\x82\x61\xB1Z\xE9z");  // trail bytes and non-ASCII bytes untouched
  EXPECT_EQ(char_lower(0xC9), 0xC9);
}

TEST_F(CodePage, Cp1252SteppingIsByBytes) {
  const char s[] = "\x82\x61";
  EXPECT_EQ(CharNextA(s), s + 1);
  EXPECT_EQ(CharPrevA(s, s + 2), s + 1);
  EXPECT_EQ(CharNextExA(932, s, 0), s + 2);
}

int sign(int v) { return (v > 0) - (v < 0); }

TEST_F(CodePage, CollationOrder) {
  struct Case {
    const char *a, *b;
    int cmp, cmpi;
  };
  const Case cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "abd", -1, -1},
      {"ab", "abc", -1, -1},
      {"a", "A", -1, 0},            // lower case first, equal without case
      {"A", "b", -1, -1},           // case decides only after the letters
      {"Zebra", "apple", 1, 1},     // not bytewise
      {"e", "\xE9", -1, -1},        // the plain letter before the accented one
      {"\xE9", "f", -1, -1},        // the accented letter still sorts with its base letter
      {"\xC9", "\xE9", 1, 0},
      {"coop", "co-op", -1, -1},    // the hyphen counts only at the end
      {"co-op", "cop", -1, -1},
      {"it's", "its", 1, 1},
      {"1", "a", -1, -1},           // digits before letters
      {"!", "1", -1, -1},           // symbols before digits
      {"\xE6", "ae", 1, 1},         // the ligature sorts as "ae", then by bytes
      {"\xE6", "af", -1, -1},
      {"stra\xDF" "e", "strasse", 1, 1},
      {"stra\xDF" "e", "strasz", -1, -1},
      {"\xFE", "z", 1, 1},          // thorn after z
      {"", "a", -1, -1},
      {nullptr, "a", -1, -1},
      {nullptr, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(lstrcmpA(c.a, c.b)), c.cmp) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    EXPECT_EQ(sign(lstrcmpA(c.b, c.a)), -c.cmp);
    EXPECT_EQ(sign(lstrcmpiA(c.a, c.b)), c.cmpi) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
  }
}

TEST_F(CodePage, CollationIn932PutsDoubleByteCharactersLast) {
  platform_set_codepage(932);
  EXPECT_LT(lstrcmpA("z", "\x82\x60"), 0);
  EXPECT_LT(lstrcmpA("\x82\x60", "\x82\x61"), 0);
  EXPECT_EQ(lstrcmpiA("A\x82\x60", "a\x82\x60"), 0);
}

TEST_F(CodePage, LstrFunctions) {
  char buf[8];
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_STREQ(lstrcpynA(buf, "abcdefghij", 4), "abc");
  EXPECT_STREQ(lstrcpynA(buf, "ab", 8), "ab");
  EXPECT_STREQ(lstrcatA(buf, "cd"), "abcd");
  EXPECT_STREQ(lstrcpyA(buf, "xyz"), "xyz");
  buf[0] = 'q';
  lstrcpynA(buf, "abc", 0);
  EXPECT_EQ(buf[0], 'q');  // nothing written for 0
  lstrcpynA(buf, "abc", 1);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(CodePage, Conversions) {
  // 1252 -> UTF-16 -> 1252, with the 0x80-0x9F block.
  const char ansi[] = "\x80\x8A\xE9z";
  WCHAR wide[8];
  ASSERT_EQ(MultiByteToWideChar(1252, 0, ansi, -1, wide, 8), 5);
  EXPECT_EQ(wide[0], u'\u20AC');
  EXPECT_EQ(wide[1], u'\u0160');
  EXPECT_EQ(wide[2], u'\u00E9');
  EXPECT_EQ(MultiByteToWideChar(1252, 0, ansi, -1, nullptr, 0), 5);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, ansi, -1, wide, 2), 0);  // too small
  char back[8];
  ASSERT_EQ(WideCharToMultiByte(1252, 0, wide, -1, back, 8, nullptr, nullptr), 5);
  EXPECT_STREQ(back, ansi);
  const WCHAR kanji[] = {0x65E5, 0};
  BOOL used = FALSE;
  ASSERT_EQ(WideCharToMultiByte(1252, 0, kanji, -1, back, 8, nullptr, &used), 2);
  EXPECT_EQ(back[0], '?');
  EXPECT_TRUE(used);
  // 932 through the edges.
  ASSERT_EQ(WideCharToMultiByte(932, 0, kanji, -1, back, 8, nullptr, nullptr), 3);
  EXPECT_STREQ(back, "\x93\xFA");
  ASSERT_EQ(MultiByteToWideChar(932, 0, "\x93\xFA\xB1", 3, wide, 8), 2);
  EXPECT_EQ(wide[0], 0x65E5);
  EXPECT_EQ(wide[1], 0xFF71);  // half-width katakana A
  // UTF-8 helpers follow the active code page.
  EXPECT_EQ(text_to_utf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(text_from_utf8("caf\xC3\xA9"), "caf\xE9");
  platform_set_codepage(932);
  EXPECT_EQ(text_to_utf8("\x93\xFA"), "\xE6\x97\xA5");
  EXPECT_EQ(text_from_utf8("\xE6\x97\xA5"), "\x93\xFA");
  EXPECT_FALSE(platform_set_codepage(437));
}

}  // namespace
