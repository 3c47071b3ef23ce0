// Layout and drawing of editable text objects.
//
// Owns: breaking a text into lines (words fitted by prefix widths, an overlong word broken by
// character, hanging spaces, carriage returns, left and decimal tab stops), line metrics (raised
// and lowered runs, line spacing), paragraph alignment and justification, hit testing and
// drawing (background, coloured ranges, runs in their fonts and colours, hidden runs skipped).
// Promises: every line holds at least one character; the line table always ends with its end
// mark at the text length; a failed layout keeps the previous line table.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"
#include "presentation/text/editrec.h"

// What layout needs to know of a style: text widths and the metrics of its font.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual int width(int style, const char* text, int n) = 0;
  // Ascent, and descent with the font's external leading.
  virtual void metrics(int style, int* ascent, int* descent) = 0;
};

// The paragraph format of the run at a position.
struct TextRuler {
  int alignment = 0;  // 0 left, 1 centre, 2 right, 3 justified
  int indent = 0;
  int left = 0, right = 0;  // limits
  int tab_origin = 0;
  std::vector<int32_t> tabs;  // negative: decimal stop
};
TextRuler text_ruler_at(const EditRecord* e, int position);

// Layout errors: the line table would pass 65534 bytes or a scrolling text's last line ends above
// y = 0 (8002); the line table could not grow (8, after message 22).
inline constexpr int32_t kLayoutTooBig = 8002;
inline constexpr int32_t kLayoutNoRoom = 8;
inline constexpr int kLayoutNoRoomMessage = 22;

// Lays out what is out of date; the bottom y of the text. With a measurer of its own for tests;
// otherwise the object's style table and a screen device context measure.
int text_layout(EditRecord* e, RECT* changed = nullptr);
int text_layout_with(EditRecord* e, TextMeasurer& m, RECT* changed = nullptr);
int32_t text_layout_error();
// The underline of double-byte text: a one-pixel line one pixel below the baseline, from x for
// width pixels, in the device's nearest colour to `colour`.
void text_draw_underline(HDC dc, int x, int baseline, int width, COLORREF colour);

int text_line_of_y(const EditRecord* e, int y);
int text_line_of_position(const EditRecord* e, int position);
// Character position under a point: mode 0 gives -1 off the text, mode 1 the nearest position.
int text_position_at(EditRecord* e, TextMeasurer& m, int x, int y, int mode, bool* at_end);
int text_position_at(EditRecord* e, int x, int y, int mode, bool* at_end);
RECT text_char_rect(EditRecord* e, TextMeasurer& m, int position);
// The same with the object's own fonts.
RECT text_char_rect(EditRecord* e, int position);
int text_measure(EditRecord* e, TextMeasurer& m, int start, int n);
int text_measure(EditRecord* e, int start, int n);

// Word steps through a text of 8-bit characters (double-byte aware; a space is " " or, in
// double-byte mode, the full-width space). The forward step from `start` (never past `end`) skips
// spaces, then goes over the non-spaces that stay together; the backward step from `position`
// (never before `lower`, from where characters are counted; `length` bounds the text) goes back
// over them and returns where they start. Two neighbouring characters stay together when the
// break classes join them (kWordBreakClasses) or, by default, when both are word characters, or
// with kWordCompareClasses when both have the same character class (letters and digits as one;
// with kWordSymbolsAsLetters symbols as letters too).
inline constexpr int kWordBreakClasses = 0x01;
inline constexpr int kWordSkipTrailingSpaces = 0x02;  // also go over the spaces after (before) it
inline constexpr int kWordStartFromSpace = 0x04;      // backward: first go back over spaces
inline constexpr int kWordCompareClasses = 0x08;
inline constexpr int kWordStopAfterSpaces = 0x10;     // stop once leading spaces were skipped
inline constexpr int kWordSymbolsAsLetters = 0x20;
int text_next_word_boundary(const char* text, int start, int end, int flags);
int text_prev_word_boundary(const char* text, int position, int length, int lower, int flags);
// Draws into a device context within the view rectangle and the clip.
void text_draw(EditRecord* e, HDC dc, const RECT* clip);

// The x of every position of a line (first .. next line's first), tabs and justification applied.
std::vector<int> text_line_xs(EditRecord* e, TextMeasurer& m, int line);

// The text op of a stored picture: its packed text read, laid out and drawn into the run's device
// context, its styles from the picture's file. A damaged text draws nothing.
struct PigReader;
int text_op_draw(PigReader* r);
// Draws a packed text record into a device context; false when the record cannot be read.
bool text_draw_packed(HDC dc, const uint8_t* record, uint32_t size, int style_table);
