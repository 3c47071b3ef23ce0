// Text styles and the program's font tables.
//
// Owns: one style table per record-file slot (loaded from the file's style record, type 19), the
// font-name table (each face under its names on both platforms) and the font table (each distinct
// font once, shared by every file), and the queries text layout makes of a style: its attributes,
// its font and metrics, and the differences between two styles.
// Promises: a stored style record is read only within its block (every offset, count and tab
// list checked: a damaged one is 5001); style numbers outside a table name no style (reads give
// 0, writes do nothing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presentation/text/fonts.h"
#include "storage/records/recmgr.h"

// Attribute bits of a style's defined mask.
inline constexpr uint32_t kStyleFaceBits = 0x7F;
inline constexpr uint32_t kStyleFont = 0x100;
inline constexpr uint32_t kStyleSize = 0x200;
inline constexpr uint32_t kStyleAlign = 0x800;
inline constexpr uint32_t kStyleNumberFormat = 0x1000;
inline constexpr uint32_t kStyleColour = 0x4000;
inline constexpr uint32_t kStyleLeftIndent = 0x100000;
inline constexpr uint32_t kStyleRightIndent = 0x200000;
inline constexpr uint32_t kStyleFirstIndent = 0x400000;
inline constexpr uint32_t kStyleTabs = 0x800000;
inline constexpr uint32_t kStyleCursor = 0x1000000;
inline constexpr uint32_t kStyleTrigger = 0x2000000;
inline constexpr uint32_t kStyleLink = 0x10000000;
inline constexpr int kStyleSlots = 26;

struct TextStyle {
  uint32_t defined = 0;
  uint32_t colour = 0;
  uint32_t number_format = 0;
  uint16_t entry_flags = 0;  // bit 0 in use, bit 1 temporary
  uint16_t owner = 0;
  uint8_t trigger = 0;
  uint8_t reserved1 = 0;
  uint16_t face_bits = 0;
  uint16_t alignment = 0;
  int16_t first_indent = 0, left_indent = 0, right_indent = 0;
  int16_t tab_count = 0;
  int16_t cursor = 0;
  int16_t reserved2 = 0;
  uint16_t link_target = 0;
  uint16_t font_name_id = 0;
  uint16_t font_id = 0;
  uint8_t reserved3[40] = {};
  int16_t reserved4 = 0;
  std::vector<int32_t> tabs;
  uint16_t size = 0;
};

// ---- style tables ------------------------------------------------------------------------------
int styles_init();
void styles_term();
// Loads the style table of a file slot from its style record (world index word 25), after the
// piece's font map. 0, 5002 without a style record, 5001 for a damaged one.
int32_t styles_load(int slot);
// Reads a style record's bytes into the slot's table (the loader's second half).
int32_t styles_read_record(int slot, const uint8_t* bytes, uint32_t length);
void styles_unload(int slot);
// Loads the slot's table once after its file opened (a file without a style record, or with a
// damaged one, shows its texts in the default style).
void styles_ensure_loaded(int slot);
// Converts a style record (type 19) between byte orders in place: the header, every stored style
// and its tab stops, the font-name list and the font list with their descriptors. 0, or 5001 when
// its styles do not fit the record (what lies before the damage is converted).
int32_t styles_record_swap(uint8_t* record, uint32_t size, bool from_foreign);
// Registers the converters of style records (type 19) and of the font-map record (type 40) in
// the byte-order table; true on success.
bool styles_swap_register();
int style_default(int slot);
int style_count(int slot);
// A new (or reused) style owned by `owner`; 0 when none can be had.
int style_new(uint16_t owner, int slot);
int style_new_temporary(uint16_t owner, int slot);
void style_set_temporary(int number, int slot, bool on);
void style_free(int number, int slot);
// The style, or null when the number names none in use.
TextStyle* style_get(int number, int slot);

uint32_t style_get_defined(int number, int slot);
int style_get_style_bits(int number, int slot);
uint32_t style_get_colour(int number, int slot);
uint32_t style_get_number_format(int number, int slot);
int style_get_trigger(int number, int slot);
int style_get_alignment(int number, int slot);
int style_get_first_indent(int number, int slot);
int style_get_left_indent(int number, int slot);
int style_get_right_indent(int number, int slot);
const std::vector<int32_t>* style_get_tabs(int number, int slot);
int style_get_size(int number, int slot);
int style_get_link_target(int number, int slot);
int style_get_cursor(int number, int slot);
void style_font_name(int number, int slot, char* out, int size);
int style_font_id(int number, int slot);
void style_set_attr_bits(int number, int slot, uint32_t bits, uint32_t values);
void style_clear_attr(int number, int slot, uint32_t mask);
void style_copy_defined(int from, int to, int slot);
void style_merge_set(const std::vector<int>& set, int to, int slot);
uint32_t style_diff(int a, int slot_a, int b, int slot_b);
int style_find_equal(int number, int slot);
bool style_make_font(int number, int slot, FontHandle* out);
int style_text_width(HDC dc, int number, int slot, const char* text, int length);
int style_font_metric_a(HDC dc, int number, int slot, int kind);  // ascent
int style_font_metric_b(HDC dc, int number, int slot, int kind);  // descent
int style_font_metric_c(HDC dc, int number, int slot, int kind);  // leading
int style_maps_chars(int number, int slot, int default_value);

// ---- font-name table (ids from 1) --------------------------------------------------------------
inline constexpr int kFontNameWin = 1;
inline constexpr int kFontNameMac = 2;
int fontname_add(int kind, const char* name);
void fontname_set(int id, int kind, const char* name, uint16_t flags);
int fontname_find(int kind, const char* name);
void fontname_get(int id, int kind, char* out, int size);
uint16_t fontname_flags(int id);
void fontname_set_flags(int id, uint16_t keep, uint16_t flags);
int fontname_count();
// The other platform's name of a face known under its Windows name; false when unknown.
bool fontname_other_name(const char* win_name, std::string* mac_name);
uint32_t fontname_hash(const char* name);

// ---- font table (ids from 1) -------------------------------------------------------------------
int font_table_add(int font_name_id, const FontRecord& r);
int font_table_find_by_size(int font_name_id, int point_size);
int font_table_find_by_number(int font_name_id, int font_number);
FontRecord* font_table_get(int id);
int font_table_count();
