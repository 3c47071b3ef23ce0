// Entry points of the menus and the built-in control classes that the rest of the window manager
// calls (painting the frame, the default window procedure, window creation and destruction).
#pragma once
#include "platform/win32/window.h"

namespace wm {
// Draws the menu bar of top-level window `h` into its window DC at `bar` (window coordinates).
void menu_paint_bar(HWND h, HDC window_dc, const RECT& bar);
// A press on the menu bar at a screen point: runs the menu loop.
void menu_track_bar_click(HWND h, POINT screen);
// SC_KEYMENU: `key` 0 (Alt or F10 alone), ' ' (the system menu) or an item's mnemonic.
void menu_key_menu(HWND h, int key);
// A press on the system-menu box of the caption.
void menu_track_system_click(HWND h);
// The window is going: its menu bar and system menu go with it.
void menu_window_destroyed(HWND h, HMENU bar);
// Registers the built-in control and dialog classes when they are missing; true when a class
// was added (so a failed class lookup is worth repeating).
bool controls_register_builtin();
}  // namespace wm
