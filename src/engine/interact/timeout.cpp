// The piece-wide idle time-out: when no key or mouse input arrives for the set time, the flow
// goes to (or calls) the target icon once.
#include <cstring>

#include "engine/engine_services.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "foundation/clock.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "storage/nodes/nodeprop.h"

namespace {

constexpr int16_t kTimeoutTag = 16;
// This pair marks the task as the idle time-out's own: stop removes it by these values and
// timeout_task ignores tasks with others.
constexpr int32_t kTimeoutTaskIcon = 1, kTimeoutTaskArgument = 2;

int32_t g_target = 0;
uint32_t g_limit = 0;
bool g_running = false;
uint32_t g_start = 0;

void stop() {
  if (!g_running) return;
  g_running = false;
  task_remove(kTaskTimeLimit, kTimeoutTaskIcon, kTimeoutTaskArgument);
}

// Does nothing while a period is running or a condition is missing, so callers need not check
// first.
void start() {
  if (g_running || !g_target || !g_limit || flow_suspended() || !presentation_window()) return;
  g_running = true;
  g_start = clock_ms();
  task_add(kTaskTimeLimit, kTimeoutTaskIcon, kTimeoutTaskArgument, int32_t(g_limit));
}

void set_up(int32_t target, uint32_t limit) {
  stop();
  g_target = target;
  g_limit = limit;
  start();
}

}  // namespace

// Exchanging one target for another keeps the running period; only setting the first target or
// clearing it goes through stop and start.
void timeout_set_target(int32_t icon) {
  if (g_target && icon) {
    g_target = icon;
    return;
  }
  if (icon != g_target) set_up(icon, g_limit);
}

void timeout_set_limit(double seconds) {
  // The negated test also turns a NaN into 0. The upper bound is checked before the conversion
  // because the delay is passed on as a signed 32-bit number: 2.5 gives 2500, a huge value
  // 2147483647.
  const uint32_t ms = !(seconds > 0) ? 0 : seconds * 1000 >= 2147483647.0 ? 2147483647u : uint32_t(seconds * 1000);
  if (ms != g_limit) set_up(g_target, ms);
}

double timeout_limit_seconds() { return g_limit / 1000.0; }

double timeout_remaining_seconds() {
  if (!g_running) return g_limit / 1000.0;
  // The unsigned subtraction stays right when the clock wraps past its 32-bit limit.
  const int64_t left = int64_t(g_limit) - int64_t(clock_ms() - g_start);
  return left < 0 ? 0 : left / 1000.0;
}

void timeout_input() {
  if (g_running) {
    stop();
    start();
  } else {
    // Input also starts a period that could not start earlier, for example while the flow was
    // suspended.
    start();
  }
}

bool timeout_task(int32_t icon, int32_t argument) {
  if (icon != kTimeoutTaskIcon || argument != kTimeoutTaskArgument) return false;
  if (!g_target || !g_limit || flow_suspended() || !presentation_window() || !g_running) return true;
  // Kept in a local, because set_up clears the target before the flow moves.
  const int32_t target = g_target;
  g_running = false;
  set_up(0, 0);  // it fires once
  if (!node_is_valid(NodeId(target))) return true;
  if (response_branch(target) == kBranchReturn && response_type(target))
    flow_call_icon(target, 1);
  else
    flow_jump(target, 1);
  return true;
}

int timeout_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh:
      g_target = 0, g_limit = 0, g_running = false;
      req->tag = kTimeoutTag;
      if (b) std::memset(b, 0, kTimeoutTag);
      return 0;
    case kModRestore:
      if (req->tag != kTimeoutTag || !b) return kErrFormatOld;
      g_running = false;
      g_target = le::i32(b);
      // The saved running mark is not read back: a restored time-out begins a whole new period if
      // start allows it.
      g_limit = le::u32(b + 4);
      if (g_target && !node_is_valid(NodeId(g_target))) g_target = 0;
      start();
      return 0;
    case kModSave:
      if (!b) return 0;
      le::put32(b, uint32_t(g_target));
      le::put32(b + 4, g_limit);
      le::put32(b + 8, g_running ? 1 : 0);
      le::put32(b + 12, 0);
      return 0;
    default:
      return 0;
  }
}

void timeout_reset() {
  g_target = 0, g_limit = 0, g_running = false;
}
