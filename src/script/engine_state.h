// The two registers of the flowline engine an evaluation compares: the suspended flag and the
// presentation window. An evaluation abandons itself (the flow moved) when either changes.
//
// Owns: the accessors the interpreter and the scanner read them through, and the setter for the
// code that drives the engine (and for tests) until the engine's own services provide them.
#pragma once

#include <cstdint>

extern int g_script_engine_suspended;
extern uint32_t g_script_presentation_window;

inline int script_engine_suspended() { return g_script_engine_suspended; }
inline uint32_t script_presentation_window() { return g_script_presentation_window; }
inline void script_engine_state_set(int suspended, uint32_t window) {
  g_script_engine_suspended = suspended;
  g_script_presentation_window = window;
}
