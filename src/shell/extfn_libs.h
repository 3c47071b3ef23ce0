// The loaded-library table of external functions (ShellServices::extfn_entry and its kin).
#pragma once

#include <cstdint>

#include "platform/win32/module.h"

class FileSpec;

// The routine `entry` of the library, loading the library once; null (reported) when missing.
void* extfn_library_entry(FileSpec* library, const char* entry);
// The routine `entry` of the library file `file` named by a function's description (found as the
// declared library is, beside it); null, reported as a missing entry point, when either is missing.
void* extfn_library_entry_in(FileSpec* declared, const char* file, const char* entry);
// The entry `name` of the library's description (include/q5w/dllheader.h), the library loaded
// silently when needed: its size (at most `size` bytes copied), -1 when there is none.
int extfn_library_resource(FileSpec* library, const char* name, uint8_t* out, uint32_t size);
// The library of the piece's external-function declarations (context: a piece's icon) whose file
// name equals the last part of `path` (case ignored, "UCD" read as "U32"), from the table, or
// loaded along the search path when `load` is set; the number of the first function declaring it
// goes to `number`. Null, silently, when no declaration names it or it is not loaded.
HMODULE extfn_declared_library(int32_t context, const char* path, bool load, int* number);
// The library of function `number`'s declaration, from the table or (with `load`) loaded; null
// silently.
HMODULE extfn_library_of(int32_t context, int number, bool load);
// Frees every loaded library, last loaded first (the piece closes).
void extfn_unload_all();
// The libraries loaded now (tests).
int extfn_loaded_count();
