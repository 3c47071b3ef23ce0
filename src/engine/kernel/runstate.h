// Run words, the run clock, background tasks and the miscellaneous run values: four small engine
// modules the others rely on (slots 7, 2, 3 and 23).
//
// Owns: one 32-bit run word per icon of the piece, the run clock's sessions and sync clock, the
// engine's background tasks (timed tasks of event mask 4) and the PresetEntry flag word.
// Promises: a stored task names its action by a number 0..5 and never by a function; a restored
// task record with an unknown action or an icon outside the piece is dropped; the run words are
// rebuilt whenever the stored table does not describe this piece.
#pragma once

#include <cstdint>

#include "script/vars/var_module.h"

// Run word bits.
inline constexpr uint32_t kRwSeqMask = 0x1FF;
inline constexpr uint32_t kRwVisited = 1u << 9;
inline constexpr uint32_t kRwMovable = 1u << 10;
inline constexpr uint32_t kRwStarted = 1u << 11;
inline constexpr uint32_t kRwAvailable = 1u << 12;
inline constexpr int kRwBranchShift = 13;
inline constexpr uint32_t kRwBranchMask = 3u << 13;
inline constexpr int kRwCountShift = 16;
inline constexpr uint32_t kRwCountMask = 0xFFu << 16;
inline constexpr uint32_t kRwNotify = 1u << 24;
inline constexpr uint32_t kRwTracking = 1u << 27;

uint32_t runword(int32_t icon);
void runword_set(int32_t icon, uint32_t value);
void runword_update(int32_t icon, uint32_t clear, uint32_t set);
int runword_count(int32_t icon);  // entered as a path (bits 16-23)
void runword_set_count(int32_t icon, int n);
// Rebuilds the table from the piece's properties.
void runwords_build();
int runwords_module(ModuleRequest* req);  // slot 7

// ---- run clock (slot 2) ---------------------------------------------------------------------------
int32_t clock_total_seconds();
int32_t clock_sessions();
// The clock as the time variables read it.
void clock_copy_state(struct RunClockState* out);
void clock_begin_sync(int kind, int32_t icon);
void clock_end_pause(int kind, int icon_kind, int32_t icon);
uint32_t clock_sync_elapsed();
bool clock_sync_reached(double seconds);
bool clock_is_suspended();
int runclock_module(ModuleRequest* req);

// ---- background tasks (slot 3) --------------------------------------------------------------------
enum TaskAction : int16_t {
  kTaskWatch = 0, kTaskVideo = 1, kTaskMotion = 2, kTaskSave = 3, kTaskTimeLimit = 4, kTaskConditional = 5,
};
inline constexpr int kTaskActions = 6;
// A task's handler: nonzero keeps the task.
using TaskHandler = int (*)(int32_t icon, int32_t argument);
// Installs the handler of an action (other subsystems add theirs); answers the previous one.
TaskHandler task_set_handler(int action, TaskHandler h);
int task_add(int action, int32_t icon, int32_t argument, int32_t interval);
int task_add_once(int action, int32_t icon, int32_t argument, int32_t interval);
bool task_exists(int action, int32_t icon, int32_t argument);
void task_remove(int action, int32_t icon, int32_t argument);
void tasks_set_active(bool on);
void tasks_remove_all();
int tasks_count();
int tasks_module(ModuleRequest* req);

// ---- miscellaneous run values (slot 23) -----------------------------------------------------------
bool preset_cleared();
void preset_set_cleared(bool on);
int misc_module(ModuleRequest* req);

// The first-start flag of the current fresh start (1 when the run starts with new records).
int modules_first_start();
