// Judging a typed entry against a text-entry response's pattern.
//
// Owns: the pattern language of text-entry responses (alternatives split by "|", the "#d" try
// prefix, the "~" negation, "--" comments, "\" escapes, the wildcards "*" and "?"), the word
// matching with its options, and `wildcard_match`.
// Promises: matching is bounded by the entry length times the pattern length, whatever the
// number of stars (an entry of 32,767 characters against a pattern full of stars answers at
// once); double-byte characters are matched as units.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"

// The options of a text-entry response (bits of byte 1 of the response's options).
struct EntryMatchOptions {
  bool any_entry = false;      // bit 1: every entry matches
  bool incremental = false;    // bit 2: words matched in earlier tries count
  bool any_order = false;      // bit 3
  bool extra_words = false;    // bit 4: additional words are ignored
  bool ignore_spaces = false;  // bit 5
  bool ignore_punct = false;   // bit 6
  bool ignore_case = false;    // bit 7
  int32_t words_needed = 0;    // 0: every word of the alternative
};
EntryMatchOptions entry_options_from_byte(uint8_t options, int32_t words_needed);

// Matches `pattern` against the text [text, end). "*" matches any run, "?" one character, "\"
// makes the next pattern character literal (a final "\" fails). With `ignore_punct` an entry
// punctuation character that does not compare is skipped. Gives the position reached when the
// pattern is used up (or only "*" is left, which reaches `end`), or null. Of several ways through
// the stars: with `want_all` the one that reaches furthest (the end, when any does); without it
// the one whose stars take the shortest runs.
const char* wildcard_match(const char* text, const char* end, const char* pattern, bool ignore_case,
                           bool ignore_punct, bool want_all);

// 1 when the entry matches the pattern (a response's title). `tries` counts the try being judged.
// `matched` is the matched-word set of the response (entries (alternative << 10) | word, both
// 1-based): the incremental set kept over the tries, or null for a fresh one.
int entry_match_pattern(const char* pattern, const char* entry, const EntryMatchOptions& options, int tries,
                        MemHandle matched);

// A printable ASCII character that is neither a letter, a digit nor a space.
bool char_is_punct(const char* p);
