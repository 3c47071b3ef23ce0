// Objects, DC state, coordinates, regions and clipping.
#include "gdi_test_util.h"

using namespace gdi;

namespace {

// The order of steps matters: the bitmap is refused elsewhere and cannot be deleted while a holds
// it, and only after the original goes back does deletion succeed and leave a stale handle.
TEST(Objects, SelectAnswersThePreviousAndFailsDetectably) {
  HDC a = CreateCompatibleDC(HDC()), b = CreateCompatibleDC(HDC());
  HBITMAP bmp = CreateBitmap(4, 4, 1, 32, nullptr);
  // Keep the answer: selecting this object back later is the only way this test frees bmp from a
  // without deleting the DC.
  HGDIOBJ first = SelectObject(a, bmp);
  ASSERT_TRUE(first);  // the DC's own 1x1 monochrome bitmap
  BITMAP bm{};
  GetObjectA(first, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_FALSE(SelectObject(b, bmp));  // held by a
  HBITMAP odd = CreateBitmap(4, 4, 1, 8, nullptr);
  EXPECT_FALSE(SelectObject(b, odd));  // no DC holds 8-bpp device bitmaps
  EXPECT_FALSE(DeleteObject(bmp));     // selected: refused
  EXPECT_EQ(SelectObject(a, first), HGDIOBJ(bmp));
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_FALSE(SelectObject(a, bmp));  // stale
  EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), DWORD(OBJ_PEN));
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
  // A new DC starts with the stock black pen, so the first pen select answers that one.
  EXPECT_EQ(SelectObject(a, pen), GetStockObject(BLACK_PEN));
  LOGPEN lp{};
  EXPECT_EQ(GetObjectA(pen, sizeof lp, &lp), int(sizeof lp));
  EXPECT_EQ(lp.lopnWidth.x, 2);
  DeleteObject(odd);
  // The pen is still selected here, so the DC must go first; the DeleteObject below would
  // otherwise meet an object in use.
  DeleteDC(a);  // lets go of the pen
  EXPECT_TRUE(DeleteObject(pen));
  DeleteDC(b);
}

// The depth comes from what the DC holds at the moment. A new memory DC holds a 1 bpp bitmap and
// hands on 1 bpp, while the display context hands on 32.
TEST(Objects, CompatibleBitmapOfAMonoDcIsMono) {
  HDC dc = CreateCompatibleDC(HDC());
  HBITMAP m = CreateCompatibleBitmap(dc, 5, 5);
  BITMAP bm{};
  GetObjectA(m, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 1);
  HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), 32);
  EXPECT_FALSE(GetDeviceCaps(ic, RASTERCAPS) & RC_PALETTE);
  EXPECT_EQ(GetDeviceCaps(ic, TECHNOLOGY), DT_RASDISPLAY);
  HBITMAP c = CreateCompatibleBitmap(ic, 5, 5);
  GetObjectA(c, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  DeleteObject(m);
  DeleteObject(c);
  DeleteDC(ic);
  DeleteDC(dc);
}

TEST(Objects, SaveAndRestoreDc) {
  Surface s(4, 4);
  SetTextColor(s.dc, RGB(1, 1, 1));
  SetWindowOrgEx(s.dc, 3, 4, nullptr);
  int level = SaveDC(s.dc);
  EXPECT_EQ(level, 1);
  SetTextColor(s.dc, RGB(2, 2, 2));
  SetWindowOrgEx(s.dc, 0, 0, nullptr);
  IntersectClipRect(s.dc, 0, 0, 1, 1);
  SaveDC(s.dc);
  SetBkMode(s.dc, TRANSPARENT);
  // Minus one undoes just the latest save, so the background mode returns but the second text
  // colour and the 1 x 1 clip stay in force.
  EXPECT_TRUE(RestoreDC(s.dc, -1));
  EXPECT_EQ(GetBkMode(s.dc), OPAQUE);
  // An absolute level drops that save and any above it. The stack is empty afterwards, which is
  // why the last RestoreDC(1) must fail.
  EXPECT_TRUE(RestoreDC(s.dc, level));
  EXPECT_EQ(GetTextColor(s.dc), RGB(1, 1, 1));
  POINT org{};
  GetWindowOrgEx(s.dc, &org);
  EXPECT_EQ(org.x, 3);
  RECT box{};
  // The box is in logical units and starts at the restored origin, so the width is compared: 4
  // means the 1 x 1 clip is gone.
  EXPECT_EQ(GetClipBox(s.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right - box.left, 4);
  EXPECT_FALSE(RestoreDC(s.dc, 1));
}

TEST(Regions, CombineOffsetAndBox) {
  // The destination d has to exist before CombineRgn, which replaces its contents. a and b share
  // only 5..10 on both axes, so AND is one rectangle while OR, DIFF and XOR need several.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
  struct Case { int mode; int type; RECT box; } cases[] = {
      {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}},  {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}},
      {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}}, {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}},
      {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}}};
  for (auto c : cases) {
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.type) << c.mode;
    RECT r{};
    GetRgnBox(d, &r);
    EXPECT_TRUE(r.left == c.box.left && r.top == c.box.top && r.right == c.box.right && r.bottom == c.box.bottom) << c.mode;
  }
  // The box 0..10 moves to -3..7 across and 2..12 down.
  EXPECT_EQ(OffsetRgn(a, -3, 2), SIMPLEREGION);
  RECT r{};
  GetRgnBox(a, &r);
  EXPECT_EQ(r.left, -3);
  EXPECT_EQ(r.bottom, 12);
  HRGN e = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(d, e, e, RGN_OR), NULLREGION);
  for (HRGN h : {a, b, d, e}) DeleteObject(h);
}

TEST(Clipping, DeviceRegionsAndLogicalRectsUnderAWindowOrigin) {
  Surface s(20, 10, false, 0);
  SetWindowOrgEx(s.dc, 10, 0, nullptr);  // logical x 10 is device x 0
  // The clip region is in device coordinates: device 0..5.
  HRGN r = CreateRectRgn(0, 0, 5, 10);
  // Device coordinates mean the window origin does not shift the region. The fill below spans
  // device 0..20, yet only columns 0..4 turn white.
  EXPECT_EQ(SelectClipRgn(s.dc, r), SIMPLEREGION);
  RECT all{10, 0, 30, 10};
  FillRect(s.dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(s.at(4, 0), kWhite);
  EXPECT_EQ(s.at(5, 0), 0u);
  // ExcludeClipRect takes logical coordinates: logical 11..12 is device 1..2.
  ExcludeClipRect(s.dc, 11, 0, 13, 10);
  RECT lr{10, 0, 30, 10};
  // Black goes over the white columns, so those that stay white are exactly the excluded ones,
  // device 1 and 2.
  FillRect(s.dc, &lr, HBRUSH(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(s.at(0, 0), 0u);
  EXPECT_EQ(s.at(1, 0), kWhite);
  EXPECT_EQ(s.at(2, 0), kWhite);
  EXPECT_EQ(s.at(3, 0), 0u);
  // In device columns, vis is 1..2, all excluded; hid is 5..9, beyond the clip region; some is
  // 2..3, where column 3 can still be drawn.
  RECT vis{11, 0, 13, 5}, hid{15, 0, 20, 5}, some{12, 0, 14, 1};
  EXPECT_FALSE(RectVisible(s.dc, &vis));
  EXPECT_FALSE(RectVisible(s.dc, &hid));
  EXPECT_TRUE(RectVisible(s.dc, &some));
  // NULL removes the clip region.
  SelectClipRgn(s.dc, HRGN());
  FillRect(s.dc, &lr, HBRUSH(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(s.at(19, 9), kWhite);
  DeleteObject(r);
}

TEST(Coordinates, AnisotropicMappingScalesDrawing) {
  Surface s(20, 20, false, 0);
  // The mode comes first because the extent calls have no effect under the default MM_TEXT. Ten
  // logical units over twenty device units then double everything: x 1..3 becomes 2..6 and y 1..2
  // becomes 2..4.
  SetMapMode(s.dc, MM_ANISOTROPIC);
  SetWindowExtEx(s.dc, 10, 10, nullptr);
  SetViewportExtEx(s.dc, 20, 20, nullptr);
  RECT r{1, 1, 3, 2};
  FillRect(s.dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(s.art(kWhite).substr(0, 21 * 4), rows({"....................", "....................",
                                                   "..####..............", "..####.............."}));
  POINT p{5, 5};
  LPtoDP(s.dc, &p, 1);
  EXPECT_EQ(p.x, 10);
  DPtoLP(s.dc, &p, 1);
  EXPECT_EQ(p.x, 5);
}

}  // namespace

namespace {
TEST(Clipping, FarOffCoordinatesAreSafe) {
  Surface s(4, 4, false, 0);
  // The width of this rectangle, 4,000,000,000, does not fit a signed 32-bit int, so right minus
  // left cannot be worked out in int.
  RECT huge{-2000000000, -2000000000, 2000000000, 2000000000};
  FillRect(s.dc, &huge, HBRUSH(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(s.at(3, 3), kWhite);
  // Row 0 leaves the clip; row 2 stays drawable, and the line across it must turn the white pixel
  // at (1, 2) black.
  ExcludeClipRect(s.dc, -2000000000, -5, 2000000000, 1);
  MoveToEx(s.dc, -2000000000, 2, nullptr);
  LineTo(s.dc, 2000000000, 2);
  EXPECT_EQ(s.at(1, 2), 0u);
  // No pixels are checked for the ellipse and the stretch onto its own surface; it is enough that
  // both calls return.
  Ellipse(s.dc, -2000000000, -2000000000, 2000000000, 2000000000);
  StretchBlt(s.dc, 0, 0, 2000000000, 4, s.dc, 0, 0, 4, 4, SRCCOPY);
  HRGN r = CreateRectRgn(-2000000000, 0, 2000000000, 1);
  RECT box{};
  EXPECT_EQ(GetRgnBox(r, &box), SIMPLEREGION);
  DeleteObject(r);
}
}  // namespace
