// Text-entry judging: patterns, options, tries, and the wildcard matcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>
#include <string>

#include "engine/interact/entrymatch.h"
#include "foundation/strings.h"
#include "foundation/idset.h"
#include "platform/win32/text.h"

namespace {

struct Case {
  const char* pattern;
  uint8_t options;  // the response's option byte
  int tries;
  const char* entry;
  int expect;
};

constexpr uint8_t kIncremental = 0x04, kAnyOrder = 0x08, kExtra = 0x10, kSpaces = 0x20, kPunct = 0x40,
                  kCase = 0x80;

TEST(EntryMatch, Patterns) {
  const Case cases[] = {
      {"yes|y", 0, 1, "yes", 1},
      {"yes|y", 0, 1, "y", 1},
      {"yes|y", 0, 1, "yes please", 0},
      {"yes|y", kExtra, 1, "yes please", 1},
      {"yes|y", 0, 1, "no", 0},
      {"#1dog|#2cat", 0, 1, "dog", 1},
      {"#1dog|#2cat", 0, 2, "dog", 0},
      {"#1dog|#2cat", 0, 2, "cat", 1},
      {"#1dog|#2cat", 0, 1, "cat", 0},
      {"#dog", 0, 3, "dog", 1},  // "#" without a digit is dropped
      {"~*", 0, 1, "", 1},
      {"~*", 0, 1, "anything", 0},
      {"~blue", 0, 1, "red", 0},
      {"~blue", kExtra, 1, "red", 1},
      {"~blue", 0, 1, "", 1},
      {"~blue", kExtra, 1, "blue", 0},
      {"c*t", 0, 1, "cat", 1},
      {"c*t", 0, 1, "cart", 1},
      {"c?t", 0, 1, "cat", 1},
      {"c?t", 0, 1, "cart", 0},
      {"red blue", 0, 1, "red blue", 1},
      {"red blue", 0, 1, "blue red", 0},
      {"red blue", kExtra, 1, "blue red", 0},  // only one word counts
      {"red blue", kAnyOrder, 1, "blue red", 1},
      {"Paris", 0, 1, "paris", 0},
      {"Paris", kCase, 1, "paris", 1},
      {"new york", kSpaces, 1, "newyork", 0},  // spaces go from the entry, not the pattern
      {"newyork", kSpaces, 1, "new york", 1},
      {"hello", kPunct, 1, "hello!", 1},
      {"hello", 0, 1, "hello!", 0},
      {"hello there", kPunct, 1, "hello , there", 1},
      {"don't", kPunct, 1, "dont", 0},
      {"dont", kPunct, 1, "don't", 1},
      {"yes -- the usual answer", 0, 1, "yes", 1},
      {"a\\|b", 0, 1, "a|b", 1},
      {"a\\*", 0, 1, "ab", 0},
      {"a\\*", 0, 1, "a*", 1},
  };
  for (const Case& c : cases) {
    const EntryMatchOptions o = entry_options_from_byte(c.options, 0);
    EXPECT_EQ(entry_match_pattern(c.pattern, c.entry, o, c.tries, MemHandle{}), c.expect)
        << c.pattern << " / " << c.entry << " options " << int(c.options) << " try " << c.tries;
  }
}

TEST(EntryMatch, IncrementalOverTriesAndWordsNeeded) {
  MemHandle set = set_new();
  const EntryMatchOptions o = entry_options_from_byte(kIncremental, 0);
  EXPECT_EQ(entry_match_pattern("red green blue", "red", o, 1, set), 0);
  EXPECT_EQ(entry_match_pattern("red green blue", "green blue", o, 2, set), 1);
  EXPECT_TRUE(set_contains(set, 1 << 10 | 1));
  EXPECT_TRUE(set_contains(set, 1 << 10 | 3));
  set_free(set);

  const EntryMatchOptions two = entry_options_from_byte(kExtra, 2);
  EXPECT_EQ(entry_match_pattern("red green blue", "red blue", two, 1, MemHandle{}), 1);
  EXPECT_EQ(entry_match_pattern("red green blue", "red", two, 1, MemHandle{}), 0);
  EXPECT_EQ(entry_match_pattern("whatever", "", entry_options_from_byte(0x02, 0), 1, MemHandle{}), 1);
}

TEST(WildcardMatch, EndsAndStarRules) {
  const char* t = "abcabc";
  const char* e = t + 6;
  EXPECT_EQ(wildcard_match(t, e, "a*c", false, false, false), t + 3);  // shortest
  EXPECT_EQ(wildcard_match(t, e, "a*c", false, false, true), e);       // furthest
  EXPECT_EQ(wildcard_match(t, e, "ab", false, false, false), t + 2);   // a prefix match
  EXPECT_EQ(wildcard_match(t, e, "abc*", false, false, false), e);
  EXPECT_EQ(wildcard_match(t, e, "x*", false, false, false), nullptr);
  EXPECT_EQ(wildcard_match(t, e, "ab\\", false, false, false), nullptr);  // a final "\" fails
  EXPECT_EQ(wildcard_match(t, e, "A?C", true, false, false), t + 3);
  EXPECT_EQ(wildcard_match(t, t, "*", false, false, true), t);
}

TEST(WildcardMatch, LongEntryAgainstManyStarsIsBounded) {
  // Every star could try every position: without the tables this takes astronomically long.
  std::string entry(32767, 'a');
  const char* pattern = "*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_EQ(wildcard_match(entry.data(), entry.data() + entry.size(), pattern, true, true, true), nullptr);
  EXPECT_EQ(entry_match_pattern(pattern, entry.c_str(), entry_options_from_byte(kCase | kPunct, 0), 1, MemHandle{}), 0);
  entry.back() = 'b';
  EXPECT_EQ(wildcard_match(entry.data(), entry.data() + entry.size(), pattern, false, false, true),
            entry.data() + entry.size());
}

// Every way through the stars, by plain recursion (small inputs only): the ends reached, in the
// order the shortest-stars rule tries them.
void reference_ends(const std::string& t, size_t ti, const std::string& p, size_t pj, bool ic,
                    std::vector<size_t>* ends) {
  if (pj == p.size()) {
    ends->push_back(ti);
    return;
  }
  if (p[pj] == '*') {
    if (pj + 1 == p.size()) {
      ends->push_back(t.size());
      return;
    }
    for (size_t k = ti; k <= t.size(); ++k) reference_ends(t, k, p, pj + 1, ic, ends);
    return;
  }
  if (ti >= t.size()) return;
  const bool same = p[pj] == '?' || p[pj] == t[ti] || (ic && std::toupper(p[pj]) == std::toupper(t[ti]));
  if (same) reference_ends(t, ti + 1, p, pj + 1, ic, ends);
}

TEST(WildcardMatch, AgreesWithPlainRecursionOnEveryRule) {
  // Random short texts and patterns over a small alphabet: the first end found is the shortest-
  // stars answer, the greatest the furthest one.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string t, p;
    for (uint32_t i = 0, n = next(9); i < n; ++i) t += "abA"[next(3)];
    for (uint32_t i = 0, n = 1 + next(6); i < n; ++i) p += "ab*?A"[next(5)];
    const bool ic = next(2);
    std::vector<size_t> ends;
    reference_ends(t, 0, p, 0, ic, &ends);
    const char* b = t.data();
    const char* e = b + t.size();
    const char* shortest = wildcard_match(b, e, p.c_str(), ic, false, false);
    const char* furthest = wildcard_match(b, e, p.c_str(), ic, false, true);
    if (ends.empty()) {
      EXPECT_EQ(shortest, nullptr) << t << " / " << p;
      EXPECT_EQ(furthest, nullptr) << t << " / " << p;
      continue;
    }
    ASSERT_NE(shortest, nullptr) << t << " / " << p;
    ASSERT_NE(furthest, nullptr) << t << " / " << p;
    EXPECT_EQ(size_t(shortest - b), ends.front()) << t << " / " << p;
    EXPECT_EQ(size_t(furthest - b), *std::max_element(ends.begin(), ends.end())) << t << " / " << p;
  }
}

TEST(WildcardMatch, LongTextsAndOtherCasesAgreeWithPlainRecursion) {
  // Texts longer than the sixteen bytes the search looks at in one step, with the first
  // character of a segment near every place of such a step.
  uint32_t seed = 777;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 1500; ++round) {
    std::string t, p;
    for (uint32_t i = 0, n = 17 + next(60); i < n; ++i) t += "bbbbbbaB."[next(9)];
    for (uint32_t i = 0, n = 1 + next(5); i < n; ++i) p += i % 2 ? "abAB?"[next(5)] : '*';
    const bool ic = next(2);
    std::vector<size_t> ends;
    reference_ends(t, 0, p, 0, ic, &ends);
    const char* b = t.data();
    const char* e = b + t.size();
    const char* shortest = wildcard_match(b, e, p.c_str(), ic, false, false);
    const char* furthest = wildcard_match(b, e, p.c_str(), ic, false, true);
    ASSERT_EQ(shortest == nullptr, ends.empty()) << t << " / " << p;
    if (ends.empty()) continue;
    EXPECT_EQ(size_t(shortest - b), ends.front()) << t << " / " << p;
    EXPECT_EQ(size_t(furthest - b), *std::max_element(ends.begin(), ends.end())) << t << " / " << p;
  }
  // Letters beyond ASCII have their other case in the code page's table.
  const std::string accented = std::string(40, 'x') + "caf\xE9 au lait";
  const char* b = accented.data();
  const char* e = b + accented.size();
  EXPECT_EQ(wildcard_match(b, e, "*CAF\xC9 *", true, false, false), e);
  EXPECT_EQ(wildcard_match(b, e, "*caf\xC9 *", false, false, false), nullptr);
  EXPECT_EQ(wildcard_match(b, e, "*\xE9", true, false, false), b + 44);
}

TEST(WildcardMatch, TenStarPatternOverALongEntry) {
  std::string entry;
  while (entry.size() < 32000) entry += "course learner reads text styled scrolling with values and links ";
  const char* pattern = "*course*learner*text*with*and*reads*styled*values*links*";
  const char* b = entry.data();
  const char* e = b + entry.size();
  EXPECT_EQ(wildcard_match(b, e, pattern, true, false, false), e);
  EXPECT_EQ(wildcard_match(b, e, "*COURSE*zebra", true, false, true), nullptr);
  EXPECT_EQ(wildcard_match(b, e, "*links", true, false, true), e - 1);  // the last occurrence
  EXPECT_EQ(wildcard_match(b, e, "*links", true, false, false), b + entry.find("links") + 5);  // the first
}


TEST(WildcardMatch, DoubleByteCharactersAreMatchedWhole) {
  ASSERT_TRUE(platform_set_codepage(932));
  // "\x82\xA0" and "\x82\xA2" are two characters; 0xA0 alone is no character of the text.
  const std::string t = "\x82\xA0\x82\xA2x";
  const char* b = t.data();
  const char* e = b + t.size();
  EXPECT_EQ(wildcard_match(b, e, "?\x82\xA2", false, false, false), b + 4);
  EXPECT_EQ(wildcard_match(b, e, "*\xA2", false, false, false), nullptr);  // a trail byte is not a character
  EXPECT_EQ(wildcard_match(b, e, "*x", true, false, true), e);
  EXPECT_EQ(wildcard_match(b, e, "??x", false, false, false), e);
  EXPECT_EQ(entry_match_pattern("\x82\xA2*", "\x82\xA2\x82\xA0", entry_options_from_byte(0, 0), 1, MemHandle{}), 1);
  platform_set_codepage(1252);
}

}  // namespace

// With a double-byte code page the double-byte space separates words whatever the interface
// language, so two words typed with it match a two-word pattern in any order.
TEST(EntryMatch, TheDoubleByteSpaceSeparatesWords) {
  ASSERT_TRUE(platform_set_codepage(932));
  const bool dbcs = str_dbcs_mode();
  const char letter = str_language_letter();
  str_mode_set(true, 'E', false);
  EntryMatchOptions o = entry_options_from_byte(0, 0);
  o.any_order = true;
  // Pattern "aka ao" (hiragana) against the entry "ao<ideographic space>aka".
  EXPECT_EQ(entry_match_pattern("\x82\xa0\x82\xa9 \x82\xa0\x82\xa8", "\x82\xa0\x82\xa8\x81\x40\x82\xa0\x82\xa9", o,
                                1, MemHandle{}),
            1);
  // "@" alone (0x40, the space's second byte) is no separator.
  EXPECT_EQ(entry_match_pattern("a b", "a@b", o, 1, MemHandle{}), 0);
  str_mode_set(dbcs, letter, false);
  platform_set_codepage(1252);
}
