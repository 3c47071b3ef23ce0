// The piece-wide idle time-out: when no key or mouse input arrives for the set time, the flow
// goes to (or calls) the target icon once.
//
// Owns: the target, the limit (ms), the running flag, the skip-first flag and the start tick.
// Promises: the time-out fires at most once per setting (target and limit are cleared when it
// fires); it runs only while the engine runs and a presentation window exists; it is kept in the
// user records (module slot 19) and never outlives the run that set it.
#pragma once

#include <cstdint>

struct ModuleRequest;

void timeout_set_target(int32_t icon);
void timeout_set_limit(double seconds);
double timeout_limit();      // seconds
double timeout_remaining();  // seconds
bool timeout_armed();        // target and limit set, engine running, a window exists
bool timeout_running();
void timeout_start();
void timeout_stop();
// The time-out's task (action 4 with the root icon and argument 1).
int timeout_task(int32_t icon, int32_t argument);
// Module slot 19: the time-out's 16-byte block.
int timeout_module(ModuleRequest* req);
