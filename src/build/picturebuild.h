// Pictures of the piece builder: a description of shapes, lines, fills, colours and imported
// bitmaps, turned into the stored picture a display icon shows.
//
// Owns: `PiecePicture` and `picture_build`. Promises: the same description always gives the same
// bytes; a bitmap file that cannot be read or decoded is refused with its name and the reason.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "build/textbuild.h"

struct PicturePoint {
  int x = 0, y = 0;
};

struct PictureElement {
  enum Kind { kRect, kOval, kRoundRect, kLine, kPolygon, kArc, kPie, kBitmap, kText, kOle, kMedia };
  Kind kind = kRect;
  std::array<int, 4> rect{};             // left, top, right, bottom (lines: x1, y1, x2, y2)
  std::array<int, 2> corner{16, 16};     // rounded rectangles
  std::array<int, 4> radials{};          // arcs and pies: x1, y1, x2, y2
  std::vector<PicturePoint> points;      // polygons
  bool closed = true;                    // polygons
  bool has_fill = true;                  // false: no fill
  bool has_fill_colours = false;         // `fill` or `fill_back` given (one-bit indexed bitmaps)
  uint32_t fill = 0x000000;              // 0xRRGGBB
  uint32_t fill_back = 0xFFFFFF;
  std::array<uint8_t, 8> pattern{};      // fill pattern rows (all 0: solid)
  bool has_pen = true;
  uint32_t pen = 0x000000;
  int pen_width = 1;
  int arrows = 0;                        // lines: 1 start, 2 end, 3 both
  int ink = 0;                           // ink mode
  std::string file;                      // bitmaps: PNG or BMP, relative to the description
  bool transparent = false;              // bitmaps: white pixels (and clear alpha) show through
  bool indexed = false;                  // bitmaps: a 1-, 4- or 8-bit BMP keeps its own rows and
                                         // colours (the picture's colour table, op 86)
  bool in_record = false;                // bitmaps: kept in a bitmap record of their own (op 96)
  bool has_pen_pattern = false;
  std::array<uint8_t, 8> pen_pattern{};  // the pen's pattern rows
  bool has_pen_back = false;
  uint32_t pen_back = 0xFFFFFF;
  int line = 0;                          // the description's line, for messages
  PieceText text;                        // texts (build/textbuild.h): rect is text.rect
  // OLE objects: `rect` the bounds, `file` the stored picture (PNG or BMP; empty: none), the
  // activation (0 none, 1 a click, 2 a double click), the verb it runs and the storage bytes.
  int activation = 0;
  int verb = -1;
  std::vector<uint8_t> ole_data;
  // Imported media (a stored media holder): `rect` the placement rectangle, `file` the picture
  // embedded as it stands (empty: linked), else the icon's expression property naming the file.
  int media_property = 0;
  int media_mode = 0;                    // 0 scale, 1 crop, 2 natural size
  int media_align = 0;                   // 0..8
  bool has_source = false;               // the part of the picture shown
  std::array<int, 4> source{};
};

struct PiecePicture {
  bool has_frame = false;
  std::array<int, 4> frame{};            // the picture's frame; default: the box of its elements
  std::vector<PictureElement> elements;  // drawn in order, the first at the back
};

// A bitmap record (type 53) that the picture's op 96 names: its body (the bitmap, then its mask
// when it has one) and where in the picture the record's number is to be written (a u32).
struct PictureRecord {
  std::vector<uint8_t> body;
  size_t id_at = 0;
};

// The stored picture's bytes; false with `error` set when a bitmap cannot be imported. Bitmaps
// kept in records of their own go to `records` (null: such bitmaps are refused).
bool picture_build(const PiecePicture& p, const std::string& base_dir, std::vector<uint8_t>* out,
                   std::string* error, std::vector<PictureRecord>* records = nullptr);
// A bitmap file (PNG, or BMP of 1, 4, 8, 24 or 32 bits) as 0xAARRGGBB pixels, top row first.
bool picture_read_image(const std::string& path, int* w, int* h, std::vector<uint32_t>* px, std::string* error);
