// The executors of the icon kinds the engine runs itself: map and knowledge object, framework,
// decision, wait, erase, and the display executor for icons whose drawing the presentation adds.
//
// Owns: the executors and their registration in the kernel's executor table. Other subsystems
// replace or add executors with `flow_register_executor` (display, interaction, motion, media,
// navigation, sprites) without touching the kernel.
// Promises: a display icon with data reference 0 is valid and shows nothing; decision repeat
// kind 1 ends as kind 0 does (one path per entry).
#pragma once

#include <cstdint>

#include "engine/kernel/flow.h"

void icons_register_builtin();

int32_t map_exec(const FlowMessage& m);
int32_t framework_exec(const FlowMessage& m);
int32_t decision_exec(const FlowMessage& m);
int32_t wait_exec(const FlowMessage& m);
int32_t erase_exec(const FlowMessage& m);
int32_t display_exec(const FlowMessage& m);

// Ends the wait of a wait icon (1 when it released the flow).
int wait_release(int32_t icon);
// A run taken back from the user records while a wait icon waits: its Continue button and its
// clock, when its limit had not passed, are there again (the clock starts its limit anew).
void wait_restored(int32_t icon);
// The handler of the time-limit task (action 4) of waits and decisions.
int time_limit_expired(int32_t icon, int32_t argument);
