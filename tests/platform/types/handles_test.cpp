#include <gtest/gtest.h>

#include "platform/win32/win32.h"

// Handles are 32-bit ids with a null value, and GDI kinds widen to HGDIOBJ but not to each other.
TEST(HandleTypes, LayoutAndConversions) {
  static_assert(sizeof(HWND) == 4 && sizeof(HGLOBAL) == 4 && sizeof(HBITMAP) == 4);
  HWND none = nullptr;
  EXPECT_FALSE(none);
  HBITMAP b(7u);
  HGDIOBJ o = b;
  EXPECT_EQ(handle_value(o), 7u);
  EXPECT_EQ(HBITMAP(o), b);
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
  EXPECT_EQ(GET_X_LPARAM(MAKELPARAM(-5, 9)), -5);
}
