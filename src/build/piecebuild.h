// Building a piece or library file from a description held in memory.
//
// Owns: the composition of the node database (index record, header blocks, property blocks,
// title pool, title hash table, name table and pool) from a tree of icons, the declarations of
// user variables (names record, initial-values record, name index, an icon's own initial
// values in node property 87, long texts in records of their own), code blocks compiled from
// source in the context of the icon that holds them, and the writing of a complete record file
// through the record layer's own write paths: every record is written into a memory-only store,
// which is then saved into the target with compaction.
// Promises: the same description always gives the same bytes; a description whose code does not
// compile is refused with the compiler's message and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "build/fontmapbuild.h"
#include "build/piecebuttons.h"
#include "build/picturebuild.h"
#include "build/textbuild.h"

// A stored initial value. Texts are in the file's code page; a text of eight bytes or more is
// kept in a record of its own, a shorter one inside the value.
struct PieceValue {
  enum Kind { kZero, kInteger, kReal, kText, kExpression, kSymbol };
  Kind kind = kZero;  // kZero: the integer 0
  int32_t integer = 0;
  double real = 0;
  std::string text;  // kText; the expression's text (kExpression); the symbol's name (kSymbol)
};

struct PieceVariable {
  uint16_t id = 0;  // 0: the lowest id (from 1) not given explicitly
  std::string name;  // at most 40 characters, unique ignoring case; "%" is a deleted variable
  PieceValue initial;
};

// Source of a code block that the build compiles with the script compiler, for the icon that
// holds it, once the piece's titles and variable declarations exist; the block is stored as the
// compiler makes it in the icon's property `tag`. Compiling needs the script language started
// (symbol dictionary, list registry, system-function and system-variable tables) and the world
// table (`world_init`).
struct PieceCode {
  uint16_t tag = 0;
  bool calculation = false;  // statements (a calculation) rather than one expression
  std::string source;        // in the file's code page; a bare LF is a line end
  int line = 0;              // the description's line, named in messages (0: none)
  // Watched (an embedded expression of a text): its dependency list, every variable it reads,
  // goes into property `tag` + 2000.
  bool watched = false;
};

struct PieceIcon {
  uint16_t number = 0;  // 0: numbered automatically (from 7, in flowline order)
  int type = 6;
  int subtype = 0;
  int flag20 = 0;
  int flag21 = 0;
  std::string title;
  std::string name;
  std::vector<uint8_t> subtype_area;  // cut or zero-filled to the subtype's area length
  std::vector<uint8_t> type_area;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> props;  // tagged properties in order
  std::vector<PieceCode> code;  // compiled properties, stored after `props` in this order
  std::vector<PieceIcon> children;     // child list 2
  std::vector<PieceIcon> entry_pane;   // child list 3 (frameworks)
  std::vector<PieceIcon> exit_pane;    // child list 4 (frameworks)
  // The icon's own initial values (node property 87), by the name of a declared variable.
  std::vector<std::pair<std::string, PieceValue>> initials;
  // A stored picture (build/picturebuild.h): written as a record of type 52 whose number the type
  // area holds at byte 4 (the display icon's data reference).
  std::vector<uint8_t> picture;
  std::vector<PictureRecord> picture_records;  // its bitmaps of their own records (type 53)
  // Its keywords (searched by the word search; build/searchbuild.h).
  std::vector<std::string> keywords;
};

struct PieceRecord {
  uint16_t number = 0;
  int16_t type = -1;
  std::vector<uint8_t> body;
  // The body is given as the other byte order stores it: in a piece written in that order it is
  // kept as given (not converted) and marked so.
  bool other_order = false;
};

struct PieceDescription {
  bool library = false;
  bool title_hashes = true;
  PieceIcon root;
  std::vector<PieceRecord> records;
  std::vector<PieceVariable> variables;  // in declaration order
  bool variable_index = true;            // write the name index (index word 35) when declaring
  std::vector<std::pair<int, uint16_t>> index_words;  // extra index words (word, value)
  std::vector<PieceButtonType> buttons;               // the file's own button types
  std::vector<PieceCursor> cursors;                   // its custom cursors, numbered from 1
  // The file's text styles: one style record (type 19) named by index word 25.
  std::vector<PieceTextStyle> styles;
  int default_style = 0;  // 0: the lowest style number
  // The file's font map: one font-map record (type 40) named by index word 37.
  std::vector<PieceFontMapLine> font_map;
  // Written as a machine of the other byte order writes it (build/otherorder.h); not with a
  // program file.
  bool other_order = false;
};

// Named fields of the icon's stored areas that the engine reads (the subtype and type areas by
// field name, see docs/q5pack.md). Sets one field of `icon` (growing its areas as needed; a field
// of the subtype area gives an icon of subtype 0 subtype 1); false with a message for a name
// that the icon's kind does not have or a value that does not fit.
bool piece_icon_set_field(PieceIcon* icon, const std::string& name, int32_t value, std::string* error);
// The fields of responses and interactions (responsefields.cpp): 1 set, 0 not such a field, -1
// refused with the reason in `error`.
int piece_response_set_field(PieceIcon* icon, const std::string& name, int32_t value, std::string* error);
// The window fields of a piece's root icon (window_size, menu_overlay, centre, classic_metrics):
// 1 set, -1 refused (error set), 0 not such a field.
int piece_window_set_field(PieceIcon* icon, const std::string& name, int32_t value, std::string* error);
// The window of a root that names none: a stored rectangle of 640 x 480 whose size is used (size
// code 2), centred, and a title bar.
void piece_window_defaults(PieceIcon* root, bool size_given, bool title_bar_given, bool centre_given);
// The type-area length every icon is written with at least, so that no field reads past it.
inline constexpr size_t kMinTypeArea = 12;

// Writes the piece into `path` (replacing the file). 0 or an error code; `error` gets a text.
// With `append`, `path` is an existing program file ("MZ" header of at least 64 bytes): the piece
// is appended at its end and the u32 at offset 0x20 is set to the piece's offset.
int32_t piece_build(const PieceDescription& d, const char* path, std::string* error, bool append = false);
// Writes the piece's records into an open writable slot (used by piece_build).
int32_t piece_write_records(const PieceDescription& d, int slot, std::string* error);
