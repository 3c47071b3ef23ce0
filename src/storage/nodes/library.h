// Library links and open libraries: icons of a piece whose content lives in a library file.
//
// Owns: the link table of every open record file (per slot: its 16-byte links and their names),
// the program-wide open-library table (the libraries the open files use, each with its stored
// file reference and the slot its file is open in), registering a file's libraries when its world
// opens, opening them when a piece opens, relinking links by icon type and (when the piece asks
// for it) by name, and the resolve operations readers of icon content call.
// Promises:
//  - stored tables are taken only with a valid header, and only as many entries as their record
//    holds; a link whose library is not open resolves to nothing (0);
//  - library number n opens in record-file slot n + 1, and only in slots 2..21: a library that
//    would need the internet store or the user records' slot is not opened;
//  - a registration step that fails (no reference, no file spec) never makes two libraries one;
//  - closing the piece closes every library and frees every entry.
#pragma once

#include <cstdint>

class FileSpec;

inline constexpr uint16_t kLibInUse = 0x0001;
inline constexpr uint16_t kLibIgnoreSlot = 0x0002;
inline constexpr uint16_t kLibInternal = 0x0100;
inline constexpr uint16_t kLibOwnName = 0x1000;
inline constexpr uint16_t kLibDeclined = 0x2000;
inline constexpr int kLibFirstSlot = 2;
inline constexpr int kLibLastSlot = 21;

// Start-up and shutdown of both tables.
int library_links_init();
void library_links_term();

// At world open: the slot's links, then its libraries registered; 1 on success.
int library_links_load(int slot);
// At world close.
void library_links_release(int slot);

// At piece open: every registered library opened (asking for one that cannot be found; that
// question answers as cancelled); the result of the last question (1 cancelled), else 0.
int library_open_all(int piece_slot);
// At piece close.
void libraries_close_all();

// Resolving.
int32_t lib_link_lookup(int slot, int link_index);
int32_t linked_icon_of(int32_t icon);
int32_t resolve_linked_icon(int32_t icon);
int32_t resolve_linked_icon_for_prop(int32_t icon, int property);
// The data reference (picture, text) of an icon, taken from its library icon when it is linked;
// 0 when the link is unresolved or the icon has none. `slot`, when given, gets the record file
// that holds the record (the library's for a linked icon).
uint16_t resolve_linked_icon_data(int32_t icon, int* slot = nullptr);

// Entries.
struct OpenLibraryInfo {
  uint16_t flags = 0;
  int number = 0;
  int slot = 0;  // 0 while its file is not open
};
bool library_entry(int number, OpenLibraryInfo* out);
int library_count();  // the highest number in use
// "[Internal]" for the internal library, else its file's name; empty for a number not in use.
void library_name(int number, char* out, int size);
// A new spec of the library's file; null when there is none.
FileSpec* library_file_spec(int number);
// 1 when the file is open read-write as one of the open libraries, 0 read-only, 2 not at all.
int library_holds_file(FileSpec* spec);
