// The start-up and shutdown chains: order, not-built steps, fatal errors and the one shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "shell/main2_w.h"
#include "shell/mainwin.h"

namespace {

// Swaps the program's start-up and shutdown chains for small steps that log their names, runs the
// real WinMain and compares the log and the message boxes with what each situation should give.
// The steps share these globals with the tests: a test sets the switches, run() drives WinMain,
// and the log is read afterwards. SetUp clears them, so it has to come before the switches are
// set. The StartupChains tests at the end use the program's own chains instead, one for names and
// order, one for a complete run.
std::vector<std::string> g_log;
std::vector<std::string> g_boxes;
const char* g_fail_step = "";
// Chooses how the step named by g_fail_step fails: false makes it return false, true makes it
// raise an internal error from inside the step.
bool g_fatal_in_step = false;
bool g_end_session = false;

bool record(const char* name) {
  // SendMessageA returns only after the window has handled the message, so whatever the end of the
  // session triggers is logged before "s2" itself.
  if (g_end_session && std::string(name) == "s2") SendMessageA(main_window(), WM_ENDSESSION, 1, 0);
  // Logged before the failure is acted on, so a failing step still appears as the last one its
  // chain reached.
  g_log.emplace_back(name);
  if (g_fatal_in_step && std::string(name) == g_fail_step) internal_error("%s, %d", "test", 7);
  return std::string(name) != g_fail_step;
}

// The lambda captures nothing; the name is pasted in as a literal, and the chain's arguments are
// ignored.
#define STEP(n) [](const ChainArgs&) { return record(n); }

// The last field says whether a false return stops the run: "e2" ends it, while "s-opt" below,
// marked false, lets the chain go on.
const ChainStep kEarly[] = {{"e1", STEP("e1"), true}, {"e2", STEP("e2"), true}};
// A step without a function is skipped even though it is marked as required; it is reported by
// chain_not_built() and left out of the done count.
const ChainStep kCommand[] = {{"c1", STEP("c1"), true}, {"c-none", nullptr, true}, {"c2", STEP("c2"), true}};
// The third step registers the real main window, which "s2" needs for its end-of-session message.
// It logs "window", not its chain name, and does so before registering.
const ChainStep kShow[] = {
    {"s1", STEP("s1"), true},
    {"s-opt", STEP("s-opt"), false},
    {"main_window_register", [](const ChainArgs& a) { return record("window") && main_window_register(a.show_command); },
     true},
    {"s2", STEP("s2"), true},
};
const ChainStep kShutdown[] = {{"t0", STEP("t0"), false}, {"t-none", nullptr, false}, {"t1", STEP("t1"), false}};
// chains_override() is given a pointer to this set, so the set and its arrays live for the whole
// program.
const ChainSet kChains{kEarly, kCommand, kShow, kShutdown};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_boxes.clear();
    g_fail_step = "";
    g_fatal_in_step = false;
    g_end_session = false;
    chains_override(&kChains);
    backend_set_message_box_observer([](const char* caption, const char* text, UINT, int) {
      g_boxes.push_back(std::string(caption) + ": " + text);
    });
  }
  void TearDown() override {
    // Puts the program's own chains back; the StartupChains tests have no fixture and read
    // whatever is in force.
    chains_override(nullptr);
    backend_set_message_box_observer(nullptr);
  }
  int run() {
    // Each run is a fresh program: the headless backend's script and end-of-run state start anew.
    headless_reset();
    // WinMain takes a writable command line, so this is an array and not a literal.
    char cmd[] = "";
    const int code = WinMain(platform_program_instance(), HINSTANCE{}, cmd, SW_SHOWNORMAL);
    // Noted before the clean-up below destroys a leftover window, or it would read false after
    // every run.
    window_left_ = static_cast<bool>(main_window());
    // A fatal error leaves the window to the end of the process; the next case starts afresh.
    if (main_window()) DestroyWindow(main_window());
    // Messages left in the queue are dropped without being dispatched; a leftover quit message
    // could end the next run's loop at once.
    MSG m;
    while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) {
    }
    return code;
  }
  bool window_left_ = false;
};

std::vector<std::string> names(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

TEST_F(Startup, RunsTheChainsInOrderAndShutsDownOnce) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(g_log, names({"e1", "e2", "c1", "c2", "s1", "s-opt", "window", "s2", "t0", "t1"}));
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_FALSE(window_left_);
  EXPECT_EQ(chain_steps_done(ChainId::CommandLine), 2);  // the not-built step is not counted
  EXPECT_EQ(chain_not_built(ChainId::CommandLine), names({"c-none"}));
  EXPECT_EQ(chain_not_built(ChainId::Shutdown), names({"t-none"}));
  // The log already holds ten names, eight from start-up and two from shutdown. A second shutdown
  // would add "t0" and "t1" and make it twelve.
  quit_shutdown();  // a second call returns at once
  EXPECT_EQ(g_log.size(), 10u);
}

TEST_F(Startup, FailuresEndTheRun) {
  struct Case {
    const char* fail;
    bool fatal_in_step;
    std::vector<std::string> log;
    std::vector<std::string> boxes;
  };
  // Where the failure happens decides the ending. In the early chain no shutdown step runs: a
  // false return from "e2" is silent, a fatal error in "e1" shows its box. From the command-line
  // chain on, "t0" and "t1" run as well and a box appears. "s-opt" is the exception: its failure
  // changes nothing.
  const Case cases[] = {
      {"e2", false, names({"e1", "e2"}), {}},
      {"c1", false, names({"e1", "e2", "c1", "t0", "t1"}), names({"Internal Error: main2_w, 241"})},
      {"s2", false, names({"e1", "e2", "c1", "c2", "s1", "s-opt", "window", "s2", "t0", "t1"}),
       names({"Internal Error: main2_w, 279"})},
      {"s-opt", false, names({"e1", "e2", "c1", "c2", "s1", "s-opt", "window", "s2", "t0", "t1"}), {}},
      {"s1", true, names({"e1", "e2", "c1", "c2", "s1", "t0", "t1"}), names({"Internal Error: test, 7"})},
      {"e1", true, names({"e1"}), names({"Internal Error: test, 7"})},
  };
  for (const Case& c : cases) {
    // gtest calls SetUp once per test, not per case, so it is repeated here. It must precede the
    // two assignments below, which it would otherwise wipe out.
    SetUp();
    g_fail_step = c.fail;
    g_fatal_in_step = c.fatal_in_step;
    EXPECT_EQ(run(), 0) << c.fail;
    EXPECT_EQ(g_log, c.log) << c.fail;
    EXPECT_EQ(g_boxes, c.boxes) << c.fail;
  }
}

TEST_F(Startup, EndOfSessionThenEndOfLoopShutsDownOnce) {
  g_end_session = true;
  EXPECT_EQ(run(), 0);
  // "t0" and "t1" come before "s2" because the shutdown ran inside that step. They appear once
  // although the run then carries on to its normal end.
  EXPECT_EQ(g_log, names({"e1", "e2", "c1", "c2", "s1", "s-opt", "window", "t0", "t1", "s2"}));
}

TEST(StartupChains, TheProgramsOwnOrder) {
  const auto list = [](ChainId id) {
    std::vector<std::string> v;
    for (const ChainStep& s : chain_steps(id)) v.emplace_back(s.name);
    return v;
  };
  // The lists are compared name by name and in order, so adding, renaming or moving a step in the
  // program means changing them here too.
  EXPECT_EQ(list(ChainId::Early), names({"services tables", "mem_budget_init", "str_locale_init", "symbol dictionary", "locale_read_intl",
                                         "file-spec manager", "open-file table"}));
  EXPECT_EQ(list(ChainId::CommandLine),
            names({"child_windows_init", "timed_tasks_init", "target_parse_options", "ini_open", "video_state_init",
                   "system-variable table", "system-function table", "world table", "text_styles_init",
                   "stemmer_init", "container registry", "palette_capture_system"}));
  EXPECT_EQ(list(ChainId::ShowCommand),
            names({"net_init", "font_table_init", "charmap_init", "ui_fonts_init", "main_window_register",
                   "system menu", "ex_broadcast_start", "bitmap_cache_init", "bitmap button class",
                   "built-in cursors", "button type table", "pig_tables_init", "record_tables_alloc",
                   "offscreen_init", "clock_init", "library-link table", "open-library table",
                   "dialog window classes", "progress-bar window class", "external-function-library reset",
                   "quicktime_start_if_enabled", "vux_session_start", "ole_start", "sound_init", "netprof_init"}));
  // Shutdown is not simply start-up reversed: net_init opens its chain, and net_term is also the
  // first step here. The symbol dictionary, set up in the early chain, goes last.
  EXPECT_EQ(list(ChainId::Shutdown),
            names({"net_term", "quicktime_stop", "ini_close", "menu_bar_term", "ui_fonts_term", "sound_term",
                   "video_close", "cursor table", "button_term", "timed_tasks_free", "jump_stack_term",
                   "rec_files_close_all", "system menu", "palette_release_system", "bitmap_cache_term",
                   "printing_term", "display_objects_term", "pig_tables_term", "movie_drivers_term", "clock",
                   "ole_end", "open-file table", "stemmer_term", "text_styles_term", "library_links_term",
                   "world_term", "vux_session_stop", "file-spec manager", "window placement restore",
                   "charmap_term", "font_table_term", "container registry", "symbol dictionary"}));
  // The step that shows the window is built; a run of the program's own chains ends cleanly.
  const auto not_built = chain_not_built(ChainId::ShowCommand);
  // Only the window step has to be built; other steps may still be listed as not built without
  // failing this test.
  EXPECT_EQ(std::count(not_built.begin(), not_built.end(), "main_window_register"), 0);
}

TEST(StartupChains, TheProgramsOwnChainsStartAndClose) {
  headless_reset();
  char cmd[] = "";
  EXPECT_EQ(WinMain(platform_program_instance(), HINSTANCE{}, cmd, SW_SHOWNORMAL), 0);
  EXPECT_FALSE(main_window());
  // Every built step succeeded (so the run got as far as the loop and closed from there).
  for (ChainId id : {ChainId::Early, ChainId::CommandLine, ChainId::ShowCommand, ChainId::Shutdown}) {
    const auto steps = chain_steps(id);
    // Steps without a function are never counted as done, so they are taken off first: a chain of
    // three with one such step must report two.
    const int built = static_cast<int>(steps.size() - chain_not_built(id).size());
    EXPECT_EQ(chain_steps_done(id), built) << static_cast<int>(id);
  }
}

}  // namespace
