// Byte-order conversion of stored pictures, op by op, in place and in both directions.
//
// In the other order a rectangle is top, left, bottom, right and a point y, x: reversing each pair
// of 16-bit values as one 32-bit value yields left, top, right, bottom and x, y at once.
#include "presentation/formats/pigswap.h"

#include <utility>

#include "presentation/formats/pig.h"
#include "presentation/text/packedtext.h"

namespace {

struct SwapState : PigReader {
  int direction = 1;  // 1: from the other order to this one; 0: the reverse
};

inline void sw16(uint8_t* p) { std::swap(p[0], p[1]); }
inline void sw32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}
inline void rect32(uint8_t* p) {
  sw32(p);
  sw32(p + 4);
}

// A count or offset in this program's order: read after converting when coming in, before when
// going out.
uint32_t conv_u32(SwapState& s, uint8_t* p) {
  if (s.direction == 1) {
    sw32(p);
    return le::u32(p);
  }
  uint32_t v = le::u32(p);
  sw32(p);
  return v;
}
uint16_t conv_u16(SwapState& s, uint8_t* p) {
  if (s.direction == 1) {
    sw16(p);
    return le::u16(p);
  }
  uint16_t v = le::u16(p);
  sw16(p);
  return v;
}

SwapState& st(PigReader* r) { return *static_cast<SwapState*>(r); }

// A 40-byte bitmap header, field by field.
void bitmap_header(uint8_t* h) {
  for (int off : {0, 4, 8}) sw32(h + off);
  sw16(h + 12);
  sw16(h + 14);
  for (int off = 16; off < 40; off += 4) sw32(h + off);
}

int s_header(PigReader* r) {
  sw32(r->op + 14);
  sw32(r->op + 18);
  rect32(r->op + 26);
  rect32(r->op + 34);
  return 0;
}
int s_u16_6(PigReader* r) {
  sw16(r->op + 6);
  return 0;
}
int s_pen(PigReader* r) {
  sw16(r->op + 2);
  sw16(r->op + 4);
  return 0;
}
int s_palette_map(PigReader* r) {
  SwapState& s = st(r);
  uint32_t count = conv_u32(s, r->op + 6);
  sw32(r->op + 10);
  // The screens this program plays on are true colour: there is no palette to map onto, so the
  // index bytes stay as they are.
  if (uint64_t(count) > r->op_len - 14) return kPigDamaged;
  return 0;
}
int s_colour_table(PigReader* r) {
  SwapState& s = st(r);
  uint32_t count = conv_u32(s, r->op + 6);
  if (uint64_t(count) * 4 > r->op_len - 10) return kPigDamaged;
  return 0;
}
int s_bitmap_record(PigReader* r) {
  SwapState& s = st(r);
  uint8_t* op = r->op;
  sw32(op + 6);
  sw32(op + 10);
  rect32(op + 14);
  rect32(op + 22);
  rect32(op + 30);
  sw16(op + 38);
  sw16(op + 40);
  sw32(op + 42);
  sw32(op + 46);
  int32_t hoff = int32_t(conv_u32(s, op + 50));
  if (hoff != 0) {
    if (hoff < 0 || 54 + uint64_t(hoff) + 40 > r->op_len) return kPigDamaged;
    bitmap_header(op + 54 + hoff);
  }
  return 0;
}
int s_bitmap_inline(PigReader* r) {
  SwapState& s = st(r);
  uint8_t* op = r->op;
  sw32(op + 6);
  rect32(op + 10);
  rect32(op + 18);
  sw16(op + 26);
  sw16(op + 28);
  int32_t moff = int32_t(conv_u32(s, op + 30));
  int32_t boff = int32_t(conv_u32(s, op + 34));
  if (boff < 0 || 38 + uint64_t(boff) + 40 > r->op_len) return kPigDamaged;
  if (moff != 0 && (moff < 0 || 34 + uint64_t(moff) + 40 > r->op_len)) return kPigDamaged;
  bitmap_header(op + 38 + boff);
  if (moff != 0) bitmap_header(op + 34 + moff);
  return 0;
}
int s_rect2(PigReader* r) {
  rect32(r->op + 2);
  return 0;
}
int s_line(PigReader* r) {
  sw32(r->op + 2);
  sw32(r->op + 6);
  return 0;
}
int s_round_rect(PigReader* r) {
  rect32(r->op + 2);
  sw16(r->op + 10);
  sw16(r->op + 12);
  return 0;
}
int s_arc(PigReader* r) {
  rect32(r->op + 2);
  sw32(r->op + 10);
  sw32(r->op + 14);
  return 0;
}
int s_polygon(PigReader* r) {
  SwapState& s = st(r);
  rect32(r->op + 6);
  int n = int16_t(conv_u16(s, r->op + 14));
  if (n < 0 || !pig_has(r, 16, uint32_t(n) * 4)) return kPigDamaged;
  for (int i = 0; i < n; ++i) sw32(r->op + 16 + 4 * i);
  return 0;
}
// A text op: its bounds, then the packed text that fills the rest of the op.
int s_text(PigReader* r) {
  rect32(r->op + 6);
  if (r->op_len > 14)
    (void)packed_text_convert(r->op + 14, r->op_len - 14, static_cast<SwapState*>(r)->direction == 1);
  return 0;
}
int s_media(PigReader* r) {
  if (!pig_has(r, 24, 0)) return kPigDamaged;
  rect32(r->op + 6);
  sw16(r->op + 14);
  rect32(r->op + 16);
  return 0;
}

// The header of a stored OLE object block.
constexpr uint32_t kOleHeader = 42;
// An OLE op: its bounds, then the stored OLE object block: the block's header field by field (its
// bounds as one rectangle) and, when it holds a picture, the picture's bitmap header; the
// object's storage bytes and the picture's colours and rows stay as they are. The picture's
// offset and length are read in this program's order: coming in after the block's header is
// converted, going out before. A block too short for its header, or a picture whose header lies
// beyond the op, is left as it is (the display refuses such a block and shows the rest).
int s_ole(PigReader* r) {
  SwapState& s = st(r);
  rect32(r->op + 6);
  if (r->op_len < 14 + kOleHeader) return 0;
  uint8_t* b = r->op + 14;
  const uint32_t room = r->op_len - 14;
  auto header = [b] {
    sw32(b);
    sw16(b + 4);
    sw32(b + 6);
    rect32(b + 10);
    for (int off : {18, 20, 22, 24}) sw16(b + off);
    for (int off : {26, 30, 34, 38}) sw32(b + off);
  };
  if (s.direction == 1) header();
  const uint32_t offset = le::u32(b + 26), length = le::u32(b + 30);
  if (length != 0 && offset >= kOleHeader && uint64_t(offset) + 40 <= room) bitmap_header(b + offset);
  if (s.direction == 0) header();
  return 0;
}

const PigHandlerTable& swap_table() {
  static const PigHandlerTable t = [] {
    PigHandlerTable h;
    h.h[kOpHeader] = s_header;
    h.h[kOpData] = s_u16_6;
    h.h[kOpPenSize] = s_pen;
    h.h[kOpPaletteMap] = s_palette_map;
    h.h[kOpColourTable] = s_colour_table;
    h.h[kOpBitmapRecord] = s_bitmap_record;
    h.h[kOpBitmapInline] = s_bitmap_inline;
    h.h[kOpRect] = s_rect2;
    h.h[kOpOval] = s_rect2;
    h.h[kOpLine] = s_line;
    h.h[kOpRoundRect] = s_round_rect;
    h.h[kOpPie] = s_arc;
    h.h[kOpArc] = s_arc;
    h.h[kOpPolygon] = s_polygon;
    h.h[kOpText] = s_text;
    h.h[kOpOle] = s_ole;
    h.h[kOpMedia] = s_media;
    return h;
  }();
  return t;
}

}  // namespace

int pig_swap(MemHandle picture, int slot, int direction) {
  SwapState s;
  if (pig_lock(picture, slot, &s) != kPigOk) return kPigCannotLock;
  s.direction = direction ? 1 : 0;
  if (s.direction == 1) {
    // The header's counts are still in the other order: make them usable for the walk.
    uint32_t size = uint32_t(GlobalSize(picture));
    s.op_count = int32_t(__builtin_bswap32(le::u32(s.data + 14)));
    s.total = __builtin_bswap32(le::u32(s.data + 18));
    if (s.total > size) s.total = size;
  }
  int res = pig_exec_opcodes(&s, &swap_table(), kPigHighestOp, 1, s.direction);
  pig_close(&s);
  return res;
}
