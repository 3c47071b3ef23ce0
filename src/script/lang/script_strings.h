// The script language's own strings (truth words, container texts, error messages, the names of
// the system functions and variables), by their string-table numbers.
//
// Owns: `script_string`, the lookup of those strings. Promises: an unknown number gives the empty
// string, never null.
#pragma once

#include <cstddef>

const char* script_string(unsigned id);
// Copies string `id` into `buf` (at most size - 1 characters); returns the length copied.
int script_load_string(unsigned id, char* buf, int size);

inline constexpr unsigned kStrTrueWords = 53;
inline constexpr unsigned kStrFalseWords = 54;
inline constexpr unsigned kStrListTexts = 8048;
inline constexpr unsigned kStrExprErrors = 8720;
inline constexpr unsigned kStrSysFnNames = 8816;
inline constexpr unsigned kStrSysVarNames = 9840;
inline constexpr unsigned kStrDeletedFunction = 7715;
inline constexpr unsigned kStrDeletedVariable = 1236;
