// Version text, about box and progress window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/strings.h"
#include "platform/backend/headless/headless.h"
#include "platform/win32/dialog.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"
#include "ui/about.h"
#include "ui/progress.h"
#include "ui/version.h"

namespace {

// Runs the version text, the about box and the progress window against the headless platform.
// SetUp creates the main window that the progress window disables while it is up and enables again
// on closing. Tests read control texts and window state directly, measure display times with
// GetTickCount, and feed keys through a parsed input script.
class UiCore : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QBXMainClass";
    RegisterClassA(&wc);
    main = CreateWindowExA(0, "QBXMainClass", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, HWND(), HMENU(),
                           HINSTANCE(), nullptr);
  }
  void TearDown() override {
    // The text mode is global and the version test switches it to 2-byte, which would otherwise
    // leak into later tests.
    str_mode_set(false, 'E', false);
    wm_reset_for_tests();
    headless_reset();
  }
  // ASSERT needs a function returning void, and a failure leaves only this helper: the calling
  // test goes on.
  static void script(const char* text) {
    InputScript s;
    std::vector<std::string> errors;
    parse_input_script(text, &s, &errors);
    ASSERT_TRUE(errors.empty());
    headless_set_script(s, ".");
  }
  HWND main;
};

TEST_F(UiCore, VersionTextNamesVersionPlatformAndTextMode) {
  char buf[256];
  version_text(buf, sizeof buf, false);
  EXPECT_STREQ(buf, "Version 5.2.22 (32-bit)");
  str_mode_set(true, 'E', false);
  version_text(buf, sizeof buf, false);
  EXPECT_STREQ(buf, "Version 5.2.22 (32-bit) (2-byte)");
  // Ten bytes hold nine characters and the terminating zero.
  char small[10];
  version_text(small, sizeof small, false);
  EXPECT_STREQ(small, "Version 5");  // bounded by the buffer
}

TEST_F(UiCore, BarWidthIsTheShareOfTheRangeClamped) {
  struct Case {
    int inner;
    int32_t pos, lo, hi;
    int want;
  };
  // The share is taken from the minimum: (150 - 100) of 100 fills 50 of 100. In the large case 200
  // * 2000000000 is beyond 32 bits, and the exact 190.47 is cut to 190.
  const Case cases[] = {
      {100, 150, 100, 200, 50},              // a minimum above 0 counts
      {100, 0, 0, 0, 100},                   // an empty range is a full bar
      {100, 50, 0, 100, 50},
      {200, 2000000000, 0, 2100000000, 190},  // no overflow
      {100, 300, 0, 100, 100},               // clamped
      {100, -5, 0, 100, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(thermometer_fill_width(c.inner, c.pos, c.lo, c.hi), c.want) << c.pos;
}

TEST_F(UiCore, ProgressRangeKeepsProportionAndCloseBoxActsAsStop) {
  ASSERT_TRUE(progress_open("Loading", 0, 100, true, 230));
  EXPECT_FALSE(progress_open("again", 0, 1, true, 230));
  HWND d = progress_window();
  ASSERT_TRUE(d);
  EXPECT_FALSE(IsWindowEnabled(main));
  HWND bar = GetDlgItem(d, 103);
  ASSERT_TRUE(bar);
  progress_set_position(50, "item %d", 7);
  char detail[64];
  GetDlgItemTextA(d, 102, detail, sizeof detail);
  EXPECT_STREQ(detail, "item 7");
  // Position 50 of 0 to 100 is half way, so the new range 0 to 200 must move it to 100.
  int32_t range[2] = {0, 200};
  SendMessageA(bar, THERM_SETRANGE, 0, reinterpret_cast<LPARAM>(range));
  EXPECT_EQ(GetWindowLongA(bar, 0), 100);
  EXPECT_FALSE(progress_pump_messages());
  // Posted, not sent, so it waits in the queue until the next pump handles it and reports the
  // stop.
  PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(progress_pump_messages());
  EXPECT_FALSE(progress_pump_messages());  // the flag was cleared
  progress_close();
  EXPECT_FALSE(progress_window());
  EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(UiCore, ProgressOpenedAndClosedAtOnceStaysUp300Ms) {
  ASSERT_TRUE(progress_open("Copying", 0, 10, false, 227));
  // Timed from after the opening, so the wait measured is the one made inside the closing call.
  DWORD t0 = GetTickCount();
  progress_close();
  EXPECT_GE(GetTickCount() - t0, 300u);
}

TEST_F(UiCore, LongWorkShowsItsStagesOnlyWhenLarge) {
  {
    // One byte under the limit shows nothing; the block below starts exactly at the limit and
    // does.
    LongWorkProgress small(kLongWorkBytes - 1, 3, 6720);
    EXPECT_FALSE(small.shown());
    EXPECT_FALSE(progress_window());
  }
  char text[64];
  {
    LongWorkProgress large(kLongWorkBytes, 3, 6720);
    ASSERT_TRUE(large.shown());
    HWND d = progress_window();
    ASSERT_TRUE(d);
    GetDlgItemTextA(d, 101, text, sizeof text);
    EXPECT_STREQ(text, "Opening the piece...");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, IDCANCEL)));  // it cannot be stopped half way
    large.step(1, 6722);
    GetDlgItemTextA(d, 102, text, sizeof text);
    EXPECT_STREQ(text, "Opening its libraries");
    EXPECT_EQ(GetWindowLongA(GetDlgItem(d, 103), 0), 1);
    // Another long job while one is shown does not open a second window.
    LongWorkProgress inner(kLongWorkBytes * 2, 2, 6720);
    EXPECT_FALSE(inner.shown());
    // Closes the window before the destructors run. On leaving the block, inner is destroyed first
    // and then large, with no window left up.
    large.finish();
    EXPECT_FALSE(progress_window());
    EXPECT_TRUE(IsWindowEnabled(main));
  }
  EXPECT_FALSE(progress_window());
}

TEST_F(UiCore, AboutBoxClosesAtTheFirstTickOrAfterTheMinimumTime) {
  DWORD t0 = GetTickCount();
  show_about_box(main, false);
  DWORD plain = GetTickCount() - t0;
  EXPECT_GE(plain, 3000u);
  EXPECT_LT(plain, 3500u);
  t0 = GetTickCount();
  show_about_box(main, true);
  DWORD held = GetTickCount() - t0;
  EXPECT_GE(held, 6000u);
  EXPECT_LT(held, 9500u);
  // A key closes it at once.
  script("at 100 key Escape\n");
  // The virtual clock starts at 0, so the tick count read afterwards is itself the elapsed time.
  // Staying under 1000, against the usual 3000 or more, shows that the key at 100 closed the box.
  clock_set_virtual(0);
  show_about_box(main, false);
  EXPECT_LT(GetTickCount(), 1000u);
  EXPECT_EQ(headless_beep_count(), 0);
}

}  // namespace
