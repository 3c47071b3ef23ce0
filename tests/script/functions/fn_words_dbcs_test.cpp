// Words of double-byte text: the full-width space separates words as the space does, and the
// characters of a word are never split.
#include "fn_fixture.h"
#include "foundation/locale.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "script/vars/vars.h"

TEST_F(FnTest, DoubleByteWordsAreSeparatedByTheFullWidthSpace) {
  ASSERT_TRUE(platform_set_codepage(932));
  str_mode_set(true, 'J', false);
  ExprValue v;
  // Two words of double-byte characters around a full-width space (0x81 0x40), whose second
  // character has a trail byte that equals the ASCII space's neighbour "@".
  value_set_text(&v, "\x82\xA0\x82\xA2\x81\x40\x83\x40x");
  ASSERT_TRUE(var_set(kFnCtx, memvars_find("s"), 0, &v));
  const FnCase cases[] = {
      {"WordCount(s)", "2"},
      {"GetWord(2, s)", "\x83\x40x"},
      {"CharCount(GetWord(1, s))", "2"},
      {"Capitalize(s)", "\x82\xA0\x82\xA2\x81\x40\x83\x40x"},
      {"ReplaceWord(\"?x\", \"y\", s)", "\x82\xA0\x82\xA2\x81\x40y"},
  };
  expect_cases(cases);
  str_mode_set(false, 'E', false);
  platform_set_codepage(1252);
}

// With the Japanese interface the full-width digits, signs and full stops are read as numbers
// inside text; a trail byte that equals an ASCII letter is no decimal separator.
TEST_F(FnTest, FullWidthNumbersInJapaneseMode) {
  ASSERT_TRUE(platform_set_codepage(932));
  str_mode_set(true, 'J', false);
  locale_set_separators('.', ',', ',');
  ExprValue v;
  // "a" full-width 1 2 "b" 3
  value_set_text(&v, "a\x82\x50\x82\x51" "b3");
  ASSERT_TRUE(var_set(kFnCtx, memvars_find("s"), 0, &v));
  const FnCase cases[] = {
      {"NumCount(s)", "2"},
      {"NumCount(\"DB\")", "0"},
      {"GetNumber(1, s) + 1", "13"},
      {"GetNumber(1, \"\x81\x5B\x82\x54\")", "-5"},  // the long vowel mark and a full-width 5
      {"GetNumber(1, \"\x81\x7B\x82\x54\x81\x44\x82\x55\")", "5.6"},
  };
  expect_cases(cases);
  str_mode_set(false, 'E', false);
  platform_set_codepage(1252);
  locale_set_separators('.', ',', ',');
}
