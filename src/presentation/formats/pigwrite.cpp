// The picture writer.
#include "presentation/formats/pigwrite.h"

#include <cstring>

#include "foundation/le_bytes.h"

// Builds a picture by appending little-endian ops to one byte buffer, and puts a 42-byte header in
// front when the picture is finished. An op method writes the 16-bit code first, then the operands
// through put16, put32 and put_rect, and raises the op count once, because the header carries that
// count. Coordinates keep just their low 16 bits: -1 becomes FF FF, and 70000 becomes 4464.
// Finishing leaves the buffer as it is, so more ops can follow and the picture can be finished
// again.
void PigWriter::put16(int v) {
  b_.push_back(uint8_t(v));
  b_.push_back(uint8_t(v >> 8));
}
void PigWriter::put32(uint32_t v) {
  put16(int(v & 0xFFFF));
  put16(int(v >> 16));
}
void PigWriter::put_rect(const RECT& r) {
  put16(r.left);
  put16(r.top);
  put16(r.right);
  put16(r.bottom);
}
void PigWriter::op2(uint16_t code) {
  put16(code);
  ++ops_;
}
// A COLORREF has red in its low byte, so the bytes go out red, green, blue, 0; the two zero bytes
// after them bring the op to 8 bytes.
void PigWriter::colour_op(uint16_t code, COLORREF c) {
  put16(code);
  b_.push_back(uint8_t(c));
  b_.push_back(uint8_t(c >> 8));
  b_.push_back(uint8_t(c >> 16));
  b_.push_back(0);
  put16(0);
  ++ops_;
}
void PigWriter::pattern_op(uint16_t code, const uint8_t p[8]) {
  put16(code);
  b_.insert(b_.end(), p, p + 8);
  ++ops_;
}
void PigWriter::byte_op(uint16_t code, uint8_t v) {
  put16(code);
  // The zero after the value pads the op to 4 bytes, so the next op starts at an even offset.
  b_.push_back(v);
  b_.push_back(0);
  ++ops_;
}
void PigWriter::rect_op(uint16_t code, const RECT& r) {
  put16(code);
  put_rect(r);
  ++ops_;
}
void PigWriter::arc_op(uint16_t code, const RECT& r, POINT p1, POINT p2) {
  put16(code);
  put_rect(r);
  put16(p1.x);
  put16(p1.y);
  put16(p2.x);
  put16(p2.y);
  ++ops_;
}
void PigWriter::pen_size(int w, int h) {
  put16(35);
  put16(w);
  put16(h);
  ++ops_;
}
void PigWriter::round_rect(const RECT& r, int cw, int ch) {
  put16(129);
  put_rect(r);
  put16(cw);
  put16(ch);
  ++ops_;
}
void PigWriter::line(int x1, int y1, int x2, int y2) {
  put16(117);
  put16(x1);
  put16(y1);
  put16(x2);
  put16(y2);
  ++ops_;
}
void PigWriter::colour_table(const uint32_t* colours, uint32_t n) {
  put16(86);
  // Code, length and count take 2 + 4 + 4 bytes, so two colours give 18. Low byte first turns
  // 0x00RRGGBB into blue, green, red, 0, the reverse of colour_op.
  put32(10 + 4 * n);
  put32(n);
  for (uint32_t i = 0; i < n; ++i) {
    b_.push_back(uint8_t(colours[i]));
    b_.push_back(uint8_t(colours[i] >> 8));
    b_.push_back(uint8_t(colours[i] >> 16));
    b_.push_back(0);
  }
  ++ops_;
}
void PigWriter::polygon(const POINT* pts, int n) {
  RECT bounds{0, 0, 0, 0};
  // The first point seeds all four edges. Right and bottom lie one past the largest coordinate:
  // (0,0), (10,0), (0,5) give 0, 0, 11, 6.
  for (int i = 0; i < n; ++i) {
    if (i == 0 || pts[i].x < bounds.left) bounds.left = pts[i].x;
    if (i == 0 || pts[i].y < bounds.top) bounds.top = pts[i].y;
    if (i == 0 || pts[i].x + 1 > bounds.right) bounds.right = pts[i].x + 1;
    if (i == 0 || pts[i].y + 1 > bounds.bottom) bounds.bottom = pts[i].y + 1;
  }
  put16(141);
  put32(16 + 4 * uint32_t(n));
  put_rect(bounds);
  put16(n);
  for (int i = 0; i < n; ++i) {
    put16(pts[i].x);
    put16(pts[i].y);
  }
  ++ops_;
}
void PigWriter::bitmap(const RECT& src, const RECT& dst, const std::vector<uint8_t>& dib,
                       const std::vector<uint8_t>* mask) {
  // The fixed part is 38 bytes of fields and 20 zero bytes. With a 140-byte dib the mask offset is
  // 164, and 34 + 164 = 198 = 58 + 140.
  uint32_t len = 58 + uint32_t(dib.size()) + (mask ? uint32_t(mask->size()) : 0);
  put16(101);
  put32(len);
  put32(0);
  put_rect(src);
  put_rect(dst);
  put16(0);
  put16(0);
  // The bitmap at 58 (offset 20 from 38); the mask after it (offset from 34).
  put32(mask ? uint32_t(24 + dib.size()) : 0);
  put32(20);
  b_.insert(b_.end(), 20, 0);
  b_.insert(b_.end(), dib.begin(), dib.end());
  if (mask) b_.insert(b_.end(), mask->begin(), mask->end());
  ++ops_;
}
void PigWriter::bitmap_record(uint16_t record, const RECT& src, const RECT& dst, int32_t mask_offset,
                              int32_t bitmap_offset) {
  put16(96);
  put32(74);
  put32(0);
  put32(record);
  put_rect(src);
  put_rect(dst);
  put_rect(RECT{0, 0, 0, 0});
  put16(0);
  put16(0);
  put32(uint32_t(mask_offset));
  put32(uint32_t(bitmap_offset));
  put32(0);
  b_.insert(b_.end(), 20, 0);
  ++ops_;
}
// Counts as one op whatever the length, so the bytes must hold exactly one op for the header's
// count to match.
void PigWriter::raw(const std::vector<uint8_t>& bytes) {
  b_.insert(b_.end(), bytes.begin(), bytes.end());
  ++ops_;
}

std::vector<uint8_t> PigWriter::finish(const RECT& frame) const {
  std::vector<uint8_t> out(42);
  le::put16(out.data(), 0);
  std::memcpy(out.data() + 2, "PIG", 4);
  std::memcpy(out.data() + 6, "WIN", 4);
  std::memcpy(out.data() + 10, "001", 4);
  // The header is itself an op, hence the 1 added; the length after it covers the header too.
  le::put32(out.data() + 14, uint32_t(ops_ + 1));
  le::put32(out.data() + 18, uint32_t(42 + b_.size()));
  for (int k = 0; k < 2; ++k) {
    uint8_t* r = out.data() + 26 + 8 * k;
    le::put16(r, uint16_t(frame.left));
    le::put16(r + 2, uint16_t(frame.top));
    le::put16(r + 4, uint16_t(frame.right));
    le::put16(r + 6, uint16_t(frame.bottom));
  }
  out.insert(out.end(), b_.begin(), b_.end());
  return out;
}

MemHandle PigWriter::finish_handle(const RECT& frame) const {
  std::vector<uint8_t> v = finish(frame);
  return mem_handle_from_bytes(v.data(), uint32_t(v.size()));
}
