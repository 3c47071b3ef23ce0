// Libraries loaded the first time they are needed, so that starting the player maps none of the
// large libraries behind movies, downloads and printing (their code, relocations and data pages
// stay out of memory until a piece uses them).
//
// Owns: the libraries loaded so far (each loaded once and kept until the program ends).
// Promises:
// - a program module (one of the shared objects built with the player, "<name>.so") is looked for
//   beside the running program file, then in the module folder of the build that made the program
//   (where tests and benchmarks, which run from other folders, find it); never in the host's
//   library path, the current folder or a folder the environment names;
// - an outside library is loaded by its versioned name through the system's library path;
// - a library that cannot be loaded, or lacks a symbol asked for, gives null with the reason;
//   the reason is the same on every later call, and nothing is retried.
#pragma once

#include <string>

// The address of `symbol` in the program module `file` ("q5w_movies.so"), loading it at the first
// call; null with the reason in `why` (when given).
void* program_module_symbol(const char* file, const char* symbol, std::string* why);

// Loads the outside library `soname` ("libcurl.so.4") at the first call and fills `out[i]` with
// the address of `names[i]` for each of the `count` names; false with the reason (the library or
// the first missing name) when any is missing, `out` then holds nulls.
bool system_library_symbols(const char* soname, const char* const* names, void** out, size_t count,
                            std::string* why);
