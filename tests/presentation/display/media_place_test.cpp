// Placement of an imported picture in its object's rectangle: scaled, cropped to the part the
// alignment chooses, or whole at natural size aligned in the rectangle.
#include <gtest/gtest.h>

#include "presentation/display/mediaobj.h"

namespace {

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The same 100 x 60 picture goes through each row. The align values run row by row over a 3 x 3
// grid: 0 is top left, 4 the centre, 5 right middle and 8 bottom right.
TEST(MediaPlace, ModesOnTheAlignmentGrid) {
  const RECT pic{0, 0, 100, 60};
  struct Case {
    const char* what;
    RECT object;
    // Mode 0 scales, 1 crops and 2 keeps the natural size; the scaled row has align 8, yet still
    // fills the whole rectangle.
    int mode, align;
    // source is in picture coordinates, dest in the object's. Cropping to 40 x 20 at the centre
    // leaves 60 and 40 over, so source starts at 30, 20. At natural size in 50 x 20, dest starts
    // at (50 - 100) / 2 = -25 and hangs outside the object.
    RECT source, dest;
  } cases[] = {
      {"scaled: all of it into the rectangle", {10, 10, 60, 40}, 0, 8, {0, 0, 100, 60}, {10, 10, 60, 40}},
      {"cropped, smaller, centre", {10, 10, 50, 30}, 1, 4, {30, 20, 70, 40}, {10, 10, 50, 30}},
      {"cropped, smaller, top left", {10, 10, 50, 30}, 1, 0, {0, 0, 40, 20}, {10, 10, 50, 30}},
      {"cropped, smaller, bottom right", {10, 10, 50, 30}, 1, 8, {60, 40, 100, 60}, {10, 10, 50, 30}},
      {"cropped, larger, centre", {0, 0, 200, 100}, 1, 4, {0, 0, 100, 60}, {50, 20, 150, 80}},
      {"cropped, wider but lower, right middle", {0, 0, 200, 30}, 1, 5, {0, 15, 100, 45}, {100, 0, 200, 30}},
      {"natural, top left", {10, 10, 210, 110}, 2, 0, {0, 0, 100, 60}, {10, 10, 110, 70}},
      {"natural, centre", {10, 10, 210, 110}, 2, 4, {0, 0, 100, 60}, {60, 30, 160, 90}},
      {"natural, bottom right", {10, 10, 210, 110}, 2, 8, {0, 0, 100, 60}, {110, 50, 210, 110}},
      {"natural, in a smaller rectangle, centre", {0, 0, 50, 20}, 2, 4, {0, 0, 100, 60}, {-25, -20, 75, 40}},
      {"natural, odd difference, centre", {0, 0, 103, 63}, 2, 4, {0, 0, 100, 60}, {1, 1, 101, 61}},
  };
  for (const Case& c : cases) {
    RECT s{}, d{};
    media_place(pic, c.object, c.mode, c.align, &s, &d);
    EXPECT_TRUE(same(s, c.source)) << c.what << ": source " << s.left << "," << s.top << "," << s.right << "," << s.bottom;
    EXPECT_TRUE(same(d, c.dest)) << c.what << ": dest " << d.left << "," << d.top << "," << d.right << "," << d.bottom;
  }
}

}  // namespace
