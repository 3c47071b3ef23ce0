// Picture hit testing: whether a point touches what a picture draws.
#include "presentation/formats/pighit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/dib.h"
#include "presentation/formats/pigdraw.h"

namespace {

// Answers whether a point touches what a picture draws by walking its ops with a table of test
// handlers instead of drawing ones. Attribute handlers keep fill, pen, ink and colour table up to
// date in HitState, and the shape handlers test against that state. The first handler to answer 13
// ends the run, so the result says that something was touched, not what. Shapes are tested with
// the rectangle test, while bitmaps also look at pixels around x, y.
struct HitState : PigReader {
  GraphicStyle st;
  PigColourTable ct;
  int x = 0, y = 0;
  RECT test{};
  // eff_w and eff_h are the pen size the tests use: pen_w and pen_h while the pen is on, 0 while
  // it is off. The set size is kept apart so that switching the pen on again brings it back.
  int fill_on = 1, pen_on = 1, pen_w = 1, pen_h = 1, eff_w = 1, eff_h = 1;
  uint8_t ink = 0;
  int ignore_texts = 0;
};

// Valid only because pig_hit_test runs this table with a HitState; a plain PigReader must not be
// walked with it.
HitState& hs(PigReader* r) { return *static_cast<HitState*>(r); }

int h_fill_on(PigReader* r) { hs(r).fill_on = 1; return 0; }
int h_fill_off(PigReader* r) { hs(r).fill_on = 0; return 0; }
int h_pen_on(PigReader* r) {
  HitState& s = hs(r);
  s.pen_on = 1;
  s.eff_w = s.pen_w;
  s.eff_h = s.pen_h;
  return 0;
}
int h_pen_off(PigReader* r) {
  HitState& s = hs(r);
  s.pen_on = 0;
  s.eff_w = s.eff_h = 0;
  return 0;
}
int h_pen_size(PigReader* r) {
  HitState& s = hs(r);
  s.pen_w = pig_i16(r, 2);
  s.pen_h = pig_i16(r, 4);
  // A size set while the pen is off is just remembered: after pen off and size 4 x 4 the tests
  // still use 0, and pen on makes it 4.
  if (s.pen_on) {
    s.eff_w = s.pen_w;
    s.eff_h = s.pen_h;
  }
  return 0;
}
int h_ink(PigReader* r) { hs(r).ink = r->op[2]; return 0; }

int answer(bool hit) { return hit ? kPigHit : 0; }

int h_rect(PigReader* r) {
  HitState& s = hs(r);
  return answer(hit_rect_frame(s.test, pig_op_rect(r, 2), s.eff_w, s.eff_h, s.fill_on != 0));
}
int h_oval(PigReader* r) {
  HitState& s = hs(r);
  return answer(hit_oval_frame(s.test, pig_op_rect(r, 2), s.eff_w, s.eff_h, s.fill_on != 0));
}
// Both end points move right and down by half the pen width, rounded up: 2 for a width of 3, 0
// with the pen off.
int h_line(PigReader* r) {
  HitState& s = hs(r);
  int16_t d = int16_t((s.eff_w + 1) / 2);
  POINT p1{int16_t(pig_i16(r, 2) + d), int16_t(pig_i16(r, 4) + d)};
  POINT p2{int16_t(pig_i16(r, 6) + d), int16_t(pig_i16(r, 8) + d)};
  return answer(hit_line(s.test, p1, p2, s.eff_w, s.eff_h));
}
int h_polygon(PigReader* r) {
  HitState& s = hs(r);
  int n = pig_i16(r, 14);
  if (n < 0 || !pig_has(r, 16, uint32_t(n) * 4)) return kPigDamaged;
  std::vector<POINT> pts(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) pts[size_t(i)] = POINT{pig_i16(r, 16 + 4 * i), pig_i16(r, 18 + 4 * i)};
  // hit_polygon reports a miss as -1; other values count as a hit.
  return answer(hit_polygon(s.test, n, pts.data(), pig_op_rect(r, 6), s.eff_w, s.eff_h, s.fill_on != 0) != -1);
}
int h_bounds(PigReader* r) {
  HitState& s = hs(r);
  if (pig_u16(r, 0) == kOpText && s.ignore_texts) return 0;
  return answer(rects_touch(pig_op_rect(r, 6), s.test));
}

// Maps a rectangle proportionally from one rectangle onto another.
RECT map_rect(const RECT& v, const RECT& from, const RECT& to) {
  auto mx = [&](int x) {
    int64_t fw = from.right - from.left;
    // An empty source range would divide by zero, so it maps to the start of the target. Mapping 7
    // from 0..20 onto 0..10 gives 7 * 10 / 20 = 3.
    return fw == 0 ? to.left : int(to.left + (int64_t(x) - from.left) * (to.right - to.left) / fw);
  };
  auto my = [&](int y) {
    int64_t fh = from.bottom - from.top;
    return fh == 0 ? to.top : int(to.top + (int64_t(y) - from.top) * (to.bottom - to.top) / fh);
  };
  RECT o{mx(v.left), my(v.top), mx(v.right), my(v.bottom)};
  // An area that shrinks below one pixel keeps the pixel it starts in.
  if (o.right <= o.left) o.right = o.left + 1;
  if (o.bottom <= o.top) o.bottom = o.top + 1;
  return o;
}

// One pixel test: 13 at a pixel that is not white, 0 when none, -1 when it cannot be made.
// `table` gives the colours of indexed pixels (null: 0 white, 1 black, others untestable).
int pixel_test(const PigDib& d, const uint32_t* table, int ntable, RECT area) {
  if (d.compression > 2) return -1;
  uint8_t info[40 + 256 * 4] = {};
  std::memcpy(info, d.header, 40);
  le::put32(info, 40);
  if (d.compression) le::put32(info + 20, d.bits_size);
  int n = d.bpp <= 8 ? std::min(d.colours, 256) : 0;
  if (d.bpp <= 8) {
    le::put32(info + 32, uint32_t(n));
    for (int i = 0; i < n; ++i) {
      // Indexes beyond the given table become black and so count as touched.
      uint32_t c = i < ntable ? table[i] : 0;
      info[40 + 4 * i] = uint8_t(c);
      info[41 + 4 * i] = uint8_t(c >> 8);
      info[42 + 4 * i] = uint8_t(c >> 16);
    }
  } else {
    le::put32(info + 32, 0);
  }
  gdi::DibFormat f;
  if (!gdi::dib_parse(reinterpret_cast<const BITMAPINFO*>(info), sizeof info, DIB_RGB_COLORS, nullptr, &f))
    return -1;
  area.left = std::max<LONG>(area.left, 0);
  area.top = std::max<LONG>(area.top, 0);
  area.right = std::min<LONG>(area.right, d.width);
  area.bottom = std::min<LONG>(area.bottom, d.height);
  // An area outside the bitmap is a definite miss, unlike the -1 of a bitmap that cannot be read.
  if (area.left >= area.right || area.top >= area.bottom) return 0;
  std::vector<uint32_t> rows;
  // Just the rows of the area are decoded, but at full width. In a bitmap 10 wide with area rows 4
  // to 6, pixel (3, 5) is at 1 * 10 + 3 = 13.
  if (!gdi::dib_decode_rows(f, d.bits, d.bits_size, area.top, area.bottom, &rows)) return -1;
  for (int y = 0; y < area.bottom - area.top; ++y)
    for (int x = area.left; x < area.right; ++x)
      if ((rows[size_t(y) * size_t(d.width) + size_t(x)] & 0xFFFFFF) != 0xFFFFFF) return kPigHit;
  return 0;
}

constexpr uint32_t kMaskTable[2] = {0xFFFFFF, 0x000000};  // 0x00RRGGBB: set bits are black

int h_bitmap(PigReader* r) {
  HitState& s = hs(r);
  const bool is96 = pig_u16(r, 0) == kOpBitmapRecord;
  RECT dst = is96 ? pig_op_rect(r, 22) : pig_op_rect(r, 18);
  RECT src = is96 ? pig_op_rect(r, 14) : pig_op_rect(r, 10);
  // Passes true for the fill, since a bitmap covers its rectangle whatever the fill state is.
  if (!hit_rect_frame(s.test, dst, s.eff_w, s.eff_h, true)) return 0;
  // Read as a signed byte, so an ink of 200 becomes -56 and never hits. Inks 4 to 6 hit anywhere
  // in the rectangle.
  const int8_t ink = int8_t(s.ink);
  if (ink >= 4 && ink <= 6) return kPigHit;
  if (ink < 0 || ink >= 7) return 0;
  // The area around the point, in source pixels, clipped to the source rectangle.
  RECT around{s.x - 1, s.y - 1, s.x + 2, s.y + 2};
  RECT in_src = map_rect(around, dst, src);
  in_src = RECT{std::max(in_src.left, src.left), std::max(in_src.top, src.top), std::min(in_src.right, src.right),
                std::min(in_src.bottom, src.bottom)};
  // Colours of the bitmap's pixels: the picture's colour table (from RGBQUAD to 0x00RRGGBB).
  std::vector<uint32_t> table;
  if (s.ct.loaded) {
    // The entry count is also held to what the block can contain.
    uint32_t n = std::min<uint32_t>(le::u32(s.ct.block + 32), (s.ct.size - 40) / 4);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = s.ct.block + 40 + 4 * i;
      table.push_back(uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
    }
  }
  PigBitmapOp b;
  int got = pig_bitmap_op(r, &b, true);
  // Only damage ends the run here. With a missing record the op's own hit mask can still decide,
  // and failing that the bitmap counts as touched.
  if (got == kPigDamaged) return got;
  int result = -1;
  // The inline hit mask of a record bitmap.
  if (is96) {
    // The hit mask's offset counts from byte 54, just after its field; 0 or less means there is
    // none. A mask that does not fit is ignored and the tests below decide.
    int32_t hoff = pig_i32(r, 50);
    if (hoff > 0 && 54 + uint64_t(hoff) <= r->op_len) {
      PigDib m;
      if (pig_dib_at(r->op + 54 + hoff, r->op_len - 54 - uint64_t(hoff), 8, &m) && m.bpp == 1) {
        RECT frame = pig_op_rect(r, 30);
        // Goes from target to source and on to the mask's frame. With target 0..20, source 0..10
        // and frame 100..110, x = 7 gives 7..9, then 3..4, then 103..104, and 3..4 once the
        // frame's left edge is taken off.
        RECT a = map_rect(map_rect(RECT{s.x, s.y, s.x + 2, s.y + 2}, dst, src), src, frame);
        a = RECT{std::max(a.left, frame.left), std::max(a.top, frame.top), std::min(a.right, frame.right),
                 std::min(a.bottom, frame.bottom)};
        a = RECT{a.left - frame.left, a.top - frame.top, a.right - frame.left, a.bottom - frame.top};
        result = pixel_test(m, kMaskTable, 2, a);
      }
    }
  }
  if (result < 0 && got == 0) {
    bool mono = b.image.colours == 2;
    // These are the inks for which drawing uses the separate mask as well.
    if (ink == 0 || (ink == 1 && !mono)) {
      if (b.has_mask) result = pixel_test(b.mask, kMaskTable, 2, in_src);
    }
    // Ink 0 without a mask copies every pixel, white ones included, so it skips the colour test
    // and ends as a hit.
    if (result < 0 && ink != 0) {
      if (b.image.bpp > 8) result = pixel_test(b.image, nullptr, 0, in_src);
      else if (!table.empty()) result = pixel_test(b.image, table.data(), int(table.size()), in_src);
      else if (mono) result = pixel_test(b.image, kMaskTable, 2, in_src);
    }
  }
  pig_bitmap_op_done(r, &b);
  // The point is already known to lie on the bitmap's rectangle, so an image that could not be
  // tested counts as touched.
  return result < 0 ? kPigHit : result;
}

const PigHandlerTable& hit_table() {
  static const PigHandlerTable t = [] {
    PigHandlerTable h;
    h.h[kOpFillOn] = h_fill_on;
    h.h[kOpFillOff] = h_fill_off;
    h.h[kOpPenOn] = h_pen_on;
    h.h[kOpPenOff] = h_pen_off;
    h.h[kOpPenSize] = h_pen_size;
    h.h[kOpInk] = h_ink;
    // Borrowed from drawing; it fills the colour table through r->colours, which h_bitmap then
    // reads as s.ct.
    h.h[kOpColourTable] = pig_attribute_table().h[kOpColourTable];
    h.h[kOpRect] = h_rect;
    h.h[kOpRoundRect] = h_rect;
    h.h[kOpLine] = h_line;
    h.h[kOpOval] = h_oval;
    h.h[kOpPolygon] = h_polygon;
    h.h[kOpText] = h_bounds;
    h.h[kOpOle] = h_bounds;
    h.h[kOpBitmapRecord] = h_bitmap;
    h.h[kOpBitmapInline] = h_bitmap;
    return h;
  }();
  return t;
}

}  // namespace

// Point and rectangle must be in the picture's own coordinates, as they are compared with the ops
// unshifted. Answers 13 for a hit, 0 for a miss and otherwise the error of the lock or the run.
int pig_hit_test(MemHandle picture, int slot, int x, int y, const RECT& test, int ignore_texts) {
  HitState s;
  int res = pig_lock(picture, slot, &s);
  if (res) return res;
  pig_style_init(&s.st);
  s.style = &s.st;
  s.colours = &s.ct;
  s.x = x;
  s.y = y;
  s.test = test;
  s.ignore_texts = ignore_texts;
  res = pig_run(&s, &hit_table(), kPigHighestOp);
  pig_close(&s);
  return res;
}
