// Symbol pictures in the program's own controls: BmpButt bitmaps in their styles and states, and
// the scroll bar's parts copied from its symbol picture, with a golden capture
// (tests/ui/buttons/golden/; a missing golden is written; Q5W_UPDATE_GOLDEN=1 rewrites it). The
// symbols are stand-ins that show which part of which symbol went where.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "golden_capture.h"
#include "foundation/services.h"
#include "platform/backend/headless/headless.h"
#include "platform/window/input.h"
#include "platform/window/wm_internal.h"
#include "presentation/uiparts.h"
#include "ui/button_classes.h"
#include "ui/button_draw.h"
#include "ui/buttons.h"
#include "ui/scrollbar.h"

namespace {
namespace fs = std::filesystem;

// Replaces the symbol services with doubles that paint flat coloured shapes and log stretch calls,
// so a test can check either pixels or exact source and destination rectangles. The golden tests
// build a window whose procedure paints the bars held in g_bars, force a paint and compare the
// capture. The parts test draws straight to a screen DC and reads g_drawn instead. The last test
// puts the interface's own picture services in place of the doubles.
struct Drawn {
  int symbol;
  int32_t dest[4], src[4];
  int mode, masked;
};
std::vector<Drawn> g_drawn;

// The colour depends on both the symbol and the source row, so a part copied from the wrong place
// usually shows in the capture. For symbol 6, row 0 gives index 6, row 15 gives (6 + 3) & 7 = 1,
// and row 62 gives (6 + 12) & 7 = 2. Rows within the same group of five share a colour.
COLORREF colour_of(int symbol, int32_t src_top) {
  static const COLORREF k[8] = {RGB(200, 40, 40),  RGB(40, 160, 40),  RGB(40, 40, 200),   RGB(200, 160, 40),
                                RGB(160, 40, 200), RGB(40, 160, 200), RGB(120, 120, 120), RGB(250, 120, 160)};
  return k[(symbol + src_top / 5) & 7];
}
// Widths differ by symbol so that a control sized to the wrong bitmap is noticed: 804 is 24 x 12,
// 805 is 26 x 12. Below 800 it fails and leaves the outputs untouched.
bool size(uint32_t, int symbol, int32_t* w, int32_t* h) {
  if (symbol < 800) return false;
  *w = 16 + (symbol - 800) * 2;
  *h = 12;
  return true;
}
bool stretch(uint32_t dc, int symbol, const int32_t d[4], const int32_t s[4], int mode, int masked) {
  // Both rectangles are copied into the log, since the caller's arrays need not outlive the call.
  g_drawn.push_back({symbol, {d[0], d[1], d[2], d[3]}, {s[0], s[1], s[2], s[3]}, mode, masked});
  HBRUSH b = CreateSolidBrush(colour_of(symbol, s[1]));
  RECT r{d[0], d[1], d[2], d[3]};
  FillRect(HDC(dc), &r, b);
  DeleteObject(b);
  return true;
}
bool masked(uint32_t dc, int symbol, int32_t x, int32_t y, int) {
  int32_t w = 0, h = 0;
  if (!size(dc, symbol, &w, &h)) return false;
  // A diamond: the mask leaves the corners out.
  HBRUSH b = CreateSolidBrush(colour_of(symbol, 0));
  // Each row is 2 + 2 * half pixels wide. With a height of 12, half runs 0 to 5 and then back from
  // 5 to 0, so the rows widen from 2 pixels to 12 and narrow again.
  for (int row = 0; row < h; ++row) {
    int half = row < h / 2 ? row : h - 1 - row;
    RECT r{x + w / 2 - 1 - half, y + row, x + w / 2 + 1 + half, y + row + 1};
    FillRect(HDC(dc), &r, b);
  }
  DeleteObject(b);
  return true;
}

// Shared with the window procedures, which get no test object. A null entry is skipped when
// painting and when freeing, so a test may fill as few as it likes.
MemHandle g_bars[3];
LRESULT board_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_PAINT) return DefWindowProcA(h, m, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT all{0, 0, 320, 200};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  for (MemHandle b : g_bars)
    if (b) scrollbar_draw(b, dc);
  EndPaint(h, &ps);
  return 0;
}

class Symbols : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    // The copy keeps the services that are not replaced, and the saved set lets TearDown undo the
    // change for later tests.
    saved_ = presentation_services();
    PresentationServices p = saved_;
    p.sym_get_size = size;
    p.sym_stretch_draw = stretch;
    p.sym_draw_masked = masked;
    services_install(p);
    g_drawn.clear();
  }
  void TearDown() override {
    // The bars go first, before the services and the window manager are reset. Each handle is
    // nulled because the array outlives the test, and a stale one would be drawn or freed again by
    // the next.
    for (MemHandle& b : g_bars)
      if (b) scrollbar_free(b), b = MemHandle();
    services_install(saved_);
    wm_reset_for_tests();
    headless_reset();
  }
  PresentationServices saved_;
};

TEST_F(Symbols, BitmapButtonsAndScrollBarsDrawTheirSymbolsAsGolden) {
  ASSERT_TRUE(register_bmpbutt_class(HINSTANCE()));
  WNDCLASSA wc{};
  wc.lpfnWndProc = board_proc;
  wc.lpszClassName = "SymBoard";
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "SymBoard", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, HWND(), HMENU(), HINSTANCE(), nullptr);
  // Bitmap buttons: plain (released, pressed, disabled), with a label, thin edges, shadowed and
  // transparent ones (these size themselves to the bitmap).
  struct B {
    DWORD style;
    const char* text;
    int x, y;
    bool press, disable;
  } buttons[] = {{1, "", 8, 8, false, false},
                 {1, "", 48, 8, true, false},
                 {1, "", 88, 8, false, true},
                 {2, "Go", 128, 8, false, false},
                 {3 | BMPBUTT_THIN, "", 8, 48, false, false},
                 {3 | BMPBUTT_THIN, "", 48, 48, true, false},
                 {4 | BMPBUTT_SHADOW, "", 88, 48, false, false},
                 {4 | BMPBUTT_SHADOW, "", 128, 48, true, false},
                 {5 | BMPBUTT_TRANSPARENT, "", 8, 88, false, false}};
  int id = 10;
  for (const B& b : buttons) {
    HWND c = CreateWindowExA(0, "BmpButt", b.text, WS_CHILD | WS_VISIBLE | b.style, b.x, b.y, 36, 34, w,
                             HMENU(uintptr_t(id++)), HINSTANCE(), nullptr);
    ASSERT_TRUE(c);
    if (b.press) SendMessageA(c, BMPBUTT_SETCHECK, 1, 0);
    if (b.disable) EnableWindow(c, FALSE);
    // These ignore the 36 x 34 asked for. The low byte of the style picks the symbol counted from
    // 800: style 4 with a shadow gives 16 + 8 + 2 = 26 by 14, and transparent style 5 gives 26 by
    // 12.
    if (b.style & (BMPBUTT_SHADOW | BMPBUTT_TRANSPARENT)) {
      RECT r;
      GetClientRect(c, &r);
      int e = (b.style & BMPBUTT_SHADOW) ? 2 : 0;
      EXPECT_EQ(r.right, 16 + int(b.style & 0xFF) * 2 + e) << "sized to its bitmap";
      EXPECT_EQ(r.bottom, 12 + e);
    }
  }
  // Scroll bars: normal style on this shell (picture 6), normal style with the thumb moved, and
  // the old style (picture 1) with both arrows at the bottom.
  g_bars[0] = scrollbar_new(w, 180, 8, 16, 150, nullptr, nullptr, nullptr, 0);
  g_bars[1] = scrollbar_new(w, 210, 8, 16, 150, nullptr, nullptr, nullptr, 0);
  g_bars[2] = scrollbar_new(w, 240, 8, 16, 150, nullptr, nullptr, nullptr, 1);
  scrollbar_set_range(g_bars[1], 11, 1, 2, 1, 3);
  scrollbar_set_pos(g_bars[1], 5, false);
  // The whole board is marked for painting once the buttons have their states and the bars exist,
  // so the paint forced next shows them all.
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
  fs::path actual = fs::path(testing::TempDir()) / "actual_symbols.png";
  ASSERT_TRUE(headless_capture_window_png(w, actual.string()));
  q5test::expect_matches_golden(actual, "symbols.png");
}

TEST_F(Symbols, ScrollBarPartsComeFromTheirColumnsOfThePicture) {
  HDC screen = GetDC(HWND());
  MemHandle normal = scrollbar_new(HWND(), 0, 0, 16, 100, nullptr, nullptr, nullptr, 0);
  scrollbar_draw(normal, screen);
  // Thumb face, up arrow, down arrow, in the new shell's picture 6, copied without the mask.
  ASSERT_EQ(g_drawn.size(), 3u);
  for (const Drawn& d : g_drawn) {
    EXPECT_EQ(d.symbol, 6);
    EXPECT_EQ(d.mode, 3);
    EXPECT_EQ(d.masked, 0);
  }
  EXPECT_EQ(g_drawn[0].src[1], 62);                       // thumb face rows
  EXPECT_EQ(g_drawn[0].src[3] - g_drawn[0].src[1], 4);    // thumb height 6 less 2
  EXPECT_EQ(g_drawn[1].src[1], 0);                        // up arrow
  EXPECT_EQ(g_drawn[1].dest[3] - g_drawn[1].dest[1], 15);
  EXPECT_EQ(g_drawn[2].src[1], 15);                       // down arrow
  // The arrow starts at row 84, which leaves one row free below its 15 rows in a bar 100 high.
  EXPECT_EQ(g_drawn[2].dest[1], 100 - 15 - 1);
  scrollbar_free(normal);
  // Emptied so that the indexes below count from the second bar's first part.
  g_drawn.clear();
  MemHandle old = scrollbar_new(HWND(), 0, 0, 16, 100, nullptr, nullptr, nullptr, 1);
  scrollbar_draw(old, screen);
  ASSERT_EQ(g_drawn.size(), 2u);  // thumb face, both arrows at once
  EXPECT_EQ(g_drawn[0].symbol, 1);
  EXPECT_EQ(g_drawn[0].src[1], 41);
  EXPECT_EQ(g_drawn[1].src[3] - g_drawn[1].src[1], 19);
  // The two arrows are one block of 19 source rows, placed from row 80 of the bar.
  EXPECT_EQ(g_drawn[1].dest[1], 100 - 20);
  scrollbar_free(old);
  ReleaseDC(HWND(), screen);
}

LRESULT real_board_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_PAINT) return DefWindowProcA(h, m, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT all{0, 0, 320, 200};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  // The program's symbol types 15-23 in the four states with frames of their own.
  const int st[4] = {0, 2, 4, 3};
  for (int k = 0; k < 9; ++k)
    for (int c = 0; c < 4; ++c) {
      // Columns are 28 apart and rows 24 apart, with cells of 24 x 22, so a gap of 4 across and 2
      // down separates the pictures. Type 16 in state 4 (k = 1, c = 2) starts at x 60, y 28.
      RECT cell{4 + c * 28, 4 + k * 24, 4 + c * 28 + 24, 4 + k * 24 + 22};
      button_draw(dc, ButtonTypeId(15 + k), "", st[c], cell, kDrawResolve, nullptr);
    }
  for (MemHandle b : g_bars)
    if (b) scrollbar_draw(b, dc);
  EndPaint(h, &ps);
  return 0;
}

TEST_F(Symbols, TheProgramsSymbolPicturesInSymbolTypesAndScrollBarsAsGolden) {
  // Starts from the saved set, not the installed one, so none of the doubles from SetUp remain.
  // TearDown still restores the saved set, as only this copy is changed.
  PresentationServices p = saved_;
  ui_parts_services_fill(&p);
  services_install(p);
  // Only this test draws button types by number, so the button module is started here and not in
  // the fixture.
  ASSERT_TRUE(button_init());
  WNDCLASSA wc{};
  wc.lpfnWndProc = real_board_proc;
  wc.lpszClassName = "RealSymBoard";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "RealSymBoard", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 224, HWND(), HMENU(), HINSTANCE(),
                           nullptr);
  g_bars[0] = scrollbar_new(w, 180, 8, 16, 150, nullptr, nullptr, nullptr, 0);
  g_bars[1] = scrollbar_new(w, 210, 8, 16, 150, nullptr, nullptr, nullptr, 0);
  g_bars[2] = scrollbar_new(w, 240, 8, 16, 150, nullptr, nullptr, nullptr, 1);
  scrollbar_set_range(g_bars[1], 11, 1, 2, 1, 3);
  scrollbar_set_pos(g_bars[1], 5, false);
  UpdateWindow(w);
  fs::path actual = fs::path(testing::TempDir()) / "actual_symbols_real.png";
  ASSERT_TRUE(headless_capture_window_png(w, actual.string()));
  button_term();
  q5test::expect_matches_golden(actual, "symbols_real.png");
}

}  // namespace
