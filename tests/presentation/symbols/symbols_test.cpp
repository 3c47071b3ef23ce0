// Symbols: the resource chosen by the screen's depth, masked drawing that leaves the screen where
// the mask is white, opaque drawing without a mask, measuring, and marks placed by their hot spot.
#include <gtest/gtest.h>

#include "platform/backend/backend.h"
#include "platform/win32/gdi.h"
#include "presentation/symbols/symbols.h"

namespace {

class Symbols : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_start_headless();
    dc_ = CreateCompatibleDC(HDC{});
    bm_ = CreateBitmap(200, 120, 1, 32, nullptr);
    old_ = SelectObject(dc_, bm_);
    fill(0x00FF00);
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bm_);
    DeleteDC(dc_);
  }
  void fill(COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT all{0, 0, 200, 120};
    FillRect(dc_, &all, b);
    DeleteObject(b);
  }
  COLORREF at(int x, int y) { return GetPixel(dc_, x, y) & 0xFFFFFF; }
  HDC dc_{};
  HBITMAP bm_{};
  HGDIOBJ old_{};
};

TEST_F(Symbols, ChoiceByDepth) {
  const struct {
    int n, bits, want;
  } cases[] = {{290, 32, 1290}, {290, 8, 1290}, {290, 4, 1290}, {290, 1, 290}, {212, 24, 1212}, {551, 1, 551},
               {554, 16, 1554}, {300, 32, 0}};
  for (const auto& c : cases) EXPECT_EQ(sym_resource_for_depth(c.n, c.bits), c.want) << c.n << " at " << c.bits;
}

TEST_F(Symbols, SizesAndHotSpots) {
  int w = -1, h = -1;
  sym_get_size(dc_, 290, &w, &h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  sym_get_size(dc_, 4242, &w, &h);
  EXPECT_EQ(w, 0) << "a symbol that cannot be loaded measures 0 x 0";
  EXPECT_EQ(h, 0);
  EXPECT_EQ(sym_hot_x(54), 10);
  EXPECT_EQ(sym_hot_y(54), 4);
  EXPECT_EQ(sym_hot_x(51), 13);
  EXPECT_EQ(sym_hot_y(51), 17);
  EXPECT_EQ(sym_hot_x(52), 3);
  EXPECT_EQ(sym_hot_y(53), 3);
}

TEST_F(Symbols, MaskedAndOpaqueDrawing) {
  // Mark 54 at (100, 50): its top-left lands at (90, 46); the marker is black where it draws and
  // leaves the green screen elsewhere.
  sym_draw_mark(dc_, 54, 100, 50);
  EXPECT_EQ(at(90 + 3, 46 + 4), 0x000000u) << "the marker's body";
  EXPECT_EQ(at(90 + 0, 46 + 0), 0x00FF00u) << "outside the marker the screen stays";
  EXPECT_EQ(at(89, 45), 0x00FF00u);
  // Button face 212 has no mask: drawn opaque (its white inside covers the screen).
  fill(0x00FF00);
  sym_draw_masked(dc_, 212, 10, 10, 3);
  EXPECT_EQ(at(10, 10), 0x000000u) << "the frame";
  EXPECT_EQ(at(16, 16), 0xFFFFFFu) << "the face, opaque";
  // The stretched clock face keeps the screen outside its circle (the mask merged first).
  fill(0x00FF00);
  EXPECT_NE(sym_stretch_draw(dc_, 290, RECT{0, 0, 64, 64}, RECT{0, 0, 32, 32}, 0), 0);
  EXPECT_EQ(at(1, 1), 0x00FF00u);
  EXPECT_EQ(at(32, 32), 0xFFFFFFu);
  EXPECT_EQ(sym_stretch_draw(dc_, 4242, RECT{0, 0, 8, 8}, RECT{0, 0, 8, 8}, 0), 0);
}

}  // namespace
