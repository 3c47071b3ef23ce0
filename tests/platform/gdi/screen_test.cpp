// The screen DC, dirty tracking, and the cursor drawn over the screen with the pixels under it
// kept, so drawing and reading back never see the cursor.
#include "gdi_test_util.h"
#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/screen.h"

using namespace gdi;

namespace {

// The fill is checked twice, as the rectangle it marks dirty and as pixels in the surface. The
// index is row * width + column, so (3, 4) is pixel 4 * 32 + 3 = 131.
TEST(Screen, ScreenDcDrawsOntoTheVirtualScreenAndMarksDirty) {
  screen_init(32, 24);
  RECT dirty;
  // screen_init leaves the screen dirty. Taking that rectangle empties the tracker, so the one
  // taken after the fill can only come from the fill.
  ASSERT_TRUE(screen_take_dirty(&dirty));
  EXPECT_FALSE(screen_take_dirty(&dirty));
  HDC dc = GetDC(HWND());
  RECT r{3, 4, 9, 7};
  FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
  ASSERT_TRUE(screen_take_dirty(&dirty));
  EXPECT_EQ(dirty.left, 3);
  EXPECT_EQ(dirty.top, 4);
  EXPECT_EQ(dirty.right, 9);
  EXPECT_EQ(dirty.bottom, 7);
  EXPECT_EQ(screen_surface().pixels[4 * 32 + 3], kWhite);
  // Row 7 is the exclusive bottom of the fill, so it still holds the zero a new screen starts
  // with.
  EXPECT_EQ(screen_surface().pixels[7 * 32 + 3], 0u);
  // A memory copy of the screen.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 32, 24);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, 32, 24, dc, 0, 0, SRCCOPY);
  EXPECT_EQ(bitmap_of(bmp)->px, std::vector<uint32_t>(screen_surface().pixels, screen_surface().pixels + 32 * 24));
  // The bitmap has to leave the memory DC before it is deleted, because GDI does not delete a
  // bitmap that is still selected.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  EXPECT_EQ(ReleaseDC(HWND(), dc), 1);
}

TEST(Screen, CursorIsAnOverlayWithTheScreenKeptUnderIt) {
  screen_init(40, 40);
  HDC dc = GetDC(HWND());
  RECT all{0, 0, 40, 40};
  HBRUSH grey = CreateSolidBrush(RGB(100, 100, 100));
  FillRect(dc, &all, grey);
  // All 40 * 40 = 1600 grey pixels, copied before any cursor is shown. Both later comparisons need
  // this cursor-free state.
  std::vector<uint32_t> plain(screen_surface().pixels, screen_surface().pixels + 1600);
  // The position is set before the cursor, so SetCursor draws the arrow with its tip at (10, 10).
  gdi_cursor_moved(10, 10);
  HCURSOR arrow = LoadCursorA(HINSTANCE(), IDC_ARROW);
  ASSERT_TRUE(arrow);
  EXPECT_EQ(LoadCursorA(HINSTANCE(), IDC_ARROW), arrow);
  SetCursor(arrow);
  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_EQ(screen_surface().pixels[10 * 40 + 10], 0u);         // the arrow's black tip
  EXPECT_EQ(screen_surface().pixels[12 * 40 + 11], kWhite);     // its white inside
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(100, 100, 100));          // reads see the windows' pixels
  // Drawing under the cursor, then hiding it, leaves exactly what was drawn.
  RECT part{8, 8, 20, 20};
  // The fill covers the arrow's place. It has to change the pixels kept under the cursor while the
  // arrow stays visible on top, which the white pixel at (11, 12) shows.
  FillRect(dc, &part, HBRUSH(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(screen_surface().pixels[12 * 40 + 11], kWhite);
  SetCursor(HCURSOR());
  // This repaints only rows and columns 8 to 19, so an arrow pixel left behind anywhere else would
  // still differ from plain.
  FillRect(dc, &part, grey);
  EXPECT_EQ(std::vector<uint32_t>(screen_surface().pixels, screen_surface().pixels + 1600), plain);
  // A cursor from masks: AND 0 / XOR 1 is white, AND 1 / XOR 1 inverts.
  uint8_t and_mask[2 * 2] = {0x3F, 0, 0x7F, 0}, xor_mask[2 * 2] = {0xC0, 0, 0x40, 0};
  // Each mask row is two bytes with the leftmost pixel in the top bit. Row 0 has AND 00 and XOR
  // 11, two white pixels. Row 1 has AND 01 and XOR 01, so black on the left and inverted on the
  // right.
  HCURSOR mine = CreateCursor(HINSTANCE(), 0, 0, 2, 2, and_mask, xor_mask);
  SetCursor(mine);
  gdi_cursor_moved(0, 0);
  EXPECT_EQ(screen_surface().pixels[0], kWhite);
  EXPECT_EQ(screen_surface().pixels[40], 0u);
  // Each grey channel is 100 = 0x64, and 0x64 ^ 0xFF = 0x9B.
  EXPECT_EQ(screen_surface().pixels[41], 0x9B9B9Bu);
  // The display count starts at 0 and the cursor shows while it is not negative. Hiding takes it
  // to -1 and uncovers the grey, and showing brings it back to 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(screen_surface().pixels[0], 0x646464u);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_TRUE(DestroyCursor(mine));
  // Destroying the cursor in use also unsets it and puts back the pixels under it.
  EXPECT_FALSE(GetCursor());
  EXPECT_EQ(std::vector<uint32_t>(screen_surface().pixels, screen_surface().pixels + 1600), plain);
  DeleteObject(grey);
  ReleaseDC(HWND(), dc);
}

}  // namespace

#include "platform/win32/window.h"

namespace {

// The class is registered on the first call only, since a second registration under the same name
// would fail. The caller destroys the returned window.
HWND popup(int x, int y, int w, int h) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "GdiTestPopup";
    RegisterClassA(&wc);
    registered = true;
  }
  return CreateWindowA("GdiTestPopup", "", WS_POPUP | WS_VISIBLE, x, y, w, h, HWND(), HMENU(), HINSTANCE(), nullptr);
}

// The 20 by 12 window at (10, 8) covers screen columns 10 to 29 and rows 8 to 19. The fill
// overshoots on every side, so the pixels just outside show the clipping.
TEST(WindowDc, DrawsAtTheWindowsPlaceClippedToIt) {
  screen_init(64, 48);
  HWND w = popup(10, 8, 20, 12);
  ASSERT_TRUE(w);
  HDC dc = GetDC(w);
  RECT big{-5, -5, 100, 100};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &big, red);
  const uint32_t* px = screen_surface().pixels;
  EXPECT_EQ(px[8 * 64 + 10], 0xFF0000u);
  EXPECT_EQ(px[19 * 64 + 29], 0xFF0000u);
  EXPECT_NE(px[19 * 64 + 30], 0xFF0000u);
  EXPECT_NE(px[20 * 64 + 29], 0xFF0000u);
  EXPECT_NE(px[7 * 64 + 10], 0xFF0000u);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  // Client column 20 is the first one past the window, and reading outside the clip area gives
  // CLR_INVALID.
  EXPECT_EQ(GetPixel(dc, 20, 0), CLR_INVALID);
  RECT box{};
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 20);
  EXPECT_EQ(box.bottom, 12);
  ReleaseDC(w, dc);
  DeleteObject(red);
  DestroyWindow(w);
}

// Client (3, 4) in a window at (10, 8) is screen (13, 12), hence the index 12 * 64 + 13. The px
// pointer reads the live surface, so each check sees the latest drawing.
TEST(Caret, ShownCountedAndInvertedOnTheScreen) {
  screen_init(64, 48);
  HWND w = popup(10, 8, 20, 12);
  ASSERT_TRUE(w);
  HDC dc = GetDC(w);
  RECT all{0, 0, 20, 12};
  HBRUSH grey = CreateSolidBrush(RGB(100, 100, 100));
  FillRect(dc, &all, grey);
  const uint32_t* px = screen_surface().pixels;
  ASSERT_TRUE(CreateCaret(w, HBITMAP(), 2, 5));
  SetCaretPos(3, 4);
  EXPECT_EQ(px[12 * 64 + 13], 0x646464u);  // hidden until shown
  ShowCaret(w);
  EXPECT_EQ(px[12 * 64 + 13], 0x9B9B9Bu);  // inverted at client (3, 4)
  EXPECT_EQ(px[12 * 64 + 15], 0x646464u);  // two pixels wide
  EXPECT_EQ(GetPixel(dc, 3, 4), RGB(100, 100, 100));
  // Hides add up, so two of them need two ShowCaret calls before the caret is drawn again.
  HideCaret(w);
  HideCaret(w);
  ShowCaret(w);
  EXPECT_EQ(px[12 * 64 + 13], 0x646464u);  // still hidden once
  ShowCaret(w);
  EXPECT_EQ(px[12 * 64 + 13], 0x9B9B9Bu);
  // Moving a shown caret restores the old place and inverts the new one, screen (10, 8).
  SetCaretPos(0, 0);
  EXPECT_EQ(px[12 * 64 + 13], 0x646464u);
  EXPECT_EQ(px[8 * 64 + 10], 0x9B9B9Bu);
  POINT p{};
  GetCaretPos(&p);
  EXPECT_EQ(p.x, 0);
  EXPECT_TRUE(DestroyCaret());
  EXPECT_EQ(px[8 * 64 + 10], 0x646464u);
  EXPECT_FALSE(ShowCaret(w));
  ReleaseDC(w, dc);
  DeleteObject(grey);
  DestroyWindow(w);
}

}  // namespace

namespace {
TEST(Cursor, ImageResourceBytesAndDamagedOnes) {
  // 2x2 cursor, hot spot (1, 0): XOR rows then AND rows, bottom-up, 4-byte rows.
  std::vector<uint8_t> img = {1, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 1, 0};
  // Four hot spot bytes and a 40-byte bitmap header. The header's height is 4 because it counts
  // the XOR and AND rows together.
  img.resize(4 + 40, 0);
  for (uint8_t b : {0, 0, 0, 0, 255, 255, 255, 0}) img.push_back(b);  // black, white
  for (uint8_t b : {0x40, 0, 0, 0, 0xC0, 0, 0, 0}) img.push_back(b);  // XOR: bottom row, top row
  // The top row has XOR 11 and AND 01, the bottom row XOR 01 and AND 10. The four pixel checks
  // below follow from these pairs.
  for (uint8_t b : {0x80, 0, 0, 0, 0x40, 0, 0, 0}) img.push_back(b);  // AND
  uint32_t id = cursor_from_image(img.data(), img.size());
  ASSERT_NE(id, 0u);
  screen_init(8, 8);
  HDC dc = GetDC(HWND());
  RECT all{0, 0, 8, 8};
  HBRUSH grey = CreateSolidBrush(RGB(100, 100, 100));
  FillRect(dc, &all, grey);
  SetCursor(HCURSOR(id));
  gdi_cursor_moved(3, 3);  // top-left of the image at (2, 3)
  const uint32_t* px = screen_surface().pixels;
  EXPECT_EQ(px[3 * 8 + 2], kWhite);     // AND 0, XOR 1: white
  EXPECT_EQ(px[3 * 8 + 3], 0x9B9B9Bu);  // AND 1, XOR 1: inverted
  EXPECT_EQ(px[4 * 8 + 2], 0x646464u);  // AND 1, XOR 0: transparent
  EXPECT_EQ(px[4 * 8 + 3], kWhite);
  SetCursor(HCURSOR());
  EXPECT_TRUE(DestroyCursor(HCURSOR(id)));  // shared: stays
  // Three bytes short, the last AND row is incomplete and the whole image is refused with id 0.
  img.resize(img.size() - 3);
  EXPECT_EQ(cursor_from_image(img.data(), img.size()), 0u);
  DeleteObject(grey);
  ReleaseDC(HWND(), dc);
}
}  // namespace
