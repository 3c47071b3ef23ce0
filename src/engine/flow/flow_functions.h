// The system functions and system variables whose work is the flowline engine's own: displaying
// and erasing icons and responses for the script, typed keys, the resume calculation icon, the
// decision counters and the program's version text.
//
// Owns: nothing but the handlers and value rules it installs (the engine is above the script
// language, so it installs them in the script's tables at its start).
// Promises: every handler checks that its icon exists and is usable (number 7 or more) before it
// acts; a display or response request made while one of the same kind is running is ignored, so
// a display that runs code cannot recurse into itself.
#pragma once

// Installs the handlers and value rules (at engine start, after the tables are built).
void flow_functions_install();
