// Geometry and 16.16 fixed point.
#include "foundation/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// RECT is a plain struct without an equality operator, so its edges are compared one by one.
bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Geometry, RectOperations) {
  POINT c;
  RECT r{0, 0, 5, 5};
  rect_center(&r, &c);
  EXPECT_EQ(c.x, 2);
  EXPECT_EQ(c.y, 2);
  // Halves are cut toward zero: -5 / 2 gives -2, where a right shift would give -3.
  r = {-5, -5, 0, 0};
  rect_center(&r, &c);
  EXPECT_EQ(c.x, -2);
  EXPECT_EQ(c.y, -2);

  RECT b{0, 0, 100, 100};
  // The rectangle is moved, not cut: it sticks out by 20 and keeps its width of 30. One wider than
  // the bounds cannot fit, and then its left edge is put on theirs.
  r = {90, 10, 120, 30};
  rect_keep_inside(&r, &b);
  EXPECT_TRUE(same(r, RECT{70, 10, 100, 30}));
  r = {50, 0, 250, 10};
  rect_keep_inside(&r, &b);
  EXPECT_EQ(r.left, 0);

  // A shared edge counts as touching; a gap of one does not. Zero width alone makes a rectangle
  // empty, whatever its height.
  RECT a{0, 0, 10, 10}, t{10, 0, 20, 10}, f{11, 0, 20, 10};
  EXPECT_TRUE(rect_touches(&a, &t));
  EXPECT_FALSE(rect_touches(&a, &f));
  EXPECT_TRUE(rect_is_empty(&(const RECT&)RECT{5, 5, 5, 9}));
  rect_from_points(10, 2, 3, 8, &r);
  EXPECT_TRUE(same(r, RECT{3, 2, 10, 8}));
  RECT clipped = rect_clip_to(&b, &(const RECT&)RECT{-5, 50, 150, 200});
  EXPECT_TRUE(same(clipped, RECT{0, 50, 100, 100}));
  POINT p{50, 50};
  r = {0, 0, 10, 20};
  rect_center_on(&p, &r);
  EXPECT_TRUE(same(r, RECT{45, 40, 55, 60}));
}

// Widths double and heights halve, so 10 by 10 becomes 20 by 5. Flag 1 mirrors across the target's
// width, 200 - 20 = 180, and flag 2 across its height, 50 - 5 = 45; the edges stay in order.
TEST(Geometry, MapBetweenFrames) {
  RECT from{0, 0, 100, 100}, to{0, 0, 200, 50};
  struct Case {
    uint32_t flags;
    RECT want;
  };
  for (const Case& c : {Case{0, {0, 0, 20, 5}}, Case{1, {180, 0, 200, 5}}, Case{2, {0, 45, 20, 50}}}) {
    RECT r{0, 0, 10, 10};
    rect_map_between(&r, &from, &to, c.flags);
    EXPECT_TRUE(same(r, c.want)) << c.flags << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  POINT p{50, 50};
  point_map_between(&p, &from, &to, 1);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 25);
  RECT zero{5, 5, 5, 5};
  p = {7, 7};
  point_map_between(&p, &zero, &zero, 0);  // zero-size frames map without dividing by zero
  EXPECT_EQ(p.x, 7);
}

// Handles are numbered 1 to 8 around the rectangle, so the opposite one is four steps away; a
// number outside that range gives 0.
TEST(Geometry, Handles) {
  for (int h = 1; h <= 8; ++h) EXPECT_EQ(rect_handle_opposite(rect_handle_opposite(h)), h);
  EXPECT_EQ(rect_handle_opposite(1), 5);
  EXPECT_EQ(rect_handle_opposite(9), 0);
  POINT p = rect_handle_point(1, 2, 3, 4, 4);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 0);
  // The corner code follows the direction from the first point to the second, and swapping the
  // points gives the opposite handle: 1 becomes 5.
  EXPECT_EQ(rect_corner_code(0, 0, 5, 5), 1);
  EXPECT_EQ(rect_corner_code(5, 0, 0, 5), 3);
  EXPECT_EQ(rect_corner_code(5, 5, 0, 0), 5);
  EXPECT_EQ(rect_corner_code(0, 5, 5, 0), 7);
  // Edge handles can flip along one axis and set one bit, while a corner handle can set both, 1 +
  // 2 = 3.
  EXPECT_EQ(rect_handle_flips(10, 0, 8, 5, 0), 1u);
  EXPECT_EQ(rect_handle_flips(10, 10, 1, 5, 5), 3u);
  EXPECT_EQ(rect_handle_flips(0, 3, 6, 0, 5), 2u);
}

// Results are cut, not rounded: the root of 99 is about 9.95 and gives 9. A negative input gives
// 0.
TEST(Geometry, Distances) {
  EXPECT_EQ(point_distance(0, 0, 3, 4), 5);
  EXPECT_EQ(point_distance(0, 0, 1, 1), 1);
  EXPECT_EQ(int_sqrt(-4), 0);
  EXPECT_EQ(int_sqrt(99), 9);
  EXPECT_EQ(distance_squared(0, 0, 3, 4), 25);
  POINT f = point_foot_on_line(0, 0, 10, 10, 10, 0);
  EXPECT_EQ(f.x, 5);
  EXPECT_EQ(f.y, 5);
  f = point_foot_on_line(0, 3, 10, 3, 7, 9);
  EXPECT_EQ(f.x, 7);
  EXPECT_EQ(f.y, 3);
}

TEST(Fixed, MulDivAndConversions) {
  struct Op {
    Fixed a, b, mul, div;
  };
  // 65536 stands for 1.0. Dividing by zero gives the largest value with the sign of the dividend.
  // In the last row -16384 times 4 is below the range, so the product stops at -0x7FFFFFFF.
  const Op ops[] = {
      {65536, 0, 0, 0x7FFFFFFF},
      {1, 2, 0, 32768},
      {-65536, 0, 0, static_cast<Fixed>(0x80000000u)},
      {3 * 65536, 2 * 65536, 6 * 65536, 98304},
      {-3 * 65536, 2 * 65536, -6 * 65536, -98304},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 65538},
      {-0x40000000, 4 * 65536, -0x7FFFFFFF, -0x10000000},  // the product saturates, signed
  };
  for (const Op& o : ops) {
    EXPECT_EQ(fixed_mul(o.a, o.b), o.mul) << o.a << "*" << o.b;
    EXPECT_EQ(fixed_div(o.a, o.b), o.div) << o.a << "/" << o.b;
  }
  EXPECT_EQ(fixed_from_double(1.5), 98304);
  EXPECT_EQ(fixed_from_double(-1.5), -98304);
  EXPECT_EQ(fixed_from_double(1e9), 0x7FFFFFFF);
  EXPECT_EQ(fixed_from_double(-1e9), static_cast<Fixed>(0x80000001u));
  EXPECT_EQ(fixed_angle_of_points(0, 0, 0, 10), 0);
  EXPECT_NEAR(fixed_angle_of_points(0, 0, 10, 0), kFixedQuarter, 1);
}

// Whole turns of 411776 are added or removed until the angle is closest to the second argument:
// three turns and 5 near one turn becomes one turn and 5.
TEST(Fixed, AngleNear) {
  EXPECT_EQ(fixed_angle_near(411776, 0), 0);
  EXPECT_EQ(fixed_angle_near(-411776, 0), 0);
  EXPECT_EQ(fixed_angle_near(100, 0), 100);
  EXPECT_EQ(fixed_angle_near(3 * 411776 + 5, 411776), 411776 + 5);
}

TEST(Fixed, SineTableAndSweep) {
  EXPECT_EQ(fixed_sin(0), 0);
  EXPECT_EQ(fixed_sin(102944), 65536);
  EXPECT_EQ(fixed_sin(-102944), -65536);
  EXPECT_EQ(fixed_sin(205888), 0);
  // Table entries are 1/16 radian apart; the last, 25/16 = 1.5625, lies just below a quarter turn.
  for (int i = 0; i < 26; ++i) EXPECT_NEAR(kSineTable[i], 65536 * std::sin(i / 16.0), 2) << i;
  int worst = 0;
  // Table points are 4096 apart, so a step of 97 tests about 42 angles between neighbours,
  // including negative ones and ones beyond a full turn.
  for (Fixed a = -2 * kFixedTurn; a <= 2 * kFixedTurn; a += 97) {
    int want = static_cast<int>(std::lround(65536 * std::sin(a / 65536.0)));
    worst = std::max(worst, std::abs(fixed_sin(a) - want));
  }
  EXPECT_LE(worst, 64);  // the table approximates the sine to a few hundredths of a percent
}

}  // namespace
