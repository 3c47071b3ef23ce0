// Picture drawing: the attribute and drawing tables, shapes, colour tables and bitmaps.
#include "presentation/formats/pigdraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/services.h"
#include "storage/records/recmgr.h"

namespace {

// Replays a stored picture into a device context. pig_draw locks the picture, puts the caller's
// text, OLE and media handlers into the shared drawing table and runs the op loop over it.
// Attribute handlers write into the run's GraphicStyle or colour table, and the shape and bitmap
// handlers after them read that state, so the order of the ops decides the look. A bitmap goes
// through pig_bitmap_op, which finds and bounds image and mask, then draw_bitmap, then
// pig_bitmap_op_done. Tint colour, low-memory callback, record access and both tables outlive a
// run.
COLORREF g_tint = 0xFFFFFF;
int (*g_lowmem)() = nullptr;
MemHandle load_record(int slot, uint16_t number) { return rec_load(rec_id(slot, number)); }
void release_record(int slot, uint16_t number) { rec_release(rec_id(slot, number), 0); }
PigRecordAccess g_records{load_record, release_record};

constexpr COLORREF kWhiteRef = 0xFFFFFF;
// Cap on width times height for compressed bitmaps, whose stored bytes do not bound their decoded
// size; 4096 x 4096 is exactly 16777216 and still passes.
constexpr uint32_t kMaxRlePixels = 16u << 20;

inline bool rect_empty_or(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

inline GraphicStyle& style_of(PigReader* r) { return *r->style; }

int op_fill_on(PigReader* r) { style_of(r).fill_on = 1; return 0; }
int op_fill_off(PigReader* r) { style_of(r).fill_on = 0; return 0; }
int op_fill_colour(PigReader* r) { style_of(r).fill_fore = pig_colour(r->op + 2); return 0; }
int op_fill_pattern(PigReader* r) { std::memcpy(style_of(r).fill_pattern, r->op + 2, 8); return 0; }
int op_fill_back(PigReader* r) { style_of(r).fill_back = pig_colour(r->op + 2); return 0; }
int op_pen_on(PigReader* r) { style_of(r).pen_on = 1; return 0; }
int op_pen_off(PigReader* r) { style_of(r).pen_on = 0; return 0; }
int op_pen_size(PigReader* r) {
  style_of(r).pen_w = pig_i16(r, 2);
  style_of(r).pen_h = pig_i16(r, 4);
  return 0;
}
int op_pen_colour(PigReader* r) { style_of(r).pen_colour = pig_colour(r->op + 2); return 0; }
int op_pen_pattern(PigReader* r) { std::memcpy(style_of(r).pen_pattern, r->op + 2, 8); return 0; }
int op_pen_back(PigReader* r) { style_of(r).pen_back = pig_colour(r->op + 2); return 0; }
int op_style2_on(PigReader* r) { style_of(r).style2 = 1; return 0; }
int op_style2_off(PigReader* r) { style_of(r).style2 = 0; return 0; }
int op_arrows(PigReader* r) { style_of(r).arrows = r->op[2]; return 0; }
int op_arrows_off(PigReader* r) { style_of(r).arrows = 0; return 0; }
int op_ink(PigReader* r) { style_of(r).ink = r->op[2]; return 0; }
int op_style1(PigReader* r) { style_of(r).style1 = r->op[2]; return 0; }
int op_nothing(PigReader*) { return 0; }

// The entry count stands at offset 6 and the entries start at 10, four bytes each. An op of 34
// bytes has room for (34 - 10) / 4 = 6 entries, so a count of 7 ends the run as damaged. The
// subtraction relies on the loop handing over at least 10 bytes.
int op_colour_table(PigReader* r) {
  if (!r->colours) return 0;
  uint32_t count = pig_u32(r, 6);
  if (uint64_t(count) * 4 > r->op_len - 10) return kPigDamaged;
  PigColourTable& ct = *r->colours;
  ct.palette_index = 0;
  if (!ct.ensure(count)) return kPigNoMemory;
  // Builds the header of a one-plane, 8-bit bitmap; the count at offset 32 tells the hit test how
  // many entries are valid.
  std::memset(ct.block, 0, 40);
  le::put32(ct.block, 40);
  le::put16(ct.block + 12, 1);
  le::put16(ct.block + 14, 8);
  le::put32(ct.block + 32, count);
  std::memcpy(ct.block + 40, r->op + 10, size_t(count) * 4);
  ct.loaded = true;
  return 0;
}

// The screen is true colour, so a palette index map never applies: entries stay colours.
int op_palette_map(PigReader* r) {
  uint32_t count = pig_u32(r, 6);
  if (uint64_t(count) > r->op_len - 14) return kPigDamaged;
  return 0;
}

struct DrawTables {
  PigHandlerTable attributes;
  PigHandlerTable drawing;
};
DrawTables& tables();

// The reader's style and colours pointers lead into this same object, so it must not be copied or
// moved during a run.
struct DrawState : PigReader {
  GraphicStyle st;
  PigColourTable ct;
};

// Answers 0 when the op can be skipped. Without a callback the op is drawn and out is its whole
// rectangle. The shape handlers use just the yes or no and draw full size; draw_bitmap also
// narrows its work to out.
int clip_of(PigReader* r, const RECT& rc, RECT* out) {
  if (r->clip) return r->clip(&rc, r->user, out);
  *out = rc;
  return 1;
}

int op_rect(PigReader* r) {
  RECT rc = pig_op_rect(r, 2), c;
  if (clip_of(r, rc, &c)) shape_draw_rect(r->dc, style_of(r), rc, g_tint);
  return 0;
}
int op_oval(PigReader* r) {
  RECT rc = pig_op_rect(r, 2), c;
  if (clip_of(r, rc, &c)) shape_draw_oval(r->dc, style_of(r), rc, g_tint);
  return 0;
}
int op_round_rect(PigReader* r) {
  RECT rc = pig_op_rect(r, 2), c;
  if (clip_of(r, rc, &c)) shape_draw_round_rect(r->dc, style_of(r), rc, pig_i16(r, 10), pig_i16(r, 12), g_tint);
  return 0;
}
// Serves both pies and arcs, which share one layout of rectangle and two points; the opcode is
// read again to tell them apart.
int op_arc_pie(PigReader* r) {
  RECT rc = pig_op_rect(r, 2), c;
  POINT p1{pig_i16(r, 10), pig_i16(r, 12)}, p2{pig_i16(r, 14), pig_i16(r, 16)};
  if (!clip_of(r, rc, &c)) return 0;
  if (pig_u16(r, 0) == kOpPie) shape_draw_pie(r->dc, style_of(r), rc, p1, p2, g_tint);
  else shape_draw_arc(r->dc, style_of(r), rc, p1, p2, g_tint);
  return 0;
}
// The op holds just two end points, so the rectangle for the clip callback is worked out from
// them, the pen width and the presence of arrows.
int op_line(PigReader* r) {
  POINT p1{pig_i16(r, 2), pig_i16(r, 4)}, p2{pig_i16(r, 6), pig_i16(r, 8)};
  const GraphicStyle& s = style_of(r);
  RECT rc, c;
  shape_line_bounds(&rc, p1, p2, s.pen_w, s.arrows != 0);
  if (clip_of(r, rc, &c)) shape_draw_line(r->dc, s, p1.x, p1.y, p2.x, p2.y, g_tint);
  return 0;
}
// The count at 14 is checked before any point is read: 3 points need 16 + 3 * 4 = 28 bytes.
int op_polygon(PigReader* r) {
  int n = pig_i16(r, 14);
  if (n < 0 || !pig_has(r, 16, uint32_t(n) * 4)) return kPigDamaged;
  RECT rc = pig_op_rect(r, 6), c;
  if (!clip_of(r, rc, &c) || n == 0) return 0;
  std::vector<POINT> pts;
  // An exception leaving this handler would skip the steps at the end of pig_draw that restore the
  // shared table and the window origin, so it becomes a result code.
  try {
    pts.resize(size_t(n) + 1);
  } catch (...) {
    return kPigNoMemory;
  }
  for (int i = 0; i < n; ++i) pts[size_t(i)] = POINT{pig_i16(r, 16 + 4 * i), pig_i16(r, 18 + 4 * i)};
  int count = n;
  // Style bit 0x08 closes an open outline by repeating the first point in the spare last element:
  // (0,0) (10,0) (10,10) is drawn with 4 points, while an outline already ending at (0,0) keeps
  // its count.
  if ((style_of(r).style1 & 0x08) && (pts[0].x != pts[size_t(n - 1)].x || pts[0].y != pts[size_t(n - 1)].y))
    pts[size_t(count++)] = pts[0];
  shape_draw_polygon(r->dc, style_of(r), pts.data(), count, g_tint);
  return 0;
}
int op_data(PigReader* r) {
  if (r->data_cb) r->data_cb(r->op, pig_u16(r, 6), r->user, r->clip);
  return 0;
}

int stretch(HDC dc, const RECT& d, int sx, int sy, int sw, int sh, const uint8_t* bits, const uint8_t* info,
            UINT usage, DWORD rop) {
  for (;;) {
    if (StretchDIBits(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, sx, sy, sw, sh, bits,
                      reinterpret_cast<const BITMAPINFO*>(info), usage, rop))
      return 0;
    // StretchDIBits also answers 0 when nothing of the target is visible, which is no failure.
    // Otherwise the callback is asked to free memory, and the call is repeated as long as it
    // reports success.
    if (!RectVisible(dc, &d)) return 0;
    if (!g_lowmem || !g_lowmem()) return kPigNoMemory;
  }
}

bool is_white(const uint8_t* entry) { return entry[0] == 0xFF && entry[1] == 0xFF && entry[2] == 0xFF; }
// COLORREF keeps red in its low byte while a bitmap's colour entry starts with blue, so the bytes
// are turned round: 0x0000FF becomes 0, 0, FF, 0.
void put_entry(uint8_t* e, COLORREF c) {
  e[0] = uint8_t(c >> 16);
  e[1] = uint8_t(c >> 8);
  e[2] = uint8_t(c);
  e[3] = 0;
}

// Draws one bitmap op's image (and mask) by the ink mode.
int draw_bitmap(PigReader* r, PigBitmapOp& b) {
  RECT src = b.src, dst = b.dst, c;
  if (rect_empty_or(src) || rect_empty_or(dst)) return 0;
  if (!clip_of(r, dst, &c)) return 0;
  int sw = src.right - src.left, sh = src.bottom - src.top;
  int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  int big = std::max(sh, dh), small = std::min(sh, dh);
  // When one height is a whole multiple of the other, just the visible part is stretched. The
  // divisions round up: with source 0..10, target 0..20 and visible part 4..20, the left edge is
  // (4 * 10 + 19) / 20 = 2, the width (16 * 10 + 19) / 20 = 8, giving source 2..10.
  if (small > 0 && big % small == 0 && !rect_empty_or(c)) {
    int64_t l = src.left + ((int64_t(c.left) - dst.left) * sw + dw - 1) / dw;
    int64_t t = src.top + ((int64_t(c.top) - dst.top) * sh + dh - 1) / dh;
    int64_t rr = l + ((int64_t(c.right) - c.left) * sw + dw - 1) / dw;
    int64_t bb = t + ((int64_t(c.bottom) - c.top) * sh + dh - 1) / dh;
    src = RECT{int(l), int(t), int(rr), int(bb)};
    dst = c;
  }
  if (b.image.compression > 2) return 0;  // a row form this program cannot draw
  PigColourTable& ct = *r->colours;
  // Images of up to 8 bits per pixel carry no colours of their own and depend on an earlier op 86.
  if (!ct.loaded && b.image.bpp <= 8) return kPigNoMemory;
  if (!ct.ensure(256)) return kPigNoMemory;
  // Replaces just the header in front of the colour entries, so the entries loaded by op 86 now
  // serve this image. The size fields are then set from the checked values instead of the stored
  // ones.
  std::memcpy(ct.block, b.image.header, 40);
  le::put32(ct.block, 40);
  if (b.image.compression != 0) le::put32(ct.block + 20, b.image.bits_size);
  if (b.image.bpp > 8) le::put32(ct.block + 32, 0);
  const bool mono = b.image.colours == 2;
  const uint8_t ink = style_of(r).ink;
  bool mask_pass = false, self_mask = false, image_pass = true;
  bool self_white0 = true;
  DWORD rop = SRCCOPY;
  switch (ink) {
    case 0:
    case 1:
      if (ink == 1 && mono) {
        // A two-colour image can act as its own mask, with its white pixels left transparent. If
        // neither colour is white there is nothing to leave out, and it is copied whole. The
        // entries must be tested here, before the image pass replaces them with the fill colours.
        bool w0 = is_white(ct.block + 40), w1 = is_white(ct.block + 44);
        if (!w0 && !w1) {
          rop = SRCCOPY;
        } else {
          self_mask = mask_pass = true;
          self_white0 = w0;
          rop = SRCAND;
        }
      } else if (b.has_mask) {
        // The mask pass first turns the masked pixels white; ANDing the image onto white then
        // yields the image's own colours, and white image pixels elsewhere leave the background as
        // it was.
        mask_pass = true;
        rop = SRCAND;
      }
      break;
    case 2: rop = 0x00990066u; break;
    case 3:
      if (mono) {
        // Here the mask pass is the whole drawing: pixels of the non-white colour turn the target
        // white and the rest stays.
        self_mask = mask_pass = true;
        self_white0 = is_white(ct.block + 40);
        image_pass = false;
      } else {
        rop = MERGEPAINT;
      }
      break;
    default: rop = SRCCOPY; break;
  }
  const int ih = b.image.height;
  sw = src.right - src.left;
  sh = src.bottom - src.top;
  // The part of the source that lies inside a bitmap of w x h; false when none does.
  auto cut = [&](int w, int h, int* x, int* y, int* cw, int* chh) {
    *x = src.left;
    *y = h - src.bottom;
    *cw = std::min(sw, w - *x);
    *chh = std::min(sh, h - *y);
    // Source rows are counted from the bottom, as StretchDIBits expects: in a bitmap 100 high,
    // rows 10 to 30 start at y = 100 - 30 = 70. A source beginning left of the bitmap or ending
    // below it is refused, one passing the right or top edge is cut.
    return *x >= 0 && *y >= 0 && *cw > 0 && *chh > 0;
  };
  int res = 0;
  if (mask_pass) {
    // Room for the header and exactly two colour entries, which is why just 1-bit masks get past
    // the check below.
    uint8_t info[48];
    const PigDib& m = self_mask ? b.image : b.mask;
    std::memcpy(info, m.header, 40);
    le::put32(info, 40);
    if (m.compression != 0) le::put32(info + 20, m.bits_size);
    le::put32(info + 32, 2);
    COLORREF e0 = 0x000000, e1 = kWhiteRef;
    // The white entry must map to black, since ORing black changes nothing. If entry 0 is the
    // white one, bit 0 stays black and bit 1 opens the hole; otherwise the two swap.
    if (self_mask && !self_white0) std::swap(e0, e1);
    put_entry(info + 40, e0);
    put_entry(info + 44, e1);
    if (m.bpp != 1 || m.compression > 2) return 0;
    int x, y, cw, chh;
    if (!cut(m.width, m.height, &x, &y, &cw, &chh)) return 0;
    int old = SetStretchBltMode(r->dc, WHITEONBLACK);
    COLORREF ot = SetTextColor(r->dc, 0), ob = SetBkColor(r->dc, kWhiteRef);
    res = stretch(r->dc, dst, x, y, cw, chh, m.bits, info, DIB_RGB_COLORS, SRCPAINT);
    SetTextColor(r->dc, ot);
    SetBkColor(r->dc, ob);
    SetStretchBltMode(r->dc, old);
    // Leaves after the DC's stretch mode and colours have been put back.
    if (res) return res;
  }
  if (!image_pass) return 0;
  int x, y, cw, chh;
  if (!cut(b.image.width, ih, &x, &y, &cw, &chh)) return 0;
  int old;
  if (mono) {
    // Two-colour images ignore the colours of op 86: bit 0 takes the fill's back colour and bit 1
    // its fore colour.
    put_entry(ct.block + 40, style_of(r).fill_back);
    put_entry(ct.block + 44, style_of(r).fill_fore);
    old = SetStretchBltMode(r->dc, BLACKONWHITE);
  } else {
    old = SetStretchBltMode(r->dc, COLORONCOLOR);
  }
  res = stretch(r->dc, dst, x, y, cw, chh, b.image.bits, ct.block,
                ct.palette_index ? DIB_PAL_COLORS : DIB_RGB_COLORS, rop);
  SetStretchBltMode(r->dc, old);
  return res;
}

// The image pointers lead into the locked record, so it is released after drawing. A failed
// pig_bitmap_op has already released it, so the early return leaks nothing.
int op_bitmap(PigReader* r) {
  PigBitmapOp b;
  int res = pig_bitmap_op(r, &b, true);
  if (res) return res;
  res = draw_bitmap(r, b);
  pig_bitmap_op_done(r, &b);
  return res;
}

DrawTables& tables() {
  static DrawTables t = [] {
    DrawTables d;
    PigHandlerTable& a = d.attributes;
    a.h[kOpFillOn] = op_fill_on;
    a.h[kOpFillOff] = op_fill_off;
    a.h[kOpFillColour] = op_fill_colour;
    a.h[kOpFillPattern] = op_fill_pattern;
    a.h[kOpFillBack] = op_fill_back;
    a.h[kOpPenOn] = op_pen_on;
    a.h[kOpPenOff] = op_pen_off;
    a.h[kOpPenSize] = op_pen_size;
    a.h[kOpPenColour] = op_pen_colour;
    a.h[kOpPenPattern] = op_pen_pattern;
    a.h[kOpPenBack] = op_pen_back;
    a.h[kOpStyle2On] = op_style2_on;
    a.h[kOpStyle2Off] = op_style2_off;
    a.h[kOpArrows] = op_arrows;
    a.h[kOpArrowsOff] = op_arrows_off;
    a.h[kOpInk] = op_ink;
    a.h[kOpStyle1] = op_style1;
    a.h[kOpPaletteMap] = op_palette_map;
    a.h[kOpColourTable] = op_colour_table;
    for (int op : {12, 16, 44, 48}) a.h[op] = op_nothing;
    PigHandlerTable& t2 = d.drawing;
    // The drawing table starts as a copy, so the attribute entries must be filled in before this
    // point to reach both tables.
    t2 = a;
    for (int op : {0, 4, 5, 8, 12, 16, 44, 48, 64, 65}) t2.h[op] = op_nothing;
    t2.h[kOpData] = op_data;
    t2.h[kOpBitmapRecord] = op_bitmap;
    t2.h[kOpBitmapInline] = op_bitmap;
    t2.h[kOpRect] = op_rect;
    t2.h[kOpLine] = op_line;
    t2.h[kOpOval] = op_oval;
    t2.h[kOpRoundRect] = op_round_rect;
    t2.h[kOpPie] = op_arc_pie;
    t2.h[kOpArc] = op_arc_pie;
    t2.h[kOpPolygon] = op_polygon;
    return d;
  }();
  return t;
}

}  // namespace

const PigHandlerTable& pig_attribute_table() { return tables().attributes; }
// This is the live table, not a copy: a handler changed through the reference takes part in later
// draws.
PigHandlerTable& pig_drawing_table() { return tables().drawing; }
int pig_draw_bitmap(PigReader* r, PigBitmapOp& op) { return draw_bitmap(r, op); }

void pig_style_init(GraphicStyle* s) {
  graphic_style_init(s);
  s->ink = 0;
}

COLORREF pig_get_tint_colour() { return g_tint; }
// The tint stays in force for later pictures, so a caller that wants it for one draw sets the
// returned colour again.
COLORREF pig_set_tint_colour(COLORREF c) {
  COLORREF old = g_tint;
  g_tint = c;
  return old;
}
// Null switches the retries off, and a refused visible bitmap then ends the run with 4.
void pig_set_lowmem_callback(int (*fn)()) { g_lowmem = fn; }
void pig_set_record_access(const PigRecordAccess& a) { g_records = a; }
const PigRecordAccess& pig_record_access() { return g_records; }

// Expects a 40-byte header, table_bytes of colour entries and then the rows. Callers pass 0 for
// images, whose colours come from op 86, and 8 for masks with two entries. Some fields of out are
// filled before the last checks, so it counts only after true.
bool pig_dib_at(const uint8_t* base, uint64_t avail, uint32_t table_bytes, PigDib* out) {
  if (avail < 40 + uint64_t(table_bytes)) return false;
  const uint8_t* h = base;
  int32_t w = le::i32(h + 4), hh = le::i32(h + 8);
  int bpp = le::u16(h + 12) == 1 ? int(le::u16(h + 14)) : 0;  // one plane only
  uint32_t comp = le::u32(h + 16), size_image = le::u32(h + 20), used = le::u32(h + 32);
  // Negative heights, which mark top-down bitmaps, are refused too, so the drawing code can count
  // rows from the bottom.
  if (w <= 0 || hh <= 0 || w > 32767 || hh > 32767) return false;
  switch (bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  out->header = h;
  out->width = w;
  out->height = hh;
  out->bpp = bpp;
  out->compression = int(comp);
  if (bpp > 8) out->colours = 0;
  else if (bpp == 1) out->colours = 2;
  else if (bpp <= 4) out->colours = used >= 1 && used <= 15 ? int(used) : 16;
  else out->colours = used >= 1 && used <= 255 ? int(used) : 256;
  out->bits = h + 40 + table_bytes;
  uint64_t room = avail - 40 - table_bytes;
  // Rows are padded to 4 bytes: 10 pixels at 1 bit give (10 + 31) / 32 * 4 = 4 bytes.
  uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
  if (comp == BI_RGB) {
    if (stride * uint64_t(hh) > room) return false;
    out->bits_size = uint32_t(stride * uint64_t(hh));
  } else {
    if (uint64_t(w) * uint64_t(hh) > kMaxRlePixels) return false;
    // The stored size is used if it is set and fits; with 500 bytes of room, 300 is kept, while 0
    // or 900 becomes 500.
    uint64_t n = size_image && size_image <= room ? size_image : room;
    if (n == 0) return false;
    out->bits_size = uint32_t(n);
  }
  return true;
}

int pig_bitmap_op(PigReader* r, PigBitmapOp* b, bool load_record) {
  *b = PigBitmapOp{};
  uint16_t opcode = pig_u16(r, 0);
  if (opcode == kOpBitmapInline) {
    b->src = pig_op_rect(r, 10);
    b->dst = pig_op_rect(r, 18);
    // Each offset counts from the byte after its own field: the mask's from 34, the image's from
    // 38. An image offset of 0 thus means byte 38, while a mask offset of 0 means no mask.
    int32_t moff = pig_i32(r, 30), boff = pig_i32(r, 34);
    if (boff < 0 || 38 + uint64_t(boff) > r->op_len) return kPigDamaged;
    if (!pig_dib_at(r->op + 38 + boff, r->op_len - 38 - uint64_t(boff), 0, &b->image)) return kPigDamaged;
    if (moff != 0) {
      if (moff < 0 || 34 + uint64_t(moff) > r->op_len) return kPigDamaged;
      if (!pig_dib_at(r->op + 34 + moff, r->op_len - 34 - uint64_t(moff), 8, &b->mask) || b->mask.bpp != 1)
        return kPigDamaged;
      b->has_mask = true;
    }
    return 0;
  }
  b->src = pig_op_rect(r, 14);
  b->dst = pig_op_rect(r, 22);
  // Without loading, just the rectangles are filled in and image and mask stay empty.
  if (!load_record) return 0;
  b->record_number = uint16_t(pig_u32(r, 10) & 0xFFFF);
  if (!g_records.load) return kPigMissingBitmap;
  MemHandle rec = g_records.load(r->slot, b->record_number);
  if (!rec) return kPigMissingBitmap;
  // Noted before the checks so that pig_bitmap_op_done can release the record when they fail.
  b->record = rec;
  auto* base = static_cast<const uint8_t*>(GlobalLock(rec));
  uint64_t size = GlobalSize(rec);
  // In a record both offsets count from the record's start, so 0 is a valid place and -1 marks a
  // missing mask.
  int32_t moff = pig_i32(r, 42), boff = pig_i32(r, 46);
  int res = 0;
  if (!base || boff < 0 || uint64_t(boff) > size || !pig_dib_at(base + boff, size - uint64_t(boff), 0, &b->image)) {
    res = kPigDamaged;
  } else if (moff != -1) {
    if (moff < 0 || uint64_t(moff) > size || !pig_dib_at(base + moff, size - uint64_t(moff), 8, &b->mask) ||
        b->mask.bpp != 1)
      res = kPigDamaged;
    else
      b->has_mask = true;
  }
  if (res) pig_bitmap_op_done(r, b);
  return res;
}

// Clearing the handle makes a second call harmless, and inline bitmaps, which have no record, pass
// through untouched.
void pig_bitmap_op_done(PigReader* r, PigBitmapOp* b) {
  if (b->record) {
    GlobalUnlock(b->record);
    if (g_records.release) g_records.release(r->slot, b->record_number);
    b->record = MemHandle{};
  }
}

int pig_draw(const PigDrawRequest& req) {
  media_services().sound_idle();  // a sound keeps going while pictures are drawn
  DrawState s;
  if (pig_lock(req.picture, req.slot, &s) != kPigOk) return kPigCannotLock;
  POINT saved{0, 0};
  if (!req.keep_origin) GetWindowOrgEx(req.dc, &saved);
  DrawTables& t = tables();
  pig_style_init(&s.st);
  s.style = &s.st;
  s.colours = &s.ct;
  s.data_cb = req.data;
  s.dc = req.dc;
  s.user = req.user;
  s.clip = req.clip;
  s.end = req.end;
  s.value = req.value;
  RECT bounds = pig_rect(s.data + 34);
  POINT o = req.origin ? *req.origin : POINT{s.frame.left, s.frame.top};
  // Shifts logical coordinates so that the bounds' corner lands on o: with bounds.left 100 and o.x
  // 30 the origin is 70, and 100 - 70 = 30.
  SetWindowOrgEx(req.dc, bounds.left - o.x, bounds.top - o.y, nullptr);
  PigHandlerTable& table = t.drawing;
  // The table is shared, so its entries are saved and put back after the run. A handler that draws
  // another picture through pig_draw therefore finds the outer run's entries unchanged afterwards.
  PigHandler keep84 = table.h[kOpPaletteMap], keep152 = table.h[kOpText], keep153 = table.h[kOpOle],
             keep154 = table.h[kOpMedia];
  // With keep_origin set texts are stepped over, and so are palette maps further down.
  table.h[kOpText] = req.keep_origin ? nullptr : req.text;
  table.h[kOpOle] = req.ole;
  table.h[kOpMedia] = req.media;
  if (req.keep_origin) table.h[kOpPaletteMap] = nullptr;
  int res = pig_run(&s, &table, kPigHighestOp);
  table.h[kOpPaletteMap] = keep84;
  table.h[kOpText] = keep152;
  table.h[kOpOle] = keep153;
  table.h[kOpMedia] = keep154;
  pig_close(&s);
  // With keep_origin set the shifted origin stays in the DC for the caller.
  if (!req.keep_origin) SetWindowOrgEx(req.dc, saved.x, saved.y, nullptr);
  return res;
}
