// The character map: translation of the high half (codes 128-255) of 8-bit text between the two
// platforms' character sets, with the switches saying which texts of a piece are translated.
//
// Owns: the program's two tables (table 0 from the other platform to this one, table 1 back), the
// switches of the running piece, the loading of a piece's tables (its font-map record) and of the
// character lines of FONTMAP.TXT. Promises: codes below 128 are never changed; in double-byte mode
// a double-byte character is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memhandle.h"

struct PresentationServices;

int charmap_init();
void charmap_term();
// Makes both tables identity again when they hold entries; 8 when they were never made.
int32_t charmap_reset();
// The switches from the piece's root icon and its tables from its font-map record.
int32_t charmap_load_piece(int slot);
// One pair of a character line: table[code] := value for codes of 128 or more.
void charmap_set_entry(int from_platform, int to_platform, int code, int value);
// The table of a pair of platforms, or null for any other pair.
const uint8_t* charmap_table(int from_platform, int to_platform);
void charmap_translate_string(char* text, int from_platform, int to_platform);
void charmap_translate_bytes(char* bytes, size_t length, int from_platform, int to_platform);
// As charmap_translate_string; gives the last byte written (its new value), 0 when nothing was
// translated.
uint8_t charmap_translate_string_result(char* text, int from_platform, int to_platform);
// Translates the NUL-terminated text of a memory block from a byte offset (never past the block).
void charmap_translate_handle_from(MemHandle handle, size_t start, int from_platform, int to_platform);
// Whether the program's character map exists (made at start-up and not yet ended).
bool charmap_exists();
// 1 when a byte of 128 or more occurs (double-byte characters skipped).
int charmap_has_high_chars(const char* text);
size_t charmap_count_high(const char* bytes, size_t length);
// The switches: icon names and button labels; token texts shown back; script literals, token
// texts and variable names; hypertext word lists.
bool charmap_has_flag08();
bool charmap_has_flag20();
bool charmap_has_flag40();
bool charmap_has_flag80();
void charmap_set_flags(uint8_t flags);
// Fills the character map's entries of the presentation's services table.
void charmap_services_fill(PresentationServices* s);
