// Styled texts of the piece builder: the file's text styles (its style record) and texts made
// of runs (style, or font, size, face and colour of their own; plain text, an embedded
// expression, or a hyperlink to an icon), stored as the packed texts that display icons'
// pictures and text-entry fields hold.
//
// Owns: `PieceTextStyle`, `PieceText`, the style record writer, the packed text writer of a
// description, the styles made for runs that give their own font, and the dependency list of a
// watched expression.
// Promises: the same description always gives the same bytes; style numbers a text names must
// be styles of the file (or are made for its runs), else the description is refused.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PieceTextStyle {
  int number = 0;               // 1..32767, each once
  std::string font;             // a Windows face name ("" : none, the run's own face applies)
  int size = 0;                 // points (0 : none)
  int face = 0;                 // 1 bold, 2 italic, 4 underline
  bool has_face = false;
  bool has_colour = false;
  uint32_t colour = 0;          // 0xRRGGBB
  int align = -1;               // 0 left, 1 centre, 2 right, 3 justified (-1: none)
  int left_indent = 0, right_indent = 0, first_indent = 0;
  bool has_indents = false;
  std::vector<int> tabs;        // tab stops (negative: decimal stop)
  bool has_number_format = false;
  uint32_t number_format = 0;
  bool hot = false;             // hot text (hyperlink look and click)
  int trigger = 0;              // 0 click, 1 double click, 2 pointer over
  bool highlight = false;       // the span is highlighted while pressed
  int cursor = 0;               // its own pointer (0: none)
  uint16_t link = 0;            // the icon number the style links to (0: none)
};

struct PieceTextRun {
  int style = 0;           // 0: a style made from the run's own attributes (or the default)
  PieceTextStyle own;      // the run's own attributes (own.number unused)
  bool has_own = false;
  std::string text;        // plain text (carriage returns end paragraphs)
  std::string expr;        // an embedded expression: its source
  uint16_t expr_number = 0;  // the icon property that holds it (set by the builder)
  uint16_t link = 0;       // a hyperlink to an icon number (0: none)
  bool hot_span = false;   // its style is hot text (or links): the run is marked by a style range
};

struct PieceText {
  std::array<int, 4> rect{};  // view rectangle: left, top, right, bottom
  int draw_mode = 4;          // 0 opaque .. 4 opaque background (default), 1 transparent
  uint32_t background = 0xFFFFFF;
  bool scrolling = false;
  int frame = 1;              // 1 none, 2 a one-pixel frame
  int line_spacing = 0x7000;
  std::vector<PieceTextRun> runs;
  int line = 0;               // the description's line
};

// The styles of a file with the styles its texts' runs need added (runs with their own
// attributes get a style of their own, equal ones shared); runs are given their style numbers.
// False with a message when a run names a style the file does not have.
bool text_styles_resolve(std::vector<PieceTextStyle>* styles, std::vector<PieceText*> texts, std::string* error);
// The style record (type 19) of a list of styles; empty when there are none.
std::vector<uint8_t> text_style_record(const std::vector<PieceTextStyle>& styles, int default_style);
// The packed text of a described text (its embedded expressions numbered already).
std::vector<uint8_t> text_packed(const PieceText& t);
// A text op (152) of a picture holding the packed text.
std::vector<uint8_t> text_picture_op(const PieceText& t);
// The packed text that gives an entry field its style: no characters, one run of the style.
std::vector<uint8_t> text_style_only(int style);
// The dependency property (tag + 2000) of a compiled expression: every variable it reads, as
// "variable changed" events.
std::vector<uint8_t> text_code_dependencies(const std::vector<uint8_t>& block);
