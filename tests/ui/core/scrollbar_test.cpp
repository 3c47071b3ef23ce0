// The program's scroll bar: ranges, steps, and press loops driven by scripted mouse input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend/headless/headless.h"
#include "platform/win32/system.h"
#include "platform/window/wm_internal.h"
#include "ui/scrollbar.h"

namespace {

// These tests check the scroll bar's ranges and steps by direct calls, and its press loops by
// mouse scripts. A scripted button press reaches the owner window, whose procedure hands it to the
// bar in g_bar; the bar then follows the mouse and reports new positions through on_change. The
// bar is a memory handle held in a global, because the window procedure has no other way to reach
// it. A test therefore creates the bar and sets its range before it runs a script.
MemHandle g_bar;
// -1 arms the callback to try a second click, and that click's answer then replaces it, so it is
// tried once. SetUp stores -2, which leaves the callback unarmed.
int g_reentered = -1;
std::vector<int32_t> g_positions;

void on_change(MemHandle bar, int32_t pos, int, void*) {
  g_positions.push_back(pos);
  if (g_reentered == -1) g_reentered = scrollbar_click(bar, 18, 100);
}

LRESULT owner_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // The test for g_bar lets a press pass harmlessly when no bar exists.
  if (m == WM_LBUTTONDOWN && g_bar) scrollbar_click(g_bar, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
  return DefWindowProcA(h, m, wp, lp);
}

class Scroll : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    system_set_version(5, 1, 2600, 2);
    WNDCLASSA wc{};
    wc.lpfnWndProc = owner_proc;
    wc.lpszClassName = "QBXMainClass";
    RegisterClassA(&wc);
    owner = CreateWindowExA(0, "QBXMainClass", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, HWND(), HMENU(), HINSTANCE(),
                            nullptr);
    g_positions.clear();
    g_reentered = -2;
  }
  void TearDown() override {
    // The bar is freed before the reset takes its owner window away, and the handle is cleared so
    // a later press or TearDown does not use it again.
    if (g_bar) scrollbar_free(g_bar);
    g_bar = MemHandle();
    wm_reset_for_tests();
    headless_reset();
  }
  void run(const std::string& text) {
    InputScript s;
    std::vector<std::string> errors;
    parse_input_script(text, &s, &errors);
    ASSERT_TRUE(errors.empty());
    headless_set_script(s, ".");
    MSG m;
    for (int i = 0; i < 100000; ++i) {
      // The end of the script is asked for only when the queue is empty, so messages already
      // posted are still dispatched. The loop count is a limit that stops a stuck script from
      // hanging the test.
      if (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      else if (headless_script_done()) break;
    }
  }
  HWND owner;
};

TEST_F(Scroll, StepsByStyle) {
  g_bar = scrollbar_new(owner, 10, 10, 16, 200, nullptr, nullptr, nullptr, 0);
  scrollbar_set_range(g_bar, 100, 1, 10, 5, 30);
  ScrollBar* b = mem_addr_as<ScrollBar>(g_bar);
  // Style 0 starts between the two limits, 12 for limits 5 and 30. Style 1, tested below, gives 0,
  // then the small step 5, and later the full 30.
  EXPECT_EQ(scrollbar_arrow_step(*b, 1), 12);
  scrollbar_set_range(g_bar, 100, 1, 10, 7, 7);
  EXPECT_EQ(scrollbar_arrow_step(*b, 1), 7);  // equal steps still move
  MemHandle old = scrollbar_new(owner, 10, 10, 16, 200, nullptr, nullptr, nullptr, 1);
  scrollbar_set_range(old, 100, 1, 10, 5, 30);
  ScrollBar* o = mem_addr_as<ScrollBar>(old);
  EXPECT_EQ(scrollbar_arrow_step(*o, 9), 30);
  EXPECT_EQ(scrollbar_arrow_step(*o, 2), 5);
  EXPECT_EQ(scrollbar_arrow_step(*o, 0), 0);
  scrollbar_free(old);
}

TEST_F(Scroll, OneItemPinsTheBarAndNoItemsIsTheSame) {
  g_bar = scrollbar_new(owner, 10, 10, 16, 200, on_change, nullptr, nullptr, 0);
  // The largest position is (items - 1) times the item size: 10 items of 20 give 180, and a single
  // item gives 0. No items must also give 0 and not a negative number.
  scrollbar_set_range(g_bar, 1, 10, 5, 1, 4);
  EXPECT_EQ(mem_addr_as<ScrollBar>(g_bar)->max_position, 0);
  scrollbar_set_range(g_bar, 0, 10, 5, 1, 4);
  EXPECT_EQ(mem_addr_as<ScrollBar>(g_bar)->max_position, 0);
  EXPECT_EQ(scrollbar_set_pos(g_bar, 5, false), 0);
  EXPECT_EQ(scrollbar_get_pos(g_bar), 0);
  // The bar covers y 10 to 210 and its arrows are 15 high, so y 200 is on the lower arrow; even a
  // long press there cannot move a pinned bar.
  run("at 10 down 18 200\nat 500 up 18 200\n");
  EXPECT_EQ(scrollbar_get_pos(g_bar), 0);
  EXPECT_EQ(scrollbar_click(g_bar, 100, 100), 0);  // outside
}

TEST_F(Scroll, PagePressStopsOnceTheThumbHasPassedThePointer) {
  g_bar = scrollbar_new(owner, 10, 10, 16, 200, on_change, nullptr, nullptr, 0);
  scrollbar_set_range(g_bar, 100, 1, 10, 1, 4);
  run("at 10 down 18 120\nat 3000 up 18 120\n");
  ScrollBar* b = mem_addr_as<ScrollBar>(g_bar);
  // The bar's top, the height of the upper arrow and the thumb's offset in the track together give
  // the thumb's place in window coordinates, comparable with the pointer at 120.
  int thumb_top = 10 + 15 + scrollbar_thumb_offset(*b);
  EXPECT_GT(b->position, 0);
  // The button is held long after the thumb arrives, so a loop that did not compare thumb and
  // pointer would run on to the end of the range.
  EXPECT_LT(b->position, b->max_position);
  EXPECT_GE(thumb_top + 6, 120);   // passed the pointer
  EXPECT_LT(thumb_top, 120 + 30);  // by less than one page of travel
  EXPECT_EQ(g_reentered, -2);
}

TEST_F(Scroll, ThumbDragSnapsToTheNearestItemAndPressesDoNotNest) {
  g_bar = scrollbar_new(owner, 10, 10, 16, 200, on_change, nullptr, nullptr, 0);
  scrollbar_set_range(g_bar, 10, 20, 2, 1, 4);  // positions 0..180 in steps of 20
  g_reentered = -1;
  // At position 0 the thumb starts at 10 + 15 = 25, so a press at y 27 takes hold of it; the move
  // to 90 drags it 63 pixels and the release leaves it on a multiple of 20.
  run("at 10 down 18 27\nat 20 move 18 90\nat 30 up 18 90\n");
  ScrollBar* b = mem_addr_as<ScrollBar>(g_bar);
  EXPECT_GT(b->position, 0);
  EXPECT_EQ(b->position % 20, 0);
  EXPECT_EQ(g_reentered, 1);  // a click from the callback while the loop runs only answers 1
}

}  // namespace
