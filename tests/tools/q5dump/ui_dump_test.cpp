// q5dump on pieces q5pack wrote: the button group (header, types, their states and looks), the
// cursor group (hot spot, size, the cursor drawn as text), a type's picture strip and its media
// record; records shorter than their layout are shown as damaged and nothing past them is read.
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

class UiDump : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tooltest::built({"q5pack", "q5dump"})) GTEST_SKIP() << "q5pack or q5dump not built";
    dir_ = tooltest::make_temp_dir("q5dump_ui");
    ASSERT_FALSE(dir_.empty());
    dir_ += "/";
  }
  void TearDown() override { tooltest::remove_dir(dir_); }
  // Packs the description (with the q5pack options `pack`) and answers q5dump's output for
  // `options`.
  std::string pack_and_dump(const std::string& yaml, const std::string& options, const std::string& pack = "") {
    std::ofstream(dir_ + "p.yaml") << yaml;
    int st = 0;
    std::string out = run(kBin + "q5pack '" + dir_ + "p.yaml' -o '" + dir_ + "p.q5r' " + pack, &st);
    EXPECT_EQ(st, 0) << out;
    out = run(kBin + "q5dump '" + dir_ + "p.q5r' " + options, &st);
    EXPECT_EQ(st, 0) << out;
    return out;
  }
  static void expect_lines(const std::string& out, std::initializer_list<const char*> lines) {
    for (const char* l : lines) EXPECT_NE(out.find(std::string(l) + "\n"), std::string::npos) << "missing: " << l << "\n" << out;
  }
  std::string dir_;
};

// A piece packed in the other byte order shows the same: q5dump converts its records as the
// player does.
TEST_F(UiDump, ButtonTypesCursorsStripAndSounds) {
 for (const char* pack : {"", "--other-byte-order"}) {
  SCOPED_TRACE(pack);
  const std::string out = pack_and_dump(
      "root: {kind: map, title: Main}\n"
      "buttons:\n"
      "  - number: 52\n"
      "    flags: 0x0A\n"
      "    look: 3\n"
      "    states:\n"
      "      - {items: 0x22}\n"
      "      - {items: 0x11}\n"
      "  - number: 53\n"
      "    flags: 0x41\n"
      "    width: 24\n"
      "    height: 12\n"
      "    strip:\n"
      "      frame: [0, 0, 24, 25]\n"
      "      elements:\n"
      "        - {rect: [0, 0, 24, 12], fill: \"#c82828\", pen: none}\n"
      "        - {rect: [0, 13, 24, 25], fill: \"#28a028\", pen: none}\n"
      "    states:\n"
      "      - {items: 0x22, align: 1, label: [28, 0, 70, 12], style: 2}\n"
      "      - {items: 0x11}\n"
      "      - {items: 0x1A, frame: 1, graphic: [2, 3]}\n"
      "    sounds:\n"
      "      - {state: 2, descriptor: {bytes: \"01 00 00 00\"}, data: {bytes: \"52 49 46 46 00 00\"}}\n"
      "cursors:\n"
      "  - {hot: [1, 2], size: [8, 4], and: \"f0 f0 ff ff\", xor: \"00 0f 00 0f\"}\n",
      "--all", pack);
  expect_lines(out, {
      "button group:",
      "  button data header: version 6",
      "  button type 52: flags 0x0a (look, label moves), width 0, height 0, look 3 (\"Standard Windows Button\"), "
      "media record 0",
      "    state 0 normal: items 0x22 (own graphic, own label), frame 0, align centred, label area (0, 0, 0, 0), "
      "graphic at (0, 0), style 0",
      "    state 1 pointer over: items 0x11 (graphic inherited, label inherited), frame 0, align centred, label area "
      "(0, 0, 0, 0), graphic at (0, 0), style 0",
      "    state 2 pressed: empty",
      "    state 0 normal: items 0x22 (own graphic, own label), frame 0, align left, label area (28, 0, 70, 12), "
      "graphic at (0, 0), style 2",
      "    state 2 pressed: items 0x1a (own graphic, own sound, label inherited), frame 1, align centred, label area "
      "(0, 0, 0, 0), graphic at (2, 3), style 0",
      "    state 7 checked, disabled: empty",
      "cursor group:",
      "  field 1: cursor 1 (id 51): hot spot (1, 2), 8 x 4, AND and XOR masks of 4 bytes each",
      "    ....####",
      "    ....oooo",
      "    ........",
      "    ....~~~~",
  });
  // The custom type names its strip and its media record by number; the strip is a picture.
  const size_t at = out.find("  button type 53: flags 0x41 (custom, pixel hit), width 24, height 12, look ");
  ASSERT_NE(at, std::string::npos) << out;
  int strip = 0, media = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "  button type 53: flags 0x41 (custom, pixel hit), width 24, height 12, "
                                          "look %d (picture strip record %*d), media record %d", &strip, &media), 2)
      << out.substr(at, 200);
  int st = 0;
  const std::string pic = run(kBin + "q5dump '" + dir_ + "p.q5r' --record " + std::to_string(strip), &st);
  EXPECT_NE(pic.find("picture: "), std::string::npos) << pic;
  EXPECT_NE(pic.find("113 rectangle (10 bytes) (0, 13, 24, 25)"), std::string::npos) << pic;
  const std::string snd = run(kBin + "q5dump '" + dir_ + "p.q5r' --button-media " + std::to_string(media), &st);
  EXPECT_EQ(st, 0) << snd;
  expect_lines(snd, {"button media record:", "  field 3: state 2's sound descriptor, 4 bytes",
                     "  field 10: state 2's sound data, 6 bytes"});
 }
}

TEST_F(UiDump, ShortRecordsAreShownDamaged) {
  // Raw records: a button group with an old 2-byte header, a type cut short, a number of 32768
  // or more, a built-in number and a field that runs past the record; a cursor group with a cut
  // header, masks longer than the field holds, a size out of range and no end tag.
  const std::string out = pack_and_dump(
      "root: {kind: map, title: Main}\n"
      "records:\n"
      "  - {number: 300, type: 31, bytes: \"01 00 02 00 01 00  34 00 04 00 00 00 00 00  40 9c 02 00 00 00 "
      "05 00 02 00 00 00  35 00 9a 00 02 00 00 00\"}\n"
      "  - {number: 301, type: 24, bytes: \"01 00 06 00 00 00 01 00 02 00  02 00 0e 00 00 00 00 00 00 00 08 00 04 00 "
      "00 00 ff ff  03 00 0c 00 00 00 00 00 00 00 2c 01 04 00 00 00\"}\n",
      "--all");
  expect_lines(out, {
      "  button data header: 2 bytes, version 1 (old button data)",
      "  button type 52: 4 bytes, not 154 (damaged)",
      "  field 40000: not a button type (numbers of 32768 and more name none), 2 bytes",
      "  field 5: not a file button type (numbers below 52 are built in), 2 bytes",
      "  field 53: 154 bytes run past the record's end (damaged)",
      "  field 1: cursor 1 (id 51): 6 bytes, shorter than its header (damaged)",
      "  field 2: cursor 2 (id 52): hot spot (0, 0), 8 x 4, masks of 4 bytes each but 2 bytes after the header (damaged)",
      "  field 3: cursor 3 (id 53): hot spot (0, 0), 300 x 4, a size that makes no cursor (damaged)",
      "  the field list has no end tag (damaged)",
  });
}

// The media record keeps state s's descriptor in field s + 1 and its data in field s + 8: sounds on
// both states 0 and 7 would share field 8, so q5pack refuses them.
TEST_F(UiDump, SoundsOnStatesZeroAndSevenAreRefused) {
  std::ofstream(dir_ + "s.yaml") << "root: {kind: map}\n"
                                    "buttons:\n"
                                    "  - number: 60\n"
                                    "    sounds:\n"
                                    "      - {state: 0, descriptor: {bytes: \"01\"}, data: {bytes: \"02\"}}\n"
                                    "      - {state: 7, descriptor: {bytes: \"03\"}, data: {bytes: \"04\"}}\n";
  int st = 0;
  const std::string out = run(kBin + "q5pack '" + dir_ + "s.yaml' -o '" + dir_ + "s.q5r'", &st);
  EXPECT_EQ(st, 1) << out;
  EXPECT_NE(out.find("cannot both have a sound"), std::string::npos) << out;
}

}  // namespace
