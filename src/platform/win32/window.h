// Windows, messages, timers, input state and message boxes (USER32).
#pragma once
#include "platform/win32/types.h"

// Geometry queries the drawing layer uses for window device contexts.
BOOL GetWindowRect(HWND hwnd, RECT* rc);      // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rc);      // client coordinates (left = top = 0)
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
HWND GetParent(HWND hwnd);
