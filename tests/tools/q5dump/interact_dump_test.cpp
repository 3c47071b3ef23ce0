// q5dump --icon on pieces q5pack wrote: a response's type, options, area, keys and lists, the
// event selections q5pack's `events` gives, a motion's fields and stored path, and which of an
// icon's expressions carry dependency lists (a motion's do); q5pack refuses a bad selection.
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

// Every test drives the two command-line tools through one pair of files in its own temporary
// directory: pack writes p.yaml and has q5pack make p.q5r, and dump runs q5dump on that p.q5r. A
// later pack writes over p.yaml and names the same output file, so a test finishes its dumps of
// one piece before it packs the next.
class InteractDump : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp at once and keeps the test body from running, so no directory is
  // made when a tool is missing.
  void SetUp() override {
    if (!tooltest::built({"q5pack", "q5dump"})) GTEST_SKIP() << "q5pack or q5dump not built";
    dir_ = tooltest::make_temp_dir("q5dump_interact");
    ASSERT_FALSE(dir_.empty());
    // The slash is added only after the empty check, because a failed make_temp_dir would
    // otherwise leave "/" here and pass as a directory. pack and dump append bare file names and
    // rely on this slash.
    dir_ += "/";
  }
  void TearDown() override { tooltest::remove_dir(dir_); }
  // Gives back q5pack's exit status instead of asserting on it, since the tests also pack pieces
  // that must be refused. The tool's output replaces whatever *out held.
  int pack(const std::string& yaml, std::string* out) {
    // The stream is a temporary that closes at the end of this statement, so the YAML is fully on
    // disk before q5pack is started.
    std::ofstream(dir_ + "p.yaml") << yaml;
    int st = 0;
    *out = run(kBin + "q5pack '" + dir_ + "p.yaml' -o '" + dir_ + "p.q5r'", &st);
    return st;
  }
  // Shows the piece of the last pack call. The status goes to the caller through st, because some
  // dumps are expected to fail.
  std::string dump(const std::string& options, int* st) { return run(kBin + "q5dump '" + dir_ + "p.q5r' " + options, st); }
  // Each text must be followed directly by a newline, so "  speed: 5" does not match a line that
  // reads "  speed: 50". The start is not anchored and the order is not checked. EXPECT lets one
  // run report every missing line along with the whole dump.
  static void expect_lines(const std::string& out, std::initializer_list<const char*> lines) {
    for (const char* l : lines) EXPECT_NE(out.find(std::string(l) + "\n"), std::string::npos) << "missing: " << l << "\n" << out;
  }
  std::string dir_;
};

// The tests address icons by number, and the numbers follow the order of the text, depth first:
// Ball is 7, Q 8, Spot 9, Home 10, Timer 11, Clock 12 and Roll 13. Tags 39 and 12 also point at
// Ball as 7. An icon inserted above another shifts the numbers after it, here and in the test.
// Icon 20 in Timer's events is none of these, and the piece still packs.
const char* kPiece =
    "root:\n"
    "  kind: map\n"
    "  title: Main\n"
    "  children:\n"
    "    - {kind: display, title: Ball, fields: {movable: 3}}\n"
    "    - kind: interaction\n"
    "      title: Q\n"
    "      children:\n"
    "        - {kind: calc, title: Spot, subtype: 3, fields: {branch: 1, rollover: 1, mark: 1, left: 10, top: 20, right: 110, bottom: 60},\n"
    "           props: [{tag: 10, text: \"CtrlA|F2\"}]}\n"
    "        - {kind: calc, title: Home, subtype: 4, fields: {on_match: 2, left: 200, top: 0, right: 300, bottom: 100},\n"
    "           props: [{tag: 39, int16: [7, 0]}]}\n"
    "        - kind: calc\n"
    "          title: Timer\n"
    "          subtype: 12\n"
    "          events:\n"
    "            - {sender: \"Plux Timer\", events: [Done, Quit]}\n"
    "            - {icon: 20}\n"
    "        - {kind: calc, title: Clock, subtype: 9, fields: {show_clock: 1}, props: [{tag: 7, int16: [300, 200]}, {tag: 1009, expr: \"2\"}]}\n"
    "    - kind: motion\n"
    "      title: Roll\n"
    "      fields: {motion_kind: 3, concurrency: 2}\n"
    "      props: [{tag: 12, int16: [7, 0]}, {tag: 16, int16: [40, 200, 440, 200]}, {tag: 1012, expr: \"0.5\"},\n"
    "              {tag: 1025, expr: \"place\"}, {tag: 1027, expr: \"0\"}, {tag: 1029, expr: \"100\"}]\n"
    "variables:\n"
    "  - {name: place}\n";

}  // namespace

// Packs kPiece once and then dumps one icon after another, so each block checks one kind of
// response, and the last ones the motion and a missing icon.
TEST_F(InteractDump, ResponsesEventSelectionsAndMotion) {
  std::string out;
  ASSERT_EQ(pack(kPiece, &out), 0) << out;
  int st = 0;
  out = dump("--icon 9", &st);
  ASSERT_EQ(st, 0) << out;
  // The four separate fields left 10, top 20, right 110 and bottom 60 come back as one area, (10,
  // 20)-(110, 60).
  expect_lines(out, {"response: type 3 (hot spot)", "  branch: 1", "  rollover: 1", "  mark: 1",
                     "  area: (10, 20)-(110, 60)", "  keys (tag 10): \"CtrlA|F2\""});
  out = dump("--icon 10", &st);
  // The int16 pair [7, 0] of tag 39 is read as an icon number followed by a kind, which gives icon
  // 7 kind 0.
  expect_lines(out, {"response: type 4 (target area)", "  on match: 2", "  target objects (tag 39): icon 7 kind 0"});
  out = dump("--icon 11", &st);
  // One `events` list in the YAML ends up under two tags: entries with a sender under 77, entries
  // with an icon under 78. Each list counts from 1 on its own. The entry that names no events is
  // shown as "every event".
  expect_lines(out, {"response: type 12 (event)", "  events by sender name (tag 77):", "    1: \"Plux Timer\" \"Done\" \"Quit\"",
                     "  events by sprite icon (tag 78):", "    1: icon 20 every event"});
  out = dump("--icon 12", &st);
  expect_lines(out, {"response: type 9 (time limit)", "  show clock: 1", "  clock at (tag 7): (300, 200)", "  expressions: 1009"});
  out = dump("--icon 13", &st);
  // The four numbers of tag 16 are taken in pairs, so [40, 200, 440, 200] gives two points.
  // Constant expressions such as "0.5" are expected to carry a dependency list just like the one
  // that reads the variable place.
  expect_lines(out, {"motion:", "  kind: 3", "  concurrency: 2", "  moves (tag 12): icon 7 kind 0",
                     "  points (tag 16): (40, 200) (440, 200)", "  expressions: 1012 1025 1027 1029",
                     "  with dependency lists: 1012 1025 1027 1029"});
  // An icon that does not exist.
  out = dump("--icon 400", &st);
  // A missing icon must end q5dump with status 1 and a message, so a script can tell it from an
  // empty result.
  EXPECT_EQ(st, 1) << out;
  EXPECT_NE(out.find("icon 400: no such icon"), std::string::npos) << out;
}

// Runs q5pack on one bad `events` value at a time and checks three things: a failing status, the
// message for that mistake, and the line it is reported on.
TEST_F(InteractDump, BadSelectionsAreRefusedWithTheirLine) {
  // Each row breaks one rule. Leaving `events` out of an entry is allowed, as kPiece does for icon
  // 20, but giving it as a plain word is not; the last row makes the whole value a map where a
  // list is needed.
  const struct {
    const char* events;
    const char* message;
  } cases[] = {
      {"[{sender: A, icon: 3}]", "names a sender or an icon, not both"},
      {"[{events: [Done]}]", "needs its sender or icon"},
      {"[{sender: A, events: Done}]", "must be a list of names"},
      {"[{sender: A, colour: red}]", "unknown key \"colour\""},
      {"[{icon: 0}]", "icon out of range"},
      {"{sender: A}", "events must be a list"},
  };
  for (const auto& c : cases) {
    std::string out;
    const std::string yaml = std::string("root:\n  kind: map\n  title: Main\n  children:\n    - kind: interaction\n      title: Q\n") +
                             "      children:\n        - {kind: calc, title: E, subtype: 12, events: " + c.events + "}\n";
    // EXPECT rather than ASSERT, so a row that fails does not hide the rows after it.
    EXPECT_NE(pack(yaml, &out), 0) << c.events;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.events << ": " << out;
    EXPECT_NE(out.find("(line 8)"), std::string::npos) << c.events << ": " << out;
  }
}

// A video icon's fields as q5pack writes them and q5dump reads them back, with the display it is
// shown in, the control window's place, and a field value beyond its bits refused.
TEST_F(InteractDump, VideoIconFields) {
  std::string out;
  ASSERT_EQ(pack("root:\n  kind: map\n  title: Main\n  children:\n"
                 "    - {kind: video, title: Clip, fields: {speed: 5, concurrency: 1, click_pauses: 1, pause_watched: 1,\n"
                 "       control_window: 1, end_behaviour: 2, player_option: 1, channel1: 1, channel2: 0, display: 1},\n"
                 "       props: [{tag: 32, int16: [0, 9, 0, 1, 0]}, {tag: 8, int16: [30, 40]}, {tag: 1033, expr: \"5\"}]}\n",
                 &out),
            0)
      << out;
  int st = 0;
  // The clip is the root's first child and so icon 7; the heading of the dump shows it as 10007.
  out = dump("--icon 7", &st);
  ASSERT_EQ(st, 0) << out;
  // Of the five numbers in tag 32, [0, 9, 0, 1, 0], the second is shown as the icon and the fourth
  // as its kind, hence icon 9 kind 1. Channel 2 is given as 0 and must still be printed.
  expect_lines(out, {"icon 10007: kind 11 subtype 0", "video:", "  speed: 5", "  concurrency: 1", "  click pauses: 1",
                     "  pause condition watched: 1", "  control window: 1", "  end behaviour: 2", "  player option: 1",
                     "  channel 1: 1", "  channel 2: 0", "  display: 1", "  shown in (tag 32): icon 9 kind 1",
                     "  control window at (tag 8): (30, 40)", "  expressions: 1033"});
  // Speed 8 is the first value past the range 0..7, so this tests the exact edge. The refusal
  // leaves its message in out, which the next line searches.
  EXPECT_NE(pack("root:\n  kind: map\n  title: Main\n  children:\n    - {kind: video, title: Clip, fields: {speed: 8}}\n", &out), 0);
  EXPECT_NE(out.find("takes 0..7"), std::string::npos) << out;
}

// A sprite icon as q5pack writes it and q5dump reads it back; q5pack refuses a sprite without a
// type, a lone coordinate, and sprite data on another kind of icon.
TEST_F(InteractDump, SpriteIcons) {
  std::string out;
  // Ball gives every placement value and Plain only the type, which shows that place and size are
  // optional. The y of -8 checks that a coordinate keeps its sign.
  ASSERT_EQ(pack("root:\n  kind: map\n  title: Main\n  children:\n"
                 "    - {kind: sprite, title: Ball, fields: {movable: 1}, sprite: {type: TestSprite, x: 100, y: -8, width: 80, height: 50}}\n"
                 "    - {kind: sprite, title: Plain, sprite: {type: TestSprite}}\n",
                 &out),
            0)
      << out;
  int st = 0;
  out = dump("--icon 7", &st);
  ASSERT_EQ(st, 0) << out;
  expect_lines(out, {"icon 10007: kind 14 subtype 0", "sprite:", "  asset type (tag 74): \"TestSprite\"",
                     "  at (tag 5): (100, -8)", "  size (tag 75): (80, 50)", "  movable: 1", "  asset saved: 0"});
  out = dump("--icon 8", &st);
  ASSERT_EQ(st, 0) << out;
  // Plain was packed without width and height, so no size property may appear in its dump.
  EXPECT_EQ(out.find("tag 75"), std::string::npos) << out;  // the asset's natural size
  // The first two rows leave out something a sprite needs, a type or the y that goes with x; the
  // third puts otherwise valid sprite data on a display.
  struct Bad {
    const char* icon;
    const char* why;
  } bad[] = {
      {"{kind: sprite, title: S, sprite: {x: 1, y: 2}}", "a sprite needs a type"},
      {"{kind: sprite, title: S, sprite: {type: T, x: 1}}", "a sprite gives x and y together"},
      {"{kind: display, title: S, sprite: {type: T}}", "only a sprite icon takes sprite"},
  };
  for (const Bad& b : bad) {
    EXPECT_NE(pack(std::string("root:\n  kind: map\n  title: Main\n  children:\n    - ") + b.icon + "\n", &out), 0) << b.icon;
    EXPECT_NE(out.find(b.why), std::string::npos) << out;
  }
}

// Plug-in transitions as q5pack writes them on each kind of icon that has a transition and q5dump
// reads them back (the kind 255 and the names and settings under the option's tags); q5pack
// refuses one without a symbol, a symbol too long, and one on an icon that has no transition.
TEST_F(InteractDump, PluginTransitions) {
  std::string out;
  // The root is icon 1 and its children are 7 to 11 in the order written. Only the symbol is
  // required, so some entries leave out the name, the settings or both.
  ASSERT_EQ(pack("root:\n  kind: map\n  title: Main\n  plugin_transition: {symbol: Leave}\n  children:\n"
                 "    - {kind: display, title: D, plugin_transition: {symbol: TestQuads, name: Quadrants, settings: \"2413\"}}\n"
                 "    - {kind: erase, title: E, plugin_transition: {symbol: Wipe}}\n"
                 "    - {kind: interaction, title: Q, plugin_erase_transition: {symbol: Fade, settings: abc}}\n"
                 "    - {kind: framework, title: F, plugin_transition: {symbol: Page, name: Pages}}\n"
                 "    - {kind: sprite, title: S, sprite: {type: TestSprite}, fields: {front: 1}, plugin_transition: {symbol: Sprite}}\n",
                 &out),
            0)
      << out;
  // Want has to stay a plain aggregate. Brace initialisation then keeps the array behind each
  // initializer_list alive as long as want itself; a constructor that took the list would leave
  // lines pointing at storage already gone. The interaction's erase transition is expected under
  // tags 68 and 69, while the others use 63 to 65. Settings are counted without an end byte:
  // "2413" is 4 bytes and "abc" is 3.
  struct Want {
    int icon;
    std::initializer_list<const char*> lines;
  } want[] = {
      {1, {"exit transition (0x4070001): 255", "  plug-in symbol (tag 64): \"Leave\""}},
      {7, {"transition (0x4020001): 255", "  plug-in symbol (tag 64): \"TestQuads\"", "  plug-in name (tag 63): \"Quadrants\"",
           "  plug-in settings (tag 65): 4 bytes"}},
      {8, {"erase transition (0x4000001): 255", "  plug-in symbol (tag 64): \"Wipe\""}},
      {9, {"erase transition (0x4060001): 255", "  plug-in symbol (tag 68): \"Fade\"",
           "  plug-in settings (tag 69): 3 bytes"}},
      {10, {"page transition (0x4040001): 255", "  plug-in symbol (tag 64): \"Page\"", "  plug-in name (tag 63): \"Pages\""}},
      {11, {"transition (0x4020001): 255", "  plug-in symbol (tag 64): \"Sprite\""}},
  };
  for (const Want& w : want) {
    int st = 0;
    out = dump("--icon " + std::to_string(w.icon), &st);
    ASSERT_EQ(st, 0) << out;
    expect_lines(out, w.lines);
  }
  // The long symbol has 33 characters, two over the limit of 31. The last two rows give valid
  // transitions to icons that cannot hold them, one for each of the two keys.
  struct Bad {
    const char* icon;
    const char* why;
  } bad[] = {
      {"{kind: display, title: D, plugin_transition: {name: N}}", "a plug-in transition needs a symbol"},
      {"{kind: display, title: D, plugin_transition: {symbol: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456}}",
       "a plug-in transition's symbol is 1 to 31 characters"},
      {"{kind: calc, title: C, plugin_transition: {symbol: S}}", "this kind of icon takes no plugin_transition"},
      {"{kind: display, title: D, plugin_erase_transition: {symbol: S}}", "this kind of icon takes no plugin_erase_transition"},
  };
  for (const Bad& b : bad) {
    EXPECT_NE(pack(std::string("root:\n  kind: map\n  title: Main\n  children:\n    - ") + b.icon + "\n", &out), 0) << b.icon;
    EXPECT_NE(out.find(b.why), std::string::npos) << out;
  }
}

// q5dump --extfn lists the external function declarations, each with what the lists hold for it.
TEST_F(InteractDump, ExternalFunctionDeclarations) {
  std::string out;
  // The numbers are deliberately out of order, 1, 7, 3, and two of the declarations lack some of
  // their parts.
  ASSERT_EQ(pack("external_functions:\n"
                 "  - {number: 1, name: Add, entry: ext_add, prototype: LLL, library: extfn.u32}\n"
                 "  - {number: 7, name: Bare, library: other.u32}\n"
                 "  - {number: 3, name: Loose, prototype: SV}\n"
                 "root: {kind: map, title: Main}\n",
                 &out),
            0)
      << out;
  int st = 0;
  out = dump("--extfn", &st);
  ASSERT_EQ(st, 0) << out;
  // The whole output is compared, so any extra line fails the test. It also fixes that
  // declarations keep their written order, not the order of their numbers, and that a missing part
  // is spelled out as "no entry" or "no library".
  EXPECT_EQ(out,
            "external functions: 3\n"
            "  1 Add: entry \"ext_add\", prototype \"LLL\", library extfn.u32\n"
            "  7 Bare: no entry, no prototype, library other.u32\n"
            "  3 Loose: no entry, prototype \"SV\", no library\n");
}

// A movie icon with an external file: its fields, its movie data and its watched expressions; a
// damaged movie data property is named with its size; an external movie without a file name is
// refused.
TEST_F(InteractDump, MovieIcons) {
  std::string out;
  // The file name passes through two layers of escapes: four backslashes here are two in the YAML
  // and one in the packed name. The 70000 frames do not fit in 16 bits, so a count cut short would
  // show. Broken carries three raw bytes as its movie data.
  ASSERT_EQ(pack("root:\n"
                 "  kind: map\n"
                 "  children:\n"
                 "    - kind: movie\n"
                 "      title: Clip\n"
                 "      fields: {play_mode: 4, concurrency: 2, every_frame: 1, ink: 3, front: 1, driver_flags: 1,\n"
                 "               palette: 1, clicks: 2}\n"
                 "      props: [{tag: 1014, expr: \"3\"}, {tag: 1016, expr: \"-7.5\"}]\n"
                 "      movie: {external: \"MEDIA\\\\clip.avi\", frames: 70000, rate: 15, width: 320, height: 240,\n"
                 "              after_open: true}\n"
                 "    - {kind: movie, title: Broken, props: [{tag: 33, bytes: \"00 20 01\"}]}\n",
                 &out),
            0)
      << out;
  int st = 0;
  out = dump("--icon 7", &st);
  ASSERT_EQ(st, 0) << out;
  // Only 1014 and 1016 are written as expressions in the YAML. The third, 1700, comes from the
  // movie's external file name, which q5pack stores as an expression with its own dependency list.
  // The after_open setting is what shows as flags 1.
  expect_lines(out, {"movie:", "  play mode: 4", "  concurrency: 2", "  every frame: 1", "  ink: 3", "  front: 1",
                     "  driver flags: 1", "  palette: 1", "  clicks: 2",
                     "  movie data (tag 33): external, 70000 frames, rate 15, 320 x 240, flags 1",
                     "  expressions: 1014 1016 1700", "  with dependency lists: 1014 1016 1700"});
  // Only the label is checked here, not the form in which the file name is written as an
  // expression.
  EXPECT_NE(out.find("  file expression (tag 1700): "), std::string::npos) << out;
  out = dump("--icon 8", &st);
  expect_lines(out, {"  movie data (tag 33): not an external movie (3 bytes)"});

  EXPECT_NE(pack("root: {kind: map, children: [{kind: movie, movie: {external: \"\"}}]}\n", &out), 0);
  EXPECT_NE(out.find("an external movie names its file"), std::string::npos) << out;
}
