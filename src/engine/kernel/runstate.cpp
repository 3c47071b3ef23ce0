// Run words, run clock, background tasks and miscellaneous run values (see runstate.h).
#include "engine/kernel/runstate.h"

#include "platform/core/calendar.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine_services.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/clock.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/taglist.h"
#include "foundation/timedtask.h"
#include "platform/win32/system.h"
#include "foundation/services.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"
#include "storage/records/recmgr.h"
#include "storage/records/urec.h"

namespace {

// ---- run words ------------------------------------------------------------------------------------
std::vector<uint32_t> g_words;
// The user-records block that holds the whole table; 0 means there is none, which is what the
// purge tests before deleting.
uint16_t g_words_block = 0;
// Block number (2 bytes), version (4) and table size in bytes (4) make 10; the words themselves
// are kept in the block the number names.
constexpr int kRunWordBlock = 10;
constexpr int kIdxRunWords = 29;

// An icon outside slot 1 gets the largest size_t, which fails the range test in runword and
// runword_set, so it reads as 0 and writes to it are dropped.
size_t word_index(int32_t icon) {
  if (node_slot(NodeId(icon)) != 1) return size_t(-1);
  return node_number(NodeId(icon));
}

// The leading 1 is the version that both readers of the table check. Three words give 4 + 3 * 4 =
// 16 bytes.
std::vector<uint8_t> words_bytes() {
  std::vector<uint8_t> b(4 + g_words.size() * 4);
  le::put32(b.data(), 1);
  for (size_t i = 0; i < g_words.size(); ++i) le::put32(b.data() + 4 + i * 4, g_words[i]);
  return b;
}

// One word for each icon number below the node count (numbers run from 1 to count - 1; the
// word of number 0 is kept unused): 4 x count + 4 bytes with the version word.
size_t words_wanted() { return size_t(node_count(1)); }

// The table the piece itself may carry (index word 29), when it is of version 1 and fits.
bool words_from_piece() {
  const uint16_t rec = world_index_word(1, kIdxRunWords);
  if (!rec) return false;
  MemHandle h = rec_load(rec_id(1, rec));
  if (!h) return false;
  const uint8_t* p = mem_addr_as<uint8_t>(h);
  const uint32_t size = mem_handle_size(h);
  // The order matters: the size is known to cover the version word before that word is read. A
  // longer table is accepted and its surplus ignored; a shorter one is refused, since the copy
  // below reads words_wanted() entries.
  bool ok = p && size >= 4 && le::u32(p) == 1 && size >= 4 + words_wanted() * 4;
  if (ok) {
    g_words.assign(words_wanted(), 0);
    for (size_t i = 0; i < g_words.size(); ++i) g_words[i] = le::u32(p + 4 + i * 4);
  }
  // A loaded record is released whether or not its table was accepted.
  rec_release(rec_id(1, rec), 0);
  return ok;
}

// ---- run clock ------------------------------------------------------------------------------------
struct RunClock {
  // The dates are in seconds; session_start, save_tick, sync_base and sync_stop are millisecond
  // ticks of clock_ms.
  int16_t sessions = 0;
  int32_t first_date = 0, last_date = 0, current_date = 0;
  // save_tick is nonzero only inside a saved block: the save sets it for writing and clears it
  // again, and the restore uses it to tell whether there is a session to account for.
  uint32_t session_start = 0, save_tick = 0, sync_base = 0;
  int32_t total = 0;
  // Equal to sync_base while the sync clock runs. Any difference, with sync_kind 0, means the
  // clock is stopped at this tick.
  uint32_t sync_stop = 0;
  // Nonzero while a pause is waiting; only clock_end_pause with the same kind, or a restart of the
  // sync clock, takes it back to 0.
  int16_t sync_kind = 0;
  uint16_t sync_icon = 0;
} g_clock;
// The fields packed without padding: 2 + 3 * 4 + 3 * 4 + 4 + 4 + 2 + 2 = 38 bytes.
constexpr int kClockBlock = 38;

// Seconds from 1899-12-31 00:00, local time.
int32_t now_date() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  // 1900-01-01 is day 1, so its midnight gives 86400. The sum below is taken in 64 bits because it
  // passes the signed 32-bit range after 24855 days; the low 32 bits are kept, and
  // clock_copy_state hands them out as unsigned.
  const int days = int(days_from_civil(t.wYear, t.wMonth, t.wDay) - days_from_civil(1899, 12, 31));
  return int32_t(int64_t(days) * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond);
}

bool sync_suspended() { return g_clock.sync_kind == 0 && g_clock.sync_stop != g_clock.sync_base; }

void sync_restart() {
  g_clock.sync_base = g_clock.sync_stop = clock_ms();
  g_clock.sync_kind = 0;
  g_clock.sync_icon = 0;
}

// ---- tasks ----------------------------------------------------------------------------------------
struct EngineTask {
  // Must stay the first member: the dispatcher and each_task cast a TimedTask pointer straight to
  // EngineTask.
  TimedTask head;
  uint32_t magic;
  int16_t action;
  int32_t icon;
  int32_t argument;
};
constexpr uint32_t kTaskMagic = 0x45544B31;
constexpr uint16_t kEngineTaskMask = 4;
constexpr int kStoredTaskBytes = 40;
TaskHandler g_handlers[kTaskActions] = {};
uint16_t g_tasks_block = 0;

// Turns the handler's answer round: a handler answers nonzero to keep its task, while the
// timed-task list wants 0 for that. A task whose action has no handler yet is kept, so it starts
// working once a subsystem installs one; an action out of range drops the task.
int task_dispatch(TimedTask* record) {
  auto* t = reinterpret_cast<EngineTask*>(record);
  if (t->action < 0 || t->action >= kTaskActions) return 1;
  const TaskHandler h = g_handlers[t->action];
  if (!h) return 0;
  return h(t->icon, t->argument) ? 0 : 1;
}

struct Find {
  int action;
  int32_t icon, argument;
  EngineTask* found;
};

// Walks the engine's own tasks only. The walk takes a plain function pointer, so the lambda
// captures nothing and reaches f through the user pointer. What f answers goes back to the walk: 0
// leaves the task in place, 1 removes it.
template <class F>
void each_task(F f) {
  struct Ctx {
    F* f;
  } ctx{&f};
  timed_tasks_walk([](TimedTask* r, void* user) -> int {
    auto* t = reinterpret_cast<EngineTask*>(r);
    // The size is compared first, so that magic is not read from a shorter record that belongs to
    // someone else.
    if (r->size != sizeof(EngineTask) || r->callback != task_dispatch || t->magic != kTaskMagic) return 0;
    return (*static_cast<Ctx*>(user)->f)(t);
  }, &ctx);
}

// Answers 1 when the task is there, also when it was there before; in that case its old interval
// and held state stay as they are. 0 means the registration failed.
int add_task(int action, int32_t icon, int32_t argument, int32_t interval, bool held) {
  if (task_exists(action, icon, argument)) return 1;
  EngineTask t{};
  t.magic = kTaskMagic;
  t.action = int16_t(action);
  t.icon = icon;
  t.argument = argument;
  if (!timed_task_register(0, &t.head, sizeof t, task_dispatch, uint32_t(interval < 0 ? 0 : interval), kEngineTaskMask))
    return 0;
  if (held) {
    // The held flag is set on the list's record, found again by its id, because the local t ends
    // with this call.
    const uint32_t id = t.head.id;
    each_task([&](EngineTask* e) {
      if (e->head.id == id) e->head.held = 1;
      return 0;
    });
  }
  return 1;
}

// ---- misc -----------------------------------------------------------------------------------------
uint32_t g_misc_flags = 1;
// Filled from the graphic style at a save and handed back to it at a restore; in between it does
// not follow changes of the style.
uint8_t g_misc_pen[48] = {};
int16_t g_misc_value = 0;
int g_first_start = 1;

}  // namespace

// ---- run words ------------------------------------------------------------------------------------
uint32_t runword(int32_t icon) {
  const size_t i = word_index(icon);
  return i < g_words.size() ? g_words[i] : 0;
}

void runword_set(int32_t icon, uint32_t value) {
  const size_t i = word_index(icon);
  if (i < g_words.size()) g_words[i] = value;
}

// Clearing comes before setting, so a bit named in both masks ends up set. The value in set is not
// masked.
void runword_update(int32_t icon, uint32_t clear, uint32_t set) { runword_set(icon, (runword(icon) & ~clear) | set); }
int runword_count(int32_t icon) { return int((runword(icon) & kRwCountMask) >> kRwCountShift); }
// The count has 8 bits. Without the upper limit, 300 would set bit 24, which is kRwNotify, and
// leave a count of 44.
void runword_set_count(int32_t icon, int n) {
  if (n < 0) n = 0;
  if (n > 255) n = 255;
  runword_update(icon, kRwCountMask, uint32_t(n) << kRwCountShift);
}

void runwords_build() {
  // Words of invalid nodes stay 0, so such a number is neither started nor available.
  g_words.assign(words_wanted(), 0);
  for (size_t n = 1; n < g_words.size(); ++n) {
    const NodeId id = node_id(1, uint32_t(n));
    if (!node_is_valid(id)) continue;
    const int k = node_type(id);
    uint32_t w = kRwStarted | kRwAvailable;
    if (k == 1 || k == 4 || k == 9 || k == 14)
      if (node_get_prop(id, 0x20306C0)) w |= kRwMovable;
    // The branch bits are filled only for direct children of an interaction. The mask of 3 keeps
    // the property inside its two bits: a value of 3 becomes 0x6000.
    if (node_type(node_parent(id)) == kKindInteraction)
      w |= (uint32_t(node_get_prop(id, 0x1000430)) & 3) << kRwBranchShift;
    if (k == kKindInteraction && (node_get_prop(id, 0x2080001) & 1)) w |= kRwTracking;
    g_words[n] = w;
  }
}

int runwords_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh: {
      // A table carried by the piece wins over one built from the properties.
      if (!words_from_piece()) runwords_build();
      g_words_block = rec_block_new();
      req->tag = kRunWordBlock;
      if (b) std::memset(b, 0, kRunWordBlock);
      const std::vector<uint8_t> bytes = words_bytes();
      // The table is stored at once, so the block number already names a readable block if the run
      // is restored later.
      return ublock_write(g_words_block, bytes.data(), uint32_t(bytes.size()));
    }
    case kModRestore: {
      if (req->tag != kRunWordBlock || !b) return kErrFormatOld;
      g_words_block = le::u16(b);
      std::vector<uint8_t> bytes;
      if (!ublock_read(g_words_block, &bytes)) return 8;
      // The stored table must have at least one word for each node number of this piece. With 10
      // as the node count, anything under 44 bytes is refused, and g_words is left untouched.
      if (bytes.size() < 4 + words_wanted() * 4 || le::u32(bytes.data()) != 1) return kErrFormatOld;
      g_words.assign(words_wanted(), 0);
      for (size_t i = 0; i < g_words.size(); ++i) g_words[i] = le::u32(bytes.data() + 4 + i * 4);
      return 0;
    }
    case kModSave: {
      if (!b) return 0;
      std::memset(b, 0, kRunWordBlock);
      // The restore uses only this number; it takes version and size from the table block itself.
      le::put16(b, g_words_block);
      le::put32(b + 2, 1);
      const std::vector<uint8_t> bytes = words_bytes();
      le::put32(b + 6, uint32_t(bytes.size()));
      return ublock_write(g_words_block, bytes.data(), uint32_t(bytes.size()));
    }
    // Release drops the table from memory and leaves the stored block for a later restore; purge
    // deletes that block as well.
    case kModRelease:
      g_words.clear();
      return 0;
    case kModPurge:
      if (g_words_block) rec_delete(rec_id(23, g_words_block));
      g_words_block = 0;
      g_words.clear();
      return 0;
    default:
      return 0;
  }
}

// ---- run clock ------------------------------------------------------------------------------------
int32_t clock_total_seconds() { return int32_t((clock_ms() - g_clock.session_start) / 1000) + g_clock.total; }
int32_t clock_sessions() { return g_clock.sessions; }
void clock_copy_state(RunClockState* out) {
  out->sessions = g_clock.sessions;
  out->first_start = uint32_t(g_clock.first_date);
  out->session_date = uint32_t(g_clock.current_date);
  out->session_start_ms = g_clock.session_start;
  // The total includes the session in progress, unlike g_clock.total, which holds earlier sessions
  // only.
  out->total_seconds = clock_total_seconds();
}
void clock_begin_sync(int kind, int32_t icon) {
  g_clock.sync_kind = int16_t(kind);
  // Only the number is kept; clock_end_pause rebuilds the full id with slot 1.
  g_clock.sync_icon = node_number(NodeId(icon));
}

// Ends the waiting pause when the kind matches and either the icon is the one that began it, or
// icon is 0 and the waiting icon's type is icon_kind. Any other call changes nothing.
void clock_end_pause(int kind, int icon_kind, int32_t icon) {
  if (!g_clock.sync_kind || kind != g_clock.sync_kind) return;
  const int32_t point = int32_t(node_id(1, g_clock.sync_icon));
  if (icon != point) {
    if (icon != 0) return;
    if (node_type(NodeId(point)) != icon_kind) return;
  }
  sync_restart();
}

// A stopped clock gives a fixed value: base 1000 and stop 4000 give 3000 however late the call
// comes. The unsigned difference also holds across a wrap of the tick counter.
uint32_t clock_sync_elapsed() { return (sync_suspended() ? g_clock.sync_stop : clock_ms()) - g_clock.sync_base; }
// A suspended clock counts as reached whatever the time asked for, while a waiting pause answers
// false until it has ended.
bool clock_sync_reached(double seconds) {
  return sync_suspended() || (g_clock.sync_kind == 0 && clock_sync_elapsed() * 0.001 >= seconds);
}
bool clock_is_suspended() { return sync_suspended(); }

int runclock_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  const uint32_t now = clock_ms();
  switch (req->code) {
    case kModFresh:
      // Only a first start clears the sessions and totals. A fresh block made later in the run
      // restarts the sync clock and leaves the rest alone.
      if (modules_first_start()) {
        g_clock = RunClock{};
        g_clock.sessions = 1;
        g_clock.first_date = g_clock.current_date = now_date();
        g_clock.session_start = now;
      }
      sync_restart();
      req->tag = kClockBlock;
      if (b) std::memset(b, 0, kClockBlock);
      return 0;
    case kModRestore: {
      if (req->tag != kClockBlock || !b) return kErrFormatOld;
      RunClock c;
      c.sessions = le::i16(b);
      c.first_date = le::i32(b + 2);
      c.last_date = le::i32(b + 6);
      c.current_date = le::i32(b + 10);
      c.session_start = le::u32(b + 14);
      c.save_tick = le::u32(b + 18);
      c.sync_base = le::u32(b + 22);
      c.total = le::i32(b + 26);
      c.sync_stop = le::u32(b + 30);
      c.sync_kind = le::i16(b + 34);
      c.sync_icon = le::u16(b + 36);
      // An unknown kind from a damaged block is taken as no pause.
      if (c.sync_kind < 0 || c.sync_kind > 3) c.sync_kind = 0;
      ++c.sessions;
      // Ticks of an earlier session mean nothing now, so only differences are carried over. Base
      // 5000 saved at 8000 becomes now - 3000. A total of 100 with a session from 2000 to 62000
      // becomes 160.
      if (c.save_tick) {
        if (c.sync_base < c.save_tick) c.sync_base = c.sync_stop = now - (c.save_tick - c.sync_base);
        // A damaged record may hold any total: the sum stays within the counter.
        c.total = int32_t(std::clamp<int64_t>(int64_t(c.total) + int64_t(c.save_tick - c.session_start) / 1000, INT32_MIN, INT32_MAX));
      }
      c.last_date = c.current_date;
      c.current_date = now_date();
      c.save_tick = 0;
      c.session_start = now;
      g_clock = c;
      return 0;
    }
    case kModSave:
      if (!b) return 0;
      g_clock.save_tick = now;
      if (sync_suspended()) {
        // Base and stop move on by the same amount, so the elapsed time is kept while the stop
        // tick becomes the save tick. Base 1000, stop 4000 and now 9000 become 6000 and 9000,
        // still 3000 apart.
        g_clock.sync_base += now - g_clock.sync_stop;
        g_clock.sync_stop = now;
      }
      le::put16(b, uint16_t(g_clock.sessions));
      le::put32(b + 2, uint32_t(g_clock.first_date));
      le::put32(b + 6, uint32_t(g_clock.last_date));
      le::put32(b + 10, uint32_t(g_clock.current_date));
      le::put32(b + 14, g_clock.session_start);
      le::put32(b + 18, g_clock.save_tick);
      le::put32(b + 22, g_clock.sync_base);
      // The total is written without the current session, which the restore adds from save_tick
      // and session_start. Saving twice in one session therefore counts nothing twice.
      le::put32(b + 26, uint32_t(g_clock.total));
      le::put32(b + 30, g_clock.sync_stop);
      le::put16(b + 34, uint16_t(g_clock.sync_kind));
      le::put16(b + 36, g_clock.sync_icon);
      g_clock.save_tick = 0;
      return 0;
    case kModSuspend:
      // A second suspend must not move the stop tick, or the time in between would count as
      // elapsed.
      if (!sync_suspended()) {
        g_clock.sync_stop = now;
        // Stopping in the very millisecond of the base would leave both ticks equal, which reads
        // as running; one extra millisecond keeps the states apart.
        if (g_clock.sync_stop == g_clock.sync_base) ++g_clock.sync_stop;
      }
      return 0;
    case kModResume:
      if (sync_suspended()) {
        // The time spent suspended is taken out by moving the base: base 1000, stop 4000 and a
        // resume at 9000 give base 6000, so 3000 ms have elapsed as before.
        g_clock.sync_base += now - g_clock.sync_stop;
        g_clock.sync_stop = g_clock.sync_base;
      }
      return 0;
    default:
      return 0;
  }
}

// ---- tasks ----------------------------------------------------------------------------------------
TaskHandler task_set_handler(int action, TaskHandler h) {
  // An action out of range answers null, just as an entry without a previous handler does.
  if (action < 0 || action >= kTaskActions) return nullptr;
  const TaskHandler old = g_handlers[action];
  g_handlers[action] = h;
  return old;
}

int task_add(int action, int32_t icon, int32_t argument, int32_t interval) {
  if (action < 0 || action >= kTaskActions) return 0;
  // A task added while the flow is suspended starts held, so it does not run ahead of the resume.
  return add_task(action, icon, argument, interval, flow_suspended());
}

// The same as task_add, which already refuses to add a second task with equal action, icon and
// argument.
int task_add_once(int action, int32_t icon, int32_t argument, int32_t interval) {
  return task_add(action, icon, argument, interval);
}

// Action, icon and argument together identify a task; the interval plays no part.
bool task_exists(int action, int32_t icon, int32_t argument) {
  bool found = false;
  each_task([&](EngineTask* t) {
    if (t->action == action && t->icon == icon && t->argument == argument) {
      found = true;
      return 2;
    }
    return 0;
  });
  return found;
}

void task_remove(int action, int32_t icon, int32_t argument) {
  each_task([&](EngineTask* t) {
    if (t->action == action && t->icon == icon && t->argument == argument) return 1;
    return 0;
  });
}

void tasks_set_active(bool on) {
  each_task([&](EngineTask* t) {
    t->head.held = on ? 0 : 1;
    return 0;
  });
}

void tasks_remove_all() {
  each_task([](EngineTask*) { return 1; });
}

int tasks_count() {
  int n = 0;
  each_task([&](EngineTask*) {
    ++n;
    return 0;
  });
  return n;
}

int tasks_module(ModuleRequest* req) {
  // The module block is just the number of a second block, which holds the tasks as a tag list.
  constexpr int kBlock = 2;
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModFresh: {
      g_tasks_block = rec_block_new();
      req->tag = kBlock;
      if (b) le::put16(b, g_tasks_block);
      const uint8_t empty[2] = {0, 0};
      return ublock_write(g_tasks_block, empty, sizeof empty);
    }
    case kModRestore: {
      if (req->tag != kBlock || !b) return kErrFormatOld;
      g_tasks_block = le::u16(b);
      std::vector<uint8_t> bytes;
      if (!ublock_read(g_tasks_block, &bytes)) return 0;  // no task was saved
      const void* p = bytes.data();
      const uint32_t limit = uint32_t(bytes.size());
      // The save numbers the records from 1 without gaps, so the first number without a 40-byte
      // record ends the list. The upper bound limits the work on a damaged block.
      for (uint16_t n = 1; n < 4000; ++n) {
        if (taglist_get_len(p, n, limit) != kStoredTaskBytes) break;
        uint8_t r[kStoredTaskBytes];
        taglist_get_record(p, n, r, kStoredTaskBytes, limit);
        // Stored: action, icon, argument, interval; the dispatcher is always this program's own.
        const int16_t action = le::i16(r);
        const int32_t icon = le::i32(r + 4), argument = le::i32(r + 8);
        const int32_t interval = le::i32(r + 12);
        // A bad record is skipped and the reading goes on with the next one.
        if (action < 0 || action >= kTaskActions || interval < 0) continue;
        // Icon 0 is allowed and stands for a task without an icon; any other must be a valid node
        // of slot 1.
        if (icon && (node_slot(NodeId(icon)) != 1 || !node_is_valid(NodeId(icon)))) continue;
        // Tasks are added held, and are let go together after the loop once the whole list has
        // been read.
        if (!add_task(action, icon, argument, interval, true)) return 8;
      }
      tasks_set_active(true);
      return 0;
    }
    case kModSave: {
      MemHandle h = mem_alloc_handle(taglist_empty_size(), kMemMoveZero);
      if (!h) return 8;
      uint16_t n = 0;
      bool ok = true;
      each_task([&](EngineTask* t) {
        uint8_t r[kStoredTaskBytes] = {};
        le::put16(r, uint16_t(t->action));
        le::put32(r + 4, uint32_t(t->icon));
        le::put32(r + 8, uint32_t(t->argument));
        le::put32(r + 12, t->head.interval);
        // After one failed put the rest are skipped, because ok is tested first. The handle goes
        // in by address, so its memory is looked up only after the last put.
        ok = ok && taglist_put(&h, ++n, r, kStoredTaskBytes, false);
        return 0;
      });
      int32_t e = ok ? ublock_write(g_tasks_block, mem_addr(h), taglist_size(mem_addr(h), mem_handle_size(h))) : 8;
      mem_free_handle(h);
      // Without a module block the task list has still been written; only its number is not handed
      // back.
      if (b) le::put16(b, g_tasks_block);
      return e;
    }
    case kModRelease:
      tasks_remove_all();
      return 0;
    case kModPurge:
      tasks_remove_all();
      if (g_tasks_block) rec_delete(rec_id(23, g_tasks_block));
      g_tasks_block = 0;
      return 0;
    case kModSuspend:
    case kModClosing:
      tasks_set_active(false);
      return 0;
    case kModResume:
      // Tasks run only with the flow active and a window present. Resume checks for the window and
      // the shown request checks the flow, so whichever comes second lets them go.
      if (presentation_window()) tasks_set_active(true);
      return 0;
    case kModShown:
      if (!flow_suspended()) tasks_set_active(true);
      return 0;
    default:
      return 0;
  }
}

// ---- misc -----------------------------------------------------------------------------------------
bool preset_cleared() { return g_misc_flags & 1; }
void preset_set_cleared(bool on) { g_misc_flags = on ? (g_misc_flags | 1) : (g_misc_flags & ~1u); }

int misc_module(ModuleRequest* req) {
  // The flag word (2 bytes) and the 48 style bytes.
  constexpr int kBlock = 50;
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModProgramStart:
      presentation_services().graphic_style_reset();  // the default style, the fill off, layer 0
      return 0;
    case kModFresh:
      g_misc_flags = 1;
      std::memset(g_misc_pen, 0, sizeof g_misc_pen);
      g_misc_value = 0;
      req->tag = kBlock;
      if (b) std::memset(b, 0, kBlock);
      return 0;
    case kModRestore:
      if (req->tag != kBlock || !b) return kErrFormatOld;
      // Only the low 16 flag bits are kept across a save.
      g_misc_flags = le::u16(b);
      std::memcpy(g_misc_pen, b + 2, sizeof g_misc_pen);
      // The graphics functions' style comes back with the run.
      presentation_services().graphic_style_restore(g_misc_pen);
      return 0;
    case kModSave:
      if (!b) return 0;
      // The current style is fetched before the copy below; otherwise the block would hold the
      // style of the last restore or save.
      presentation_services().graphic_style_save(g_misc_pen);
      le::put16(b, uint16_t(g_misc_flags));
      std::memcpy(b + 2, g_misc_pen, sizeof g_misc_pen);
      return 0;
    default:
      return 0;
  }
}

// Read by runclock_module on its fresh request, so the flag must be set before the modules are
// started.
int modules_first_start() { return g_first_start; }
void modules_set_first_start(int on) { g_first_start = on; }
