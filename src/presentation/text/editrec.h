// The editable text object: the one object that holds, lays out and draws a text of the
// presentation (display texts, text-entry fields, texts inside pictures).
//
// Owns: the 8-bit text (at most 32766 bytes, carriage return ends a paragraph), its style runs,
// its line table, its table of marked ranges, the selection and its anchor, the typing styles and
// the state of the caret, the highlight and the scroll record.
// Promises: 0 <= sel_start <= sel_end <= text length; runs are sorted, the first starts at 0 and
// there is always at least one; range points stay inside the text; the text never grows past
// 32766 bytes (longer insertions are cut to fit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memhandle.h"
#include "platform/win32/types.h"

inline constexpr int kTextMaxLength = 32766;
inline constexpr int16_t kLayoutValid = 0x7FFF;
inline constexpr int16_t kLayoutAll = -1;
inline constexpr int16_t kLayoutShiftOnly = -3;
inline constexpr uint16_t kRunHidden = 1;

// Kinds of marked ranges.
enum TextRangeKind : uint8_t {
  kRangeStyle = 1,       // a marked span with a style (value: style number)
  kRangeIconLink = 2,    // link to an icon (value: icon number)
  kRangeLinkBits = 3,    // link described by navigation bit fields (never byte-swapped)
  kRangeExpression = 4,  // embedded expression (value: expression number, low 16 bits)
  kRangeLinkParam = 5,   // link parameter (value: system value id in the low 16 bits)
  kRangeBackground = 6,  // coloured background behind the span (value: colour)
};

struct TextRun {
  int16_t first = 0;
  int32_t shift = 0;  // baseline shift of raised and lowered styles
  int16_t style = 2;
  uint16_t flags = 0;  // kRunHidden
};

struct TextLine {
  int16_t first = 0;
  int32_t top = 0;
  int32_t left = 0;
  int32_t baseline = 0;
};

struct TextRange {
  int16_t start = 0;
  int16_t end = 0;
  uint32_t value = 0;
  uint8_t kind = 0;
  uint8_t reserved = 0;
};

// The scroll record of a scrolling text.
// For a scrolling text the view rectangle's bottom is kept at the bottom of the whole text; the
// visible part ends `overflow` (negative when part of the text is hidden) below it.
struct TextScroll {
  int16_t overflow = 0;  // visible height less the whole text's height
  int16_t position = 0;  // scroll position in pixels
  bool bring_selection_into_view = false;
  MemHandle bar{};       // the scroll bar (none until the text is shown)
};

struct EditRecord {
  RECT layout_rect{};  // bottom 32000: no bottom
  RECT view_rect{};
  int16_t line_spacing = 0x7000;
  std::string text;
  std::vector<TextRun> runs;
  std::vector<TextLine> lines;  // line_count() + 1 entries, the last the end mark
  std::vector<TextRange> ranges;
  int16_t sel_start = 0, sel_end = 0;
  std::vector<int> typing_styles;
  int32_t typing_style_pending = 0;
  int32_t active = 0;
  int32_t caret_shown = 0;
  int32_t caret_at_line_end = 0;
  int16_t layout_from = kLayoutAll;
  int16_t lock_count = 0;
  int16_t draw_mode = 4;
  int16_t anchor_start = 0, anchor_end = 0;
  int32_t word_select = 0;
  uint32_t background_color = 0xFFFFFF;
  int32_t shift_dx = 0, shift_dy = 0;
  HWND window = nullptr;
  int16_t style_table = 0;
  int16_t frame_style = 1;
  bool has_scroll = false;
  TextScroll scroll;
  int32_t scrolling = 0;
  int32_t merge_suspended = 0;
  int32_t keep_metrics = 0;
  int32_t source_platform = 1;
  int32_t plugin_render = 0;

  // The redraw callback: called with the area that changed instead of invalidating the screen.
  void (*redraw)(EditRecord* e, void* data, const RECT& r) = nullptr;
  void* redraw_data = nullptr;
  // Double-byte typing: a lead byte waiting for its trail byte (0 when none).
  uint8_t pending_lead = 0;

  int text_length() const { return static_cast<int>(text.size()); }
  int line_count() const { return lines.empty() ? 0 : static_cast<int>(lines.size()) - 1; }
};

// ---- creation and text -------------------------------------------------------------------------
EditRecord* edit_create(const RECT& layout_rect, const RECT& view_rect, int style_table, HWND window);
void edit_destroy(EditRecord* e);
void edit_set_window(EditRecord* e, HWND window);
// Inserts at sel_start (cut so that the text stays within 32766 bytes); the selection becomes an
// insertion point after the new text. At a paragraph start the new text takes the style of the
// run that follows; elsewhere it continues the preceding run.
void edit_insert_text(EditRecord* e, const char* bytes, int n);
void edit_delete_selection(EditRecord* e);
void edit_replace_selection(EditRecord* e, const char* bytes, int n);
// Replaces [start, end) by a string; an empty string leaves one hidden "{" so the span survives.
void edit_replace_text(EditRecord* e, const char* string, int start, int end);
// The bytes of [start, end), start raised to 0 and end cut to the text length.
std::string text_copy_range(const EditRecord* e, int start, int end);
// Copies those bytes into a buffer of `size` bytes and terminates them, cutting what does not fit
// (at a character's start in double-byte text); the number of bytes copied.
int text_read_range(const EditRecord* e, int start, int end, char* buffer, int size);
void edit_set_selection(EditRecord* e, int start, int end);

// Lowers the first position whose layout is out of date.
void edit_invalidate_from(EditRecord* e, int position);
// The index of the run that holds a position (the last run starting at or before it).
int edit_run_at(const EditRecord* e, int position);
// Drops empty runs and merges neighbours of equal style and flags.
void edit_merge_runs(EditRecord* e);

// ---- rectangles ---------------------------------------------------------------------------------
inline constexpr int kScrollBarWidth = 16;
// The view rectangle plus the scroll bar (with a scroll record) and the overflow at the bottom.
RECT edit_outer_rect(const EditRecord* e);
// The outer rectangle widened by one pixel on each side when the text has a frame.
RECT edit_full_rect(const EditRecord* e);
// Moves the whole text (its rectangles and laid-out lines) by (dx, dy).
void edit_shift(EditRecord* e, int dx, int dy);
// The style at the selection: for an insertion point the style of the character before it (the
// one after it at the text's start or after a carriage return); for a range the style at its
// anchored end (its first character, its last when it was extended backwards from its end).
int edit_selection_style_number(const EditRecord* e);
int edit_selection_style_position(const EditRecord* e);  // the character whose style that is
// The absolute first-line indent of the style at the selection.
int edit_selection_indent(const EditRecord* e);
// The style number of the run holding a position.
int edit_style_at(const EditRecord* e, int position);

// ---- ranges -------------------------------------------------------------------------------------
int edit_add_range(EditRecord* e, const TextRange& r);  // the new range count, 0 when refused
int edit_range_count(const EditRecord* e);
int edit_get_range(const EditRecord* e, int n, TextRange* out);  // n is 1-based
void edit_delete_range(EditRecord* e, int n);
void edit_mark_background(EditRecord* e, int start, int end, bool add, uint32_t colour);
void edit_set_run_hidden(EditRecord* e, int position, bool hidden);
