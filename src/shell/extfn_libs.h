// The loaded-library table of external functions (ShellServices::extfn_entry).
#pragma once

class FileSpec;

// The routine `entry` of the library, loading the library once; null (reported) when missing.
void* extfn_library_entry(FileSpec* library, const char* entry);
// Frees every loaded library, last loaded first.
void extfn_unload_all();
