// Drawing (GDI): device contexts, bitmaps, brushes, pens, regions, palettes and fonts.
#pragma once
#include "platform/win32/types.h"

// Device contexts of windows. A window DC draws onto the virtual screen at the window's place,
// clipped to the window (its client area for GetDC, the whole window for GetWindowDC).
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int FillRect(HDC hdc, const RECT* rc, HBRUSH brush);
HGDIOBJ GetStockObject(int object);
