// q5dump on a piece's search material: the word indexes and keyword lists of its icons are shown
// per icon (form, key count, coding parameters; the keywords), and a damaged item table or item
// is shown as damaged, never read past.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../tool_test.h"

namespace {
using tooltest::kBin;
using tooltest::run;

class SearchDump : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tooltest::built({"q5dump", "q5pack"})) GTEST_SKIP() << "tools not built";
    dir_ = tooltest::make_temp_dir("search_dump_test");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { tooltest::remove_dir(dir_); }
  std::string pack_and_dump(const std::string& extra) {
    std::ofstream y(dir_ + "/p.yaml");
    y << "kind: piece\n"
         "styles:\n  - {number: 1, font: Arial, size: 12}\n"
         "root:\n  kind: map\n  title: \"Main\"\n  children:\n"
         "    - kind: display\n      title: \"Words\"\n      keywords: [\"stroll\", \"river bank\"]\n"
         "      picture:\n        elements:\n          - text: {rect: [0, 0, 300, 40], style: 1, string: \"We ramble by the river.\"}\n"
         "    - {kind: display, title: \"Only keywords\", keywords: [\"alone\"]}\n"
      << extra;
    y.close();
    std::string out;
    EXPECT_EQ(run(kBin + "q5pack '" + dir_ + "/p.yaml' -o '" + dir_ + "/p.q5r'", &out), 0) << out;
    EXPECT_EQ(run(kBin + "q5dump '" + dir_ + "/p.q5r' --all", &out), 0) << out;
    return out;
  }
  std::string dir_;
};
}  // namespace

TEST_F(SearchDump, WordIndexesAndKeywordsOfIcons) {
  const std::string out = pack_and_dump("");
  EXPECT_NE(out.find("word indexes of icons 0 to 255 (index word 96):"), std::string::npos) << out;
  // Five words, "we" "ramble" "by" "the" "river": a coded index of five keys.
  EXPECT_NE(out.find(": coded word index, 5 keys, "), std::string::npos) << out;
  EXPECT_EQ(out.find("(damaged"), std::string::npos) << out;
  EXPECT_NE(out.find("keyword lists of icons 0 to 255 (index word 97):"), std::string::npos) << out;
  EXPECT_NE(out.find(": keywords \"stroll\" \"river bank\", platform 1"), std::string::npos) << out;
  EXPECT_NE(out.find(": keywords \"alone\", platform 1"), std::string::npos) << out;
}

TEST_F(SearchDump, DamagedTablesAndItemsShowAsDamaged) {
  // Record 300: a table too short; record 301: icon 1's item runs past the record; record 302: a
  // coded index whose length does not fit its key count.
  std::string table;
  auto u32 = [](uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02x %02x %02x %02x ", v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24);
    return std::string(b);
  };
  std::string past = u32(1028) + u32(1028) + u32(5000);
  for (int i = 3; i < 257; ++i) past += u32(5000);
  std::string bad = u32(1028) + u32(1028 + 9);
  for (int i = 2; i < 257; ++i) bad += u32(1028 + 9);
  bad += "0c 00 00 00 01 00 00 00 00";  // length 12 in 9 bytes: damaged
  std::string odd = u32(1028) + u32(1028 + 10);
  for (int i = 2; i < 257; ++i) odd += u32(1028 + 10);
  odd += "0a 00 00 00 01 00 00 00 00 00";  // one key needs 9 bytes, not 10
  const std::string out = pack_and_dump(
      "records:\n  - {number: 300, bytes: \"00 01 02\"}\n  - {number: 301, bytes: \"" + past +
      "\"}\n  - {number: 302, bytes: \"" + bad + "\"}\n  - {number: 303, bytes: \"" + odd +
      "\"}\nindex:\n  - {word: 100, value: 300}\n  - {word: 104, value: 301}\n  - {word: 108, value: 302}\n"
      "  - {word: 112, value: 303}\n");
  EXPECT_NE(out.find("offset table of 3 bytes, 1028 needed (damaged)"), std::string::npos) << out;
  EXPECT_NE(out.find("icon 513: item 1028..5000 outside the record"), std::string::npos) << out;
  EXPECT_NE(out.find("icon 768: word index of length 12 in 9 bytes (damaged)"), std::string::npos) << out;
  EXPECT_NE(out.find("icon 1024: coded word index, 1 keys, 10 bytes: bucket width 346580, 2 buckets, remainders of 19 "
                     "bits (damaged: the keys need another length)"),
            std::string::npos)
      << out;
}
