// Symbols: the program's small interface pictures (button faces, clock faces, response marks, the
// text-entry marker), chosen by the screen's depth, drawn plainly, masked or stretched, measured
// and placed by their hot spot; and the caret and clipboard helpers of editable text.
//
// Owns: the symbol choice (n + 2000 on screens of 8 bits or more, n + 1000 above 3 bits, else n;
// the mask is n + 3000), the hot-spot table of the marks, the caret state.
// Promises: a symbol without a mask draws opaque in every helper; a symbol that cannot be loaded
// draws nothing and measures 0 x 0; the DC's colours are put back after each draw.
#pragma once

#include <cstdint>

#include "platform/win32/gdi.h"
#include "platform/win32/window.h"

// Raster operation by drawing mode: 0 SRCAND, 1 MERGEPAINT, 2 0x990066, others SRCCOPY.
DWORD sym_rop(int mode);
// The bitmap of symbol n for the DC's depth (the caller deletes it); null when none exists.
HBITMAP sym_load(HDC dc, int n);
// Whether symbol n exists in any of its forms.
bool sym_exists(int n);
// The resource number sym_load takes for a depth (0 when none of the three exists).
int sym_resource_for_depth(int n, int bits_per_pixel);
void sym_draw_bitmap(HDC dc, int n, int x, int y, int mode);
void sym_draw_part(HDC dc, int n, const RECT& target, const RECT& source, int mode);
void sym_stretch(HDC dc, int n, const RECT& target, const RECT& source, int mode);
void sym_draw_masked(HDC dc, int n, int x, int y, int mode);
int sym_stretch_draw(HDC dc, int n, const RECT& target, const RECT& source, int mode);
void sym_get_size(HDC dc, int n, int* width, int* height);
int sym_hot_x(int mark);
int sym_hot_y(int mark);
void sym_draw_mark(HDC dc, int mark, int x, int y);
void sym_draw_with_colors(HDC dc, int mark, COLORREF colour, int x, int y);

void caret_show(HWND window, int x, int y, int width, int height);
HWND caret_window();
POINT caret_position();
bool clipboard_open();
HGLOBAL clipboard_get(UINT format);
void clipboard_release(HGLOBAL data);
