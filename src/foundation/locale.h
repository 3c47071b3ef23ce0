// Locale formats and number text.
//
// Owns: the separators of the "intl" section of WIN.INI (read once at early start-up), the
// character sets that number parsing accepts, the program's time value (seconds from 1899-12-31
// local standard time) and the number-to-text formatter. Promises:
//  - every separator is one character and has its default until `locale_init` reads another;
//  - `number_to_text` writes at most 91 bytes and a NUL into its buffer (at least 92 bytes) and
//    writes "#" for infinities, not-a-number and numbers of more than 88 digits.
#pragma once

#include <cstdint>

// Reads the separators from WIN.INI [intl] and builds the character sets.
void locale_init();
// Sets the separators directly (start-up from given texts, tests, tools); 0 keeps the default.
void locale_set_separators(char decimal, char thousands, char list);

char locale_decimal_char();
char locale_thousands_char();
char locale_list_char();
// Zero-terminated character sets (at most 43 bytes each).
const char* locale_decimal_set();
const char* locale_thousands_set();
const char* locale_list_set();
const char* locale_sign_set();
const char* locale_digit_set();

// Format word bits of `number_to_text`.
inline constexpr uint32_t kNumDecimalsMask = 0x001F;
inline constexpr uint32_t kNumDecimalsOn = 0x0800;
inline constexpr uint32_t kNumKeepZeros = 0x0080;
inline constexpr uint32_t kNumGroup = 0x8000;
inline constexpr uint32_t kNumRealDefault = 0x080B;  // 11 decimals, trailing zeros dropped

// Writes the number by the format word into `out` (at least 92 bytes); returns `out`.
char* number_to_text(double value, uint32_t flags, char* out);
char* int_to_text(int32_t value, uint32_t flags, char* out);

// Seconds since 1899-12-31 00:00 local standard time, modulo 2^32.
uint32_t time_now_since_1900();
