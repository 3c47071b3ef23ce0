// q5dump --window: the window fields and stored rectangle a piece gives, the window state a run
// left in the user records (the saved display list, its object data, the palette and the
// focus), a stored rectangle too short to read, and a file that holds neither.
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

// Each test works in a temporary folder of its own, with the fixed names p.yaml and p.q5r, so a
// second dump_piece in one test replaces the first piece.
class WindowDump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tooltest::make_temp_dir("q5dump_window");
    ASSERT_FALSE(dir_.empty());
    // The slash is added only after the check, because a dir_ of "/" would no longer show that the
    // folder could not be made. Later paths are plain concatenations and rely on it.
    dir_ += "/";
  }
  void TearDown() override { tooltest::remove_dir(dir_); }
  // Packs a description; q5dump --window's output on the piece.
  std::string dump_piece(const std::string& yaml, int* status) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before q5pack opens it.
    std::ofstream(dir_ + "p.yaml") << yaml;
    std::string out = run(kBin + "q5pack '" + dir_ + "p.yaml' -o '" + dir_ + "p.q5r'", status);
    // A failed pack hands back q5pack's own output and status, so the caller's check prints the
    // reason and no older p.q5r is dumped in its place.
    if (*status != 0) return out;
    return run(kBin + "q5dump --window '" + dir_ + "p.q5r'", status);
  }
  std::string dir_;
};

TEST_F(WindowDump, ThePiecesWindowFieldsAndStoredRectangle) {
  int st = 0;
  // The four int16 values are the left and top corner, then the width and height, not a right and
  // bottom edge: 500 and 300 come back as the client size.
  std::string out = dump_piece(
      "root:\n  kind: map\n  fields: {window_size: 2, title_bar: 0, centre: 1, classic_metrics: 1}\n"
      "  props: [{tag: 21, int16: [30, 40, 500, 300]}]\n",
      &st);
  ASSERT_EQ(st, 0) << out;
  EXPECT_NE(out.find("window: size code 2 (the stored rectangle's size), title bar 0, menu bar 0, menu overlay 0, "
                     "centre 1, classic metrics 1"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("stored rectangle (property 21): at (30, 40), client size 500 x 300"), std::string::npos) << out;

  // Two int16 values make 4 bytes where the rectangle needs 8. The damage is reported in the text
  // only: the status stays 0 and the size code is still decoded.
  out = dump_piece("root:\n  kind: map\n  fields: {window_size: 6}\n  props: [{tag: 21, int16: [1, 2]}]\n", &st);
  ASSERT_EQ(st, 0) << out;
  EXPECT_NE(out.find("size code 6 (1024 x 768)"), std::string::npos) << out;
  EXPECT_NE(out.find("stored rectangle (property 21): 4 bytes (damaged: 8 expected)"), std::string::npos) << out;
}

TEST_F(WindowDump, TheWindowStateARunLeftInTheUserRecords) {
  std::ofstream(dir_ + "p.yaml") << "root:\n  kind: map\n  fields: {resume: 1}\n  children:\n"
                                    "    - kind: display\n      title: Frame\n      picture:\n        elements:\n"
                                    "          - {rect: [10, 10, 200, 100], fill: \"#c0e0ff\", pen: \"#000080\"}\n"
                                    "    - {kind: wait, title: End, fields: {on_key: 1}}\n";
  std::ofstream(dir_ + "script.txt") << "at 500 close\n";
  int st = 0;
  std::string out = run(kBin + "q5pack '" + dir_ + "p.yaml' -o '" + dir_ + "p.q5r'", &st);
  ASSERT_EQ(st, 0) << out;
  // The run starts inside the folder because the piece and the script are given by relative name.
  // XDG_CONFIG_HOME points into the same folder, so the user records are written below it and
  // removed with it.
  out = run("cd '" + dir_ + "' && Q5W_BACKEND=headless Q5W_SCRIPT=script.txt XDG_CONFIG_HOME='" + dir_ +
                "home' '" + kBin + "q5w' p.q5r",
            &st);
  ASSERT_EQ(st, 0) << out;
  const std::string records = dir_ + "home/q5w/windows/Q5W_DATA/p.rec";
  out = run(kBin + "q5dump --window '" + records + "'", &st);
  ASSERT_EQ(st, 0) << out;
  // The display is member 1, so the next id is 2, and its bounds are those of the one rectangle
  // drawn. The parts are searched for separately, so their order and the text between them are
  // left open.
  for (const char* want : {"window state (module 13, 22 bytes):", "focus: none", "next member id 2",
                           "member 1: 236 bytes, flags 0012 (back, shown), bounds (10, 10, 200, 100), icon 10007 kind 0",
                           "object-data index: block", "static colours used 1, 0 entries (the piece's default palette)"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;

  // The records hold no piece window, and the piece no saved state.
  out = run(kBin + "q5dump --window --tree '" + records + "'", &st);
  EXPECT_EQ(st, 2) << out;
  out = run(kBin + "q5dump --window '" + dir_ + "p.q5r'", &st);
  EXPECT_EQ(st, 0) << out;
  EXPECT_EQ(out.find("window state"), std::string::npos) << out;
}

TEST_F(WindowDump, ALibraryHoldsNeither) {
  int st = 0;
  std::ofstream(dir_ + "l.yaml") << "kind: library\nroot:\n  kind: map\n  children:\n    - {kind: calc, title: c}\n";
  std::string out = run(kBin + "q5pack '" + dir_ + "l.yaml' -o '" + dir_ + "l.q5l'", &st);
  ASSERT_EQ(st, 0) << out;
  out = run(kBin + "q5dump --window '" + dir_ + "l.q5l'", &st);
  // Status 1 tells a file without a piece window from a readable piece, which gives 0 even when
  // its rectangle is damaged.
  EXPECT_EQ(st, 1) << out;
  EXPECT_NE(out.find("no piece window"), std::string::npos) << out;
}

}  // namespace
