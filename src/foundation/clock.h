// The millisecond clock, stopwatches and the 64-bit tick counter.
//
// Owns: `clock_ms`, the one u32 millisecond clock everything that waits, animates or polls
// measures with (the platform's high-resolution timeGetTime once `clock_init` has run, else
// GetTickCount; it wraps at 2^32); `Stopwatch`, elapsed milliseconds that freeze while paused or
// held; `TickCounter`, a 64-bit count of elapsed ticks.
// Promises: stopwatches keep their elapsed time exactly across any overlap of pause and the two
// holds; the tick counter adds the true elapsed time (now - last, modulo 2^32) at every update,
// however long the gap.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

// Start-up step: switch the clock to the high-resolution source. Never fails.
bool clock_init();
// Shutdown step: back to GetTickCount.
void clock_term();
uint32_t clock_ms();
// Tests: read the clock from `source` instead of the platform (null restores the platform).
void clock_set_source(uint32_t (*source)());

// ---- Stopwatch -------------------------------------------------------------------------------
struct Stopwatch {
  uint32_t value;  // start tick while running; elapsed ms while paused or held
  uint8_t holds;   // bit 0 hold A, bit 1 hold B
  uint8_t paused;
};

enum StopwatchOp : int {
  kSwResetRun = 0,
  kSwRun = 1,
  kSwPause = 2,
  kSwHoldA = 3,
  kSwReleaseA = 4,
  kSwHoldB = 5,
  kSwReleaseB = 6,
};

void stopwatch_control(Stopwatch* sw, int operation);
uint32_t stopwatch_elapsed(const Stopwatch* sw);
void stopwatch_set_elapsed(Stopwatch* sw, uint32_t ms);
Fixed stopwatch_ratio(const Stopwatch* sw, uint32_t period);
// 1 when `limit` (non-zero) cycles of `period` have passed; else 0 with *position the place
// within the current cycle scaled to `scale`.
int stopwatch_cycle_pos(const Stopwatch* sw, uint32_t period, int32_t scale, int32_t limit, int32_t* position);

// ---- 64-bit tick counter ---------------------------------------------------------------------
struct TickCounter {
  uint32_t last;
  uint32_t total_high;
  uint32_t total_low;
};

void tick_elapsed_init(TickCounter* c);
uint64_t tick_elapsed_update(TickCounter* c);
// The program-wide counter, initialised by `timed_tasks_init`.
extern TickCounter ProgramTicks;
