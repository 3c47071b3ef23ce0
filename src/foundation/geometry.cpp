// Geometry and fixed-point math; see geometry.h for the promises.
#include "foundation/geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Applies a sign to a 32-bit magnitude by negation, as the fixed-point routines do.
Fixed with_sign(uint32_t magnitude, bool negative) {
  // Negating in unsigned arithmetic keeps every magnitude defined; 0x7FFFFFFF with a minus sign
  // becomes 0x80000001.
  return static_cast<Fixed>(negative ? 0u - magnitude : magnitude);
}

// The unsigned negation gives INT32_MIN the magnitude 0x80000000, which a signed negation could
// not hold.
uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// Holds the target edges after mirroring, with gx / hx and gy / hy as the scale fractions of the
// two axes.
struct Frame {
  int64_t tl, tr, tt, tb, gx, gy, hx, hy;
};

Frame frame_of(const RECT* from, const RECT* to, uint32_t flags) {
  Frame f{to->left, to->right, to->top, to->bottom, 0, 0, 0, 0};
  // The swap comes before gx is taken, so a mirrored axis gets a negative scale. Mapping 0..10 to
  // 100..200 with flag 1 gives tl = 200 and gx = -100, so x = 3 lands on 200 + 3 * -100 / 10 =
  // 170.
  if (flags & 1) std::swap(f.tl, f.tr);
  if (flags & 2) std::swap(f.tt, f.tb);
  f.gx = f.tr - f.tl;
  f.hx = static_cast<int64_t>(from->right) - from->left;
  // A source of zero width would divide by zero. With a target of zero width as well, the scale
  // becomes 1 and offsets carry over unchanged.
  if (f.hx == 0) {
    f.hx = 1;
    if (f.gx == 0) f.gx = 1;
  }
  f.gy = f.tb - f.tt;
  f.hy = static_cast<int64_t>(from->bottom) - from->top;
  if (f.hy == 0) {
    f.hy = 1;
    if (f.gy == 0) f.gy = 1;
  }
  return f;
}

}  // namespace

void rect_offset(RECT* r, int32_t dx, int32_t dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

void rect_set_origin(RECT* r, int32_t x, int32_t y) { rect_offset(r, x - r->left, y - r->top); }

void rect_move_to(int32_t x, int32_t y, RECT* r) { rect_set_origin(r, x, y); }

void rect_center(const RECT* r, POINT* out) {
  // The sum is formed in 64 bits, and halving truncates toward zero: edges -3 and 0 give -1.
  out->x = static_cast<LONG>((static_cast<int64_t>(r->left) + r->right) / 2);
  out->y = static_cast<LONG>((static_cast<int64_t>(r->top) + r->bottom) / 2);
}

void rect_center_on(const POINT* p, RECT* r) {
  POINT c;
  rect_center(r, &c);
  rect_offset(r, p->x - c.x, p->y - c.y);
}

void rect_from_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RECT* out) {
  *out = RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool rect_is_empty(const RECT* r) { return !(r->left < r->right && r->top < r->bottom); }

// The comparisons are strict, so rects that merely share an edge or a corner count as touching.
bool rect_touches(const RECT* a, const RECT* b) {
  return !(a->right < b->left || b->right < a->left || a->bottom < b->top || b->bottom < a->top);
}

// Clamps each edge on its own, so a rect outside the bounds collapses onto their nearest edge:
// 20..30 in 0..10 becomes 10..10. The min and max keep std::clamp's limits in order when the
// bounds are inverted.
RECT rect_clip_to(const RECT* bounds, const RECT* r) {
  auto cx = [&](LONG v) { return std::clamp(v, std::min(bounds->left, bounds->right), std::max(bounds->left, bounds->right)); };
  auto cy = [&](LONG v) { return std::clamp(v, std::min(bounds->top, bounds->bottom), std::max(bounds->top, bounds->bottom)); };
  return RECT{cx(r->left), cy(r->top), cx(r->right), cy(r->bottom)};
}

void rect_keep_inside(RECT* r, const RECT* bounds) {
  // The outer max lets the left edge win when the rect is wider than the bounds: 5..25 in 0..10
  // moves by -5 to 0..20.
  int32_t dx = std::max(std::min(0, bounds->right - r->right), bounds->left - r->left);
  int32_t dy = std::max(std::min(0, bounds->bottom - r->bottom), bounds->top - r->top);
  rect_offset(r, dx, dy);
}

// Each edge is measured from the matching edge of the source frame, so a rect equal to `from`
// lands exactly on `to` without rounding. rect_from_points puts the edges back in order after
// mirroring.
void rect_map_between(RECT* r, const RECT* from, const RECT* to, uint32_t flags) {
  Frame f = frame_of(from, to, flags);
  int64_t l = f.tl + (static_cast<int64_t>(r->left) - from->left) * f.gx / f.hx;
  int64_t rt = f.tr + (static_cast<int64_t>(r->right) - from->right) * f.gx / f.hx;
  int64_t t = f.tt + (static_cast<int64_t>(r->top) - from->top) * f.gy / f.hy;
  int64_t b = f.tb + (static_cast<int64_t>(r->bottom) - from->bottom) * f.gy / f.hy;
  rect_from_points(clamp32(l), clamp32(t), clamp32(rt), clamp32(b), r);
}

void point_map_between(POINT* p, const RECT* from, const RECT* to, uint32_t flags) {
  Frame f = frame_of(from, to, flags);
  p->x = clamp32(f.tl + (static_cast<int64_t>(p->x) - from->left) * f.gx / f.hx);
  p->y = clamp32(f.tt + (static_cast<int64_t>(p->y) - from->top) * f.gy / f.hy);
}

int rect_handle_opposite(int handle) {
  if (handle < 1 || handle > 8) return 0;
  return handle <= 4 ? handle + 4 : handle - 4;
}

// An edge handle fixes one coordinate only; the other is returned as 0.
POINT rect_handle_point(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int handle) {
  switch (handle) {
    case 1: return {x1, y1};
    case 2: return {0, y1};
    case 3: return {x2, y1};
    case 4: return {x2, 0};
    case 5: return {x2, y2};
    case 6: return {0, y2};
    case 7: return {x1, y2};
    case 8: return {x1, 0};
    default: return {0, 0};
  }
}

// Returns the handle number of the corner that (x1, y1) takes in the rect spanned with (x2, y2);
// equal coordinates count as left or top.
int rect_corner_code(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (y2 >= y1) return x2 >= x1 ? 1 : 3;
  return x2 < x1 ? 5 : 7;
}

// The result uses the flag bits of rect_map_between: 1 when a left or right handle has crossed px,
// 2 when a top or bottom handle has crossed py. Handle 5 at x = 40 with px = 50 sets bit 1. A
// coordinate of 0 leaves its axis out.
uint32_t rect_handle_flips(int32_t x, int32_t y, int handle, int32_t px, int32_t py) {
  uint32_t bits = 0;
  if (x != 0 && ((x > px && (handle == 1 || handle == 7 || handle == 8)) ||
                 (x <= px && (handle == 3 || handle == 4 || handle == 5))))
    bits |= 1;
  if (y != 0 && ((y < py && (handle == 5 || handle == 6 || handle == 7)) ||
                 (y >= py && (handle == 1 || handle == 2 || handle == 3))))
    bits |= 2;
  return bits;
}

namespace {
int64_t distance_squared64(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
  return dx * dx + dy * dy;
}
}  // namespace

int32_t distance_squared(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return clamp32(distance_squared64(x1, y1, x2, y2));
}

int32_t point_distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Takes the root of the unsaturated square: points 50000 apart give 50000, while the saturated
  // square would give 46340.
  return int_sqrt(distance_squared64(x1, y1, x2, y2));
}

POINT point_foot_on_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py) {
  // Horizontal and vertical lines are answered first because one of the two slopes below would
  // divide by zero.
  if (y1 == y2) return {px, y1};
  if (x1 == x2) return {x1, py};
  double t = (static_cast<double>(y2) - y1) / (static_cast<double>(x2) - x1);
  double s = (static_cast<double>(x2) - x1) / (static_cast<double>(y2) - y1);
  // s is the inverse of the slope t and has the same sign, so s + t is not zero. For the line
  // (0,0)-(10,10) and the point (0,10), X = 10 / 2 = 5.
  double X = (s * px + t * x1 + (static_cast<double>(py) - y1)) / (s + t);
  double Y = y1 + t * (X - x1);
  auto trunc32 = [](double v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
  };
  return {trunc32(X), trunc32(Y)};
}

int32_t int_sqrt(int64_t n) {
  if (n <= 0) return 0;
  // The double may round for large n, so the two loops move r to the exact floor.
  auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return static_cast<int32_t>(r);
}

Fixed fixed_from_double(double x) {
  constexpr double kLimit = 0x7FFFFFFF / 65536.0;
  if (x >= kLimit) return 0x7FFFFFFF;
  if (x <= -kLimit) return static_cast<Fixed>(0x80000001u);
  // NaN fails both limit comparisons above and must be caught before the cast.
  if (!(x == x)) return 0;
  return static_cast<Fixed>(x * 65536.0);
}

Fixed fixed_atan2(int32_t a, int32_t b) { return fixed_from_double(std::atan2(static_cast<double>(a), static_cast<double>(b))); }

Fixed fixed_angle_of_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The x difference goes first, so the angle is measured from the positive y axis: a point
  // straight to the right gives 102943.
  return fixed_atan2(clamp32(static_cast<int64_t>(x2) - x1), clamp32(static_cast<int64_t>(y2) - y1));
}

// Shifts the angle by whole turns until it lies within half a turn of the reference: 0 near 400000
// becomes 411776.
Fixed fixed_angle_near(Fixed angle, Fixed reference) {
  int64_t a = angle, ref = reference;
  if (a < ref - kFixedHalfTurn) a += ((ref - a + (kFixedHalfTurn - 1)) / kFixedTurn) * kFixedTurn;
  if (a > ref + kFixedHalfTurn) a -= ((a - ref + (kFixedHalfTurn - 1)) / kFixedTurn) * kFixedTurn;
  return clamp32(a);
}

Fixed fixed_mul(Fixed a, Fixed b) {
  // Working on magnitudes makes the shift truncate toward zero; shifting a negative product would
  // round down.
  bool neg = (a < 0) != (b < 0);
  uint64_t p = static_cast<uint64_t>(magnitude(a)) * magnitude(b);
  uint32_t m = (p >> 48) ? 0x7FFFFFFFu : static_cast<uint32_t>(p >> 16);
  return with_sign(m, neg);
}

Fixed fixed_div(Fixed a, Fixed b) {
  if (b == 0) return a >= 0 ? 0x7FFFFFFF : static_cast<Fixed>(0x80000000u);
  // A numerator this small can be scaled by 65536 before dividing, so the quotient keeps full
  // precision.
  if (a >= -32768 && a <= 32767) return static_cast<Fixed>(static_cast<uint32_t>(static_cast<int64_t>(a) * 65536 / b));
  bool neg = (a < 0) != (b < 0);
  uint32_t ua = magnitude(a), ub = magnitude(b);
  // The scale of 65536 is split so that ua stays within 32 bits: 1.0 / 3.0 is 65536 * 256 / 768 =
  // 21845. A larger numerator is left alone and the divisor drops to its whole part.
  if (ua < 0x1000000) {
    ua *= 256;
    ub /= 256;
  } else {
    ub /= 65536;
  }
  uint32_t m = ub == 0 ? 0x7FFFFFFFu : ua / ub;
  return with_sign(m, neg);
}

Fixed fixed_sin(Fixed angle) {
  // Folds the angle into the first quarter turn: sine is odd, changes sign after half a turn and
  // mirrors about the quarter.
  int32_t r = angle % kFixedTurn;
  int sign = 1;
  if (r < 0) {
    sign = -1;
    r = -r;
  }
  if (r > kFixedHalfTurn) {
    sign = -sign;
    r -= kFixedHalfTurn;
  }
  if (r > kFixedQuarter) r = kFixedHalfTurn - r;
  if (r == kFixedQuarter) return sign * kFixedOne;
  int i = r >> 12;
  int64_t e = kSineTable[i];
  // Entry 26 - i approximates the cosine, the slope at this step; for i = 0 it would lie past the
  // table's end.
  int64_t f = i == 0 ? 65536 : kSineTable[26 - i];
  int64_t l = r & 0xFFF;
  int64_t d = e + ((l * f) >> 16);
  // The correction grows with the square of the offset l and is 0 at l = 0, so table points come
  // back exactly: angle 4096 gives 4093.
  d = d - (((((l * l) >> 10) * d) >> 16) * 192 >> 13);
  return static_cast<Fixed>(sign * d);
}
