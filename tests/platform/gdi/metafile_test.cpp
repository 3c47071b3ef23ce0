// Memory metafiles: what a recording DC was given plays back into another DC as drawing it there
// directly gives (shapes with the recorded pens, brushes and modes, DIBs, transfers from memory
// DCs, the recorded window origin), nothing is drawn while recording, texts are not recorded,
// and the objects the recording used may be deleted before it is played.
#include "gdi_test_util.h"

namespace {
constexpr uint32_t R = 0xFF0000, B = 0x0000FF, W = 0xFFFFFF;

// The same drawing, for a recording DC and for a plain one.
void draw(HDC dc, HDC mask_src, bool text) {
  SetWindowOrgEx(dc, -2, -1, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
  Rectangle(dc, 0, 0, 8, 6);
  SetROP2(dc, R2_NOT);
  MoveToEx(dc, 0, 8, nullptr);
  LineTo(dc, 12, 8);
  SetROP2(dc, R2_COPYPEN);
  SelectObject(dc, GetStockObject(NULL_PEN));
  POINT tri[3] = {{10, 0}, {16, 0}, {13, 5}};
  Polygon(dc, tri, 3);
  Ellipse(dc, 0, 10, 6, 16);
  // A 2 x 2 DIB stretched to 4 x 4, and a monochrome source through the text and back colours.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } info{{40, 2, 2, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  const uint8_t bits[8] = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
  StretchDIBits(dc, 8, 10, 4, 4, 0, 0, 2, 2, bits, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
  SetTextColor(dc, RGB(0, 0, 255));
  SetBkColor(dc, RGB(255, 255, 0));
  BitBlt(dc, 13, 10, 4, 4, mask_src, 0, 0, SRCCOPY);
  RECT fill{0, 17, 6, 19};
  FillRect(dc, &fill, brush);
  if (text) TextOutA(dc, 0, 0, "Hi", 2);
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(pen);
  DeleteObject(brush);
  SetWindowOrgEx(dc, 0, 0, nullptr);
}

TEST(Metafiles, PlayBackDrawsWhatTheCallsDrew) {
  Surface mask(4, 4, true, 0);
  mask.set(1, 1, W);
  mask.set(2, 3, W);
  Surface direct(20, 22, false, W), played(20, 22, false, W);
  HDC rec = CreateMetaFileA(nullptr);
  ASSERT_TRUE(rec);
  EXPECT_FALSE(CreateMetaFileA("file.wmf")) << "memory metafiles only";
  draw(rec, mask.dc, true);
  mask.set(0, 0, W);  // the recording keeps the source as it was
  HMETAFILE mf = CloseMetaFile(rec);
  ASSERT_TRUE(mf);
  EXPECT_EQ(GetMetaFileRecordCount(mf), 7u) << "seven drawing calls; the text is not one of them";
  mask.set(0, 0, 0);
  // The recording was given a text; it is not recorded, so the direct drawing has none.
  draw(direct.dc, mask.dc, false);
  ASSERT_TRUE(PlayMetaFile(played.dc, mf));
  int differ = 0;
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 20; ++x)
      if (played.at(x, y) != direct.at(x, y)) ++differ;
  EXPECT_EQ(differ, 0) << played.art(R) << "\n" << direct.art(R);
  EXPECT_EQ(played.at(3, 2), R) << "the rectangle, moved by the recorded window origin";
  EXPECT_EQ(played.at(15, 11), B) << "a 0 bit of the kept source: the text colour";
  EXPECT_EQ(played.at(16, 12), 0xFFFF00u) << "a 1 bit: the background colour";
  // The state of the playing DC is as it was.
  POINT org{9, 9};
  GetWindowOrgEx(played.dc, &org);
  EXPECT_EQ(org.x, 0);
  EXPECT_EQ(GetROP2(played.dc), R2_COPYPEN);
  // Played in another place: the viewport of the playing DC moves the drawing.
  Surface moved(24, 24, false, W);
  SetViewportOrgEx(moved.dc, 3, 2, nullptr);
  ASSERT_TRUE(PlayMetaFile(moved.dc, mf));
  EXPECT_EQ(moved.at(2 + 3 + 1, 1 + 2 + 1), R) << "inside the rectangle";
  EXPECT_EQ(moved.at(2 + 3, 1 + 2), B) << "its frame";
  EXPECT_TRUE(DeleteMetaFile(mf));
  EXPECT_FALSE(DeleteMetaFile(mf));
  EXPECT_FALSE(PlayMetaFile(played.dc, mf));
}

TEST(Metafiles, NothingIsDrawnWhileRecordingAndAnOpenRecordingCanBeDropped) {
  HDC rec = CreateMetaFileA(nullptr);
  EXPECT_TRUE(Rectangle(rec, 0, 0, 4, 4));
  HDC other = CreateMetaFileA(nullptr);
  EXPECT_FALSE(PlayMetaFile(other, HMETAFILE()));
  EXPECT_TRUE(DeleteDC(rec)) << "an unclosed recording goes with its DC";
  EXPECT_FALSE(CloseMetaFile(rec));
  HMETAFILE empty = CloseMetaFile(other);
  ASSERT_TRUE(empty);
  EXPECT_EQ(GetMetaFileRecordCount(empty), 0u);
  Surface s(4, 4, false, W);
  EXPECT_TRUE(PlayMetaFile(s.dc, empty));
  EXPECT_EQ(s.at(0, 0), W);
  DeleteMetaFile(empty);
}

}  // namespace
