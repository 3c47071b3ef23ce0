// The description an external function library carries (include/q5w/dllheader.h): the entries
// of its "q5w_dll_header" section, read from the library's file (none of its code runs).
//
// Promises: every count and offset of the file is checked against the file and the section
// before it is used (a damaged or foreign file has no entries); a section or entry beyond 1 MB
// is not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/module.h"

// The bytes of the entry `name` (compared without regard to case) of a section's bytes.
bool dll_header_find(const uint8_t* section, size_t size, const char* name, std::vector<uint8_t>* out);
// The section's bytes from a library file on the host; false when it has none.
bool dll_header_read_file(const std::string& host_path, std::vector<uint8_t>* out);
// The entry of a loaded library (its section read once and kept until `dll_header_forget`).
bool dll_header_entry(HMODULE module, const char* name, std::vector<uint8_t>* out);
void dll_header_forget();
