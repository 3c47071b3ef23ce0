// Stems of inflected and irregular words, and the irregular-form table.
#include <gtest/gtest.h>

#include <string>

#include "presentation/text/stemmer.h"

namespace {

std::string stem(const char* w) {
  char out[64];
  word_stem(out, w);
  return out;
}

class Stemmer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(stemmer_init(), 1); }
  void TearDown() override { stemmer_free(); }
};

TEST_F(Stemmer, Suffixes) {
  const struct {
    const char* word;
    const char* stem;
  } cases[] = {
      {"walked", "walk"},  {"walking", "walk"}, {"walks", "walk"},     {"hopping", "hop"},
      {"hoping", "hope"},  {"tries", "try"},    {"tried", "try"},      {"dying", "die"},
      {"boxes", "box"},    {"flies", "fly"},    {"fizzes", "fizz"},    {"watches", "watch"},
      {"leaves", "leaf"},  {"having", "hafe"},  {"bring", "bring"},    {"sing", "sing"},
      {"agreed", "agreed"}, {"fall", "fal"},    {"falling", "fal"},    {"Walked", "walk"},
      {"bus's", "bus"},    {"it", "it"},        {"OK", "ok"},          {"misses", "miss"},
  };
  for (const auto& c : cases) EXPECT_EQ(stem(c.word), c.stem) << c.word;
}

TEST_F(Stemmer, IrregularFormsOnlyWhereNoSuffixRuleApplied) {
  EXPECT_EQ(stem("went"), "go");
  EXPECT_EQ(stem("ridden"), "rid");  // the form stands twice; the search finds rid
  EXPECT_EQ(stem("children"), "child");
  EXPECT_EQ(stem("fled"), "fl");     // -ed applies first
  EXPECT_EQ(stem("ate"), "ate");     // three letters are never looked up
  EXPECT_EQ(stem("men"), "men");
  EXPECT_STREQ(irregular_base("wrung"), "wring");
  EXPECT_STREQ(irregular_base("abode"), "abide");
  EXPECT_EQ(irregular_base("walk"), nullptr);
}

TEST(StemmerWithoutTable, SuffixRulesStillApply) {
  stemmer_free();
  EXPECT_EQ(stem("went"), "went");
  EXPECT_EQ(stem("walking"), "walk");
}

}  // namespace
