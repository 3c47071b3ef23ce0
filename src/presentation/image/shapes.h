// Shapes: the one style record of rectangles, ovals, arcs, pies, polygons and lines, the rules for
// pens, brushes, patterns and ink modes, and the hit geometry that decides whether a click touches
// a shape.
//
// Owns: `GraphicStyle` (and its 48-byte stored form), the shape drawing calls, line bounds with
// arrow heads, the window-origin helpers and the hit tests.
// Promises: drawing leaves the DC with the stock black pen and white brush selected and deletes
// what it made; a pen width or height of 0 draws no outline (and no line at all); hit tests work in
// presentation coordinates and never draw.
#pragma once

#include <cstdint>

#include "platform/win32/gdi.h"

// Ink modes.
enum : uint8_t { kInkCopy = 0, kInkTransparent = 1, kInkInvert = 2, kInkTint = 3, kInkCopy4 = 4 };

struct GraphicStyle {
  uint8_t ink = 4;
  uint8_t style1 = 1;       // bit 3: polygons of pictures are closed
  uint8_t style2 = 0;
  uint8_t arrows = 0;       // 1 at the start point, 2 at the end point, 3 both
  uint16_t fill_on = 1;
  COLORREF fill_fore = 0x000000;
  COLORREF fill_back = 0xFFFFFF;
  uint32_t unused = 0;
  uint8_t fill_pattern[8] = {};
  uint16_t pen_on = 1;
  int16_t pen_w = 1;
  int16_t pen_h = 1;
  COLORREF pen_colour = 0x000000;
  COLORREF pen_back = 0xFFFFFF;
  uint8_t pen_pattern[8] = {};
};
inline constexpr int kGraphicStyleSize = 48;

void graphic_style_init(GraphicStyle* s);
void graphic_style_store(const GraphicStyle& s, uint8_t out[kGraphicStyleSize]);
void graphic_style_load(GraphicStyle* s, const uint8_t in[kGraphicStyleSize]);

// Drawing. `colour` is the tint colour (ink mode 3).
void shape_draw_rect(HDC dc, const GraphicStyle& s, const RECT& r, COLORREF colour);
void shape_draw_oval(HDC dc, const GraphicStyle& s, const RECT& r, COLORREF colour);
void shape_draw_round_rect(HDC dc, const GraphicStyle& s, const RECT& r, int cw, int ch, COLORREF colour);
void shape_draw_arc(HDC dc, const GraphicStyle& s, const RECT& r, POINT p1, POINT p2, COLORREF colour);
void shape_draw_pie(HDC dc, const GraphicStyle& s, const RECT& r, POINT p1, POINT p2, COLORREF colour);
void shape_draw_polygon(HDC dc, const GraphicStyle& s, const POINT* pts, int n, COLORREF colour);
void shape_draw_line(HDC dc, const GraphicStyle& s, int x1, int y1, int x2, int y2, COLORREF colour);
void draw_frame_rect(HDC dc, const RECT& r);
// Bounding rectangle of a line of pen width w, with room for arrow heads when asked.
void shape_line_bounds(RECT* out, POINT p1, POINT p2, int w, bool arrows);

POINT dc_get_window_origin(HDC dc);
void dc_set_window_origin(HDC dc, POINT p);
void dc_offset_window_origin(HDC dc, int dx, int dy);

// Hit geometry.
bool rects_touch(const RECT& a, const RECT& b);
bool hit_rect_frame(const RECT& hit, const RECT& shape, int pen_w, int pen_h, bool filled);
bool hit_oval_frame(const RECT& hit, const RECT& shape, int pen_w, int pen_h, bool filled);
bool point_in_oval(POINT p, const RECT& r);
bool hit_line(const RECT& hit, POINT p1, POINT p2, int pen_w, int pen_h);
// The index of the edge hit (or -2 when inside a closed polygon), -1 for a miss.
int hit_polygon(const RECT& hit, int n, const POINT* pts, const RECT& bounds, int pen_w, int pen_h, bool closed);
bool segments_intersect(POINT p1, POINT p2, POINT q1, POINT q2);
int ccw(POINT a, POINT b, POINT c);
