// Stored pictures: the op loop's bounds, drawing through the drawing layer, hit testing and
// byte-order conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../../platform/gdi/gdi_test_util.h"
#include "../dib_bytes.h"
#include "foundation/le_bytes.h"
#include "presentation/display/oleobj.h"
#include "presentation/formats/pig.h"
#include "presentation/formats/pigdraw.h"
#include "presentation/formats/pighit.h"
#include "presentation/formats/pigswap.h"
#include "presentation/formats/pigwrite.h"

namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

struct Pic {
  MemHandle h{};
  explicit Pic(const std::vector<uint8_t>& bytes) { h = mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size())); }
  ~Pic() { mem_free_handle(h); }
  std::vector<uint8_t> bytes() const {
    auto* p = static_cast<uint8_t*>(mem_addr(h));
    return std::vector<uint8_t>(p, p + mem_handle_size(h));
  }
};

int draw(const Pic& p, HDC dc, PigClipFn clip = nullptr) {
  PigDrawRequest rq;
  rq.dc = dc;
  rq.picture = p.h;
  rq.clip = clip;
  return pig_draw(rq);
}

using dibtest::dib;
using dibtest::mask;

int g_calls;
int count_op(PigReader*) { ++g_calls; return 0; }

TEST(PictureLoop, BoundsAndSkipping) {
  PigHandlerTable t;
  t.h[kOpRect] = count_op;
  auto run = [&](const std::vector<uint8_t>& bytes) {
    Pic p(bytes);
    PigReader r;
    EXPECT_EQ(pig_lock(p.h, 0, &r), 0);
    g_calls = 0;
    int res = pig_run(&r, &t, kPigHighestOp);
    pig_close(&r);
    return res;
  };
  PigWriter w;
  w.rect({0, 0, 4, 4});
  w.raw({200, 0, 8, 0, 0, 0, 1, 2});  // an opcode above 159, skipped by its length
  w.raw({99, 0, 6, 0, 0, 0});         // an op without a handler
  w.rect({1, 1, 2, 2});
  std::vector<uint8_t> good = w.finish({0, 0, 10, 10});
  EXPECT_EQ(run(good), 0);
  EXPECT_EQ(g_calls, 2);

  std::vector<uint8_t> none = good;
  le::put32(none.data() + 14, 0);
  EXPECT_EQ(run(none), 0);
  EXPECT_EQ(g_calls, 0);

  std::vector<uint8_t> fewer = good;  // ops after the count are ignored
  le::put32(fewer.data() + 14, 2);
  EXPECT_EQ(run(fewer), 0);
  EXPECT_EQ(g_calls, 1);

  std::vector<uint8_t> cut = good;  // the last op ends beyond the total size
  le::put32(cut.data() + 18, uint32_t(cut.size() - 1));
  EXPECT_EQ(run(cut), kPigDamaged);
  EXPECT_EQ(g_calls, 1);

  std::vector<uint8_t> claims_more = good;  // a total size beyond the block is cut to it
  le::put32(claims_more.data() + 14, 99);
  le::put32(claims_more.data() + 18, 1u << 30);
  EXPECT_EQ(run(claims_more), kPigDamaged);
  EXPECT_EQ(g_calls, 2);

  PigWriter v;  // a variable op shorter than its fixed part
  v.raw({141, 0, 8, 0, 0, 0, 0, 0});
  v.rect({0, 0, 1, 1});
  EXPECT_EQ(run(v.finish({0, 0, 1, 1})), kPigDamaged);
  EXPECT_EQ(g_calls, 0);

  PigWriter wrap;  // a length that wraps 32 bits
  wrap.raw({8, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(run(wrap.finish({0, 0, 1, 1})), kPigDamaged);
}

TEST(PictureDraw, ShapesAndOrigin) {
  Surface s(12, 8, false, kWhite);
  PigWriter w;
  w.pen(false);
  w.fill_colour(RGB(255, 0, 0));
  w.rect({10, 10, 14, 13});
  w.pen(true);
  w.pen_colour(RGB(0, 0, 255));
  w.line(10, 16, 19, 16);
  Pic p(w.finish({10, 10, 20, 20}));
  POINT origin{1, 1};
  PigDrawRequest rq;
  rq.dc = s.dc;
  rq.picture = p.h;
  rq.origin = &origin;
  SetWindowOrgEx(s.dc, 3, 4, nullptr);
  EXPECT_EQ(pig_draw(rq), 0);
  POINT after;
  GetWindowOrgEx(s.dc, &after);
  EXPECT_EQ(after.x, 3);
  EXPECT_EQ(after.y, 4);
  EXPECT_EQ(s.art(kRed), rows({"............", ".####.......", ".####.......", ".####.......", "............",
                               "............", "............", "............"}));
  EXPECT_EQ(s.at(1, 7), kBlue);
  EXPECT_EQ(s.at(10, 7), kBlue);
  EXPECT_EQ(s.at(11, 7), kWhite);
}

TEST(PictureDraw, PolygonClosesByStyleBit) {
  for (int closed : {0, 1}) {
    Surface s(10, 10, false, kWhite);
    PigWriter w;
    w.fill(false);
    w.pen_colour(RGB(0, 0, 0));
    if (closed) w.style1(0x09);
    POINT pts[3] = {{1, 1}, {8, 1}, {8, 8}};
    w.polygon(pts, 3);
    Pic p(w.finish({0, 0, 10, 10}));
    EXPECT_EQ(draw(p, s.dc), 0);
    EXPECT_EQ(s.at(4, 4) == kBlack, closed == 1) << closed;  // on the closing diagonal
  }
}

// A 2 x 2 8-bit bitmap: top row indexes 0 1, bottom row 1 0; entry 0 red, entry 1 blue.
std::vector<uint8_t> checker8() { return dib(2, 2, 8, {1, 0, 0, 0, 0, 1, 0, 0}); }

TEST(PictureDraw, BitmapsByInkAndTable) {
  const uint32_t table[2] = {0xFF0000, 0x0000FF};
  {  // a palette bitmap before any colour table ends the draw with 4
    Surface s(4, 4, false, kWhite);
    PigWriter w;
    w.bitmap({0, 0, 2, 2}, {0, 0, 2, 2}, checker8(), nullptr);
    Pic p(w.finish({0, 0, 4, 4}));
    EXPECT_EQ(draw(p, s.dc), kPigNoMemory);
  }
  {  // a 24-bit bitmap needs none, and does not count as one
    Surface s(4, 4, false, kWhite);
    PigWriter w;
    w.bitmap({0, 0, 1, 1}, {0, 0, 2, 2}, dib(1, 1, 24, {0, 255, 0, 0}), nullptr);
    w.bitmap({0, 0, 2, 2}, {0, 0, 2, 2}, checker8(), nullptr);
    Pic p(w.finish({0, 0, 4, 4}));
    EXPECT_EQ(draw(p, s.dc), kPigNoMemory);
    EXPECT_EQ(s.at(1, 1), 0x00FF00u);
  }
  {  // with a mask (ink 0): the image shows where the mask is set, the screen where it is clear
    Surface s(4, 4, false, kBlack);
    PigWriter w;
    w.colour_table(table, 2);
    std::vector<uint8_t> m = mask(2, 2, {0x40, 0x80});  // bottom row: right set; top row: left set
    w.bitmap({0, 0, 2, 2}, {0, 0, 2, 2}, checker8(), &m);
    Pic p(w.finish({0, 0, 4, 4}));
    EXPECT_EQ(draw(p, s.dc), 0);
    EXPECT_EQ(s.at(0, 0), kRed);
    EXPECT_EQ(s.at(1, 0), kBlack);
    EXPECT_EQ(s.at(0, 1), kBlack);
    EXPECT_EQ(s.at(1, 1), kRed);
  }
  {  // invert ink: NOT (source XOR destination) on white gives the source
    Surface s(4, 4, false, kWhite);
    PigWriter w;
    w.colour_table(table, 2);
    w.ink(2);
    w.bitmap({0, 0, 2, 2}, {0, 0, 2, 2}, checker8(), nullptr);
    Pic p(w.finish({0, 0, 4, 4}));
    EXPECT_EQ(draw(p, s.dc), 0);
    EXPECT_EQ(s.at(0, 0), kRed);
    EXPECT_EQ(s.at(1, 0), kBlue);
  }
}

int clip_right_half(const RECT* rc, void*, RECT* out) {
  *out = *rc;
  out->left = (rc->left + rc->right) / 2;
  return 1;
}

TEST(PictureDraw, ClippedIntegralBitmapMatchesWholeDraw) {
  const uint32_t table[2] = {0xFF0000, 0x0000FF};
  PigWriter w;
  w.colour_table(table, 2);
  w.bitmap({0, 0, 2, 2}, {0, 0, 8, 8}, checker8(), nullptr);
  w.bitmap({0, 0, 0, 2}, {0, 0, 8, 8}, checker8(), nullptr);  // empty source: nothing
  Pic p(w.finish({0, 0, 8, 8}));
  Surface whole(8, 8, false, kWhite), half(8, 8, false, kWhite);
  EXPECT_EQ(draw(p, whole.dc), 0);
  EXPECT_EQ(draw(p, half.dc, clip_right_half), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) EXPECT_EQ(half.at(x, y), whole.at(x, y)) << x << "," << y;
  EXPECT_EQ(half.at(0, 0), kWhite);
  EXPECT_EQ(whole.at(0, 0), kRed);
}

TEST(PictureDraw, DamagedBitmapOffsetsStopTheRun) {
  for (int which = 0; which < 3; ++which) {
    const uint32_t table[2] = {0xFF0000, 0x0000FF};
    PigWriter w;
    w.colour_table(table, 2);
    std::vector<uint8_t> m = mask(2, 2, {0, 0});
    w.bitmap({0, 0, 2, 2}, {0, 0, 2, 2}, checker8(), &m);
    std::vector<uint8_t> b = w.finish({0, 0, 2, 2});
    size_t op = 42 + 10 + 8;  // after the header and the colour table
    ASSERT_EQ(le::u16(b.data() + op), 101);
    if (which == 0) le::put32(b.data() + op + 34, 0x7FFFFFF0);  // bitmap offset
    if (which == 1) le::put32(b.data() + op + 30, uint32_t(-8));  // mask offset
    if (which == 2) le::put32(b.data() + op + 38 + 20 + 8, 5000);  // bitmap height
    Pic p(b);
    Surface s(2, 2, false, kWhite);
    EXPECT_EQ(draw(p, s.dc), kPigDamaged) << which;
    EXPECT_EQ(s.at(0, 0), kWhite);
  }
}

TEST(PictureHit, ShapesAndBitmapsByInk) {
  auto hit = [](const std::vector<uint8_t>& b, int x, int y) {
    Pic p(b);
    return pig_hit_test(p.h, 0, x, y, RECT{x - 2, y - 2, x + 2, y + 2}, 1);
  };
  for (int filled : {0, 1}) {
    PigWriter w;
    w.fill(filled);
    w.rect({0, 0, 40, 40});
    std::vector<uint8_t> b = w.finish({0, 0, 40, 40});
    EXPECT_EQ(hit(b, 20, 20), filled ? kPigHit : 0);
    EXPECT_EQ(hit(b, 1, 20), kPigHit);
  }
  {
    PigWriter w;
    w.pie({0, 0, 40, 40}, {40, 20}, {20, 0});
    w.arc({0, 0, 40, 40}, {40, 20}, {20, 0});
    w.raw({152, 0, 14, 0, 0, 0, 0, 0, 0, 0, 40, 0, 40, 0});  // a text (ignored)
    EXPECT_EQ(hit(w.finish({0, 0, 40, 40}), 20, 20), 0);
  }
  const uint32_t table[2] = {0xFFFFFF, 0x0000FF};  // entry 0 white
  // A 4 x 4 8-bit bitmap, all index 0 except the top-left pixel.
  std::vector<uint8_t> rows(16, 0);
  rows[12] = 1;
  for (int ink : {1, 4}) {
    PigWriter w;
    w.colour_table(table, 2);
    w.ink(uint8_t(ink));
    w.bitmap({0, 0, 4, 4}, {0, 0, 40, 40}, dib(4, 4, 8, rows), nullptr);
    std::vector<uint8_t> b = w.finish({0, 0, 40, 40});
    EXPECT_EQ(hit(b, 30, 30), ink == 4 ? kPigHit : 0) << ink;
    EXPECT_EQ(hit(b, 4, 4), kPigHit) << ink;
    EXPECT_EQ(hit(b, 60, 60), 0) << ink;
  }
  {  // a row form that cannot be tested counts as hit inside the destination
    PigWriter w;
    w.colour_table(table, 2);
    w.ink(1);
    std::vector<uint8_t> d = dib(4, 4, 8, rows);
    le::put32(d.data() + 16, 7);
    w.bitmap({0, 0, 4, 4}, {0, 0, 40, 40}, d, nullptr);
    EXPECT_EQ(hit(w.finish({0, 0, 40, 40}), 30, 30), kPigHit);
  }
}

// The picture with every field's bytes reversed as the other byte order stores them.
TEST(PictureSwap, RoundTripAndRectOrder) {
  const uint32_t table[2] = {0xFF0000, 0x0000FF};
  PigWriter w;
  w.pen_size(2, 3);
  w.colour_table(table, 2);
  w.rect({20, 10, 40, 30});
  POINT pts[3] = {{1, 2}, {3, 4}, {5, 6}};
  w.polygon(pts, 3);
  w.bitmap({0, 0, 2, 2}, {0, 0, 2, 2}, checker8(), nullptr);
  w.raw({200, 0, 8, 0, 0, 0, 1, 2});
  std::vector<uint8_t> native = w.finish({0, 0, 50, 50});
  Pic p(native);
  ASSERT_EQ(pig_swap(p.h, 0, 0), 0);
  std::vector<uint8_t> foreign = p.bytes();
  EXPECT_NE(foreign, native);
  // The rectangle op in the other order: opcode big-endian, then top, left, bottom, right.
  size_t at = 42 + 6 + 18;
  EXPECT_EQ(foreign[at], 0);
  EXPECT_EQ(foreign[at + 1], 113);
  EXPECT_EQ((foreign[at + 2] << 8 | foreign[at + 3]), 10);  // top first
  EXPECT_EQ((foreign[at + 4] << 8 | foreign[at + 5]), 20);
  ASSERT_EQ(pig_swap(p.h, 0, 1), 0);
  EXPECT_EQ(p.bytes(), native);
  Surface s(4, 4, false, kWhite);
  EXPECT_EQ(draw(p, s.dc), 0);
  EXPECT_EQ(s.at(0, 0), kRed);
}

TEST(PictureSwap, DamagedForeignPictureStops) {
  PigWriter w;
  POINT pts[2] = {{1, 2}, {3, 4}};
  w.polygon(pts, 2);
  std::vector<uint8_t> native = w.finish({0, 0, 5, 5});
  Pic p(native);
  ASSERT_EQ(pig_swap(p.h, 0, 0), 0);
  std::vector<uint8_t> foreign = p.bytes();
  foreign[42 + 14] = 0x7F;  // point count, big-endian high byte
  Pic q(foreign);
  EXPECT_EQ(pig_swap(q.h, 0, 1), kPigDamaged);
  std::vector<uint8_t> tiny(10, 0);
  Pic t(tiny);
  EXPECT_EQ(pig_swap(t.h, 0, 1), kPigCannotLock);
}

// An OLE op's stored block in the other order: its header and its picture's bitmap header field
// by field, the object's storage bytes as they are; a block whose picture lies beyond the op is
// left alone.
TEST(PictureSwap, OleBlocks) {
  OleBlock f;
  f.bounds = RECT{3, 4, 30, 40};
  f.activation = 2;
  const std::vector<uint8_t> data{0xD0, 0xCF, 0x11, 0xE0, 9};
  std::vector<uint8_t> dib(40 + 4, 0);
  le::put32(dib.data(), 40);
  le::put32(dib.data() + 4, 1);
  le::put32(dib.data() + 8, 1);
  le::put16(dib.data() + 12, 1);
  le::put16(dib.data() + 14, 24);
  const std::vector<uint8_t> block = ole_block_write(f, data.data(), uint32_t(data.size()), dib.data(), uint32_t(dib.size()));
  const auto op_of = [](const std::vector<uint8_t>& b) {
    std::vector<uint8_t> op{153, 0, 0, 0, 0, 0, 3, 0, 4, 0, 30, 0, 40, 0};
    le::put32(op.data() + 2, uint32_t(14 + b.size()));
    op.insert(op.end(), b.begin(), b.end());
    return op;
  };
  PigWriter w;
  w.raw(op_of(block));
  const std::vector<uint8_t> native = w.finish({0, 0, 50, 50});
  Pic p(native);
  ASSERT_EQ(pig_swap(p.h, 0, 0), 0);
  const std::vector<uint8_t> foreign = p.bytes();
  const size_t at = 42 + 14;  // the block, after the picture's header op and the op's own head
  const auto be32 = [&](size_t i) { return uint32_t(foreign[i]) << 24 | foreign[i + 1] << 16 | foreign[i + 2] << 8 | foreign[i + 3]; };
  const auto be16 = [&](size_t i) { return foreign[i] << 8 | foreign[i + 1]; };
  EXPECT_EQ(be32(at), block.size()) << "the block's length";
  EXPECT_EQ(be16(at + 10), 4) << "its bounds: top first";
  EXPECT_EQ(be16(at + 12), 3);
  EXPECT_EQ(be16(at + 18), 2) << "the activation";
  EXPECT_EQ(be32(at + 34), 42u) << "the storage's offset";
  const size_t picture = at + le::u32(block.data() + 26);
  EXPECT_EQ(be32(picture), 40u) << "the picture's bitmap header";
  EXPECT_EQ(be16(picture + 14), 24);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), foreign.begin() + long(at + 42))) << "the storage as it is";
  ASSERT_EQ(pig_swap(p.h, 0, 1), 0);
  EXPECT_EQ(p.bytes(), native);
  // A picture said to lie beyond the op: the header alone is converted, nothing beyond is touched.
  std::vector<uint8_t> bad = block;
  le::put32(bad.data() + 26, uint32_t(bad.size() - 10));
  PigWriter v;
  v.raw(op_of(bad));
  const std::vector<uint8_t> odd = v.finish({0, 0, 50, 50});
  Pic q(odd);
  ASSERT_EQ(pig_swap(q.h, 0, 0), 0);
  ASSERT_EQ(pig_swap(q.h, 0, 1), 0);
  EXPECT_EQ(q.bytes(), odd);
}

}  // namespace

// OLE and media ops record no fixed part, yet their handlers read fields at offset 6 on. An op
// too short for them is damaged for hit testing and both conversions, wherever it sits: nothing
// past it is read as its fields, and the op after it is left as it was.
TEST(PictureOps, ShortObjectOpsAreDamagedForEveryHandler) {
  struct Case {
    uint8_t opcode, length;
    bool mid;  // followed by a rectangle op
  } cases[] = {{153, 8, true}, {153, 13, false}, {154, 20, true}, {154, 23, false}};
  for (const Case& c : cases) {
    PigWriter w;
    std::vector<uint8_t> op(c.length, 0x5A);
    op[0] = c.opcode, op[1] = 0, op[2] = c.length, op[3] = op[4] = op[5] = 0;
    w.raw(op);
    if (c.mid) w.rect({0, 0, 40, 40});
    const std::vector<uint8_t> native = w.finish({0, 0, 40, 40});
    Pic p(native);
    if (c.opcode == 153) EXPECT_EQ(pig_hit_test(p.h, 0, 20, 20, RECT{18, 18, 22, 22}, 0), kPigDamaged) << c.length;
    EXPECT_EQ(pig_swap(p.h, 0, 0), kPigDamaged) << int(c.opcode) << " " << int(c.length);
    const std::vector<uint8_t> after = p.bytes();
    const size_t end = 42 + c.length;
    EXPECT_TRUE(std::equal(after.begin() + 48, after.begin() + long(end), native.begin() + 48)) << c.length;
    EXPECT_TRUE(std::equal(after.begin() + long(end), after.end(), native.begin() + long(end))) << c.length;
    // Coming in from the other order, the same op stops the conversion as well.
    std::vector<uint8_t> foreign = native;
    std::swap(foreign[42], foreign[43]);
    for (int i : {0, 1}) std::swap(foreign[44 + i], foreign[47 - i]);
    for (int off : {14, 18}) for (int i : {0, 1}) std::swap(foreign[off + i], foreign[off + 3 - i]);
    Pic f(foreign);
    EXPECT_EQ(pig_swap(f.h, 0, 1), kPigDamaged) << c.length;
  }
}
