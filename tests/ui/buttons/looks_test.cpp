// Button drawing in every look and the button window classes, with a golden capture
// (tests/ui/buttons/golden/; a missing golden is written; Q5W_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "golden_capture.h"
#include "platform/backend/headless/headless.h"
#include "platform/window/input.h"
#include "platform/win32/dialog.h"
#include "platform/window/wm_internal.h"
#include "ui/button_classes.h"
#include "ui/button_draw.h"
#include "ui/buttons.h"

namespace {
namespace fs = std::filesystem;

// Paints the whole board for the golden capture from constants alone, so the picture depends only
// on the drawing code.
LRESULT board_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_PAINT) return DefWindowProcA(h, m, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  // Fills the full 400 x 300 window, so that no pixel of the capture is left to what was there
  // before.
  RECT all{0, 0, 400, 300};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  // Rows of looks, columns of states.
  const int looks[9] = {1, 2, 3, 7, 4, 9, 8, 5, 10};
  const int states[6] = {0, 2, 3, 4, 6, 7};
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 6; ++c) {
      // Looks 1 to 3 are drawn as push buttons of 40 x 22, the others as small marks of 16 x 16.
      bool push = looks[r] <= 3;
      // Cells are 44 apart across and 26 down. The last one starts at (224, 212), which keeps the
      // grid clear of the labelled buttons at x 280.
      RECT cell{4 + c * 44, 4 + r * 26, 4 + c * 44 + (push ? 40 : 16), 4 + r * 26 + (push ? 22 : 16)};
      button_draw_look(dc, looks[r], states[c], cell, push && c == 0, 0);
    }
  // Labelled built-in types: 3D push, 3D check box, old radio, in normal and disabled states.
  const int types[3] = {6, 7, 4};
  for (int k = 0; k < 3; ++k) {
    // The normal buttons stand at y 4, 44 and 84, and the disabled ones 120 lower, so the two
    // groups do not overlap.
    RECT a{280, 4 + k * 40, 390, 30 + k * 40}, b{280, 124 + k * 40, 390, 150 + k * 40};
    button_draw(dc, static_cast<ButtonTypeId>(types[k]), "Label", 0, a, kDrawResolve, nullptr);
    button_draw(dc, static_cast<ButtonTypeId>(types[k]), "Label", 7, b, kDrawResolve, nullptr);
  }
  EndPaint(h, &ps);
  return 0;
}

class Looks : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    button_init();
  }
  void TearDown() override {
    button_term();
    wm_reset_for_tests();
    headless_reset();
  }
};

TEST_F(Looks, EveryLookInItsStatesAsGolden) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = board_proc;
  wc.lpszClassName = "Board";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "Board", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, HWND(), HMENU(), HINSTANCE(), nullptr);
  // UpdateWindow sends WM_PAINT at once, without a message loop, so the board is painted before it
  // is captured.
  UpdateWindow(w);
  fs::path actual = fs::path(testing::TempDir()) / "actual_button_looks.png";
  ASSERT_TRUE(headless_capture_window_png(w, actual.string()));
  // Stays last, since it ends the test as skipped when the golden had to be written first.
  q5test::expect_matches_golden(actual, "button_looks.png");
}

TEST_F(Looks, WindowStatesFollowCheckedAndDisabled) {
  // The arguments are the old state, enabled and checked. Checked sets or clears 4, and disabled
  // turns the lower part into 3: 1 becomes 5, 6 becomes 2, 2 becomes 7 and 5 becomes 3.
  EXPECT_EQ(button_window_state(1, true, true), 5);
  EXPECT_EQ(button_window_state(6, true, false), 2);
  EXPECT_EQ(button_window_state(2, false, true), 7);
  EXPECT_EQ(button_window_state(5, false, false), 3);
  RECT r{0, 0, 10, 10};
  // 0x08 is set while the pointer is inside the rectangle and the other bits stay. Outside, as in
  // the next call, 0x02 is dropped and 0x04 remains.
  EXPECT_EQ(button_track_pointer(0x02, r, POINT{5, 5}), 0x08 | 2);
  EXPECT_EQ(button_track_pointer(0x02 | 0x04, r, POINT{50, 5}), 4);
  EXPECT_EQ(button_track_pointer(0x01, r, POINT{5, 5}), 0x08 | 1);
  EXPECT_EQ(button_track_pointer(0x04, r, POINT{5, 5}), 0x08 | 4);
}

std::vector<std::pair<WPARAM, uint32_t>> g_cmds;
LRESULT parent_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // Records each WM_COMMAND with its lParam cut to 32 bits, which is compared with the sending
  // window's id.
  if (m == WM_COMMAND) g_cmds.push_back({wp, static_cast<uint32_t>(lp)});
  return DefWindowProcA(h, m, wp, lp);
}

TEST_F(Looks, ButtonWindowsNotifyTheirParent) {
  ASSERT_TRUE(register_custbutt_class(HINSTANCE()));
  ASSERT_TRUE(register_bmpbutt_class(HINSTANCE()));
  WNDCLASSA wc{};
  wc.lpfnWndProc = parent_proc;
  wc.lpszClassName = "P";
  RegisterClassA(&wc);
  HWND p = CreateWindowExA(0, "P", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, HWND(), HMENU(), HINSTANCE(), nullptr);
  HWND c = CreateWindowExA(0, "custbutt", "Go", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, p, HMENU(5), HINSTANCE(), nullptr);
  SendMessageA(c, CUSTBUTT_SETTYPE, 6, 0);
  EXPECT_EQ(SendMessageA(c, CUSTBUTT_GETTYPE, 0, 0), 6);
  // Drops whatever creating the window and setting its type may have sent, so that only the input
  // below is counted.
  g_cmds.clear();
  SendMessageA(c, WM_KEYDOWN, VK_SPACE, 0);  // not focused: nothing
  EXPECT_TRUE(g_cmds.empty());
  SendMessageA(c, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageA(c, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  MSG m;
  while (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  // Counted after the queue has been emptied, so a posted notification is included. Press and
  // release together must give exactly one.
  ASSERT_EQ(g_cmds.size(), 1u);
  EXPECT_EQ(g_cmds[0].first, 0x10000u);
  EXPECT_EQ(g_cmds[0].second, c.id);
  HWND b = CreateWindowExA(0, "BmpButt", "", WS_CHILD | WS_VISIBLE | BMPBUTT_RADIO | 3, 100, 10, 30, 30, p, HMENU(7),
                           HINSTANCE(), nullptr);
  SendMessageA(b, BMPBUTT_SETBITMAPS, 9, 0x10000);
  EXPECT_EQ(GetWindowWord(b, 0), 9);
  // The offsets are in bytes, so 0 and 2 are neighbouring 16-bit words; the one message has set
  // both to 9.
  EXPECT_EQ(GetWindowWord(b, 2), 9);
  g_cmds.clear();
  SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  // The press alone checks a radio button; no release is sent.
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), 1);
  SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));  // already checked: notifies again
  while (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(g_cmds.size(), 2u);
  // A second press does not toggle a radio button: it stays checked.
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), 1);
}

}  // namespace
