// Writing stored pictures: ops appended one by one, the header op put in front at the end.
//
// Owns: `PigWriter`. Promises: what it writes reads back through the op loop op for op; fixed
// ops get their table lengths, variable ops their total length at offset 2.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"

class PigWriter {
 public:
  void fill(bool on) { op2(on ? 1 : 2); }
  void fill_colour(COLORREF c) { colour_op(6, c); }
  void fill_back(COLORREF c) { colour_op(14, c); }
  void fill_pattern(const uint8_t p[8]) { pattern_op(10, p); }
  void pen(bool on) { op2(on ? 33 : 34); }
  void pen_size(int w, int h);
  void pen_colour(COLORREF c) { colour_op(38, c); }
  void pen_back(COLORREF c) { colour_op(46, c); }
  void pen_pattern(const uint8_t p[8]) { pattern_op(42, p); }
  void ink(uint8_t mode) { byte_op(80, mode); }
  void style1(uint8_t v) { byte_op(81, v); }
  void arrows(uint8_t v) { byte_op(72, v); }
  // Colour entries as 0x00RRGGBB.
  void colour_table(const uint32_t* colours, uint32_t n);
  void rect(const RECT& r) { rect_op(113, r); }
  void oval(const RECT& r) { rect_op(125, r); }
  void round_rect(const RECT& r, int cw, int ch);
  void line(int x1, int y1, int x2, int y2);
  void pie(const RECT& r, POINT p1, POINT p2) { arc_op(133, r, p1, p2); }
  void arc(const RECT& r, POINT p1, POINT p2) { arc_op(137, r, p1, p2); }
  void polygon(const POINT* pts, int n);
  // A bitmap inside the op: `dib` is a 40-byte header and its rows (no colour table); `mask`,
  // when given, a 1-bit bitmap with its header, two colour entries and rows.
  void bitmap(const RECT& src, const RECT& dst, const std::vector<uint8_t>& dib, const std::vector<uint8_t>* mask);
  // A bitmap kept in a record of the same file.
  void bitmap_record(uint16_t record, const RECT& src, const RECT& dst, int32_t mask_offset, int32_t bitmap_offset);
  void raw(const std::vector<uint8_t>& bytes);
  int ops() const { return ops_; }
  // The offset in the finished picture at which the next op starts.
  size_t next_offset() const { return 42 + b_.size(); }

  // The whole picture: header op (frame and bounds rectangles) and the ops.
  std::vector<uint8_t> finish(const RECT& frame) const;
  MemHandle finish_handle(const RECT& frame) const;

 private:
  void op2(uint16_t code);
  void colour_op(uint16_t code, COLORREF c);
  void pattern_op(uint16_t code, const uint8_t p[8]);
  void byte_op(uint16_t code, uint8_t v);
  void rect_op(uint16_t code, const RECT& r);
  void arc_op(uint16_t code, const RECT& r, POINT p1, POINT p2);
  void put16(int v);
  void put32(uint32_t v);
  void put_rect(const RECT& r);
  std::vector<uint8_t> b_;
  int ops_ = 0;
};
