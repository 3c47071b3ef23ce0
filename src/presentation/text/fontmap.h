// The font map: which font (and size) of this platform stands for a font of the platform a piece
// was authored on, and whether text in that font has its characters translated.
//
// Owns: the program's one map, its two tables (from the other platform to this one, and back),
// the reader of the piece's stored map (the font-map record: header, name pool, name index and
// the two tables) and of the text file FONTMAP.TXT beside the program, whose lines win over the
// piece's entries for the same pair of fonts, the lookup, and the conversion of the font-map
// record (record type 40) between byte orders.
// Promises: stored tables are read only as far as their field holds them and a name offset outside
// the pool names nothing; a bad file line is skipped; a missing FONTMAP.TXT is no error; the
// conversion changes nothing outside the field it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/records/recmgr.h"

inline constexpr int kFontPlatformWin = 1;
inline constexpr int kFontPlatformMac = 2;
inline constexpr uint32_t kFontMapNoTranslate = 0x02;
inline constexpr uint32_t kFontMapRunMarks = 0x1C;

struct FontMapEntry {
  std::string source;  // "_Default_" stands for any font without an entry of its own
  std::string target;
  int16_t source_size = 0;  // 0: every size
  int16_t target_size = 0;
  uint32_t flags = 0;
};

// Start-up and shutdown of the program's map.
int fontmap_create();
void fontmap_destroy();
// Empties the tables and forgets that the piece's map was loaded.
void fontmap_reset();
// Loads the map of the piece in a file slot (once until the next reset): its stored map, then
// FONTMAP.TXT of the program's folder merged over it. 0, 8 (no memory) or a file error.
int32_t fontmap_load_for_piece(int slot);
// The world of a file slot closed: when the map was loaded for it, the next piece's load starts
// afresh (its tables reset first), so that nothing of the piece that was left stays.
void fontmap_world_closed(int slot);
// Reads a stored font-map record into the tables (replacing them). 0 or 5000 for a damaged one.
int32_t fontmap_load_record(RecordId id);
// Parses the text of a font mapping file and merges it over the tables.
void fontmap_merge_text(const char* text, size_t length);
// Reads and merges a font mapping file; a missing file is no error.
int32_t fontmap_merge_file(const char* path);

// The font of `target_platform` for `source` (in `source_platform`). `*size` is the size asked for
// (0: none), changed when a size pair maps it. Returns 1 when an entry was used; *translate is 1
// unless the entry says "Map None". Without an entry the target is the source name.
int fontmap_lookup(std::string* target, int* size, int* translate, int target_platform, const char* source,
                   int source_platform);

// The pool offset of a font name, adding the name when asked (-1 when it is not known and not
// added, or empty); "_Default_" is the stored map's mark -2.
inline constexpr int32_t kFontMapDefaultId = -2;
int32_t fontmap_name_id(const char* name, bool add);

// The entries of a table (0: from the other platform to this one; 1: back), for q5dump and tests.
const std::vector<FontMapEntry>& fontmap_table(int table);
// Whether a face is installed (the drawing layer's font list); tests may replace it.
void fontmap_set_installed_test(bool (*installed)(const char* face));

// Converts one field group of a font-map record between byte orders in place (direction 1: from
// the other order): the header's words (group 1), the name pool's two leading words (2), the
// name index (3) and the entries of the mapping tables (100 to 199: i32 source, i32 target, i16
// and i16 sizes, u32 flags, whose run-time marks are cleared); other groups hold bytes.
void fontmap_item_swap(uint16_t tag, uint8_t* data, uint16_t length, int direction, intptr_t user);
