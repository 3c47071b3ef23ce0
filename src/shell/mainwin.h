// The main window: its class "QBXMainClass", its creation and the part of its window procedure
// that the program's start and end need.
//
// Owns: `main_window_register`, `main_window_create`, `main_window_proc`, `presentation_close`.
// Promises: one main window at a time (creating it again destroys the old one first); WM_CLOSE
// only sets the close-requested flag while a piece is shown, and otherwise destroys the window;
// WM_DESTROY posts WM_QUIT and forgets the main window handle; WM_ENDSESSION with a nonzero wParam
// runs the shutdown chain. Every other message goes to DefWindowProc until the presentation window
// procedure and the rest of the main window's messages are built.
#pragma once

#include "platform/win32/types.h"

inline constexpr char kMainClassName[] = "QBXMainClass";
inline constexpr int kStrProductName = 10;

bool main_window_register(int show_command);
bool main_window_create(int show_command);
LRESULT main_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The close path of the main loop: closes what is shown and destroys the window.
void presentation_close(HWND hwnd);
