// Pens, brushes and shapes: edge pixels, exclusive right and bottom edges, and XOR drawing
// twice restoring the surface.
#include "gdi_test_util.h"

using namespace gdi;

namespace {
// Mid grey differs from both black and white, so untouched pixels can be told from the outline and
// from the fill.
constexpr uint32_t kBg = 0x808080;

// With right 7 and bottom 6 exclusive, the outline runs over columns 1 to 6 and rows 1 to 5, and
// the brush fills what lies inside it.
TEST(Shapes, RectangleEdgesAndInterior) {
  Surface s(9, 7, false, kBg);
  SelectObject(s.dc, GetStockObject(BLACK_PEN));
  SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
  Rectangle(s.dc, 1, 1, 7, 6);
  EXPECT_EQ(s.art(0), rows({".........", ".######..", ".#....#..", ".#....#..", ".#....#..", ".######..", "........."}));
  EXPECT_EQ(s.art(kWhite), rows({".........", ".........", "..####...", "..####...", "..####...", ".........", "........."}));
}

TEST(Shapes, NullPenFillsOnePixelLessAndHollowBrushLeavesInside) {
  Surface s(8, 6, false, kBg);
  SelectObject(s.dc, GetStockObject(NULL_PEN));
  SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
  // A drawn outline would reach column 5 and row 4. Without a pen the fill stops one short of
  // that, at column 4 and row 3.
  Rectangle(s.dc, 1, 1, 6, 5);
  EXPECT_EQ(s.art(0), rows({"........", ".####...", ".####...", ".####...", "........", "........"}));
  Surface h(8, 6, false, kBg);
  SelectObject(h.dc, GetStockObject(BLACK_PEN));
  SelectObject(h.dc, GetStockObject(NULL_BRUSH));
  Ellipse(h.dc, 0, 0, 8, 6);
  EXPECT_EQ(h.at(4, 3), kBg);
}

TEST(Shapes, WidePenIsCentredOnTheOutline) {
  Surface s(12, 12, false, kBg);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  SelectObject(s.dc, pen);
  SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
  Rectangle(s.dc, 2, 2, 10, 10);
  // Pen centre on columns 2 and 9: three pixels each, 1 .. 3 and 8 .. 10.
  EXPECT_EQ(s.at(1, 5), 0u);
  EXPECT_EQ(s.at(3, 5), 0u);
  EXPECT_EQ(s.at(4, 5), kWhite);
  EXPECT_EQ(s.at(7, 5), kWhite);
  EXPECT_EQ(s.at(8, 5), 0u);
  EXPECT_EQ(s.at(10, 5), 0u);
  EXPECT_EQ(s.at(11, 5), kBg);
  // The pen is swapped for a stock one first, because a pen still selected into a DC must not be
  // deleted.
  SelectObject(s.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

TEST(Shapes, LinesLeaveOutTheLastPixel) {
  struct Case { POINT a, b; const char* first_row; } cases[] = {
      {{1, 0}, {5, 0}, ".####..."},
      {{5, 0}, {1, 0}, "..####.."},
      {{0, 0}, {0, 0}, "........"},
  };
  // Each case gets a fresh surface, and only the first eight characters of the art, row 0, are
  // compared. A line of zero length draws nothing.
  for (const auto& c : cases) {
    Surface s(8, 2, false, kBg);
    MoveToEx(s.dc, c.a.x, c.a.y, nullptr);
    LineTo(s.dc, c.b.x, c.b.y);
    EXPECT_EQ(s.art(0).substr(0, 8), c.first_row);
    POINT cur;
    GetCurrentPositionEx(s.dc, &cur);
    // The current position moves to the end point although that pixel is not drawn, so a following
    // LineTo starts there and fills it.
    EXPECT_EQ(cur.x, c.b.x);
  }
  Surface v(3, 6, false, kBg);
  MoveToEx(v.dc, 1, 1, nullptr);
  LineTo(v.dc, 1, 5);
  EXPECT_EQ(v.art(0), rows({"...", ".#.", ".#.", ".#.", ".#.", "..."}));
  Surface d(5, 5, false, kBg);
  MoveToEx(d.dc, 0, 0, nullptr);
  LineTo(d.dc, 4, 4);
  EXPECT_EQ(d.art(0), rows({"#....", ".#...", "..#..", "...#.", "....."}));
}

// Polygon joins the last vertex to the first by itself. Its vertices are drawn inclusively, so x =
// 6 is painted here, where Rectangle would stop at column 5.
TEST(Shapes, PolygonFillsAlternateAndOutlinesEveryVertex) {
  Surface s(8, 8, false, kBg);
  SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
  POINT sq[4] = {{1, 1}, {6, 1}, {6, 6}, {1, 6}};
  Polygon(s.dc, sq, 4);
  EXPECT_EQ(s.art(0), rows({"........", ".######.", ".#....#.", ".#....#.", ".#....#.", ".#....#.", ".######.", "........"}));
  EXPECT_EQ(s.at(3, 3), kWhite);
  // Alternate fill leaves the inner square of a doubled outline empty.
  Surface a(12, 12, false, kBg);
  SelectObject(a.dc, GetStockObject(NULL_PEN));
  SelectObject(a.dc, GetStockObject(BLACK_BRUSH));
  POINT two[10] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}};
  // From (5, 5) a ray to the right crosses the inner edge at x = 7 and the outer one at x = 10.
  // Two crossings are even, so alternate fill leaves the point empty.
  Polygon(a.dc, two, 10);
  EXPECT_EQ(a.at(1, 1), 0u);
  EXPECT_EQ(a.at(5, 5), kBg);
}

// Since a ^ b ^ b = a, the surface comes back only if both calls touch the same pixels with the
// same values. This covers thin and wide pens, closed shapes and open lines.
TEST(Shapes, XorDrawingTwiceRestores) {
  using Draw = void (*)(HDC);
  Draw draws[] = {
      [](HDC dc) { Rectangle(dc, 2, 3, 17, 12); },
      [](HDC dc) { Ellipse(dc, 1, 1, 18, 13); },
      [](HDC dc) { RoundRect(dc, 1, 2, 19, 14, 6, 5); },
      [](HDC dc) { Pie(dc, 1, 1, 19, 14, 19, 7, 10, 0); },
      [](HDC dc) { Chord(dc, 1, 1, 19, 14, 19, 7, 1, 7); },
      [](HDC dc) { Arc(dc, 1, 1, 19, 14, 19, 7, 10, 0); },
      [](HDC dc) {
        POINT p[5] = {{2, 2}, {17, 4}, {9, 13}, {5, 8}, {2, 12}};
        Polygon(dc, p, 5);
      },
      [](HDC dc) {
        POINT p[4] = {{0, 0}, {15, 3}, {3, 14}, {19, 14}};
        Polyline(dc, p, 4);
      },
  };
  for (int pw : {1, 3}) {
    for (size_t i = 0; i < std::size(draws); ++i) {
      Surface s(20, 15);
      // Varied pixel values make a wrong or misplaced write visible, where a flat background could
      // hide it. The mask keeps them within the bits a white pixel uses.
      for (size_t k = 0; k < s.px().size(); ++k) s.px()[k] = uint32_t(k * 2654435761u) & kWhite;
      std::vector<uint32_t> before = s.px();
      HPEN pen = CreatePen(PS_SOLID, pw, RGB(255, 255, 255));
      SelectObject(s.dc, pen);
      SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
      SetROP2(s.dc, R2_XORPEN);
      draws[i](s.dc);
      // Without this check a shape that drew nothing would pass the restore test.
      EXPECT_NE(s.px(), before) << i;
      draws[i](s.dc);
      EXPECT_EQ(s.px(), before) << "shape " << i << " pen " << pw;
      SelectObject(s.dc, GetStockObject(BLACK_PEN));
      DeleteObject(pen);
    }
  }
}

// Pen and brush are both black, so the ellipse is one solid shape. Column x mirrors to 10 - x and
// row y to 6 - y, and only painted against background is compared.
TEST(Shapes, EllipseIsSymmetricAndInsideItsBox) {
  Surface s(11, 7, false, kBg);
  SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
  Ellipse(s.dc, 0, 0, 11, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 11; ++x) {
      EXPECT_EQ(s.at(x, y) == kBg, s.at(10 - x, y) == kBg) << x << "," << y;
      EXPECT_EQ(s.at(x, y) == kBg, s.at(x, 6 - y) == kBg) << x << "," << y;
    }
  EXPECT_EQ(s.at(5, 0), 0u);  // top of the outline
  EXPECT_EQ(s.at(0, 0), kBg);
}

}  // namespace
