// Lines and filled shapes: LineTo, Polyline, Polygon, Rectangle, RoundRect, Ellipse, Arc, Pie
// and Chord, drawn with the DC's pen, brush and binary raster operation.
//
// Promises: right and bottom edges are exclusive (a rectangle from (l, t) to (r, b) with a
// one-pixel pen covers columns l .. r-1 and rows t .. b-1); a line leaves out its last pixel;
// the pen's pixels and the brush's pixels of one shape are disjoint and every pixel is touched
// at most once per call, so drawing a shape twice with R2_XORPEN restores the surface. Wide pens
// are centred on the outline. Curved outlines are found on pixel centres.
#include <algorithm>
#include <cstring>
#include <cmath>

#include "platform/gdi/gdi_internal.h"

namespace gdi {
namespace {

// The widest outline band measured exactly (a band's width in pixels).
constexpr int kWidestBand = 2048;

// A set of device pixels over a bounding box.
struct Mask {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<uint8_t> m;
  Mask(const RECT& box) : x0(box.left), y0(box.top), w(std::max<int>(box.right - box.left, 0)),
                          h(std::max<int>(box.bottom - box.top, 0)), m(size_t(w) * h, 0) {}
  bool in(int x, int y) const { return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h; }
  void set(int x, int y) {
    if (in(x, y)) m[size_t(y - y0) * w + (x - x0)] = 1;
  }
  bool get(int x, int y) const { return in(x, y) && m[size_t(y - y0) * w + (x - x0)]; }
};

struct ShapeCtx {
  Dc* dc = nullptr;
  Target t;
  RECT box{};  // the clip box: no mask needs to be larger
  bool pen_null = true;
  int pen_w = 1;
  bool inside_frame = false;
  PatternView pen, brush;
  uint8_t rop3 = kRop3PatCopy;
};

bool begin(HDC hdc, ShapeCtx* c) {
  c->dc = dc_of(hdc);
  if (!c->dc || !target_of(c->dc, &c->t)) return false;
  c->box = c->t.clip.box();
  const Pen* p = pen_of(c->dc->st.pen);
  c->pen_null = !p || p->style == PS_NULL;
  if (p) {
    c->pen_w = std::max(p->width, 1);
    c->inside_frame = p->style == PS_INSIDEFRAME;
    uint32_t col = resolve_color(c->dc, p->color);
    c->pen.color = c->t.mono ? mono_of(col) : col;
  }
  c->brush = pattern_for(c->dc, c->t, c->dc->st.brush);
  c->rop3 = rop2_to_rop3(c->dc->st.rop2);
  return true;
}

void paint(ShapeCtx& c, const Mask* brush, const Mask* pen) {
  ScreenDraw sd(c.t);
  if (brush && brush->w > 0 && brush->h > 0 && !c.brush.none)
    pat_mask(c.t, sd, brush->x0, brush->y0, brush->w, brush->h, brush->m, c.brush, c.rop3);
  if (pen && pen->w > 0 && pen->h > 0 && !c.pen_null)
    pat_mask(c.t, sd, pen->x0, pen->y0, pen->w, pen->h, pen->m, c.pen, c.rop3);
}

RECT grow(const RECT& r, int by) { return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// The box of a set of points grown by a pen's width, limited to where drawing can show.
RECT points_box(const ShapeCtx& c, const POINT* p, int n) {
  RECT b{p[0].x, p[0].y, p[0].x + 1, p[0].y + 1};
  for (int i = 1; i < n; ++i) {
    b.left = std::min(b.left, p[i].x);
    b.top = std::min(b.top, p[i].y);
    b.right = std::max<LONG>(b.right, p[i].x + 1);
    b.bottom = std::max<LONG>(b.bottom, p[i].y + 1);
  }
  return rect_intersect(grow(b, c.pen_w + 1), grow(c.box, 1));
}

// A wide pen's square on a pixel, only where it lies inside the mask (one span per row).
void stamp_square(Mask& m, int x, int y, int width) {
  const int lo = width / 2;
  const int xa = std::max(x - lo, m.x0), xb = std::min(x - lo + width, m.x0 + m.w);
  const int ya = std::max(y - lo, m.y0), yb = std::min(y - lo + width, m.y0 + m.h);
  if (xa >= xb || ya >= yb) return;
  for (int yy = ya; yy < yb; ++yy) std::memset(&m.m[size_t(yy - m.y0) * m.w + size_t(xa - m.x0)], 1, size_t(xb - xa));
}

// Pixels of a segment from a to b, leaving out b; wide pens stamp a square on each pixel.
void line_pixels(Mask& m, POINT a, POINT b, int width) {
  int64_t dx = std::abs(int64_t(b.x) - a.x), dy = std::abs(int64_t(b.y) - a.y);
  if (dx > (1 << 20) || dy > (1 << 20)) {
    // Far-off end points: clip the segment to the mask first so the walk stays short.
    double t0 = 0, t1 = 1;
    double x0 = a.x, y0 = a.y, ddx = double(b.x) - a.x, ddy = double(b.y) - a.y;
    auto clip = [&](double p, double q) {
      if (p == 0) return q >= 0;
      double r = q / p;
      if (p < 0) {
        if (r > t1) return false;
        t0 = std::max(t0, r);
      } else {
        if (r < t0) return false;
        t1 = std::min(t1, r);
      }
      return true;
    };
    double l = m.x0 - width - 1, r = m.x0 + m.w + width + 1, t = m.y0 - width - 1, bt = m.y0 + m.h + width + 1;
    if (!clip(-ddx, x0 - l) || !clip(ddx, r - x0) || !clip(-ddy, y0 - t) || !clip(ddy, bt - y0)) return;
    POINT na{int(std::lround(x0 + t0 * ddx)), int(std::lround(y0 + t0 * ddy))};
    POINT nb{int(std::lround(x0 + t1 * ddx)), int(std::lround(y0 + t1 * ddy))};
    if (t1 < 1) nb = POINT{nb.x + (ddx > 0 ? 1 : ddx < 0 ? -1 : 0), nb.y + (ddy > 0 ? 1 : ddy < 0 ? -1 : 0)};
    a = na;
    b = nb;
    dx = std::abs(int64_t(b.x) - a.x);
    dy = std::abs(int64_t(b.y) - a.y);
  }
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int64_t err = dx - dy;
  int x = a.x, y = a.y;
  while (x != b.x || y != b.y) {
    if (width <= 1)
      m.set(x, y);
    else
      stamp_square(m, x, y, width);
    int64_t e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

// The outline band of a filled area: its pixels within `width` 4-steps of its outside (the
// city-block distance to the nearest pixel outside the area, the mask's border counting as
// outside), found by one forward and one backward pass.
Mask outline_of(const Mask& area, int width) {
  Mask band(RECT{area.x0, area.y0, area.x0 + area.w, area.y0 + area.h});
  const int w = area.w, h = area.h;
  if (w <= 0 || h <= 0 || width <= 0) return band;
  const int cap = width + 1;  // distances above width all count alike
  std::vector<uint16_t> d(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = &area.m[size_t(y) * w];
    uint16_t* dr = &d[size_t(y) * w];
    const uint16_t* up = y ? &d[size_t(y - 1) * w] : nullptr;
    for (int x = 0; x < w; ++x) {
      if (!a[x]) {
        dr[x] = 0;
        continue;
      }
      int v = std::min(x ? dr[x - 1] : 0, up ? up[x] : 0) + 1;
      dr[x] = uint16_t(std::min(v, cap));
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    uint16_t* dr = &d[size_t(y) * w];
    const uint16_t* down = y + 1 < h ? &d[size_t(y + 1) * w] : nullptr;
    uint8_t* b = &band.m[size_t(y) * w];
    for (int x = w - 1; x >= 0; --x) {
      if (!dr[x]) continue;
      int v = std::min<int>({int(dr[x]), (x + 1 < w ? dr[x + 1] : 0) + 1, (down ? down[x] : 0) + 1});
      dr[x] = uint16_t(v);
      b[x] = v <= width;
    }
  }
  return band;
}

// The outer box a pen of width w draws for the box l, t, r, b (exclusive right and bottom).
RECT pen_box(const ShapeCtx& c, RECT r) {
  if (c.pen_null) return RECT{r.left, r.top, r.right - 1, r.bottom - 1};
  if (c.inside_frame || c.pen_w <= 1) return r;
  int lo = c.pen_w / 2, hi = c.pen_w - 1 - lo;
  return RECT{r.left - lo, r.top - lo, r.right + hi, r.bottom + hi};
}

RECT device_box(const Dc* dc, int l, int t, int r, int b) { return lrect_to_drect(dc, l, t, r, b); }

template <class Inside>
Mask area_mask(const RECT& outer, const RECT& clipbox, Inside inside) {
  Mask m(rect_intersect(outer, clipbox));
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      if (inside(m.x0 + x, m.y0 + y)) m.m[size_t(y) * m.w + x] = 1;
  return m;
}

// The same for a shape whose rows are single spans symmetric about the box's centre column
// (ellipses, rounded rectangles): each row's ends are found by halving instead of testing every
// pixel, with the same pixel-centre test.
template <class Inside>
Mask convex_mask(const RECT& outer, const RECT& clipbox, Inside inside) {
  Mask m(rect_intersect(outer, clipbox));
  if (m.w <= 0 || m.h <= 0) return m;
  int mid = int((int64_t(outer.left) + outer.right) / 2);
  for (int y = 0; y < m.h; ++y) {
    int Y = m.y0 + y;
    if (!inside(mid, Y)) continue;
    int lo = outer.left, hi = mid;  // first inside pixel in [lo, hi]
    while (lo < hi) {
      int c = lo + (hi - lo) / 2;
      if (inside(c, Y)) hi = c;
      else lo = c + 1;
    }
    int left = lo;
    lo = mid, hi = outer.right - 1;  // last inside pixel in [lo, hi]
    while (lo < hi) {
      int c = lo + (hi - lo + 1) / 2;
      if (inside(c, Y)) lo = c;
      else hi = c - 1;
    }
    int right = lo + 1;
    left = std::max(left, m.x0);
    right = std::min(right, m.x0 + m.w);
    if (left < right) std::fill_n(&m.m[size_t(y) * m.w + (left - m.x0)], right - left, uint8_t(1));
  }
  return m;
}

// A shape whose rows are single spans symmetric about the box's centre column (ellipses,
// rounded rectangles), drawn row by row: the same pixels as draw_area, found by halving along
// each row and by intersecting the neighbouring rows' spans for the pen's band.
template <class Inside>
void draw_convex(ShapeCtx& c, const RECT& outer, Inside inside) {
  RECT evalbox = grow(c.box, std::min(c.pen_w, kWidestBand) + 1);
  RECT mb = rect_intersect(outer, evalbox);
  int h = mb.bottom - mb.top;
  if (h <= 0 || mb.right <= mb.left) return;
  std::vector<int> L(static_cast<size_t>(h)), R(static_cast<size_t>(h));
  int mid = int((int64_t(outer.left) + outer.right) / 2);
  // Each half row is outside then inside (left) or inside then outside (right), so its edge is
  // found by halving, or, when the row above had a span, by walking from that row's edge: the
  // edges of neighbouring rows lie close together.
  bool had = false;
  int last_left = 0, last_right = 0;
  for (int y = 0; y < h; ++y) {
    int Y = mb.top + y;
    L[size_t(y)] = R[size_t(y)] = 0;
    if (!inside(mid, Y)) {
      had = false;
      continue;
    }
    int left, right;
    if (had) {
      int x = std::clamp(last_left, int(outer.left), mid);
      if (inside(x, Y)) {
        while (x > outer.left && inside(x - 1, Y)) --x;
      } else {
        while (!inside(x, Y)) ++x;
      }
      left = x;
      x = std::clamp(last_right - 1, mid, int(outer.right) - 1);
      if (inside(x, Y)) {
        while (x < outer.right - 1 && inside(x + 1, Y)) ++x;
      } else {
        while (!inside(x, Y)) --x;
      }
      right = x + 1;
    } else {
      int lo = outer.left, hi = mid;
      while (lo < hi) {
        int m = lo + (hi - lo) / 2;
        if (inside(m, Y)) hi = m;
        else lo = m + 1;
      }
      left = lo;
      lo = mid, hi = outer.right - 1;
      while (lo < hi) {
        int m = lo + (hi - lo + 1) / 2;
        if (inside(m, Y)) lo = m;
        else hi = m - 1;
      }
      right = lo + 1;
    }
    had = true;
    last_left = left;
    last_right = right;
    left = std::max<int>(left, mb.left);
    right = std::min<int>(right, mb.right);
    if (left < right) L[size_t(y)] = left, R[size_t(y)] = right;
  }
  ScreenDraw sd(c.t);
  const int w = c.pen_null ? 0 : std::min(c.pen_w, kWidestBand);
  for (int y = 0; y < h; ++y) {
    int l = L[size_t(y)], r = R[size_t(y)];
    if (l >= r) continue;
    int Y = mb.top + y;
    // Pixels farther than w 4-steps from the outside: inside every neighbouring row's span cut
    // by what is left of the w steps (rows beyond the box count as outside).
    int il = l, ir = r;
    for (int k = -w; k <= w && il < ir; ++k) {
      int m = w - std::abs(k);
      int yy = y + k;
      if (yy < 0 || yy >= h) {
        il = ir;
        break;
      }
      int a = L[size_t(yy)], b = R[size_t(yy)];
      if (a >= b) {
        il = ir;
        break;
      }
      il = std::max(il, a + m);
      ir = std::min(ir, b - m);
    }
    if (w == 0 || il >= ir) {
      if (w == 0) {
        if (!c.brush.none) pat_span(c.t, sd, Y, l, r, c.brush, c.rop3);
      } else {
        pat_span(c.t, sd, Y, l, r, c.pen, c.rop3);
      }
      continue;
    }
    if (!c.brush.none) pat_span(c.t, sd, Y, il, ir, c.brush, c.rop3);
    pat_span(c.t, sd, Y, l, il, c.pen, c.rop3);
    pat_span(c.t, sd, Y, ir, r, c.pen, c.rop3);
  }
}

// Draws a closed area: brush inside, pen band on its border (the band's pixels taken from the
// area so pen and brush never share a pixel).
template <class Inside>
void draw_area(ShapeCtx& c, const RECT& outer, Inside inside, bool convex = false) {
  // Evaluate a pen's width beyond the clip box so the band is right at the clip's edge. Pens
  // wider than kWidestBand pixels are measured that far only, which bounds the work.
  RECT evalbox = grow(c.box, std::min(c.pen_w, kWidestBand) + 1);
  Mask area = convex ? convex_mask(outer, evalbox, inside) : area_mask(outer, evalbox, inside);
  if (c.pen_null) {
    paint(c, &area, nullptr);
    return;
  }
  Mask band = outline_of(area, std::min(c.pen_w, kWidestBand));
  for (size_t i = 0; i < area.m.size(); ++i)
    if (band.m[i]) area.m[i] = 0;
  paint(c, &area, &band);
}

struct Ellipse {
  double cx, cy, rx, ry;
  explicit Ellipse(const RECT& r)
      : cx((r.left + r.right) / 2.0), cy((r.top + r.bottom) / 2.0), rx((r.right - r.left) / 2.0),
        ry((r.bottom - r.top) / 2.0) {}
  bool inside(int x, int y) const {
    if (rx <= 0 || ry <= 0) return false;
    double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
    return u * u + v * v <= 1.0 + 1e-9;
  }
  // The angle (counter-clockwise on the screen, from the positive x axis) of a point.
  double angle(double x, double y) const { return std::atan2(-(y - cy), x - cx); }
};

bool in_sweep(double a, double start, double end) {
  const double two_pi = 2 * M_PI;
  double span = std::fmod(end - start + 2 * two_pi, two_pi);
  if (span == 0) span = two_pi;
  double off = std::fmod(a - start + 2 * two_pi, two_pi);
  return off <= span;
}

}  // namespace
}  // namespace gdi

using namespace gdi;

BOOL LineTo(HDC hdc, int x, int y) {
  if (meta_recording(hdc)) {
    if (!meta_add(hdc, [=](HDC d) { return ::LineTo(d, x, y); })) return FALSE;
    dc_of(hdc)->st.cur = POINT{x, y};
    return TRUE;
  }
  ShapeCtx c;
  if (!begin(hdc, &c)) return FALSE;
  POINT a = lp_to_dp(c.dc, c.dc->st.cur.x, c.dc->st.cur.y), b = lp_to_dp(c.dc, x, y);
  c.dc->st.cur = POINT{x, y};
  POINT ends[2] = {a, b};
  Mask m(points_box(c, ends, 2));
  line_pixels(m, a, b, c.pen_w);
  paint(c, nullptr, &m);
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* pts, int n) {
  if (meta_recording(hdc)) {
    if (!pts || n < 2 || n > 65536) return FALSE;
    std::vector<POINT> v(pts, pts + n);
    return meta_add(hdc, [v](HDC d) { return ::Polyline(d, v.data(), int(v.size())); });
  }
  ShapeCtx c;
  if (!pts || n < 2 || !begin(hdc, &c)) return FALSE;
  std::vector<POINT> d(n);
  for (int i = 0; i < n; ++i) d[i] = lp_to_dp(c.dc, pts[i].x, pts[i].y);
  Mask m(points_box(c, d.data(), n));
  for (int i = 0; i + 1 < n; ++i) line_pixels(m, d[i], d[i + 1], c.pen_w);
  paint(c, nullptr, &m);
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* pts, int n) {
  if (meta_recording(hdc)) {
    if (!pts || n < 2 || n > 65536) return FALSE;
    std::vector<POINT> v(pts, pts + n);
    return meta_add(hdc, [v](HDC d) { return ::Polygon(d, v.data(), int(v.size())); });
  }
  ShapeCtx c;
  if (!pts || n < 2 || !begin(hdc, &c)) return FALSE;
  std::vector<POINT> d(n);
  for (int i = 0; i < n; ++i) d[i] = lp_to_dp(c.dc, pts[i].x, pts[i].y);
  RECT evalbox = points_box(c, d.data(), n);
  // Without a pen the spans are painted as they are found; with one they go through masks, so
  // that the pen's pixels are taken out of the fill.
  const bool direct = c.pen_null;
  Mask fill(direct ? RECT{0, 0, 0, 0} : evalbox);
  const int fx0 = evalbox.left, fw = std::max<int>(evalbox.right - evalbox.left, 0);
  const int fy0 = evalbox.top, fh = std::max<int>(evalbox.bottom - evalbox.top, 0);
  ScreenDraw sd(c.t);
  bool winding = c.dc->st.poly_fill == WINDING;
  std::vector<std::pair<double, int>> xs;
  for (int y = fy0; y < fy0 + fh; ++y) {
    double yc = y + 0.5;
    xs.clear();
    for (int i = 0; i < n; ++i) {
      POINT a = d[i], b = d[(i + 1) % n];
      if (a.y == b.y) continue;
      int dir = a.y < b.y ? 1 : -1;
      if (a.y > b.y) std::swap(a, b);
      if (yc < a.y || yc >= b.y) continue;
      xs.emplace_back(a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y), dir);
    }
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      wind += xs[k].second;
      bool on = winding ? wind != 0 : (k % 2 == 0);
      if (!on) continue;
      int x0 = int(std::ceil(xs[k].first - 0.5)), x1 = int(std::ceil(xs[k + 1].first - 0.5));
      x0 = std::max(x0, fx0);
      x1 = std::min(x1, fx0 + fw);
      if (direct) {
        if (!c.brush.none) pat_span(c.t, sd, y, x0, x1, c.brush, c.rop3);
        continue;
      }
      for (int x = x0; x < x1; ++x) fill.set(x, y);
    }
  }
  if (direct) return TRUE;
  Mask pen(evalbox);
  if (!c.pen_null) {
    for (int i = 0; i < n; ++i) line_pixels(pen, d[i], d[(i + 1) % n], c.pen_w);
    for (size_t i = 0; i < fill.m.size(); ++i)
      if (pen.m[i]) fill.m[i] = 0;
  }
  paint(c, &fill, &pen);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int l, int t, int r, int b) {
  if (meta_recording(hdc)) return meta_add(hdc, [=](HDC d) { return ::Rectangle(d, l, t, r, b); });
  ShapeCtx c;
  if (!begin(hdc, &c)) return FALSE;
  RECT box = pen_box(c, device_box(c.dc, l, t, r, b));
  if (rect_empty(box)) return TRUE;
  ScreenDraw sd(c.t);
  if (c.pen_null) {
    if (!c.brush.none) pat_rect(c.dc, c.t, sd, box, c.brush, c.rop3);
    return TRUE;
  }
  // The brush inside, the pen on the band around it: four rectangles that share no pixel.
  RECT inner{box.left + c.pen_w, box.top + c.pen_w, box.right - c.pen_w, box.bottom - c.pen_w};
  if (!rect_empty(inner) && !c.brush.none) pat_rect(c.dc, c.t, sd, inner, c.brush, c.rop3);
  if (rect_empty(inner)) {
    pat_rect(c.dc, c.t, sd, box, c.pen, c.rop3);
    return TRUE;
  }
  pat_rect(c.dc, c.t, sd, RECT{box.left, box.top, box.right, inner.top}, c.pen, c.rop3);
  pat_rect(c.dc, c.t, sd, RECT{box.left, inner.bottom, box.right, box.bottom}, c.pen, c.rop3);
  pat_rect(c.dc, c.t, sd, RECT{box.left, inner.top, inner.left, inner.bottom}, c.pen, c.rop3);
  pat_rect(c.dc, c.t, sd, RECT{inner.right, inner.top, box.right, inner.bottom}, c.pen, c.rop3);
  return TRUE;
}

BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int ew, int eh) {
  if (meta_recording(hdc)) return meta_add(hdc, [=](HDC d) { return ::RoundRect(d, l, t, r, b, ew, eh); });
  ShapeCtx c;
  if (!begin(hdc, &c)) return FALSE;
  RECT box = pen_box(c, device_box(c.dc, l, t, r, b));
  if (rect_empty(box)) return TRUE;
  double rx = std::min(std::abs(ew), int(box.right - box.left)) / 2.0;
  double ry = std::min(std::abs(eh), int(box.bottom - box.top)) / 2.0;
  auto inside = [&](int x, int y) {
    double px = x + 0.5, py = y + 0.5;
    if (px < box.left || px > box.right || py < box.top || py > box.bottom) return false;
    if (rx <= 0 || ry <= 0) return true;
    double qx = std::clamp(px, box.left + rx, box.right - rx), qy = std::clamp(py, box.top + ry, box.bottom - ry);
    double u = (px - qx) / rx, v = (py - qy) / ry;
    return u * u + v * v <= 1.0 + 1e-9;
  };
  draw_convex(c, box, inside);
  return TRUE;
}

BOOL Ellipse(HDC hdc, int l, int t, int r, int b) {
  if (meta_recording(hdc)) return meta_add(hdc, [=](HDC d) { return ::Ellipse(d, l, t, r, b); });
  ShapeCtx c;
  if (!begin(hdc, &c)) return FALSE;
  RECT box = pen_box(c, device_box(c.dc, l, t, r, b));
  if (rect_empty(box)) return TRUE;
  gdi::Ellipse e(box);
  draw_convex(c, box, [&](int x, int y) { return e.inside(x, y); });
  return TRUE;
}

namespace {
enum class ArcKind { Arc, Pie, Chord };
BOOL arc_shape(HDC hdc, ArcKind kind, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  ShapeCtx c;
  if (!begin(hdc, &c)) return FALSE;
  RECT box = pen_box(c, device_box(c.dc, l, t, r, b));
  if (rect_empty(box)) return TRUE;
  gdi::Ellipse e(box);
  POINT s = lp_to_dp(c.dc, x1, y1), f = lp_to_dp(c.dc, x2, y2);
  double a0 = e.angle(s.x, s.y), a1 = e.angle(f.x, f.y);
  if (kind == ArcKind::Arc) {
    Mask area = area_mask(box, grow(c.box, std::min(c.pen_w, kWidestBand) + 1), [&](int x, int y) { return e.inside(x, y); });
    Mask band = outline_of(area, std::min(c.pen_w, kWidestBand));
    for (int y = 0; y < band.h; ++y)
      for (int x = 0; x < band.w; ++x) {
        size_t i = size_t(y) * band.w + x;
        if (band.m[i] && !in_sweep(e.angle(band.x0 + x + 0.5, band.y0 + y + 0.5), a0, a1)) band.m[i] = 0;
      }
    paint(c, nullptr, &band);
    return TRUE;
  }
  // Points of the arc's ends on the ellipse, for the chord's line.
  double sx = e.cx + e.rx * std::cos(a0), sy = e.cy - e.ry * std::sin(a0);
  double fx = e.cx + e.rx * std::cos(a1), fy = e.cy - e.ry * std::sin(a1);
  double mid = a0 + std::fmod(a1 - a0 + 4 * M_PI, 2 * M_PI) / 2;
  double mx = e.cx + e.rx * std::cos(mid), my = e.cy - e.ry * std::sin(mid);
  auto side = [&](double px, double py) { return (fx - sx) * (py - sy) - (fy - sy) * (px - sx); };
  double arc_side = side(mx, my);
  auto inside = [&](int x, int y) {
    if (!e.inside(x, y)) return false;
    double px = x + 0.5, py = y + 0.5;
    if (kind == ArcKind::Pie) return in_sweep(e.angle(px, py), a0, a1);
    double sd = side(px, py);
    return arc_side >= 0 ? sd >= 0 : sd <= 0;
  };
  draw_area(c, box, inside);
  return TRUE;
}
}  // namespace

BOOL Arc(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  if (meta_recording(hdc)) return meta_add(hdc, [=](HDC d) { return ::Arc(d, l, t, r, b, x1, y1, x2, y2); });
  return arc_shape(hdc, ArcKind::Arc, l, t, r, b, x1, y1, x2, y2);
}
BOOL Pie(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  if (meta_recording(hdc)) return meta_add(hdc, [=](HDC d) { return ::Pie(d, l, t, r, b, x1, y1, x2, y2); });
  return arc_shape(hdc, ArcKind::Pie, l, t, r, b, x1, y1, x2, y2);
}
BOOL Chord(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  if (meta_recording(hdc)) return meta_add(hdc, [=](HDC d) { return ::Chord(d, l, t, r, b, x1, y1, x2, y2); });
  return arc_shape(hdc, ArcKind::Chord, l, t, r, b, x1, y1, x2, y2);
}
