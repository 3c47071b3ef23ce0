// Stems of inflected and irregular words, and the irregular-form table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

// Irregular forms whose base form is one letter longer: the stem is the base form, written into
// a buffer of exactly the word's length plus two bytes (sped ends in -ed, which applies first).
TEST_F(Stemmer, BaseFormsOneLetterLonger) {
  const struct {
    const char* form;
    const char* base;
  } cases[] = {
      {"left", "leave"},   {"shot", "shoot"},   {"mice", "mouse"},       {"chose", "choose"},
      {"froze", "freeze"}, {"slid", "slide"},   {"trod", "tread"},       {"wove", "weave"},
      {"lice", "louse"},   {"sped", "sp"},      {"deepfroze", "deepfreeze"}, {"clove", "cleave"},
  };
  for (const auto& c : cases) {
    const size_t n = std::strlen(c.form);
    std::unique_ptr<char[]> out(new char[n + 2]);
    word_stem(out.get(), c.form);
    EXPECT_STREQ(out.get(), c.base) << c.form;
  }
}

TEST(StemmerWithoutTable, SuffixRulesStillApply) {
  stemmer_free();
  EXPECT_EQ(stem("went"), "went");
  EXPECT_EQ(stem("walking"), "walk");
}

}  // namespace
