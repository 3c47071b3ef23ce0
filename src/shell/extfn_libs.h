// The loaded-library table of external functions (ShellServices::extfn_entry and its kin).
#pragma once

#include <cstdint>

class FileSpec;

// The routine `entry` of the library, loading the library once; null (reported) when missing.
void* extfn_library_entry(FileSpec* library, const char* entry);
// The routine `entry` of the library file `file` named by a function's description (found as the
// declared library is, beside it); null, reported as a missing entry point, when either is missing.
void* extfn_library_entry_in(FileSpec* declared, const char* file, const char* entry);
// The entry `name` of the library's description (include/q5w/dllheader.h), the library loaded
// silently when needed: its size (at most `size` bytes copied), -1 when there is none.
int extfn_library_resource(FileSpec* library, const char* name, uint8_t* out, uint32_t size);
// Frees every loaded library, last loaded first (the piece closes).
void extfn_unload_all();
// The libraries loaded now (tests).
int extfn_loaded_count();
