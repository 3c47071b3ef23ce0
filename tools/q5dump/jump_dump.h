// q5dump: stored file references, the library links of a piece or library (link table, link
// names, library list and library references), the jump stack of a resume file and the tagged
// blocks of a user records file, each decoded within its bytes: an entry that runs past them is
// shown as damaged and ends what it is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The record number index word `word` of the file open in `slot` holds; 0 when none (or the
// index record cannot be read).
uint16_t jump_dump_record_of_index_word(int slot, int word);
// Which of the words 5, 6, 7 and 36 of the index record of the file open in `slot` names
// record `number`; 0 when none does (or the index record cannot be read).
int jump_dump_index_word(int slot, uint32_t number);
// Decodes a record that index word `word` names (see jump_dump_index_word); the link table uses
// the link-name record of the same slot for its names.
void jump_dump_world_record(int slot, int word, const uint8_t* p, size_t n);
// A stored file reference (either layout), one line per item, each starting with `indent`; the
// last line says whether the player reads it.
void fileref_dump(const uint8_t* p, size_t n, const char* indent);
// A user records block (records of type -2): its tagged fields.
void user_block_dump(const uint8_t* p, size_t n);
// The jump stack held in a resume file's bytes; 0 when the player would take it, 1 when it is
// damaged (the player starts afresh).
int resume_dump(const uint8_t* p, size_t n);
// A text of the program (code page 1252) quoted for the terminal, control bytes escaped.
std::string dump_quoted(const uint8_t* p, size_t n);
