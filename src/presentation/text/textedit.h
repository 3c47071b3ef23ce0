// Editing a text object: typed characters, the editing keys, mouse selection, the selection
// highlight, the caret and the clipboard.
//
// Owns: the key table of editing (Backspace, Delete, Home, End, the arrows with and without Ctrl
// and Shift, Page Up and Page Down), typing with the double-byte lead byte held for its trail
// byte, word boundaries, mouse selection by characters and by words with its anchor, the
// highlight of the selection (drawn inverted over the text while the object is active), the caret
// of an active insertion point, and copying and pasting plain text (CR LF on the clipboard, CR in
// the text).
// Promises: the text never grows past 32766 bytes (typing at the limit changes nothing, a paste
// is cut to fit); a changed selection repaints exactly the lines it touched before and after.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/gdi.h"
#include "presentation/text/editrec.h"
#include "presentation/text/textlayout.h"

// Key codes: low 16 bits the key, bit 16 a non-character key, bit 17 Shift, bit 18 Ctrl.
inline constexpr int32_t kEditNonChar = 0x10000, kEditShift = 0x20000, kEditCtrl = 0x40000;

// 1 when the character was taken (characters below 32 and 127 are refused, except tab and
// carriage return); a selection is replaced.
int edit_type_char(EditRecord* e, int ch);
// 1 when the text changed. Codes of 32 and above without the non-character bit are refused.
int edit_handle_key(EditRecord* e, int32_t key);
void edit_mouse_down(EditRecord* e, int x, int y, bool extend, bool word_mode);
void edit_mouse_drag(EditRecord* e, int x, int y);
// Copies the selection as plain text; nothing for an empty selection.
void edit_copy(EditRecord* e);
// Replaces the selection by the clipboard's plain text; 1 when something was inserted.
int edit_paste(EditRecord* e);
// Copy, then delete the selection; 1 when something was cut.
int edit_cut(EditRecord* e);
void edit_activate(EditRecord* e, bool on);
// Shows the caret at an active insertion point, hides it otherwise.
void edit_update_caret(EditRecord* e);
// Hides and destroys the caret when this object shows the program's caret; it shows none after.
void edit_caret_release(EditRecord* e);
// Selects [start, end) and repaints what changed.
void edit_select(EditRecord* e, int start, int end);

// Word boundaries (single-byte rules; blank-separated words when `blank_words`).
int edit_word_start(const EditRecord* e, int position);
int edit_word_end(const EditRecord* e, int position);

// Line, paragraph and word under a point: 1 when it lies over a character of the view.
struct EditHitInfo {
  int line = 0, paragraph = 0;
  std::string word;
};
int edit_hit_info(EditRecord* e, int x, int y, EditHitInfo* out, int word_size);

// Draws the selection highlight of an active object (inverted over its characters).
void textedit_draw_selection(EditRecord* e, HDC dc);
// Inverts the characters [start, end) as the selection highlight does (hot text while pressed).
void textedit_invert_range(EditRecord* e, HDC dc, int start, int end);
// The area a selection occupies (whole lines from its first to its last), empty when none.
RECT edit_selection_area(EditRecord* e, int start, int end);

// The look of the style at the selection (the combination of the typing styles for an insertion
// point that has them pending) and the text's own drawing settings.
struct EditSelectionStyle {
  char font[32] = {};
  int size = 0, style_bits = 0;
  uint32_t colour = 0, number_format = 0;
  TextRuler ruler;
  int draw_mode = 0;
  uint32_t background = 0;
  int line_spacing = 0;
};
inline constexpr uint32_t kSelectionStyleAll = 0x4003FF7F;
// Fills `out`; answers the attributes that are uniform over the selection: all of them for an
// insertion point, for a range those in which no two adjacent runs inside it differ.
uint32_t edit_get_selection_style(EditRecord* e, EditSelectionStyle* out);
