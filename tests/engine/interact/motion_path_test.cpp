// Motion paths in 16.16 fixed point and the timing of motions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/motion/motion.h"
#include "engine/motion/path.h"

namespace {

MotionPath path_of(std::vector<std::array<int, 3>> pts) {
  MotionPath p;
  for (const auto& q : pts) path_add_point(&p, int(p.points.size()), q[0], q[1], q[2] != 0);
  path_build(&p);
  return p;
}

}  // namespace

TEST(MotionPath, StraightSegmentsAndFractions) {
  MotionPath p = path_of({{0, 0, 0}, {100, 0, 0}, {100, 50, 0}});
  EXPECT_EQ(p.total, 150);
  int32_t x = 0, y = 0;
  const struct {
    int32_t t, x, y;
  } cases[] = {{0, 0, 0}, {kFxOne / 3, 50, 0}, {kFxOne * 2 / 3, 100, 0}, {kFxOne * 5 / 6, 100, 25}, {kFxOne, 100, 50},
               {kFxOne * 2, 100, 50}, {-kFxOne, 0, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(path_point_at(&p, c.t, &x, &y));
    EXPECT_EQ(x, c.x) << c.t;
    EXPECT_EQ(y, c.y) << c.t;
  }
  MotionPath one = path_of({{7, 9, 1}});
  ASSERT_TRUE(path_point_at(&one, kFxOne / 2, &x, &y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 9);
  MotionPath none;
  EXPECT_FALSE(path_point_at(&none, 0, &x, &y));
}

TEST(MotionPath, CurvesBecomeArcsOnlyAboveThreeDegrees) {
  // Curve points on a nearly straight line stay straight segments.
  MotionPath flat = path_of({{0, 0, 0}, {100, 1, 1}, {200, 0, 0}});
  for (size_t i = 0; i + 1 < flat.points.size(); ++i) EXPECT_EQ(flat.points[i].straight, 1) << i;
  // A curve point off the line: arcs through all three points, tangent-continuous.
  MotionPath arc = path_of({{0, 0, 0}, {100, 100, 1}, {200, 0, 0}});
  EXPECT_EQ(arc.points[0].straight, 0);
  EXPECT_EQ(arc.points[1].straight, 0);
  int32_t x = 0, y = 0;
  for (int32_t t : {0, kFxOne / 2, kFxOne}) {
    ASSERT_TRUE(path_point_at(&arc, t, &x, &y));
    const int ex = t == 0 ? 0 : t == kFxOne ? 200 : 100, ey = t == kFxOne / 2 ? 100 : 0;
    EXPECT_NEAR(x, ex, 2) << t;
    EXPECT_NEAR(y, ey, 2) << t;
  }
  // The arcs' length lies between the chords and the detour through the corner points.
  EXPECT_GT(arc.total, 282);
  EXPECT_LT(arc.total, 400);
  // The stored form keeps every field.
  std::vector<uint8_t> bytes;
  path_to_bytes(arc, &bytes);
  ASSERT_EQ(bytes.size(), 3u * kPathPointBytes);
  MotionPath back = path_from_bytes(bytes.data(), uint32_t(bytes.size() - 5));  // a cut block
  EXPECT_EQ(back.points.size(), 2u);
  back = path_from_bytes(bytes.data(), uint32_t(bytes.size()));
  EXPECT_EQ(back.points[1].cx, arc.points[1].cx);
  EXPECT_EQ(back.points[0].sweep, arc.points[0].sweep);
}

TEST(MotionTiming, DurationAndFractions) {
  EXPECT_EQ(motion_duration_ms(1.0, true, 144), 2000);  // one second per inch over two inches
  EXPECT_EQ(motion_duration_ms(2.5, false, 0), 2500);
  EXPECT_EQ(motion_duration_ms(-1, false, 0), 0);
  EXPECT_EQ(motion_fraction(5, 3, 3, 0), kFxOne);  // equal start and end
  EXPECT_EQ(motion_fraction(15, 0, 10, 0), kFxOne);  // clamped at the end
  EXPECT_EQ(motion_fraction(-5, 0, 10, 0), 0);
  EXPECT_EQ(motion_fraction(15, 0, 10, 1), kFxOne / 2);  // wrapped round from the start
  EXPECT_EQ(motion_fraction(15, 0, 10, 2), kFxOne * 3 / 2);  // unlimited
  EXPECT_EQ(motion_fraction(5, 0, 10, 0), kFxOne / 2);
}

TEST(MotionPath, NearestPointOfAPath) {
  MotionPath p = path_of({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
  const struct {
    int32_t x, y, px, py, t;
  } cases[] = {{50, -20, 50, 0, kFxOne / 4}, {130, 50, 100, 50, kFxOne * 3 / 4}, {-40, -40, 0, 0, 0},
               {200, 300, 100, 100, kFxOne}};
  for (const auto& c : cases) {
    int32_t px = 0, py = 0;
    const int32_t t = path_nearest(&p, c.x, c.y, &px, &py);
    EXPECT_EQ(px, c.px) << c.x << "," << c.y;
    EXPECT_EQ(py, c.py) << c.x << "," << c.y;
    EXPECT_NEAR(t, c.t, kFxOne / 200) << c.x << "," << c.y;
  }
}
