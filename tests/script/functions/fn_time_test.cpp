// Date functions through the compiler and the interpreter.
#include "fn_fixture.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "script/functions/fn_families.h"

TEST_F(FnTest, DateResults) {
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

// ---- SyncPoint, SyncWait and TimeOutGoTo over a recording engine ---------------------------------
namespace {
struct TimingLog {
  int steps = 0, waits = 0, resumes = 0, reached_after = 3, context_until = 1000;
  int mode = -1, end_pauses = 0;
  int32_t point_icon = -1, target = -1;
} g_log;

const FnEngineTiming kRecordingEngine{
    [] { return 0; },
    [](double) { return g_log.steps >= g_log.reached_after ? 1 : 0; },
    [](int mode, int32_t icon) {
      g_log.mode = mode;
      g_log.point_icon = icon;
    },
    [](int, int, int32_t) { ++g_log.end_pauses; },
    [] { ++g_log.waits; },
    [] { ++g_log.resumes; },
    [] { return g_log.steps < g_log.context_until ? kFnCtx : 0; },
    [](uint32_t) {
      ++g_log.steps;
      return 1;
    },
    [](int32_t icon) { g_log.target = icon; },
};

// The message loop's yield as the program's shell answers it: 2 for a waiting close command.
int shell_yield() {
  MSG msg;
  if (!PeekMessageA(&msg, HWND{}, 0, 0, PM_NOREMOVE)) return 0;
  if (msg.message == WM_SYSCOMMAND && (msg.wParam & 0xFFF0) == SC_CLOSE) return 2;
  if (PeekMessageA(&msg, HWND{}, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  return 1;
}

struct EngineScope {
  EngineScope() {
    g_log = TimingLog{};
    fn_time_set_engine(&kRecordingEngine);
    ShellServices s;
    s.yield_messages = shell_yield;
    services_install(s);
  }
  ~EngineScope() {
    fn_time_set_engine(nullptr);
    services_install(ShellServices{});
  }
};
}  // namespace

TEST_F(FnTest, TimingWithoutEngineReturnsAtOnce) {
  EXPECT_EQ(eval("[SyncWait(1.5), SyncPoint(), TimeOutGoTo(3)]"), "[0, 0, 0]");
}

TEST_F(FnTest, SyncWaitRunsIdleStepsUntilItEnds) {
  {
    EngineScope e;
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
