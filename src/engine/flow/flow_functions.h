// The system functions and system variables whose work is the flowline engine's own: displaying
// and erasing icons and responses for the script, typed keys, the resume calculation icon, the
// decision counters and the program's version text.
//
// Owns: nothing but the engine services and value rules it installs (the engine is above the
// script language, so it installs its rules in the script's table at its start).
// Promises: every operation checks that its icon exists and is usable (number 7 or more) before it
// acts; a display or response request made while one of the same kind is running is ignored, so
// a display that runs code cannot recurse into itself.
#pragma once

// The engine services of the icon and key functions (installed with the engine's table).
struct EngineServices;
void flow_functions_fill(EngineServices* s);
// Installs the value rules (at engine start, after the variable table is built).
void flow_functions_install();
