// Start-up of the script language: the tables and the converters it registers elsewhere.
//
// Owns: `script_init`, the one call the start-up chain makes for this subsystem (after the symbol
// dictionary exists). Promises: safe to call more than once.
#pragma once

// Builds the system-function and system-variable tables, creates the container registry and
// registers the byte-order converter of code blocks. 1 on success.
int script_init();
