// Start-up of the script language: the tables and the converters it registers elsewhere.
//
// Owns: `script_init`, the one call the start-up chain makes for this subsystem (after the symbol
// dictionary exists). Promises: safe to call more than once.
#pragma once

// Makes the language ready for a program that runs it without the start-up chains (the tools,
// benchmarks and fuzz targets): the symbol dictionary, the container registry, the
// system-function and system-variable tables. The start-up chain makes the same calls as its own
// steps. 1 on success.
int script_init();
// Registers the byte-order converters of the code blocks and the watch blocks kept in icon
// properties and user records; the system-variable table build calls it, and the tools through
// `cli_converters_install`.
void script_converters_install();

// Installs the script language's services table (the variable index the world loads and drops).
void script_services_install();
