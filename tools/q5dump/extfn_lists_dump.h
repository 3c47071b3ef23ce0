// Decoding of the external-function declaration lists (index words 13 entry, 15 prototype, 16
// library, 17 name): each entry's function number and what it says, the declarations of scripting
// plug-ins' global handlers named as such.
#pragma once

#include <cstddef>
#include <cstdint>

// The declaration list's index word when record `number` is one, else 0.
int extfn_lists_index_word(int slot, uint32_t number);
void extfn_lists_record(int word, const uint8_t* p, size_t n);
