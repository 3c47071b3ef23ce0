// Timed tasks: periodic work that the engine pass runs between window messages.
//
// Owns: the task list (a movable block of record handles, in insertion order) and the
// `TimedTask` record protocol. A caller builds a record (its own data may follow the header,
// `size` covering both), and the list keeps a copy in a movable block of its own.
// Promises:
//  - ids count up from 1 for the whole run and are reused only by `timed_task_register` with an
//    explicit id;
//  - every due time is set 56 ms before the nominal time; due tests are plain comparisons on the
//    millisecond clock, and a clock that went backwards (wrapped) makes waiting tasks due;
//  - a callback may add tasks (seen by the same walk) or remove tasks (only marked done); done
//    tasks are purged at the end of the run pass that saw them.
#pragma once

#include <cstdint>

struct TimedTask;

// 1: the task is finished; 2: stop this walk; anything else: keep the task.
using TimedTaskFn = int (*)(TimedTask* record);
using TimedTaskWalkFn = int (*)(TimedTask* record, void* user);

struct TimedTask {
  uint16_t size;  // bytes of the whole record, caller's data included
  uint32_t id;
  TimedTaskFn callback;
  uint32_t interval;
  uint32_t due;
  uint16_t event_mask;
  uint32_t held;
  uint32_t done;
};

inline constexpr uint32_t kTimedTaskMinSize = sizeof(TimedTask);
inline constexpr uint32_t kTimedTaskEarly = 56;  // due times are set this much early
inline constexpr uint32_t kTimedTaskNoneDue = 0xFFFFFFFE;

// Start-up step: creates the task list (and starts the program-wide tick counter).
bool timed_tasks_init();
// Shutdown step: frees every task and the list.
void timed_tasks_free();
uint32_t timed_task_add(TimedTask* record);
uint32_t timed_task_register(uint32_t id, TimedTask* record, uint16_t size, TimedTaskFn callback,
                             uint32_t interval, uint16_t event_mask);
void timed_task_remove(uint32_t id);
uint32_t timed_tasks_walk(TimedTaskWalkFn fn, void* user);
bool timer_task_run(uint16_t event_mask);
uint32_t timed_tasks_next_due_ms(bool margin);
void timed_tasks_purge();
// Tasks in the list, done ones included (0 when there is no list).
uint32_t timed_tasks_count();
