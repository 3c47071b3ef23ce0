// The main window's class carries the program's icon 2, and the host window shows it.
#include <gtest/gtest.h>

#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/gdi/icon.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "shell/main2_w.h"
#include "shell/mainwin.h"

namespace {

TEST(MainWindowIcon, TheMainClassCarriesIcon2AndTheHostWindowShowsIt) {
  headless_reset();
  backend().set_icon(nullptr);
  ASSERT_TRUE(main_window_register(SW_SHOWNORMAL));
  const HWND main = main_window();
  ASSERT_TRUE(main);
  HICON icon2 = LoadIconA(platform_program_instance(), MAKEINTRESOURCEA(2));
  ASSERT_TRUE(icon2);
  EXPECT_EQ(HICON(GetClassLongA(main, GCL_HICON)), icon2);
  IconPixels want;
  ASSERT_TRUE(icon_pixels(icon2, &want));
  const IconPixels* shown = headless_window_icon();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->argb, want.argb);
  SendMessageA(main, WM_CLOSE, 0, 0);  // without a piece the main window goes
  EXPECT_FALSE(IsWindow(main));
  MSG m;
  while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace
