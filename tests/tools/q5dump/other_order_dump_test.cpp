// q5dump reads a piece stored in the other byte order whole, as the player does: every whole-piece
// case written that way dumps (--all, and --record of each property block) without an error, and
// exactly as the same piece in this machine's order, but for the kind header, the file header and
// the directory rows that name each record's order and place.
#include <gtest/gtest.h>

#include <dirent.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../tool_test.h"

namespace {

using tooltest::kBin;
using tooltest::run;

// The dump without what names the file's own order and the places of its records.
std::string order_neutral(const std::string& dump) {
  static const std::regex header("^(kind header|record-file header) at .*");
  static const std::regex row("^ +[0-9]+ +-?[0-9]+ +[0-9a-f]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+$");
  std::istringstream in(dump);
  std::string line, out;
  while (std::getline(in, line))
    if (!std::regex_match(line, header) && !std::regex_match(line, row)) out += line + "\n";
  return out;
}

// The numbers of the property-block records (type 37) in the directory rows of a dump.
std::vector<std::string> property_blocks(const std::string& dump) {
  static const std::regex row("^ +([0-9]+) +37 +[0-9a-f]+ .*");
  std::vector<std::string> numbers;
  std::istringstream in(dump);
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, row)) numbers.push_back(m[1]);
  return numbers;
}

TEST(OtherOrderDump, EveryOtherOrderCaseDumpsAsItsNativeTwin) {
  if (!tooltest::built({"q5pack", "q5dump"})) GTEST_SKIP() << "q5pack or q5dump not built";
  const std::string cases = std::string(Q5W_SOURCE_DIR) + "/tests/pieces/";
  const std::string dir = tooltest::make_temp_dir("q5dump_other");
  ASSERT_FALSE(dir.empty());
  std::vector<std::string> names;
  if (DIR* d = opendir(cases.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 6 && n.compare(n.size() - 6, 6, "-other") == 0) names.push_back(n);
    }
    closedir(d);
  }
  ASSERT_FALSE(names.empty());
  int blocks = 0;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string yaml = cases + n + "/piece.yaml";
    int st = 0;
    std::string out = run(kBin + "q5pack '" + yaml + "' -o '" + dir + "/other.q5r' --other-byte-order", &st);
    ASSERT_EQ(st, 0) << out;
    // A case that gives records already in the other order packs only that way: its dump must
    // still read every record.
    (void)run(kBin + "q5pack '" + yaml + "' -o '" + dir + "/native.q5r'", &st);
    const bool twin = st == 0;
    const std::string native = twin ? run(kBin + "q5dump --all '" + dir + "/native.q5r'", &st) : "";
    if (twin) ASSERT_EQ(st, 0) << native;
    const std::string other = run(kBin + "q5dump --all '" + dir + "/other.q5r'", &st);
    EXPECT_EQ(st, 0) << other;
    EXPECT_EQ(other.find("unknown error"), std::string::npos) << other;
    if (twin) EXPECT_EQ(order_neutral(other), order_neutral(native));
    for (const std::string& r : property_blocks(other)) {
      ++blocks;
      const std::string two = run(kBin + "q5dump --record " + r + " '" + dir + "/other.q5r'", &st);
      EXPECT_EQ(st, 0) << two;
      EXPECT_EQ(two.find("unknown error"), std::string::npos) << two;
      if (!twin) continue;
      const std::string one = run(kBin + "q5dump --record " + r + " '" + dir + "/native.q5r'", &st);
      ASSERT_EQ(st, 0) << one;
      EXPECT_EQ(order_neutral(two), order_neutral(one)) << "record " << r;
    }
  }
  EXPECT_GT(blocks, 0);
  tooltest::remove_dir(dir);
}

}  // namespace
