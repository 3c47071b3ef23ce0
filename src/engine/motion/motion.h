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
int32_t motion_exec(const FlowMessage& m);
void motion_install();
void motion_reset();
