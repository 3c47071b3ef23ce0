// Character functions through the compiler and the interpreter.
#include "fn_fixture.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "script/vars/vars.h"

TEST_F(FnTest, CharacterResults) {
  const FnCase cases[] = {
      {"SubStr(\"abcdef\", 0, 3)", "abc"},    {"SubStr(\"abcdef\", 5, 2)", ""},
      {"SubStr(\"abc\", 2, 99)", "bc"},       {"SubStr(\"abc\", 4, 5)", ""},
      {"Find(\"b*d\", \"abcdbd\")", "2"},     {"Replace(\"b*d\", \"X\", \"abcdbd\")", "aXX"},
      {"Find(\"B\", \"abc\")", "0"},          {"Find(\"?c\", \"abc\")", "2"},
      {"Find(\"\\?\", \"a?b\")", "2"},        
      {"Find(\"a*\", \"\")", "0"},            {"RFind(\"b\", \"abcb\")", "4"},
      {"Find(\"c*\", \"abc\")", "3"},         {"Replace(\"a*\", \"X\", \"bab\")", "bX"},
      {"Replace(\"o\", \"oo\", \"foo\")", "foooo"}, {"Replace(\"*b\", \"X\", \"abac\")", "Xac"},
      {"Find(\"*c\", \"abc\")", "1"},           {"Find(\"*z\", \"abc\")", "0"},
      {"RFind(\"*b\", \"abcb\")", "4"}, {"Replace(\"\", \"X\", \"ab\")", "ab"},
      {"ReplaceWord(\"c*\", \"X\", \"cat dog cow\")", "X dog X"},
      {"ReplaceWord(\"ca\", \"X\", \"cat ca\")", "cat X"},
      {"Strip(\"-\", \"a-b--c\")", "abc"},    {"Reduce(\" \", \"a  b   c\")", "a b c"},
      {"Reduce(\"x\", \"aabxx\")", "aabx"},   {"RepeatString(\"ab\", 3)", "ababab"},
      {"RepeatString(\"ab\", 0)", ""},        {"UpperCase(\"abC\")", "ABC"},
      {"LowerCase(\"AbC\")", "abc"},          {"CharCount(\"abc\")", "3"},
      {"WordCount(\"  two words \")", "2"},   {"GetWord(2, \"a b c\")", "b"},
      {"GetWord(4, \"a b c\")", ""},          {"Capitalize(\"hello big world\")", "Hello Big World"},
      {"Capitalize(\"hello world\", 1)", "Hello world"},
      {"GetNumber(2, \"x=3, y=-4.5z\")", "-4.5"}, {"NumCount(\"x=3, y=-4.5z\")", "2"},
      {"NumCount(\"1.2.3\")", "2"},           {"GetNumber(1, \"1.2.3\")", "1.2"},
      {"GetNumber(2, \"a-.5\")", "0"},        {"GetNumber(1, \"a-.5\")", "-.5"},
      {"GetNumber(3, \"1 2\")", "0"},         {"NumCount(\"- + .\")", "0"},
      {"Char(\"65\")", "A"},                  {"Char(\"a\")", "a"},
      {"Char(\"\")", ""},                     {"Code(\"A\")", "65"},
      {"Code(\"\")", "0"},                    {"MapChars(\"abc\", 1, 1)", "abc"},
      {"ReplaceString(\"abcdef\", 2, 3, \"X\")", "aXef"}, {"ReplaceString(\"abc\", 9, 1, \"X\")", "abcX"},
      {"ReplaceString(\"abc\", 2, 9, \"X\")", "aX"},      {"ReplaceString(\"abc\", 2, 0, \"X\")", "aXbc"},
  };
  expect_cases(cases);
}

TEST_F(FnTest, LineFunctions) {
  const FnCase cases[] = {
      {"GetLine(\"a|b|c\", 2, 2, \"|\")", "b"},     {"GetLine(\"a|b|c\", 2, 3, \"|\")", "b|c"},
      {"GetLine(\"a|b|c\", 3, 2, \"|\")", "b|c"},   {"GetLine(\"a|b|c\", 9, 9, \"|\")", ""},
      {"GetLine(\"a|b|c\", 0, 0, \"|\")", ""},      {"GetLine(\"a|b|c\", 0, 1, \"|\")", "a"},
      {"DeleteLine(\"a|b|c\", 2, 2, \"|\")", "a|c"}, {"DeleteLine(\"a|b\", 2, 2, \"|\")", "a|"},
      {"DeleteLine(\"a|b|c\", 1, 2, \"|\")", "c"},  {"DeleteLine(\"a|b\", 5, 5, \"|\")", "a|b"},
      {"InsertLine(\"a\", 2, \"x\", \"|\")", "a||x|"}, {"InsertLine(\"a|\", 2, \"x\", \"|\")", "a||x|"},
      {"InsertLine(\"\", 0, \"x\", \"|\")", "x|"},   {"InsertLine(\"a|b\", 1, \"x\", \"|\")", "a|x|b"},
      {"ReplaceLine(\"a|b|c\", 2, \"x\", \"|\")", "a|x|c"}, {"ReplaceLine(\"a\", 3, \"x\", \"|\")", "a||x|"},
      {"LineCount(\"a|b||\", \"|\")", "2"},          {"LineCount(\"|\", \"|\")", "1"},
      {"LineCount(\"||\", \"|\")", "2"},             {"LineCount(\"a|b\", \"|\")", "2"},
      {"LineCount(\"\", \"|\")", "0"},
  };
  expect_cases(cases);
  // A pattern ending in the escape character never matches.
  EXPECT_EQ(calc("s := \"a\" ^ Char(\"92\")", "[Find(s, \"a\"), Find(\"a\", s)]"), "[0, 1]");
  // Carriage return is the delimiter by default.
  EXPECT_EQ(calc("s := \"a\" ^ Char(\"13\") ^ \"b\"", "GetLine(s, 2) ^ LineCount(s)"), "b2");
}

TEST_F(FnTest, CountsAndPositionsAreNotCutTo16Bits) {
  EXPECT_EQ(calc("s := RepeatString(\"abcdefghij\", 7000)", "[CharCount(s), Find(\"j\", s), RFind(\"a\", s)]"),
            "[70000, 10, 69991]");
}

// Long patterns, sets and texts: the searches and the set tests give what the short ones give at
// sizes where a scan of the set per character or a match tried at every position would not end.
TEST_F(FnTest, LongPatternsSetsAndTexts) {
  // The first and last places of a 40,000-character pattern in 60,000 characters, one that does
  // not fit, and one with a wildcard in every second character.
  EXPECT_EQ(calc("s := RepeatString(\"aa\", 30000)",
                 "[RFind(RepeatString(\"aaaa\", 10000), s), Find(RepeatString(\"aaaa\", 10000), s), "
                 "RFind(RepeatString(\"aa\", 30001), s), RFind(RepeatString(\"a?\", 20000), s)]"),
            "[20001, 1, 0, 20001]");
  EXPECT_EQ(calc("s := RepeatString(\"aab\", 20000)",
                 "[RFind(RepeatString(\"aab\", 5000), s), Find(RepeatString(\"aba\", 5000), s), "
                 "RFind(\"baa\", s), Find(RepeatString(\"aab\", 5000) ^ \"b\", s)]"),
            "[45001, 2, 59997, 0]");
  // Literal patterns whose matches follow partial ones, both ways.
  const FnCase cases[] = {
      {"Find(\"ababc\", \"abababc\")", "3"}, {"RFind(\"aba\", \"ababa\")", "3"},
      {"RFind(\"aa\", \"aaa\")", "2"},       {"Find(\"abab\", \"abaabab\")", "4"},
      {"RFind(\"abab\", \"ababaab\")", "1"}, {"Find(\"\", \"abc\")", "1"},
      {"RFind(\"\", \"abc\")", "3"},         {"RFind(\"\\*\", \"a*b*\")", "4"},
  };
  expect_cases(cases);
  // Strip and Reduce with a set of 30,000 characters over a text of 40,000.
  EXPECT_EQ(calc("s := RepeatString(\"a b\" ^ Char(\"13\"), 10000)\r"
                 "x := Strip(RepeatString(\"x\", 29999) ^ \" \", s)\r"
                 "y := Reduce(RepeatString(\"x\", 29999) ^ \" \", RepeatString(\"a  \", 10000))",
                 "[CharCount(x), SubStr(x, 1, 3) = \"ab\" ^ Char(\"13\"), CharCount(y), WordCount(s)]"),
            "[30000, 1, 20000, 20000]");
}

TEST_F(FnTest, DoubleByteTextStepsByCharacters) {
  ASSERT_TRUE(platform_set_codepage(932));
  str_mode_set(true, 'J', false);
  ExprValue v;
  value_set_text(&v, "\x82\xA0x\x82\xA2");  // two double-byte characters around an "x"
  ASSERT_TRUE(var_set(kFnCtx, memvars_find("s"), 0, &v));
  const FnCase cases[] = {
      {"CharCount(s)", "3"}, {"SubStr(s, 2, 2)", "x"},   {"Find(\"x\", s)", "2"},
      {"Find(\"?x\", s)", "1"}, {"Code(s)", "0"},          {"Char(s)", ""},
      {"CharCount(SubStr(s, 3, 3))", "1"},
      // A double-byte character in a set is one member; its bytes alone are none.
      {"Strip(\"\x82\xA0\", s)", "x\x82\xA2"}, {"Strip(\"\xA0\xA2x\", s)", "\x82\xA0\x82\xA2"},
      {"Reduce(\"\x82\xA2\", s ^ \"\x82\xA2\x82\xA2\")", "\x82\xA0x\x82\xA2"},
      {"RFind(\"\x82\xA2\", s)", "3"}, {"Find(\"\xA2\", s)", "0"}, {"RFind(\"x\x82\xA2\", s)", "2"},
  };
  expect_cases(cases);
  str_mode_set(false, 'E', false);
  platform_set_codepage(1252);
}

namespace {
// A character map that upper-cases and records the pair it was asked for.
int g_map_from = 0, g_map_to = 0;
bool fake_map(char* text, int from, int to) {
  g_map_from = from;
  g_map_to = to;
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
  return true;
}
}  // namespace

TEST_F(FnTest, MapCharsGoesThroughTheCharacterMapForValidPairsOnly) {
  const PresentationServices saved = presentation_services();
  PresentationServices p;
  p.charmap_translate = fake_map;
  services_install(p);
  EXPECT_EQ(eval("MapChars(\"abc\", 2)"), "ABC");
  EXPECT_EQ(g_map_from, 2);
  EXPECT_EQ(g_map_to, 1);
  EXPECT_EQ(eval("MapChars(\"abc\", 0, 2)"), "ABC");
  EXPECT_EQ(g_map_from, 1);
  g_map_from = -1;
  EXPECT_EQ(eval("MapChars(\"abc\", 1, 0)"), "abc");  // the same platform
  EXPECT_EQ(eval("MapChars(\"abc\", 3, 1)"), "abc");  // no such platform
  EXPECT_EQ(g_map_from, -1);
  services_install(saved);
}
