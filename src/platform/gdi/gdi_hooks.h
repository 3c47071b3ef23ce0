// Hooks between the drawing layer and the window manager.
//
// The window manager calls these; the drawing layer never reaches into window state itself
// beyond the geometry queries of platform/win32/window.h.
#pragma once
#include <vector>

#include "platform/win32/types.h"

// Answers the visible parts (screen coordinates) of a window: its client area, or the whole
// window when `whole_window`, minus what windows above it cover. False: use the plain rectangle.
using GdiVisibleAreaFn = bool (*)(HWND hwnd, bool whole_window, std::vector<RECT>* out);
void gdi_set_visible_area_provider(GdiVisibleAreaFn fn);

// The pointer moved to (x, y) on the virtual screen: the cursor is drawn there.
void gdi_cursor_moved(int x, int y);
// The window that owns the caret was destroyed or hidden: the caret goes with it.
void gdi_window_destroyed(HWND hwnd);
// Screen capture without the caret and cursor (tests compare what windows drew).
void gdi_overlays_suspend(bool suspend);
// Where the caret is on the screen (its owner's client origin plus its position, its size), shown
// or not; false while no window owns a caret. Backends place the host's input-method windows there.
bool gdi_caret_screen_rect(RECT* out);

// The system colours (COLOR_ indexes) used for brushes given as a colour index + 1. The window
// manager may supply its own table; the default is the classic scheme.
COLORREF gdi_sys_color(int index);
void gdi_set_sys_color_provider(COLORREF (*fn)(int index));

// Code that writes screen pixels itself (not through a DC) brackets the writes with these, so
// the caret and cursor are lifted first and put back over the new pixels after. Nests.
void gdi_overlays_lift();
void gdi_overlays_drop();
