// The word stemmer: reduces an English word to the stem that word search and the word index
// compare, so that inflected forms meet (walked, walking and walks all give walk).
//
// Owns: the suffix rules and the table of irregular forms (resources RCDATA 100, the sorted forms
// with their base-form numbers, and RCDATA 101, the base forms). Promises: one function,
// `word_stem`, produces every stem the program stores or compares; it never writes more than the
// word's length plus two bytes (an irregular form's base can be one letter longer).
#pragma once

// Finds the two resources; 1 when both exist (without them irregular forms are not looked up).
int stemmer_init();
// Forgets them.
void stemmer_free();
// Writes the stem of the NUL-terminated `word` into `out` (room for the word's length plus two
// bytes). Returns 0.
int word_stem(char* out, const char* word);
// The base form of an irregular form (such as "went" -> "go"), or null when it is none.
const char* irregular_base(const char* form);
