// Shared pieces of the built-in control classes (src/platform/window/controls*.cpp).
#pragma once
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"

namespace ctl {
// The brush the parent gives for WM_CTLCOLOR* (text and background colours set in `dc`).
HBRUSH color_brush(HWND self, HDC dc, UINT msg);
// WM_COMMAND to the parent with the control's id and `code`.
void notify(HWND self, UINT code);
void fill_sys(HDC dc, const RECT& r, int color);
// One-pixel edges: top and left in one system colour, bottom and right in another.
void edge(HDC dc, RECT r, int top_left, int bottom_right);
// Invalidate without erasing and paint at once.
void repaint(HWND h);

LRESULT edit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT listbox_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT combobox_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
}  // namespace ctl
