// An in-memory variable store behind the variable access of vars.h, for tools and tests.
//
// Owns: declared user variables (names, initial values), run-time variables, stored values by
// (key context, id) in store form (long texts in numbered blocks, as the user records keep them),
// and a table of icon titles for "@". Promises the same reading and writing rules as the store
// of the user records: a declared, never-assigned variable reads as the integer 0; a text longer
// than 8 bytes is kept in a block of its own; a container keeps one reference and its owner link.
#pragma once

#include <cstdint>

#include "script/lang/value.h"

inline constexpr int32_t kMemPieceContext = 0x10000;  // file slot 1

// Drops every variable, value, block and icon.
void memvars_reset();
// Declares a user variable of the piece; `initial` may be null (reads as integer 0). Returns its id.
int memvars_declare(const char* name, const ExprValue* initial);
// Declares a run-time variable of that name under the piece; returns its id (0 when full).
int memvars_declare_runtime(const char* name);
// Adds an icon (file slot 1) with a title.
void memvars_add_icon(int32_t icon, const char* title);
// The id of a declared user or run-time variable, 0 when none.
int memvars_find(const char* name);
