// Motion: the motion icon executor, the motion task that moves every moving display object by
// the time on its own clock, and the motion state of moved objects.
//
// Owns: the motion records of moving objects and the last fraction each path motion left.
// Promises: an object that does not exist (or displays that are not shown) makes the motion do
// nothing and never holds the flow; a motion of time 0 places its object at once.
#pragma once

#include <cstdint>

#include "engine/kernel/flow.h"
#include "engine/motion/path.h"

// Starts the motion of a motion icon; 1 when the flow must wait until it ends.
int motion_start(int32_t icon);
int motion_step_task(int32_t icon, int32_t argument);
bool motion_running(int32_t icon, int kind);
// 0 while a motion moves the object (its duration and the time it has run, in ms), else 2.
int motion_object_state(int32_t icon, int kind, int32_t* duration_ms, uint32_t* elapsed_ms);
int32_t motion_exec(const FlowMessage& m);
// Moves an object's centre to (x, y) in a straight line over `ms` milliseconds of the clock (at
// once for 0), with no motion icon: nothing waits for it. False when the object does not exist.
bool motion_move_object(int32_t icon, int kind, int32_t x, int32_t y, int32_t ms);
// The periodic motion task stopped (the run is suspended, the window closes) or started again
// while objects move.
void motion_task_run(bool on);
// An object was flagged for stepping: the motion task runs.
void motion_task_start();
// Runs the moving objects' step at once (nested waits that cannot rely on the task list).
void motion_step_now();

// Dragging by the user: the object's centre follows the pointer plus a grab offset, limited to a
// rectangle (kind 2) or to the nearest point of a path (kind 1); kind 0 is not limited. One
// object is dragged at a time; a new drag ends the old one.
struct DragLimit {
  int kind = 0;  // 0 none, 1 path, 2 rectangle (the centre stays inside, edges included)
  int32_t rect[4] = {};
  MotionPath path;
};
void motion_drag_begin(int32_t icon, int kind, int32_t offset_x, int32_t offset_y, const DragLimit& limit);
void motion_drag_to(int32_t x, int32_t y);
// Ends the drag; the path fraction where the object stands (16.16, 0 without a path).
int32_t motion_drag_end_all();
bool motion_dragging(int32_t* icon, int* kind);
// The fraction (16.16) of the point of a path nearest to (x, y), and that point.
int32_t path_nearest(MotionPath* path, int32_t x, int32_t y, int32_t* px, int32_t* py);

// The global tempo: GlobalTempo read again (on assignment, at start-up); the motion task then
// ticks the plug-ins' clients every 1000 / tempo ms (off for a tempo of 0 or below).
void motion_read_tempo();
uint32_t motion_tick_interval();  // ms; 0 off

void motion_install();
void motion_reset();
