// Strings, text mode and the string table.
//
// Owns: the program-wide text mode (the double-byte flag, the language letter, the Shift-JIS
// font flag), the Japanese full-width/half-width tables, and every character and string operation
// of the program's 8-bit text: stepping, copying within a buffer, comparing, searching, position
// conversion, folding, escaping, line-end conversion, number parsing, and loading texts from the
// string table.
// Promises:
//  - in double-byte mode every step over text moves by whole characters, and no copy ends inside
//    a double-byte character; outside it, text is worked bytewise;
//  - no operation writes beyond the size it is given; size 0 (or below) writes nothing;
//  - a null string reads as the empty string;
//  - a 16-bit character code holds the first byte in its low half, the second in its high half.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"

// ---- text mode ----------------------------------------------------------------------------------
// Sets the mode: the double-byte flag from the code page, the language letter from string
// base + index (when either is nonzero; a second character '2' forces double-byte mode), the
// Shift-JIS font flag from the system font. Start-up calls it with (0, 7).
void str_locale_init(int base, int index);
// Sets the mode directly (tests and tools).
void str_mode_set(bool dbcs, char language_letter, bool shiftjis_font);
bool str_dbcs_mode();
char str_language_letter();
// Japanese rules: language letter 'J' or the Shift-JIS font.
bool str_japanese_mode();

bool system_is_dbcs();
uint8_t system_font_charset();
bool system_charset_is_shiftjis();

// Fold flags of `char_widen` and `char_code_at`.
inline constexpr int kFoldLetters = 1;
inline constexpr int kFoldDigits = 2;
inline constexpr int kFoldSymbols = 4;
inline constexpr int kFoldKatakana = 8;

// ---- the string table ---------------------------------------------------------------------------
// Loads string (base + index) as a 16-bit number into `buffer`; returns its length (0 and an empty
// buffer when it does not exist; 0 and nothing written when size < 1).
int load_string(char* buffer, int size, int base, int index);

// ---- characters ---------------------------------------------------------------------------------
bool char_is_single_byte(const char* p);
// Bytes of the character at p (1 or 2; 1 for the terminator).
int char_width(const char* p);
bool char_equal(const char* a, const char* b);
bool char_in_set(const char* c, const char* set);
// Class bits: low bits the kind, 0x40 digits, 0x80 double-byte characters.
int char_class(const char* p);
uint16_t char_widen(const char* p, int fold);
uint16_t char_code_at(const char* p, int fold);
// The start of the character that ends at `pos`.
const char* str_prev_char(const char* start, const char* pos, int limit);

// ---- copies and blocks --------------------------------------------------------------------------
int str_copy_n(char* dst, const char* src, int size);
char* str_append_n(char* dst, const char* src, int size);
// The length of the text cut to at most n bytes without splitting a double-byte character.
int str_clip_length(const char* s, int n);
[[nodiscard]] MemHandle str_to_handle(const char* s);
[[nodiscard]] MemHandle str_to_handle_n(const char* p, uint32_t n);
void str_widen_copy(const char* src, char* dst, int size, int fold);
void str_narrow_copy(const char* src, char* dst, int size, int fold);

// ---- comparisons (negative, zero, positive) -----------------------------------------------------
int str_compare_bytes(const char* a, const char* b);
int str_compare(const char* a, const char* b);
int str_compare_ex(const char* a, const char* b, int locale);
int str_compare_nocase_ascii(const char* a, const char* b);
int str_compare_nocase(const char* a, const char* b);
int str_compare_nocase_ex(const char* a, const char* b, int locale);
int str_ncompare(const char* a, const char* b, int n);

// ---- searches -----------------------------------------------------------------------------------
// `code` is a character code (a byte, or a double-byte code as above). Results are null when
// nothing is found.
const char* str_find_char(const char* s, uint16_t code);
const char* str_find_last_char(const char* s, uint16_t code);
const char* str_find_any_of(const char* s, const char* set);
const char* str_find_substr(const char* s, const char* sub);
// Splits `s` at characters of `separators` (in place, like strtok): a call with a text starts,
// calls with null continue. Returns the next token or null.
char* str_tokenize(char* s, const char* separators);

// ---- counting and positions ---------------------------------------------------------------------
int str_char_count(const char* s);
int str_char_index_to_byte(const char* s, int length, int n);
int str_byte_index_to_char(const char* s, int length, int b);
int str_count_char_widths(const char* s, int n, bool single);
uint16_t str_count_cr(const char* s);

// ---- transformations ----------------------------------------------------------------------------
void str_quote(char* buffer, int size);
// Escapes the single-byte characters of `characters` by a backslash and the partner at the same
// position; with `counter` it only adds the growth (1 each, 2 for the quotes) to *counter.
void str_escape(char* s, int size, const char* characters, const char* partners, int* counter,
                bool add_quotes);
void str_cr_to_crlf(char* s, int size);
void str_crlf_to_cr(char* s, bool lone_lf_too);
void str_replace_char(char* s, char from, char to);
int32_t str_parse_int(const char* s);
void str_filter_chars(char* dst, int size, const char* src);

// Tab, line feed, carriage return and space; in double-byte mode also the full-width space.
bool char_is_space(const char* p);
