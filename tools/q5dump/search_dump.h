// q5dump: the search material of a piece: the word indexes and the keyword lists of its icons,
// kept per block of 256 icons in records named by index words 96 + 4b and 97 + 4b.
#pragma once

#include <cstddef>
#include <cstdint>

// Which word (96 + 4b or 97 + 4b) of the index record of the file open in `slot` names record
// `number`; 0 when none does.
int search_dump_index_word(int slot, uint32_t number);
// Decodes such a record: its table of 257 offsets and each icon's item (a word index with its
// form, key count and coding parameters, or a keyword list with its words), within its bytes.
void search_dump_record(int word, const uint8_t* p, size_t n);
