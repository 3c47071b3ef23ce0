// The window the presentation tests draw on: a fresh headless window manager with one visible
// pop-up window of the given size, whose procedure leaves everything to DefWindowProcA.
#pragma once

#include "platform/backend/headless/headless.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"

inline HWND presentation_test_window(const char* class_name, int width, int height) {
  wm_reset_for_tests();
  headless_reset();
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT { return DefWindowProcA(h, m, wp, lp); };
  wc.lpszClassName = class_name;
  RegisterClassA(&wc);
  return CreateWindowExA(0, class_name, "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, HWND(), HMENU(), HINSTANCE(),
                         nullptr);
}
