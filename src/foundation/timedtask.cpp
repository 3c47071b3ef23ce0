// Timed tasks; see timedtask.h for the promises.
//
// The list block holds one u32 handle value per task. Walks read the handle at each index
// afresh, so a callback that appends tasks (which may move the list block) is safe; removals
// only mark records done, and only a purge closes gaps.
#include "foundation/timedtask.h"

#include <cstring>

#include "foundation/clock.h"
#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"

namespace {

// Keeps copies of task records in a list and calls back those that are due. Adding a task copies
// the caller's record and appends its handle to `g_list`. `timer_task_run` walks the list with
// `run_if_due`, which also sets the next due time, and then purges finished records.
// `timed_tasks_next_due_ms` uses the same walk to find the shortest wait without calling tasks.
// `timed_tasks_init` has to come first, since adding returns 0 while there is no list block.
struct TaskList {
  MemHandle block;
  uint16_t count;
  uint32_t last_id;
  // Set when a task that is not held is appended or kept by a walk; `timer_task_run` returns it.
  uint32_t pending;
  uint32_t purge_needed;
  uint32_t last_run;
};

TaskList g_list{};

MemHandle task_at(uint32_t i) {
  auto* b = mem_addr_as<uint8_t>(g_list.block);
  if (!b || i >= g_list.count || (i + 1) * 4 > mem_handle_size(g_list.block)) return MemHandle{};
  return MemHandle(le::u32(b + 4 * i));
}

TimedTask* record_of(MemHandle h) { return mem_addr_as<TimedTask>(h); }

// Copies the record into a block of its own and appends it; false when memory runs out.
bool append_copy(const TimedTask* record) {
  // The count has 16 bits, so 65535 tasks are the most the list can take.
  if (!g_list.block || g_list.count == 0xFFFF) return false;
  MemHandle h = mem_handle_from_bytes(record, record->size);
  if (!h) return false;
  uint8_t v[4];
  le::put32(v, handle_value(h));
  MemHandle list = mem_append_realloc(g_list.block, v, 4, 4u * g_list.count);
  if (!list) {
    // The list did not take the handle, so the copy has to be freed here.
    mem_free_handle(h);
    return false;
  }
  g_list.block = list;
  g_list.count += 1;
  if (!record->held) g_list.pending = 1;
  return true;
}

// The due time of a task that runs `interval` ms after `now`, set early; an interval shorter than
// the early margin is due at once (never before the clock's start, where the sum would wrap).
uint32_t due_after(uint32_t now, uint32_t interval) {
  // An interval of 1000 at time 5000 gives 5944; an interval of 56 or less gives 5000.
  return interval > kTimedTaskEarly ? now + (interval - kTimedTaskEarly) : now;
}

struct RunCtx {
  uint32_t now;
  uint16_t mask;
};

int run_if_due(TimedTask* t, void* user) {
  const auto* ctx = static_cast<const RunCtx*>(user);
  if (t->held || !(t->event_mask & ctx->mask) || ctx->now < t->due) return 0;
  int r = t->callback ? t->callback(t) : 0;
  // Counted from the start of the pass, not from the end of the callback. It replaces a `due` that
  // the callback wrote, while a changed `interval` takes effect.
  t->due = due_after(ctx->now, t->interval);
  return r;
}

struct NextDueCtx {
  uint32_t now;
  uint32_t min;
};

int next_due(TimedTask* t, void* user) {
  auto* ctx = static_cast<NextDueCtx*>(user);
  if (t->held) return 0;
  // An overdue task makes the wait 0, and since nothing can be shorter, 2 ends the walk.
  if (t->due < ctx->now) {
    ctx->min = 0;
    return 2;
  }
  uint32_t d = t->due - ctx->now;
  if (d < ctx->min) ctx->min = d;
  return d == 0 ? 2 : 0;
}

}  // namespace

bool timed_tasks_init() {
  // A second call keeps the existing tasks.
  if (!g_list.block) {
    g_list = TaskList{};
    g_list.block = mem_alloc_handle(0, kMemMoveZero);
  }
  tick_elapsed_init(&ProgramTicks);
  return static_cast<bool>(g_list.block);
}

void timed_tasks_free() {
  for (uint32_t i = 0; i < g_list.count; ++i) mem_free_handle(task_at(i));
  mem_free_handle(g_list.block);
  g_list = TaskList{};
}

uint32_t timed_task_add(TimedTask* record) {
  if (!g_list.block || !record || record->size < kTimedTaskMinSize) return 0;
  uint32_t id = g_list.last_id + 1;
  record->id = id;
  record->done = 0;
  // Due at once, so the first pass with a matching event mask runs it, whatever its interval.
  record->due = clock_ms();
  if (!append_copy(record)) return 0;
  g_list.last_id = id;
  return id;
}

uint32_t timed_task_register(uint32_t id, TimedTask* record, uint16_t size, TimedTaskFn callback,
                             uint32_t interval, uint16_t event_mask) {
  if (!record) return 0;
  record->size = size;
  record->callback = callback;
  record->interval = interval;
  record->event_mask = event_mask;
  record->held = 0;
  record->done = 0;
  if (!g_list.block || size < kTimedTaskMinSize) {
    record->id = 0;
    return 0;
  }
  // The old record is only marked done, so until the purge two records share the id;
  // `timed_task_remove` skips the done one and reaches the replacement.
  if (id != 0) timed_task_remove(id);
  bool fresh = id == 0;
  if (fresh) id = g_list.last_id + 1;
  record->id = id;
  record->due = due_after(clock_ms(), interval);
  if (!append_copy(record)) {
    record->id = 0;
    return 0;
  }
  if (fresh) g_list.last_id = id;
  return id;
}

void timed_task_remove(uint32_t id) {
  for (uint32_t i = 0; i < g_list.count; ++i) {
    TimedTask* t = record_of(task_at(i));
    if (t && t->id == id && !t->done) {
      t->done = 1;
      g_list.purge_needed = 1;
      return;
    }
  }
}

uint32_t timed_tasks_walk(TimedTaskWalkFn fn, void* user) {
  // The count is read again on each turn, so tasks appended by a callback are visited too.
  for (uint32_t i = 0; i < g_list.count; ++i) {
    MemHandle h = task_at(i);
    TimedTask* t = record_of(h);
    if (!t || t->size == 0) return t ? t->id : 0;
    if (t->done) {
      g_list.purge_needed = 1;
      continue;
    }
    // The lock keeps the record at one address while the callback runs.
    MemLock lk(h);
    auto* rec = lk.as<TimedTask>();
    if (!rec) continue;
    int r = fn(rec, user);
    if (r != 1 && !rec->held) g_list.pending = 1;
    if (r == 1) {
      rec->done = 1;
      g_list.purge_needed = 1;
    }
    if (r == 2) return rec->id;
  }
  return 0;
}

bool timer_task_run(uint16_t event_mask) {
  uint32_t now = clock_ms();
  if (now < g_list.last_run) {
    for (uint32_t i = 0; i < g_list.count; ++i) {
      TimedTask* t = record_of(task_at(i));
      // Due times set before the wrap would lie far ahead. With interval 1000, anything above 944
      // becomes 0 and runs in this pass.
      if (t && t->due > t->interval - kTimedTaskEarly) t->due = 0;
    }
  }
  // Cleared before the walk, so that the result tells of this pass alone.
  g_list.pending = 0;
  RunCtx ctx{now, event_mask};
  (void)timed_tasks_walk(run_if_due, &ctx);
  g_list.last_run = now;
  if (g_list.purge_needed) {
    // Purging shifts the indexes, so it has to wait until the walk is over.
    timed_tasks_purge();
    g_list.purge_needed = 0;
  }
  return g_list.pending != 0;
}

uint32_t timed_tasks_next_due_ms(bool margin) {
  NextDueCtx ctx{clock_ms(), kTimedTaskNoneDue};
  uint32_t saved_pending = g_list.pending;
  (void)timed_tasks_walk(next_due, &ctx);
  // The walk marks kept tasks as pending; a mere query must not alter that flag.
  g_list.pending = saved_pending;
  uint32_t min = ctx.min;
  // Takes 2 ms off without going below 0: 10 gives 8, 1 gives 0. With no task waiting the result
  // is then `kTimedTaskNoneDue` - 2.
  if (margin) min = min <= 2 ? 0 : min - 2;
  return min;
}

void timed_tasks_purge() {
  auto* b = mem_addr_as<uint8_t>(g_list.block);
  if (!b) return;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < g_list.count; ++i) {
    MemHandle h = task_at(i);
    TimedTask* t = record_of(h);
    if (t && t->done) {
      mem_free_handle(h);
      continue;
    }
    // Handles slide down in place; `kept` never passes `i`, so no unread handle is overwritten.
    // The block keeps its size, and the next append writes at the new count.
    le::put32(b + 4 * kept, handle_value(h));
    ++kept;
  }
  g_list.count = static_cast<uint16_t>(kept);
}

uint32_t timed_tasks_count() { return g_list.block ? g_list.count : 0; }
