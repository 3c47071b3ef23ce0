// The millisecond clock, stopwatches and the tick counter; see clock.h for the promises.
#include "foundation/clock.h"

#include "platform/win32/system.h"

TickCounter ProgramTicks{};

namespace {

bool g_high_resolution = false;
uint32_t (*g_source)() = nullptr;

// Ticks come from GetTickCount even after clock_init, unlike clock_ms; an installed source feeds
// both.
uint32_t tick_now() { return g_source ? g_source() : GetTickCount(); }

bool running(const Stopwatch* sw) { return sw->holds == 0 && sw->paused == 0; }

}  // namespace

bool clock_init() {
  // The platform exports timeGetTime itself, so the high-resolution source is always there.
  g_high_resolution = true;
  return true;
}

void clock_term() { g_high_resolution = false; }

uint32_t clock_ms() {
  if (g_source) return g_source();
  return g_high_resolution ? timeGetTime() : GetTickCount();
}

void clock_set_source(uint32_t (*source)()) { g_source = source; }

void stopwatch_control(Stopwatch* sw, int operation) {
  uint32_t now = clock_ms();
  if (operation == kSwResetRun) {
    sw->value = now;
    sw->holds = 0;
    sw->paused = 0;
    return;
  }
  bool was_running = running(sw);
  switch (operation) {
    case kSwRun: sw->paused = 0; break;
    case kSwPause: sw->paused = 1; break;
    case kSwHoldA: sw->holds |= 1; break;
    case kSwReleaseA: sw->holds &= static_cast<uint8_t>(~1u); break;
    case kSwHoldB: sw->holds |= 2; break;
    case kSwReleaseB: sw->holds &= static_cast<uint8_t>(~2u); break;
    default: return;
  }
  // One subtraction turns a start tick into elapsed time and back. Started at 1000 and paused at
  // 1500 it holds 500; resumed at 2000 it becomes the start tick 1500. An operation that leaves
  // the running state as it was must not touch the value.
  if (running(sw) != was_running) sw->value = now - sw->value;
}

uint32_t stopwatch_elapsed(const Stopwatch* sw) { return running(sw) ? clock_ms() - sw->value : sw->value; }

void stopwatch_set_elapsed(Stopwatch* sw, uint32_t ms) { sw->value = running(sw) ? clock_ms() - ms : ms; }

Fixed stopwatch_ratio(const Stopwatch* sw, uint32_t period) {
  if (period == 0) return kFixedOne;
  return fixed_div(static_cast<Fixed>(stopwatch_elapsed(sw)), static_cast<Fixed>(period));
}

int stopwatch_cycle_pos(const Stopwatch* sw, uint32_t period, int32_t scale, int32_t limit, int32_t* position) {
  uint64_t d = stopwatch_elapsed(sw);
  int64_t count;
  int64_t fraction;
  if (period == 0) {
    // A zero period counts as one finished cycle, so a limit of 1 is reached at once.
    count = 1;
    fraction = 0;
  } else {
    // At most 32767 periods go into fixed_div, which keeps the ratio within 16.16. For a period of
    // 1000, step is 32 and span 32000; 64500 ms drops two spans, counts 64 cycles and leaves 500,
    // half a cycle.
    uint64_t step = static_cast<uint16_t>((period | 0x7FFFu) / period);
    if (step == 0) step = 1;
    uint64_t span = static_cast<uint64_t>(period) * step;
    count = 0;
    if (span < d) {  // whole spans at once: the same as subtracting them one by one
      uint64_t spans = (d - 1) / span;
      d -= spans * span;
      count = static_cast<int64_t>(spans * step);
    }
    Fixed r = fixed_div(static_cast<Fixed>(static_cast<uint32_t>(d)), static_cast<Fixed>(period));
    count += r / 65536;
    fraction = r % 65536;
  }
  if (limit != 0 && count >= limit) return 1;
  if (position) *position = static_cast<int32_t>(fraction * scale / 65536);
  return 0;
}

void tick_elapsed_init(TickCounter* c) {
  c->last = tick_now();
  c->total_high = 0;
  // The total starts at the current reading, not at 0, so it continues the 32-bit tick count in 64
  // bits.
  c->total_low = c->last;
}

uint64_t tick_elapsed_update(TickCounter* c) {
  uint32_t now = tick_now();
  // Across the wrap, last 0xFFFFFFF0 and now 0x10 give 0x20.
  uint32_t d = now - c->last;  // the true elapsed time modulo 2^32, also across long gaps
  c->last = now;
  uint64_t total = (static_cast<uint64_t>(c->total_high) << 32 | c->total_low) + d;
  c->total_high = static_cast<uint32_t>(total >> 32);
  c->total_low = static_cast<uint32_t>(total);
  return total;
}
