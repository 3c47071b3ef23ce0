// Shape drawing through the drawing layer, and the hit geometry of shapes.
#include "presentation/image/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/le_bytes.h"

namespace {

// Draws boxes, ovals, arcs, pies, polygons and lines on a device context from a GraphicStyle, and
// decides whether a hit rectangle touches such shapes. Drawing ends in draw_passes, which chooses
// raster operation, colours, pen and brush and calls a small callback for the geometry, except for
// thin slanted lines and plain frames, which call GDI directly. Wider or straight lines are first
// turned into filled rectangles or polygons. The hit functions need no device context and work on
// coordinates alone.
constexpr COLORREF kWhiteRef = 0xFFFFFF;
constexpr COLORREF kBlackRef = 0x000000;

// The high byte 2 marks a palette-relative colour, which GDI matches to the selected logical
// palette; the mask first drops any flag byte already in the value.
COLORREF pal_rel(COLORREF c) { return 0x02000000u | (c & 0xFFFFFF); }

// In a monochrome pattern brush a 0 bit takes the text colour and a 1 bit the background colour,
// so an all-zero pattern is solid foreground.
bool pattern_solid(const uint8_t p[8]) {
  for (int i = 0; i < 8; ++i)
    if (p[i]) return false;
  return true;
}
bool pattern_clear(const uint8_t p[8]) {
  for (int i = 0; i < 8; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}
bool copy_mode(uint8_t ink) { return ink == 0 || ink == 4 || ink == 7; }

// Pens wider or higher than this draw at this size: a stored picture gives any 16-bit size, and
// a pen far larger than any screen only costs time.
constexpr int16_t kMaxPen = 255;
GraphicStyle tamed(const GraphicStyle& s) {
  GraphicStyle t = s;
  // Zero and negative sizes pass through unchanged; the drawing functions treat them as no pen.
  t.pen_w = std::min(t.pen_w, kMaxPen);
  t.pen_h = std::min(t.pen_h, kMaxPen);
  return t;
}


HBRUSH pattern_brush(const uint8_t pat[8]) {
  uint8_t rows[16] = {};
  // CreateBitmap wants each row padded to 16 bits, so the eight pattern bytes go to the even
  // offsets and the odd ones stay zero.
  for (int i = 0; i < 8; ++i) rows[i * 2] = pat[i];
  HBITMAP bm = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH b = CreatePatternBrush(bm);
  DeleteObject(bm);
  return b;
}

// The pen, brush and colours of one pass.
struct Pass {
  HPEN pen{};
  HBRUSH brush{};
  bool has_pen = false, has_brush = false;
};

// An empty handle means no outline, and draw_passes then selects the null pen. `white` asks for
// the first of two passes, where the outline is whitened before its real colour is masked in. The
// caller deletes the pen.
HPEN make_pen(HDC dc, const GraphicStyle& s, COLORREF colour, bool white) {
  (void)dc;
  if (!s.pen_on || s.pen_w <= 0 || s.pen_h <= 0) return HPEN{};
  COLORREF c;
  if (white) c = kWhiteRef;
  else if (s.ink == kInkTint) c = colour;
  else if (s.ink == kInkInvert || pattern_clear(s.pen_pattern)) c = kWhiteRef;
  else c = s.pen_colour;
  return CreatePen(PS_SOLID, s.pen_w, pal_rel(c));
}

HBRUSH make_brush(HDC dc, const GraphicStyle& s) {
  if (!s.fill_on) return HBRUSH{};
  // A solid brush carries its own colour. The pattern brush below takes its colours from the
  // device context when it draws, so one brush can serve both passes with different colours.
  if (copy_mode(s.ink) && pattern_solid(s.fill_pattern))
    return CreateSolidBrush(GetNearestColor(dc, pal_rel(s.fill_fore)));
  return pattern_brush(s.fill_pattern);
}

// Sets what the 0 bits (text) and 1 bits (back) of the pattern paint. For inverting, white under
// XOR flips a pixel and black leaves it alone.
void set_fill_colours(HDC dc, const GraphicStyle& s, COLORREF colour) {
  COLORREF text, back;
  if (copy_mode(s.ink)) {
    text = s.fill_fore;
    back = s.fill_back;
  } else if (s.ink == kInkTint) {
    text = colour;
    back = kBlackRef;
  } else if (s.ink == kInkTransparent && (s.fill_back & 0xFFFFFF) != kWhiteRef) {
    text = kWhiteRef;
    back = s.fill_back;
  } else {
    text = kWhiteRef;
    back = kBlackRef;
  }
  SetTextColor(dc, pal_rel(text));
  SetBkColor(dc, pal_rel(back));
}

using ShapeFn = void (*)(HDC dc, const void* geo);

// Runs a shape once or in the two passes of the transparent and tint modes.
void draw_passes(HDC dc, const GraphicStyle& s, COLORREF colour, bool use_pen, bool use_brush, ShapeFn fn,
                 const void* geo) {
  int old_rop = GetROP2(dc);
  COLORREF old_text = GetTextColor(dc), old_bk = GetBkColor(dc);
  bool two = (s.ink == kInkTransparent || s.ink == kInkTint) && s.fill_on && use_brush;
  HBRUSH brush = use_brush ? make_brush(dc, s) : HBRUSH{};
  auto select = [&](HPEN pen, HBRUSH br) {
    SelectObject(dc, pen ? HGDIOBJ(pen) : GetStockObject(NULL_PEN));
    SelectObject(dc, br ? HGDIOBJ(br) : GetStockObject(NULL_BRUSH));
  };
  // First pass ORs, second pass ANDs. In tint mode a 0 bit gives (dest OR colour) AND colour,
  // which is the colour; a 1 bit gives (dest OR black) AND white, which is the destination
  // unchanged. Transparent mode works alike when the back colour is white; any other back colour
  // is painted as itself.
  if (two) {
    HPEN white = use_pen ? make_pen(dc, s, colour, true) : HPEN{};
    set_fill_colours(dc, s, colour);
    SetROP2(dc, R2_MERGEPEN);
    select(white, brush);
    fn(dc, geo);
    HPEN real = use_pen ? make_pen(dc, s, colour, false) : HPEN{};
    if (s.ink == kInkTint) {
      SetTextColor(dc, pal_rel(colour));
      SetBkColor(dc, pal_rel(kWhiteRef));
    } else {
      SetTextColor(dc, pal_rel(s.fill_fore));
      SetBkColor(dc, pal_rel(s.fill_back));
    }
    SetROP2(dc, R2_MASKPEN);
    select(real, brush);
    fn(dc, geo);
    // Pens must be out of the device context before they are deleted, since GDI does not delete a
    // selected object.
    select(HPEN{}, HBRUSH{});
    if (white) DeleteObject(white);
    if (real) DeleteObject(real);
  } else {
    HPEN pen = use_pen ? make_pen(dc, s, colour, false) : HPEN{};
    set_fill_colours(dc, s, colour);
    SetROP2(dc, s.ink == kInkInvert ? R2_XORPEN : R2_COPYPEN);
    select(pen, brush);
    fn(dc, geo);
    select(HPEN{}, HBRUSH{});
    if (pen) DeleteObject(pen);
  }
  // The caller's own pen and brush are not put back: the context is left with the stock black pen
  // and white brush, while raster operation and colours are restored. The fill brush can be
  // deleted only after this.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  if (brush) DeleteObject(brush);
  SetROP2(dc, old_rop);
  SetTextColor(dc, old_text);
  SetBkColor(dc, old_bk);
}

// The rectangle a framed shape is drawn in: shrunk by half the pen height, the right and bottom
// edges first grown by one when that height is even.
RECT inset_for_pen(const GraphicStyle& s, RECT r) {
  int h = s.pen_on ? s.pen_h : 0;
  if (h < 0) h = 0;
  // Pen height 2 turns 10,10,20,20 into 11,11,20,20, and height 3 into 11,11,19,19. Without a pen
  // the height is 0, and the rectangle only grows to 10,10,21,21, which makes up for the pixel
  // that GDI leaves off at the right and bottom with a null pen.
  if (h % 2 == 0) {
    ++r.right;
    ++r.bottom;
  }
  int d = h / 2;
  return RECT{r.left + d, r.top + d, r.right - d, r.bottom - d};
}

// For a round rectangle `a` and `b` are the width and height of the corner ellipse; for arcs and
// pies `a`,`b` and `c`,`d` are the two points whose rays from the centre bound the curve.
struct BoxGeo {
  RECT r;
  int a = 0, b = 0, c = 0, d = 0;
  int kind = 0;  // 0 rect, 1 oval, 2 round rect, 3 arc, 4 pie
};

void box_fn(HDC dc, const void* g) {
  const auto* b = static_cast<const BoxGeo*>(g);
  const RECT& r = b->r;
  switch (b->kind) {
    case 0: Rectangle(dc, r.left, r.top, r.right, r.bottom); break;
    case 1: Ellipse(dc, r.left, r.top, r.right, r.bottom); break;
    case 2: RoundRect(dc, r.left, r.top, r.right, r.bottom, b->a, b->b); break;
    case 3: Arc(dc, r.left, r.top, r.right, r.bottom, b->a, b->b, b->c, b->d); break;
    default: Pie(dc, r.left, r.top, r.right, r.bottom, b->a, b->b, b->c, b->d); break;
  }
}

void draw_box(HDC dc, const GraphicStyle& style, BoxGeo g, COLORREF colour) {
  const GraphicStyle s = tamed(style);
  bool pen = s.pen_on && s.pen_w > 0 && s.pen_h > 0;
  // An arc is an open curve with no interior, so it never gets a brush.
  bool brush = s.fill_on && g.kind != 3;
  if (!pen && !brush) return;
  if (s.ink == kInkInvert && (g.kind == 1 || g.kind == 2) && s.fill_on && s.pen_on && s.pen_h == 1) {
    // The interior first, then the outline alone, so that no pixel is inverted twice.
    BoxGeo inner = g;
    RECT r = inset_for_pen(s, g.r);
    inner.r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    GraphicStyle fill_only = s;
    fill_only.pen_on = 0;
    draw_passes(dc, fill_only, colour, false, true, box_fn, &inner);
    BoxGeo outline = g;
    // `r` has already been inset, so both passes go straight to draw_passes; going through
    // draw_box again would inset it twice.
    outline.r = r;
    draw_passes(dc, s, colour, true, false, box_fn, &outline);
    return;
  }
  g.r = inset_for_pen(s, g.r);
  draw_passes(dc, s, colour, pen, brush, box_fn, &g);
}

// The points are borrowed and must outlive the draw_passes call.
struct PolyGeo {
  const POINT* p;
  int n;
  bool fill;
};
void poly_fn(HDC dc, const void* g) {
  const auto* pg = static_cast<const PolyGeo*>(g);
  if (pg->fill) Polygon(dc, pg->p, pg->n);
  else Polyline(dc, pg->p, pg->n);
}

void fill_rect_colour(HDC dc, const GraphicStyle& s, const RECT& r, COLORREF c) {
  GraphicStyle f = s;
  f.fill_on = 1;
  f.pen_on = 0;
  f.fill_fore = c;
  std::memset(f.fill_pattern, 0, 8);
  // A solid fill gives the same result in one copying pass, so the two-pass modes are replaced;
  // inverting is kept.
  if (f.ink == kInkTransparent || f.ink == kInkTint) f.ink = kInkCopy;
  BoxGeo g;
  g.r = r;
  draw_passes(dc, f, c, false, true, box_fn, &g);
}

int iround(double v) { return int(std::lround(v)); }

// Moves (x, y) towards (tx, ty) by n steps of a Bresenham line.
POINT bresenham_steps(POINT from, POINT to, int n) {
  // `dy` is held negative so that one error term serves both axes. From (0,0) towards (10,5), two
  // steps reach (2,1) and three reach (3,2). Steps count along the longer axis, and the walk stops
  // early at the target.
  int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
  int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
  int err = dx + dy;
  POINT p = from;
  for (int i = 0; i < n && (p.x != to.x || p.y != to.y); ++i) {
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      p.x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      p.y += sy;
    }
  }
  return p;
}

// Convex hull (counter-clockwise) of a few points.
std::vector<POINT> hull(std::vector<POINT> p) {
  std::sort(p.begin(), p.end(), [](POINT a, POINT b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  p.erase(std::unique(p.begin(), p.end(), [](POINT a, POINT b) { return a.x == b.x && a.y == b.y; }), p.end());
  // One or two distinct points have no turn to test and are returned as they are.
  if (p.size() < 3) return p;
  auto cross = [](POINT o, POINT a, POINT b) {
    return int64_t(a.x - o.x) * (b.y - o.y) - int64_t(a.y - o.y) * (b.x - o.x);
  };
  std::vector<POINT> h(p.size() * 2);
  size_t k = 0;
  // Over the sorted points this builds one chain from left to right, and the next loop the other
  // one back. A point that does not make a strict left turn is dropped, so points in the middle of
  // an edge vanish too.
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // `t` keeps the return chain from popping points of the finished first chain.
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  // The last point stored repeats the first, so it is cut off.
  h.resize(k - 1);
  return h;
}

}  // namespace

void graphic_style_init(GraphicStyle* s) { *s = GraphicStyle{}; }

// Writes 48 little-endian bytes at fixed, partly unaligned offsets, which graphic_style_load must
// mirror exactly. Pen sizes are stored as raw 16-bit patterns and read back as signed, so negative
// values survive.
void graphic_style_store(const GraphicStyle& s, uint8_t o[kGraphicStyleSize]) {
  std::memset(o, 0, kGraphicStyleSize);
  o[0] = s.ink;
  o[1] = s.style1;
  o[2] = s.style2;
  o[3] = s.arrows;
  le::put16(o + 4, s.fill_on);
  le::put32(o + 6, s.fill_fore);
  le::put32(o + 10, s.fill_back);
  le::put32(o + 14, s.unused);
  std::memcpy(o + 18, s.fill_pattern, 8);
  le::put16(o + 26, s.pen_on);
  le::put16(o + 28, uint16_t(s.pen_w));
  le::put16(o + 30, uint16_t(s.pen_h));
  le::put32(o + 32, s.pen_colour);
  le::put32(o + 36, s.pen_back);
  std::memcpy(o + 40, s.pen_pattern, 8);
}

void graphic_style_load(GraphicStyle* s, const uint8_t i[kGraphicStyleSize]) {
  s->ink = i[0];
  s->style1 = i[1];
  s->style2 = i[2];
  s->arrows = i[3];
  s->fill_on = le::u16(i + 4);
  s->fill_fore = le::u32(i + 6);
  s->fill_back = le::u32(i + 10);
  s->unused = le::u32(i + 14);
  std::memcpy(s->fill_pattern, i + 18, 8);
  s->pen_on = le::u16(i + 26);
  s->pen_w = le::i16(i + 28);
  s->pen_h = le::i16(i + 30);
  s->pen_colour = le::u32(i + 32);
  s->pen_back = le::u32(i + 36);
  std::memcpy(s->pen_pattern, i + 40, 8);
}

void shape_draw_rect(HDC dc, const GraphicStyle& s, const RECT& r, COLORREF colour) {
  BoxGeo g;
  g.r = r;
  g.kind = 0;
  draw_box(dc, s, g, colour);
}
void shape_draw_oval(HDC dc, const GraphicStyle& s, const RECT& r, COLORREF colour) {
  BoxGeo g;
  g.r = r;
  g.kind = 1;
  draw_box(dc, s, g, colour);
}
void shape_draw_round_rect(HDC dc, const GraphicStyle& s, const RECT& r, int cw, int ch, COLORREF colour) {
  BoxGeo g;
  g.r = r;
  g.kind = 2;
  g.a = cw;
  g.b = ch;
  draw_box(dc, s, g, colour);
}
void shape_draw_arc(HDC dc, const GraphicStyle& s, const RECT& r, POINT p1, POINT p2, COLORREF colour) {
  BoxGeo g{r, p1.x, p1.y, p2.x, p2.y, 3};
  draw_box(dc, s, g, colour);
}
void shape_draw_pie(HDC dc, const GraphicStyle& s, const RECT& r, POINT p1, POINT p2, COLORREF colour) {
  BoxGeo g{r, p1.x, p1.y, p2.x, p2.y, 4};
  draw_box(dc, s, g, colour);
}

void shape_draw_polygon(HDC dc, const GraphicStyle& style, const POINT* pts, int n, COLORREF colour) {
  const GraphicStyle s = tamed(style);
  if (n < 2) return;
  bool pen = s.pen_on && s.pen_w > 0 && s.pen_h > 0;
  // With the pen off the missing last edge cannot show, so the shape may be drawn as closed.
  bool closed = (pts[0].x == pts[n - 1].x && pts[0].y == pts[n - 1].y) || !s.pen_on;
  if (closed) {
    PolyGeo g{pts, n, true};
    if (pen || s.fill_on) draw_passes(dc, s, colour, pen, s.fill_on != 0, poly_fn, &g);
    return;
  }
  // An open outline takes two calls, because Polygon would also stroke the edge from the last
  // point back to the first.
  if (s.fill_on) {
    PolyGeo g{pts, n, true};
    draw_passes(dc, s, colour, false, true, poly_fn, &g);
  }
  if (pen) {
    PolyGeo g{pts, n, false};
    draw_passes(dc, s, colour, true, false, poly_fn, &g);
  }
}

void shape_draw_line(HDC dc, const GraphicStyle& style, int x1, int y1, int x2, int y2, COLORREF colour) {
  const GraphicStyle s = tamed(style);
  if (!s.pen_on || s.pen_w <= 0 || s.pen_h <= 0) return;
  const int w = s.pen_w, h = s.pen_h;
  COLORREF pen_colour = s.ink == kInkTint ? colour : s.ink == kInkInvert ? kWhiteRef : s.pen_colour;
  // Ends anywhere in 32 bits are drawn as their nearest points of the drawing range.
  x1 = coord_clamp(x1), y1 = coord_clamp(y1), x2 = coord_clamp(x2), y2 = coord_clamp(y2);
  POINT a{x1, y1}, b{x2, y2};
  if (s.arrows) {
    // Head length in pixels: 10 for width 1, 13 for width 2, and for width 3 (35 / 2) - 1 = 16.
    int o = w == 1 ? 10 : w == 2 ? 13 : ((w * 5 + 20) / 2) - 1;
    double dx = double(x2) - x1, dy = double(y2) - y1;
    int len = iround(std::sqrt(dx * dx + dy * dy));
    bool start = s.arrows & 1, end = s.arrows & 2;
    bool both = start && end;
    // Heads are left out when they would not fit: with width 1, two heads need a line longer than
    // 20 and one head a line longer than 10.
    if ((both && 2 * o < len) || (!both && o < len)) {
      double ang = std::atan2(dy, dx);
      int t = o + 1;
      int ax = iround(t * std::cos(ang)), ay = iround(t * std::sin(ang));
      // Half the width of the head's base; width 1 gives t = 11 and v = 4. The vector is turned a
      // quarter circle from the line's direction.
      int v = int(t * 0.4067366);
      int vx = int(v * std::cos(ang - M_PI / 2)), vy = int(v * std::sin(ang - M_PI / 2));
      GraphicStyle head = s;
      head.fill_on = 1;
      head.fill_fore = s.pen_colour;
      std::memset(head.fill_pattern, 0, 8);
      head.pen_on = 0;
      if (head.ink == kInkTransparent) head.ink = kInkCopy;
      // Both heads are placed from the original ends, since `a` is moved before the second head is
      // worked out.
      POINT oa = a, ob = b;
      if (start) {
        POINT poly[4] = {oa, {oa.x + ax - vx, oa.y + ay - vy}, {oa.x + ax + vx, oa.y + ay + vy}, oa};
        PolyGeo g{poly, 4, true};
        draw_passes(dc, head, colour, false, true, poly_fn, &g);
        // The shaft is pulled back by seven tenths of the head length, so it ends beneath the head
        // and does not blunt the tip.
        a = bresenham_steps(oa, ob, 7 * o / 10);
      }
      if (end) {
        POINT poly[4] = {ob, {ob.x - ax - vx, ob.y - ay - vy}, {ob.x - ax + vx, ob.y - ay + vy}, ob};
        PolyGeo g{poly, 4, true};
        draw_passes(dc, head, colour, false, true, poly_fn, &g);
        b = bresenham_steps(ob, oa, 7 * o / 10);
      }
    }
  }
  if (a.y == b.y || a.x == b.x) {
    // The pen's sweep as the rectangle call takes it (right and bottom edges not filled).
    RECT r{std::min(a.x, b.x) - w / 2, std::min(a.y, b.y) - h / 2, std::max(a.x, b.x) + (w + 1) / 2 + 1,
           std::max(a.y, b.y) + (h + 1) / 2 + 1};
    // From (10,5) to (20,5) with a 1 x 1 pen the rectangle is 10,5,22,7. Drawn with a null pen it
    // covers columns 10 to 20 of row 5, both ends included.
    fill_rect_colour(dc, s, r, pen_colour);
    return;
  }
  if (w == 1) {
    HPEN pen = CreatePen(PS_SOLID, 1, pal_rel(pen_colour));
    int old_rop = SetROP2(dc, s.ink == kInkInvert ? R2_XORPEN : R2_COPYPEN);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, a.x, a.y, nullptr);
    LineTo(dc, b.x, b.y);
    // LineTo leaves out its end pixel, so one more step to the right paints it.
    LineTo(dc, b.x + 1, b.y);  // the end point itself
    SelectObject(dc, old);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    SetROP2(dc, old_rop);
    return;
  }
  // The polygon swept by the w x h pen rectangle from start to end.
  int l = -w / 2, r = w - w / 2, t = -h / 2, bo = h - h / 2;
  std::vector<POINT> pts;
  for (POINT p : {a, b}) {
    pts.push_back({p.x + l, p.y + t});
    pts.push_back({p.x + r, p.y + t});
    pts.push_back({p.x + r, p.y + bo});
    pts.push_back({p.x + l, p.y + bo});
  }
  std::vector<POINT> hp = hull(pts);
  GraphicStyle f = s;
  f.fill_on = 1;
  f.pen_on = 0;
  f.fill_fore = pen_colour;
  std::memset(f.fill_pattern, 0, 8);
  if (f.ink == kInkTransparent || f.ink == kInkTint) f.ink = kInkCopy;
  PolyGeo g{hp.data(), int(hp.size()), true};
  draw_passes(dc, f, pen_colour, false, true, poly_fn, &g);
}

void draw_frame_rect(HDC dc, const RECT& r) {
  // The null brush keeps the interior untouched; the frame uses whatever pen the caller has
  // selected.
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, old);
}

void shape_line_bounds(RECT* out, POINT p1, POINT p2, int w, bool arrows) {
  // Formed in 64 bits and clamped to the drawing range: a line's ends may be any 32-bit values.
  const int64_t g = w / 2;
  int64_t left = int64_t(std::min(p1.x, p2.x)) - g, top = int64_t(std::min(p1.y, p2.y)) - g;
  int64_t right = int64_t(std::max(p1.x, p2.x)) + g, bottom = int64_t(std::max(p1.y, p2.y)) + g;
  if (w % 2) {
    ++right;
    ++bottom;
  }
  if (arrows) {
    // Extra room for arrow heads on every side: 5 for width 1, 30 / 4 = 7 for width 2, 10 for
    // width 4.
    const int64_t e = ((w == 1 ? 0 : int64_t(w)) * 5 + 20) / 4;
    left -= e;
    top -= e;
    right += e;
    bottom += e;
  }
  *out = RECT{coord_clamp(left), coord_clamp(top), coord_clamp(right), coord_clamp(bottom)};
}

POINT dc_get_window_origin(HDC dc) {
  // The origin reads as (0,0) if the call fails.
  POINT p{0, 0};
  GetWindowOrgEx(dc, &p);
  return p;
}
void dc_set_window_origin(HDC dc, POINT p) { SetWindowOrgEx(dc, p.x, p.y, nullptr); }
void dc_offset_window_origin(HDC dc, int dx, int dy) { OffsetWindowOrgEx(dc, dx, dy, nullptr); }

// ---- hit geometry ------------------------------------------------------------------------------

bool rects_touch(const RECT& a, const RECT& b) {
  if (b.top + b.bottom == 0 && b.left == 0 && b.right == 0) return true;
  // Edges are inclusive, so rectangles that merely share an edge touch.
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

bool hit_rect_frame(const RECT& hit, const RECT& shape, int pen_w, int pen_h, bool filled) {
  if (!rects_touch(shape, hit)) return false;
  if (filled) return true;
  int hw = hit.right - hit.left, hh = hit.bottom - hit.top;
  // The hit lies on the frame when it touches the shape but not this shrunken inside. For a shape
  // 0,0,100,100, pen 1 and a 4 x 4 hit, the inside is 5,5,95,95: a hit at 0,0,4,4 counts, one at
  // 40,40,44,44 does not.
  RECT inner{shape.left + hw + pen_w, shape.top + hh + pen_h, shape.right - hw - pen_w, shape.bottom - hh - pen_h};
  // The shape is too small to have an inside, so touching it is enough.
  if (inner.left > inner.right || inner.top > inner.bottom) return true;
  return !rects_touch(inner, hit);
}

bool point_in_oval(POINT p, const RECT& r) {
  int64_t cx = (int64_t(r.left) + r.right) / 2, cy = (int64_t(r.top) + r.bottom) / 2;
  int64_t rx = (int64_t(r.right) - r.left) / 2, ry = (int64_t(r.bottom) - r.top) / 2;
  int64_t dx = std::llabs(p.x - cx), dy = std::llabs(p.y - cy);
  // Halving distance and radius together keeps their ratio, the one thing the test depends on, so
  // each axis may be scaled alone. At 256 or less the fourth-degree products stay near 2^32 and
  // fit easily in 64 bits.
  while (dx > 256 || rx > 256) {
    dx /= 2;
    rx /= 2;
  }
  while (dy > 256 || ry > 256) {
    dy /= 2;
    ry /= 2;
  }
  // The ellipse equation multiplied out, which avoids dividing by a radius.
  return rx * rx * ry * ry >= dx * dx * ry * ry + dy * dy * rx * rx;
}

bool hit_oval_frame(const RECT& hit, const RECT& shape, int pen_w, int pen_h, bool filled) {
  int hw = hit.right - hit.left, hh = hit.bottom - hit.top;
  POINT c{(hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2};
  // Growing the oval by the hit's size lets the hit's centre stand in for the whole rectangle.
  RECT outer{shape.left - hw, shape.top - hh, shape.right + hw, shape.bottom + hh};
  if (!point_in_oval(c, outer)) return false;
  if (filled) return true;
  RECT inner{shape.left + hw + pen_w, shape.top + hh + pen_h, shape.right - hw - pen_w, shape.bottom - hh - pen_h};
  if (inner.left >= inner.right || inner.top >= inner.bottom) return true;
  return !point_in_oval(c, inner);
}

bool hit_line(const RECT& hit, POINT p1, POINT p2, int pen_w, int pen_h) {
  (void)pen_h;
  int hw = hit.right - hit.left;
  // The tolerance comes from the hit's width and the pen's width, and is used on both axes.
  int m = hw + pen_w / 2;
  RECT box{std::min(p1.x, p2.x) - m, std::min(p1.y, p2.y) - m, std::max(p1.x, p2.x) + m, std::max(p1.y, p2.y) + m};
  if (!rects_touch(box, hit)) return false;
  int64_t cx = (hit.left + hit.right) / 2, cy = (hit.top + hit.bottom) / 2;
  int64_t x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
  // Swapping the axes of steep lines keeps the slope within -1 to 1, and `dx` is then zero only
  // when both ends coincide.
  if (std::llabs(y2 - y1) > std::llabs(x2 - x1)) {
    std::swap(x1, y1);
    std::swap(x2, y2);
    std::swap(cx, cy);
  }
  int64_t dx = x2 - x1;
  // From (0,0) to (10,5) the slope is 32768, a half, so at cx = 4 the line is at 131072, which is
  // y = 2. The distance is then measured along the minor axis, not at right angles to the line.
  int64_t slope = dx == 0 ? 0 : ((y2 - y1) * 65536) / dx;  // 16.16
  int64_t y_at = y1 * 65536 + slope * (cx - x1);
  return std::llabs(y_at - cy * 65536) <= int64_t(m) * 65536;
}

// Returns the index of the first edge hit, -2 for a hit inside a closed polygon and -1 for a miss.
int hit_polygon(const RECT& hit, int n, const POINT* pts, const RECT& bounds, int pen_w, int pen_h, bool closed) {
  if (n <= 0 || !rects_touch(bounds, hit)) return -1;
  int edges = closed ? n : n - 1;
  for (int i = 0; i < edges; ++i) {
    POINT a = pts[i], b = pts[(i + 1) % n];
    // Repeated points, such as a last point equal to the first, give an edge without length and
    // are skipped, but indices still count them.
    if (a.x == b.x && a.y == b.y) continue;
    if (hit_line(hit, a, b, pen_w, pen_h)) return i;
  }
  if (!closed) return -1;
  int64_t cx = (hit.left + hit.right) / 2, cy = (hit.top + hit.bottom) / 2;
  int top = 0;
  for (int i = 1; i < n; ++i)
    if (pts[i].y < pts[top].y || (pts[i].y == pts[top].y && pts[i].x < pts[top].x)) top = i;
  int count = 0;
  for (int k = 0; k < n; ++k) {
    POINT a = pts[(top + k) % n], b = pts[(top + k + 1) % n];
    if (a.y == cy && a.x >= cx) continue;  // the start point lies on the ray
    // Counting an end on the ray as not below it makes a shared corner count once. For a square
    // from (0,0) to (10,10) and centre (5,5), just the right side crosses at x = 10; one crossing
    // is odd, so the point is inside.
    if ((a.y > cy) == (b.y > cy)) continue;
    double x = a.x + double(cy - a.y) * (b.x - a.x) / double(b.y - a.y);
    if (x >= cx && x <= 32767) ++count;
  }
  return count % 2 ? -2 : -1;
}

// The sign says on which side of the line from `a` to `b` the point `c` lies. For a = (0,0), b =
// (10,0), c = (0,10) it is 1, which looks clockwise on a screen whose y grows downward.
int ccw(POINT a, POINT b, POINT c) {
  int64_t d1x = b.x - a.x, d1y = b.y - a.y, d2x = c.x - a.x, d2y = c.y - a.y;
  if (d1x * d2y > d1y * d2x) return 1;
  if (d1x * d2y < d1y * d2x) return -1;
  if (a.y == b.y && b.y == c.y) return d2x > 0 ? 1 : d2x < 0 ? -1 : 0;
  // For points in line, the result tells where `c` falls. With a = (0,0) and b = (0,10), c =
  // (0,-3) gives -1, (0,14) gives 1 and (0,6) gives 0.
  if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
  if (d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y) return 1;
  return 0;
}

bool segments_intersect(POINT p1, POINT p2, POINT q1, POINT q2) {
  // Each segment's ends must lie on different sides of the other, or one of them on it; a zero
  // makes the product pass, so segments that only meet at an end intersect.
  return ccw(p1, p2, q2) * ccw(p1, p2, q1) <= 0 && ccw(q1, q2, p2) * ccw(q1, q2, p1) <= 0;
}
