// Stopwatches, timed tasks and the tick counter, on an injected clock.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/clock.h"
#include "foundation/timedtask.h"
#include "platform/win32/system.h"

namespace {

uint32_t g_now = 0;
uint32_t fake_clock() { return g_now; }

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    clock_set_source(fake_clock);
    ASSERT_TRUE(timed_tasks_init());
  }
  void TearDown() override {
    timed_tasks_free();
    clock_set_source(nullptr);
  }
};

TEST_F(ClockTest, StopwatchHoldsOverlap) {
  Stopwatch sw{};
  stopwatch_control(&sw, kSwResetRun);
  g_now += 100;
  EXPECT_EQ(stopwatch_elapsed(&sw), 100u);
  stopwatch_control(&sw, kSwPause);
  stopwatch_control(&sw, kSwHoldA);
  g_now += 50;
  stopwatch_control(&sw, kSwRun);  // still held by A
  stopwatch_control(&sw, kSwHoldB);
  g_now += 50;
  stopwatch_control(&sw, kSwReleaseA);
  EXPECT_EQ(stopwatch_elapsed(&sw), 100u);
  stopwatch_control(&sw, kSwReleaseB);  // all released: runs again from 100
  g_now += 25;
  EXPECT_EQ(stopwatch_elapsed(&sw), 125u);
  stopwatch_set_elapsed(&sw, 10);
  g_now += 5;
  EXPECT_EQ(stopwatch_elapsed(&sw), 15u);
  stopwatch_control(&sw, kSwPause);
  stopwatch_set_elapsed(&sw, 40);
  g_now += 500;
  EXPECT_EQ(stopwatch_elapsed(&sw), 40u);
}

TEST_F(ClockTest, StopwatchRatioAndCycle) {
  Stopwatch sw{};
  stopwatch_control(&sw, kSwResetRun);
  g_now += 150;
  EXPECT_EQ(stopwatch_ratio(&sw, 0), 0x10000);
  EXPECT_EQ(stopwatch_ratio(&sw, 100), 0x18000);
  int32_t pos = -1;
  EXPECT_EQ(stopwatch_cycle_pos(&sw, 100, 1000, 0, &pos), 0);
  EXPECT_EQ(pos, 500);
  EXPECT_EQ(stopwatch_cycle_pos(&sw, 100, 1000, 1, &pos), 1);  // one whole cycle reached the limit
  g_now += 1000000 - 150;  // a long run: whole spans are taken out first
  EXPECT_EQ(stopwatch_cycle_pos(&sw, 7, 700, 0, &pos), 0);
  EXPECT_EQ(pos, 99);  // 1/7 of the cycle in 16.16, truncated
  EXPECT_EQ(stopwatch_cycle_pos(&sw, 7, 700, 142857, &pos), 1);
  EXPECT_EQ(stopwatch_cycle_pos(&sw, 7, 700, 142858, &pos), 0);
  EXPECT_EQ(stopwatch_cycle_pos(&sw, 0, 700, 2, &pos), 0);
  EXPECT_EQ(pos, 0);
}

struct Counted {
  TimedTask base;
  int runs;
  int result;
  std::vector<uint32_t>* log;
};

int count_run(TimedTask* t) {
  auto* c = reinterpret_cast<Counted*>(t);
  ++c->runs;
  if (c->log) c->log->push_back(c->base.id);
  return c->result;
}

uint32_t reg(uint32_t interval, int result = 0, std::vector<uint32_t>* log = nullptr, uint16_t mask = 1) {
  Counted c{};
  c.result = result;
  c.log = log;
  return timed_task_register(0, &c.base, sizeof c, count_run, interval, mask);
}

TEST_F(ClockTest, RegisteredTaskDueTimes) {
  std::vector<uint32_t> log;
  uint32_t id = reg(100, 0, &log);
  ASSERT_EQ(id, 1u);
  EXPECT_EQ(timed_tasks_next_due_ms(false), 44u);
  EXPECT_EQ(timed_tasks_next_due_ms(true), 42u);
  g_now += 43;
  EXPECT_TRUE(timer_task_run(1));
  EXPECT_TRUE(log.empty());
  g_now += 1;
  EXPECT_TRUE(timer_task_run(1));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(timed_tasks_next_due_ms(false), 44u);  // due again 100 - 56 ms after the pass
  g_now += 44;
  timer_task_run(2);  // no shared event bit: not run
  EXPECT_EQ(log.size(), 1u);
  timer_task_run(3);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ClockTest, HeldTasksNeverRunNorPend) {
  Counted c{};
  c.base.size = sizeof c;
  c.base.callback = count_run;
  c.base.interval = 10;
  c.base.event_mask = 1;
  c.base.held = 1;
  ASSERT_NE(timed_task_add(&c.base), 0u);
  EXPECT_EQ(timed_tasks_next_due_ms(false), kTimedTaskNoneDue);
  EXPECT_EQ(timed_tasks_next_due_ms(true), 0xFFFFFFFCu);
  g_now += 1000;
  EXPECT_FALSE(timer_task_run(1));
  c.base.size = 4;
  EXPECT_EQ(timed_task_add(&c.base), 0u);  // too small a record
}

TEST_F(ClockTest, StopAndFinishResults) {
  std::vector<uint32_t> log;
  uint32_t a = reg(56, 2, &log);  // due at once; stops the pass
  uint32_t b = reg(56, 1, &log);
  uint32_t c = reg(56, 0, &log);
  g_now += 1;
  timer_task_run(1);
  EXPECT_EQ(log, (std::vector<uint32_t>{a}));
  timed_task_remove(a);
  timer_task_run(1);  // a is done and purged; b finishes; c runs
  EXPECT_EQ(log, (std::vector<uint32_t>{a, b, c}));
  EXPECT_EQ(timed_tasks_count(), 1u);
  EXPECT_TRUE(timer_task_run(1));
  EXPECT_EQ(log.back(), c);
  timed_task_remove(c);
  EXPECT_FALSE(timer_task_run(1));
  EXPECT_EQ(timed_tasks_count(), 0u);
}

TEST_F(ClockTest, ReRegisterWithIdReplacesTheTask) {
  std::vector<uint32_t> log;
  uint32_t a = reg(100, 0, &log);
  Counted again{};
  again.log = &log;
  EXPECT_EQ(timed_task_register(a, &again.base, sizeof again, count_run, 200, 1), a);
  timed_task_remove(a);  // removes the live task, not the replaced one
  g_now += 1000;
  EXPECT_FALSE(timer_task_run(1));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(reg(10), a + 1);  // ids are not reused
}

TEST_F(ClockTest, WrappedClockMakesWaitingTasksDue) {
  std::vector<uint32_t> log;
  g_now = 0xFFFFF000u;
  reg(1000, 0, &log);
  g_now = 0xFFFFF100u;
  timer_task_run(1);
  EXPECT_TRUE(log.empty());
  g_now = 0x10;  // the clock wrapped before the task came due
  timer_task_run(1);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(ClockTest, TickCounterAddsTrueElapsedTime) {
  TickCounter c;
  g_now = 5;
  tick_elapsed_init(&c);
  EXPECT_EQ(c.total_low, 5u);
  g_now = 0x90000005u;  // more than 2^31 ms later
  EXPECT_EQ(tick_elapsed_update(&c), 0x90000005ull);
  g_now = 0x10000005u;  // wrapped: 0x80000000 ms later
  EXPECT_EQ(tick_elapsed_update(&c), 0x110000005ull);
  EXPECT_EQ(c.total_high, 1u);
}

}  // namespace

namespace {

TEST(PlatformClock, VirtualClockDrivesStopwatches) {
  clock_set_source(nullptr);
  clock_init();
  (void)clock_ms();  // the first read starts the headless backend
  clock_set_virtual(5000);
  EXPECT_EQ(clock_ms(), 5000u);
  Stopwatch sw{};
  stopwatch_control(&sw, kSwResetRun);
  clock_advance_virtual(250);
  EXPECT_EQ(stopwatch_elapsed(&sw), 250u);
  clock_term();
  EXPECT_EQ(clock_ms(), GetTickCount());
}

}  // namespace
