// The find engine's text search (wildcards, whole words, case, backwards, length limit), the
// punctuation rule of hit words, and the splitting of search texts into stems.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/interact/entrymatch.h"
#include "foundation/services.h"
#include "presentation/text/findchange.h"
#include "presentation/text/hyperlink.h"

namespace {

class FindText : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = engine_services();
    EngineServices s = saved_;
    s.wildcard_match = [](const char* t, const char* e, const char* p, int ic, int ip, int all) {
      return wildcard_match(t, e, p, ic != 0, ip != 0, all != 0);
    };
    services_install(s);
  }
  void TearDown() override { services_install(saved_); }
  EngineServices saved_;
};

TEST_F(FindText, OneTextByEveryRule) {
  struct Case {
    const char* text;
    const char* pattern;
    int from;
    bool whole, match_case, backwards;
    int limit;
    int start, end;  // -1: not found
  } cases[] = {
      {"the cat sat", "cat", 0, false, false, false, 0, 4, 7},
      {"concatenate", "cat", 0, false, false, false, 0, 3, 6},
      {"concatenate", "cat", 0, true, false, false, 0, -1, -1},   // not inside a longer word
      {"a cat, a dog", "cat", 0, true, false, false, 0, 2, 5},    // punctuation ends a word
      {"The Cat", "cat", 0, false, true, false, 0, -1, -1},       // case matters when asked
      {"The Cat", "cat", 0, false, false, false, 0, 4, 7},
      {"cat cat cat", "cat", 1, false, false, false, 0, 4, 7},    // from a later position
      {"cat cat cat", "cat", -1, false, false, true, 0, 8, 11},   // backwards from the end
      {"cat cat cat", "cat", 7, false, false, true, 0, 4, 7},
      {"walking talking", "?alk*", 0, true, false, false, 0, 0, 7},  // widened to the whole word
      {"a walking", "wal*", 0, true, false, false, 0, 2, 9},
      {"0123456789 cat", "cat", 0, false, false, false, 10, -1, -1},  // beyond the length limit
      {"a\\b", "\\\\", 0, false, false, false, 0, 1, 2},         // an escaped backslash
      {"", "cat", 0, false, false, false, 0, -1, -1},
  };
  for (const Case& c : cases) {
    int32_t a = -1, b = -1;
    const bool found = findchg_search_text(c.text, c.pattern, c.from, c.whole, c.match_case, c.backwards, c.limit, &a, &b);
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(found, c.start >= 0);
    if (found && c.start >= 0) {
      EXPECT_EQ(a, c.start);
      EXPECT_EQ(b, c.end);
    }
  }
}

TEST(FindWords, PunctuationOfHitWords) {
  const struct {
    const char* word;
    int flagged;
  } cases[] = {{"plain", 0}, {"don't", 0}, {"a-b", 0}, {"-ab", 1}, {"ab.", 1}, {"a(b", 1}, {"x*y", 1}, {"a:b", 0}};
  for (const auto& c : cases) EXPECT_EQ(findchg_word_has_punct(c.word), c.flagged) << c.word;
}

TEST(FindWords, SearchTextsSplitIntoStems) {
  char out[256];
  EXPECT_EQ(hypertext_split_words("!?,. ;;", 7, out, sizeof out), 0);
  EXPECT_EQ(out[0], 0);
  const char* t = "Walking, talks; don't";
  ASSERT_EQ(hypertext_split_words(t, int(std::strlen(t)), out, sizeof out), 3);
  const char* s = out;
  std::string words;
  for (int i = 0; i < 3; ++i, s += std::strlen(s) + 1) words += std::string(s) + "|";
  EXPECT_EQ(s[0], 0);  // the final NUL
  EXPECT_NE(words.find("don't"), std::string::npos) << words;  // the apostrophe stays in its word
  const std::string long_word(64, 'x');
  const std::string two = long_word + " ok";
  EXPECT_EQ(hypertext_split_words(two.c_str(), int(two.size()), out, sizeof out), 1);  // over 63 bytes: dropped
  EXPECT_EQ(hypertext_split_words("alpha beta", 10, out, 8), 1);  // only what fits
}

}  // namespace
