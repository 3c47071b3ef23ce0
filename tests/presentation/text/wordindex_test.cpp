// The word index: sizes of the stored forms, lookups, and damaged items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "presentation/text/wordindex.h"

namespace {

// Builds an item from the keys and returns a copy. The builder was given malloc, so the item is
// released with free once copied.
std::vector<uint8_t> build(const std::vector<uint32_t>& keys) {
  WordIndexBuilder* b = word_index_builder_new(std::malloc, std::free);
  EXPECT_NE(b, nullptr);
  for (uint32_t k : keys) word_index_builder_add(b, k);
  uint8_t* item = nullptr;
  size_t len = 0;
  EXPECT_EQ(word_index_builder_finish(b, &item, &len), 0);
  std::vector<uint8_t> v(item, item + len);
  std::free(item);
  return v;
}

TEST(WordIndex, StoredSizes) {
  EXPECT_EQ(build({}).size(), 3u);
  const auto one = build({12345});
  EXPECT_EQ(one.size(), 9u);
  // The first two bytes hold the item's total length, low byte first.
  EXPECT_EQ(one[0] | one[1] << 8, 9);
  std::vector<uint32_t> hundred;
  for (uint32_t i = 0; i < 100; ++i) hundred.push_back(i * 4999 + 7);
  EXPECT_EQ(build(hundred).size(), 187u);
  // So many keys that the coded form would reach the universe: the plain bitmap.
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 200000; ++i) many.push_back(i * 2);
  const auto plain = build(many);
  EXPECT_EQ(plain.size(), 62509u);
  // The top bit of the third byte marks the plain bitmap. Lookups answer 1 for a key that is
  // present and 2 for one that is absent: 399998 is the last even key added, 399999 is odd and was
  // never added.
  EXPECT_TRUE(plain[2] & 0x80);
  EXPECT_EQ(word_index_contains(plain.data(), plain.size(), 399998), 1);
  EXPECT_EQ(word_index_contains(plain.data(), plain.size(), 399999), 2);
}

TEST(WordIndex, EveryAddedKeyIsFoundAndOthersAlmostNever) {
  // The fixed seed yields the same keys on every run, so the absent-key checks below give a
  // repeatable result although the index may report a false match.
  std::mt19937 rng(7);
  for (int n : {1, 2, 57, 1000, 20000}) {
    std::set<uint32_t> keys;
    while (static_cast<int>(keys.size()) < n) keys.insert(rng() % kWordKeyUniverse);
    const auto item = build(std::vector<uint32_t>(keys.begin(), keys.end()));
    for (uint32_t k : keys) {
      ASSERT_EQ(word_index_contains(item.data(), item.size(), k), 1) << n << " " << k;
      // Keys count modulo the universe, so adding it once finds the same entry.
      ASSERT_EQ(word_index_contains(item.data(), item.size(), k + kWordKeyUniverse), 1);
    }
    for (uint32_t k = 0; k < kWordKeyUniverse; k += 4999) {
      if (!keys.count(k)) {
        ASSERT_EQ(word_index_contains(item.data(), item.size(), k), 2) << n << " " << k;
      }
    }
  }
}

// An index built from no keys is valid and answers 2, while a damaged item answers 128.
TEST(WordIndex, EmptyAndDamagedItems) {
  const auto empty = build({});
  EXPECT_EQ(word_index_contains(empty.data(), empty.size(), 5), 2);
  auto item = build({10, 20, 30});
  EXPECT_EQ(word_index_contains(item.data(), item.size() - 1, 10), 128);  // length past the block
  // The length bytes stay intact in this copy and the next, so it is the key count that gets them
  // rejected.
  auto none = item;
  none[2] = none[3] = none[4] = 0;  // a coded index of no keys
  EXPECT_EQ(word_index_contains(none.data(), none.size(), 10), 128);
  auto huge = item;
  huge[4] = 0xFF;  // more keys than the bits can hold
  EXPECT_EQ(word_index_contains(huge.data(), huge.size(), 10), 128);
  // The stored length of 4 matches the array, so this is not the case of a length past the block.
  const uint8_t tiny[] = {4, 0, 0, 0};
  EXPECT_EQ(word_index_contains(tiny, sizeof tiny, 1), 128);
}

TEST(WordIndex, KeysOfWords) {
  // Three Pearson hashes from the first byte plus 0, 1 and 2.
  const uint32_t k = word_key("a");
  // For a one-letter word the low byte is 0x61 ^ 0x35 = 0x54 and the next is 0x62 ^ 0x35 = 0x57.
  EXPECT_EQ(k & 0xFF, ('a' ^ 0x35) & 0xFFu);
  EXPECT_EQ((k >> 8) & 0xFF, ('b' ^ 0x35) & 0xFFu);
  EXPECT_NE(word_key("walk"), word_key("talk"));
  // Three 8-bit hashes fill at most 24 bits.
  EXPECT_LT(word_key("anything"), 1u << 24);
}

}  // namespace
