// The idle time-out (see timeout.h).
#include "engine/kernel/timeout.h"

#include <cstring>

#include "engine/engine_services.h"
#include "engine/interact/cmi_report.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/runstate.h"
#include "engine/kernel/modules.h"
#include "foundation/clock.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

int32_t g_target = 0;
int32_t g_limit_ms = 0;
bool g_running = false, g_skip_first = false;
uint32_t g_start = 0;

int32_t root_icon() { return int32_t(node_id(1, 1)); }

void set_up(int32_t target, int32_t limit) {
  timeout_stop();
  g_target = target;
  g_limit_ms = limit;
  if (timeout_armed()) timeout_start();
}

}  // namespace

void timeout_set_target(int32_t icon) {
  if (g_target && icon) {
    g_target = icon;
    return;
  }
  if (icon != g_target) set_up(icon, g_limit_ms);
}

void timeout_set_limit(double seconds) {
  int32_t ms = 0;
  if (seconds > 0) ms = seconds * 1000 > 2147483647.0 ? 2147483647 : int32_t(seconds * 1000);
  if (ms != g_limit_ms) set_up(g_target, ms);
}

double timeout_limit() { return g_limit_ms / 1000.0; }

double timeout_remaining() {
  if (!g_running) return g_limit_ms / 1000.0;
  const int64_t left = int64_t(g_limit_ms) - int64_t(clock_ms() - g_start);
  return left > 0 ? double(left) / 1000.0 : 0;
}

bool timeout_armed() { return g_target && g_limit_ms && !flow_suspended() && presentation_window(); }
bool timeout_running() { return g_running; }

void timeout_start() {
  if (g_running) return;
  g_running = true;
  // The task's first run comes one interval after it is added, which is when it fires.
  g_skip_first = false;
  g_start = clock_ms();
  task_remove(kTaskTimeLimit, root_icon(), 1);
  task_add(kTaskTimeLimit, root_icon(), 1, g_limit_ms);
}

void timeout_stop() {
  if (!g_running) return;
  g_running = false;
  task_remove(kTaskTimeLimit, root_icon(), 1);
}

int timeout_task(int32_t, int32_t) {
  if (g_skip_first) {
    g_skip_first = false;
    return 1;
  }
  if (!g_target || !g_limit_ms || flow_suspended() || !presentation_window() || !g_running) return 0;
  const int32_t target = g_target;
  g_running = false;
  set_up(0, 0);  // it fires once
  cmi_report_timeout();
  if (!node_is_valid(NodeId(target))) return 0;
  if (node_get_prop(NodeId(target), 0x1000430) == 3)
    flow_call_icon(target, 1);
  else
    flow_jump(target, 1);
  return 0;
}

// The block: target icon (i32), limit in ms (u32), the running and skip-first flags (two i32).
// A fresh run and a run that ends forget the time-out, so it never reaches the next piece; a
// restored one starts again once the engine runs with its window.
int timeout_module(ModuleRequest* req) {
  constexpr int16_t kBlock = 16;
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh:
    case kModRelease:
    case kModPurge:
      timeout_stop();
      g_target = g_limit_ms = 0;
      g_skip_first = false;
      if (req->code == kModFresh) {
        req->tag = kBlock;
        if (b) std::memset(b, 0, kBlock);
      }
      return 0;
    case kModRestore: {
      if (req->tag != kBlock || !b) return kErrFormatOld;
      timeout_stop();
      const int32_t target = le::i32(b);
      const uint32_t limit = le::u32(b + 4);
      // Only an icon of this piece; a limit as the script could set it.
      g_target = node_slot(NodeId(target)) == 1 && node_is_valid(NodeId(target)) ? target : 0;
      g_limit_ms = limit > 2147483647u ? 2147483647 : int32_t(limit);
      g_skip_first = false;
      return 0;
    }
    case kModSave:
      if (!b) return 0;
      le::put32(b, uint32_t(g_target));
      le::put32(b + 4, uint32_t(g_limit_ms));
      le::put32(b + 8, g_running ? 1 : 0);
      le::put32(b + 12, g_skip_first ? 1 : 0);
      return 0;
    default:
      return 0;
  }
}
