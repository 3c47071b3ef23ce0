// Date functions through the compiler and the interpreter.
#include <cstdlib>
#include <filesystem>

#include "fn_fixture.h"
#include "foundation/services.h"
#include "platform/win32/profile.h"
#include "platform/win32/window.h"
#include "script/functions/fn_families.h"

// Evaluates script expressions and compares their results as text, first for dates, then for the
// timing functions, while the time of day is formatted by a direct call. Each timing test that
// needs an engine holds an EngineScope, which clears g_log and installs a fake engine and message
// yield. The fake reads its thresholds from g_log and records calls there, so a test sets
// thresholds after making the scope and checks the log before making the next one.
TEST_F(FnTest, DateResults) {
  // Arguments run day, month, year, and day number 1 is 1 January 1900. Day 0 and month 13 are
  // pulled into range, so (0, 13, 1995) is 1 December 1995, but 31 April rolls on to 1 May
  // (36646). Dates before 1970 stop at 25568. The 2036 rows straddle 49710, the last day number
  // whose seconds (49710 * 86400 = 4294944000) fit in 32 unsigned bits.
  const FnCase cases[] = {
      {"DayName(25568)", "Thursday"},        {"MonthName(25568)", "January"},
      {"Date(0)", "1/1/70"},                 {"FullDate(25568)", "Thursday, January 1, 1970"},
      {"Year(0)", "1970"},                   {"DateToNum(5, 2, 2036)", "49709"},
      {"DateToNum(6, 2, 2036)", "49710"},    {"DateToNum(1, 3, 2036)", "49734"},
      {"Day(49710)", "6"},                   {"Month(49710)", "2"},
      {"Year(49710 + 366)", "2037"},         {"Date(DateToNum(31, 12, 2099))", "12/31/99"},
      {"DateToNum(1, 1, 99)", "36160"},      {"DateToNum(0, 13, 1995)", "35033"},
      {"DateToNum(31, 4, 2000)", "36646"},   {"DateToNum(1, 1, 1969)", "25568"},
      {"DateToNum(1, 1, 50)", "25568"},      {"DayName(DateToNum(29, 2, 2040))", "Wednesday"},
  };
  expect_cases(cases);
}

// The time of day in the locale's form: the 12-hour clock with its designators by default, the
// 24-hour clock and leading zeros when WIN.INI asks for them.
TEST_F(FnTest, TimeOfDayFollowsTheLocale) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char dir[] = "/tmp/q5w-timeofday-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("Q5W_WINDOWS_DIR", dir, 1);
  EXPECT_EQ(format_time_of_day(0, 5, 9, false), "12:05 AM");
  EXPECT_EQ(format_time_of_day(13, 5, 9, true), "1:05:09 PM");
  EXPECT_EQ(format_time_of_day(12, 0, 0, false), "12:00 PM");
  WriteProfileStringA("intl", "iTime", "1");
  WriteProfileStringA("intl", "iTLZero", "1");
  WriteProfileStringA("intl", "sTime", ".");
  EXPECT_EQ(format_time_of_day(7, 30, 1, true), "07.30.01");
  EXPECT_EQ(format_time_of_day(19, 3, 0, false), "19.03");
  unsetenv("Q5W_WINDOWS_DIR");
  std::filesystem::remove_all(dir);
}

// ---- SyncPoint, SyncWait and TimeOutGoTo over a recording engine ---------------------------------
namespace {
// The count of idle steps serves as the clock: reached_after and context_until are compared with
// it, and 1000 keeps an ending out of reach. The -1 values show that a call never came.
struct TimingLog {
  int steps = 0, waits = 0, resumes = 0, reached_after = 3, context_until = 1000;
  int mode = -1, end_pauses = 0;
  int32_t point_icon = -1, target = -1;
} g_log;

// The engine's timing operations as a recording fake.
EngineServices recording_engine() {
  EngineServices e = engine_services();
  e.sync_clock_stopped = [] { return 0; };
  e.sync_elapsed_reached = [](double) { return g_log.steps >= g_log.reached_after ? 1 : 0; };
  e.sync_point_set = [](int mode, int32_t icon) {
    g_log.mode = mode;
    g_log.point_icon = icon;
  };
  e.clock_end_pause = [](int, int, int32_t) { ++g_log.end_pauses; };
  e.flow_sync_wait = [] { ++g_log.waits; };
  e.flow_sync_resume = [] { ++g_log.resumes; };
  e.context_icon = [] { return g_log.steps < g_log.context_until ? kFnCtx : 0; };
  e.ex_idle_step = [](uint32_t) {
    ++g_log.steps;
    return 1;
  };
  e.timeout_set_target = [](int32_t icon) { g_log.target = icon; };
  return e;
}

// The message loop's yield as the program's shell answers it: 2 for a waiting close command.
int shell_yield() {
  MSG msg;
  // Peeks without removing, so a close command stays queued and is reported again at the next
  // yield.
  if (!PeekMessageA(&msg, HWND{}, 0, 0, PM_NOREMOVE)) return 0;
  if (msg.message == WM_SYSCOMMAND && (msg.wParam & 0xFFF0) == SC_CLOSE) return 2;
  if (PeekMessageA(&msg, HWND{}, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  return 1;
}

struct EngineScope {
  EngineScope() : saved_engine(engine_services()), saved_shell(shell_services()) {
    g_log = TimingLog{};
    services_install(recording_engine());
    ShellServices s = saved_shell;
    s.yield_messages = shell_yield;
    services_install(s);
  }
  ~EngineScope() {
    services_install(saved_engine);
    services_install(saved_shell);
  }
  EngineServices saved_engine;
  ShellServices saved_shell;
};
}  // namespace

TEST_F(FnTest, TimingWithoutEngineReturnsAtOnce) {
  EXPECT_EQ(eval("[SyncWait(1.5), SyncPoint(), TimeOutGoTo(3)]"), "[0, 0, 0]");
}

TEST_F(FnTest, SyncWaitRunsIdleStepsUntilItEnds) {
  {
    EngineScope e;
    // With reached_after at 3 the time is not up at 0, 1 or 2 steps, so the third idle step ends
    // the wait.
    EXPECT_EQ(eval("SyncWait(2)"), "0");
    EXPECT_EQ(g_log.steps, 3);
    EXPECT_EQ(g_log.waits, 1);
    EXPECT_EQ(g_log.resumes, 1);
  }
  {
    EngineScope e;
    g_log.reached_after = 1000;
    g_log.context_until = 2;  // the calculation context moves on
    eval("SyncWait(2)");
    EXPECT_EQ(g_log.steps, 2);
  }
  {
    EngineScope e;
    g_log.reached_after = 1000;
    ASSERT_TRUE(PostMessageA(HWND{}, WM_SYSCOMMAND, SC_CLOSE, 0));  // a close command waits
    eval("SyncWait(2)");
    EXPECT_EQ(g_log.steps, 0);
    EXPECT_EQ(g_log.resumes, 1);
    MSG m;
    // shell_yield left the close command in the queue; it would end the waits of later tests.
    while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) {
    }
  }
}

TEST_F(FnTest, SyncPointModesAndTimeOutTarget) {
  const struct {
    const char* src;
    int mode;
  } cases[] = {{"SyncPoint()", 1}, {"SyncPoint(1)", 2}, {"SyncPoint(2)", 2}, {"SyncPoint(7)", 1}};
  for (const auto& c : cases) {
    // A fresh scope for each row puts mode back to -1, so the previous row's mode cannot satisfy
    // the check.
    EngineScope e;
    EXPECT_EQ(eval(c.src), "0");
    EXPECT_EQ(g_log.mode, c.mode) << c.src;
    EXPECT_EQ(g_log.point_icon, kFnCtx);
  }
  EngineScope e;
  eval("TimeOutGoTo(5)");
  EXPECT_EQ(g_log.target, 5);
  eval("TimeOutGoTo()");
  EXPECT_EQ(g_log.target, 0);
}
