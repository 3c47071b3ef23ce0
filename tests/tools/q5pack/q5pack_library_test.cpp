// q5pack's libraries and library links: a described piece gets the four records the player reads
// (checked through q5dump), and descriptions whose links cannot be written are refused with the
// reason. Runs the built tools.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../tool_test.h"

namespace {

using tooltest::kBin;
using tooltest::run;

// The tests pack p.yaml into p.q5r and then read single records of it back through q5dump, so they
// check the stored form and not just q5pack's status.
class Q5PackLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp at once and the test body does not run, but TearDown still does, with
    // dir_ empty.
    if (!tooltest::built({"q5pack", "q5dump"})) GTEST_SKIP() << "tools not built";
    dir_ = tooltest::make_temp_dir("q5pack_library");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { tooltest::remove_dir(dir_); }
  // Returns q5pack's status, with its output in *out. The stream is a temporary, closed before the
  // command starts, so q5pack sees the whole description.
  int pack(const std::string& yaml, std::string* out) {
    std::ofstream(dir_ + "/p.yaml") << yaml;
    return run(kBin + "q5pack '" + dir_ + "/p.yaml' -o '" + dir_ + "/p.q5r'", out);
  }
  std::string dir_;
};

TEST_F(Q5PackLibrary, LinksAreWrittenAsThePlayerReadsThem) {
  std::string out;
  // Libraries are numbered from 1 in the order of the list, and links in the order of the icons.
  // The first icon names library 2 and the second library 1, so a mix-up of the two numberings
  // would show.
  ASSERT_EQ(pack("kind: piece\n"
                 "libraries: [{file: \"a.q5e\"}, {file: \"sub/b.q5e\"}]\n"
                 "records: [{number: 40001, bytes: \"00\"}]\n"
                 "root:\n  kind: map\n  children:\n"
                 "    - {kind: calc, title: \"one\", link: {library: 2, icon: 9, name: \"setup\"}}\n"
                 "    - {kind: display, title: \"two\", link: {library: 1, icon: 12}}\n",
                 &out),
            0)
      << out;
  // Record 40001 is the piece's own: the four records take 40000, 40002, 40003 and 40004.
  ASSERT_EQ(run(kBin + "q5dump '" + dir_ + "/p.q5r' --record 40000", &out), 0) << out;
  EXPECT_NE(out.find("link table: header flags 8000, 2 links"), std::string::npos) << out;
  // The name offsets follow from the stored lengths: "setup" starts at 8 and takes five letters
  // and one more byte, so the next name starts at 14. The second link gives no name and stores an
  // empty one.
  EXPECT_NE(out.find("link 1: flags 0001 (in use) library 2 icon 9 type 8 name at 8 \"setup\""), std::string::npos) << out;
  EXPECT_NE(out.find("link 2: flags 0001 (in use) library 1 icon 12 type 1 name at 14 \"\""), std::string::npos) << out;
  ASSERT_EQ(run(kBin + "q5dump '" + dir_ + "/p.q5r' --record 40003", &out), 0) << out;
  EXPECT_NE(out.find("library 2: flags 0001 (in use) number 2"), std::string::npos) << out;
  ASSERT_EQ(run(kBin + "q5dump '" + dir_ + "/p.q5r' --record 40004", &out), 0) << out;
  // The size counts one byte more than the text: nine characters are stored as 10 bytes.
  EXPECT_NE(out.find("0 path (10 bytes): \"sub/b.q5e\""), std::string::npos) << out;
  EXPECT_EQ(out.find("refuses"), std::string::npos) << out;
  // The linked icons hold their link index in the first word of their type area.
  ASSERT_EQ(run(kBin + "q5dump --tree '" + dir_ + "/p.q5r'", &out), 0) << out;
  EXPECT_NE(out.find("Calc \"one\""), std::string::npos) << out;
}

TEST_F(Q5PackLibrary, ALibraryNamedByUrlIsStoredAsAnInternetLocation) {
  std::string out;
  ASSERT_EQ(pack("kind: piece\n"
                 "libraries: [{file: \"http://127.0.0.1/lib/a.q5e\"}, {file: \"b.q5e\"}]\n"
                 "root:\n  kind: map\n  children:\n"
                 "    - {kind: calc, title: \"one\", link: {library: 1, icon: 9}}\n",
                 &out),
            0)
      << out;
  // This piece has no records of its own in the way, so the four records are 40000 to 40003 and
  // the file references are in 40003, not in 40004 as in the test above.
  ASSERT_EQ(run(kBin + "q5dump '" + dir_ + "/p.q5r' --record 40003", &out), 0) << out;
  EXPECT_NE(out.find("file reference, version 1, 4 positions"), std::string::npos) << out;
  // The kind of location is chosen for each library: the URL is stored at position 3, the plain
  // name at position 0. Library 2 is written although no icon links to it.
  EXPECT_NE(out.find("3 internet location (27 bytes): \"http://127.0.0.1/lib/a.q5e\""), std::string::npos) << out;
  EXPECT_NE(out.find("0 path (6 bytes): \"b.q5e\""), std::string::npos) << out;  // a path as before
  EXPECT_EQ(out.find("refuses"), std::string::npos) << out;
}

TEST_F(Q5PackLibrary, LinksThatCannotBeWrittenAreRefused) {
  // The cases cover a library number beyond the list, an icon kind that takes no link, links or
  // link settings in a library, an index word that the library records need themselves, an empty
  // file name, an unexpected key and a link without its library.
  const struct {
    const char* yaml;
    const char* says;
  } cases[] = {
      {"libraries: [{file: \"a.q5e\"}]\nroot: {kind: map, children: [{kind: calc, link: {library: 2, icon: 7}}]}\n",
       "names library 2, which the piece's libraries do not give"},
      {"libraries: [{file: \"a.q5e\"}]\nroot: {kind: map, children: [{kind: wait, link: {library: 1, icon: 7}}]}\n",
       "cannot be linked to a library"},
      {"kind: library\nroot: {kind: map, children: [{kind: calc, link: {library: 1, icon: 7}}]}\n",
       "a library links to no libraries of its own"},
      {"libraries: [{file: \"a.q5e\"}]\nindex: [{word: 7, value: 300}]\nroot: {kind: map}\n",
       "index word 7 is given as well as the piece's libraries"},
      {"libraries: [{file: \"\"}]\nroot: {kind: map}\n", "a library's file must be a name of 1 to 259 characters"},
      {"libraries: [{name: \"a.q5e\"}]\nroot: {kind: map}\n", "name"},
      {"root: {kind: map, children: [{kind: calc, link: {icon: 7}}]}\n", "a link needs a library and an icon"},
      {"kind: library\nlink_by_name: true\nroot: {kind: map}\n", "link_by_name is a setting of a piece"},
  };
  for (const auto& c : cases) {
    std::string out;
    // Any status but 0 counts as a refusal, so the message is what shows that the description
    // failed for the intended reason.
    EXPECT_NE(pack(c.yaml, &out), 0) << c.yaml;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.yaml << "\n" << out;
  }
}

}  // namespace
