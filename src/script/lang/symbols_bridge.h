// The two symbol-dictionary entry points the values and the interpreter call.
//
// Owns nothing: the symbol dictionary itself lives in its own module. This header only names the
// calls, so that the value code compiles against the dictionary's interface.
#pragma once

#include <cstdint>

// The symbol number of the name (added when new); with `cut` set the name is first cut at its
// identifier part. 0 when there is no dictionary, the name is empty or memory runs out.
int32_t symbol_from_name(const char* name, int cut);
// Copies the symbol's name into buf (at most size - 1 characters); 1, or 0 for no such symbol.
int symbol_name(int32_t number, char* buf, int size);
// Changes whenever the program's dictionary is made, replaced or ended: symbol numbers kept
// under one value name the same names until it changes. Never 0.
uint32_t symbol_numbers_serial();
