// Fonts of styled text and of the program's own interface.
//
// Owns: `FontRecord` (the in-memory form of a piece's stored font descriptor, with the metrics
// measured on this machine), the stored descriptors in their three versions and the other byte
// order, `FontHandle` (a created font with its metrics), font creation from a record, and the
// cache of the sixteen interface fonts defined by resources of type 258.
// Promises: a stored descriptor is read only when it is as long as its version says; sizes are
// kept within +-16384 pixels; when a font cannot be made the stock system font stands in (and is
// never deleted).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/gdi.h"

struct FontRecord {
  int16_t font_number = 0;
  uint8_t stored[18] = {};  // 4 raw bytes, six i16 of the authoring platform's metrics, a zero word
  int16_t height = 0;       // GDI height: negative = character height in pixels, -1 = not known
  int16_t measured = 0;
  int16_t outline = 0;
  int16_t reserved[2] = {};
  int16_t cell_height = 0, ascent = 0, descent = 0, internal_leading = 0, external_leading = 0, max_width = 0;
  uint8_t pitch_family = 0;
  uint8_t charset = 0;
  int16_t overhang = 0;
  int16_t outline_values[4] = {};
  int16_t point_size = 0;
  int16_t style_bits = 0;  // bit 0 bold, bit 1 italic, bit 2 underline
  int16_t flags = 0x20;    // 0x10: metrics from the stored block; 0x20: the normal case
  char face[32] = {};
};

inline constexpr int kFontDescV2Size = 60;
inline constexpr int kFontDescV3Size = 62;
inline constexpr int kFontMetricsBlock = 34;  // height through the outline values

struct FontHandle {
  HFONT font{};
  int32_t owned = 0;
  int32_t ascent = 0, descent = 0, max_width = 0, external_leading = 0, line_height = 0;
};

// ---- stored descriptors ------------------------------------------------------------------------
bool font_desc_valid(const uint8_t* desc, size_t length);
int font_desc_size(int version);
// Converts the 16-bit fields in place; gives the version in this byte order.
int font_desc_swap(uint8_t* desc, size_t length, bool from_foreign);
// The key two descriptors are told apart by: the font number (*by_number 1) or the point size.
int font_desc_key(const uint8_t* desc, size_t length, int* by_number);
// A record from a stored descriptor with the face name of its font-name id (fixed up and measured).
// False when the descriptor is not valid.
bool font_desc_to_record(const uint8_t* desc, size_t length, const char* face, FontRecord* out);

// ---- records ---------------------------------------------------------------------------------
void font_record_init(FontRecord* r);
void font_record_set_face(FontRecord* r, const char* face);
// Points above 0, a pixel height below 0.
void font_set_size(FontRecord* r, int size);
void font_set_style(FontRecord* r, int style_bits);
int font_point_size(FontRecord* r);
// Metric kinds: 0 choose (2 when the flags have 0x10, else 1), 1 measured, 2 stored.
int font_ascent(const FontRecord& r, int kind);
int font_descent(const FontRecord& r, int kind);
int font_leading(const FontRecord& r, int kind);
int font_line_height(const FontRecord& r, int kind);
// Looks the face up on the display and measures the record's font (the size mapped through the
// font map first when the height is 0).
void font_record_fix_and_measure(FontRecord* r);
int points_to_pixels(int points);
int pixels_to_points(int pixels);

// ---- created fonts ---------------------------------------------------------------------------
bool font_create(const FontRecord& r, FontHandle* out);
void font_delete(FontHandle* f);
struct FontSelection {
  HDC dc{};
  HGDIOBJ previous{};
  UINT align = 0;
  int bk_mode = 0;
  HFONT made{};  // a font made only for this selection (no interface font cache), deleted on restore
};
// The five metric values of a created font.
struct FontMetrics {
  int32_t ascent = 0, descent = 0, max_width = 0, external_leading = 0, line_height = 0;
};
// Selects the font for baseline drawing with a transparent background.
void font_select_into_dc(FontSelection* saved, HDC dc, const FontHandle& f);
void font_selection_restore(const FontSelection& saved);
void font_get_metrics(HDC dc, FontHandle* out);
void font_copy_metrics(const FontHandle& f, FontMetrics* out);
// Plain text output at (x, y) in the DC's font.
void text_out(HDC dc, int x, int y, const char* text, int length);
// Width of the string in the DC's font; 0 when it cannot be measured.
int text_width(HDC dc, const char* text, int length);
int text_extent_cx(HDC dc, const char* text, int length);

// ---- interface fonts (1-16) -------------------------------------------------------------------
int ui_font_cache();
void ui_font_cache_free();
// The cached font (owned 0 in the copy), created on first use; fresh and owned without a cache.
void ui_font_get(int number, FontHandle* out);
HFONT ui_font_handle(int number);
// Selects interface font `number` for baseline drawing; font_selection_restore undoes it.
void ui_font_select(FontSelection* saved, HDC dc, int number);
int ui_font_text_width(HDC dc, int number, const char* text, int length);
void ui_font_text_out(HDC dc, int number, int x, int y, const char* text, int length);
int ui_font_ascent(int number);
int ui_font_descent(int number);
int ui_font_ascent_descent(int number);
int ui_font_line_height(int number);
int ui_font_max_width(int number);
int ui_font_leading(int number);
