// Device-independent bitmaps and masks: sizing packed DIBs, converting between device bitmaps and
// DIBs, drawing DIBs, palettes of colour tables, and one-bit transparency masks from a key
// colour, including the flood-fill mask that clears only the background touching the border.
//
// Owns: nothing between calls.
// Promises:
//  - a packed DIB is one block: BITMAPINFOHEADER (40 bytes), colour table, rows padded to 4
//    bytes; every helper checks the header, table and rows against the block before reading;
//  - masks are one-bit packed DIBs with the colour table {black, white}: a set bit (white) marks
//    a transparent pixel, a clear bit (black) an opaque one, rows in the source's order;
//  - every memory or drawing failure of a mask builder answers 8 and no mask.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"
#include "presentation/image/palette.h"

// A stored (little-endian) 40-byte bitmap header.
BITMAPINFOHEADER dib_header_read(const uint8_t* p);
int dib_color_count(const BITMAPINFOHEADER& h);
int dib_color_table_size(const BITMAPINFOHEADER& h);
uint32_t dib_image_size(const BITMAPINFOHEADER& h);
void colorref_to_rgbquad(COLORREF c, RGBQUAD* out);

// The parts of a packed DIB held in `size` bytes at `dib`; false when they do not fit.
struct DibParts {
  BITMAPINFOHEADER h{};
  const uint8_t* table = nullptr;
  int table_bytes = 0;
  const uint8_t* bits = nullptr;
  uint32_t bits_bytes = 0;
};
bool dib_parts(const uint8_t* dib, uint32_t size, DibParts* out);

int dib_draw(HDC dc, MemHandle dib, const RECT& source, const RECT& target, DWORD rop);
// The nearest palette index of every colour-table entry (up to 256).
int dib_map_to_palette(const DibParts& dib, uint16_t* out, int capacity, HPALETTE palette);
MemHandle bitmap_to_dib(HBITMAP bitmap, int flags, int bits, HPALETTE palette);
MemHandle dib_from_dc_bitmap(HDC dc);
HPALETTE dib_create_palette(const DibParts& dib);

// 0, or 8 with no mask.
int dib_mask_by_key_color(const DibParts& dib, MemHandle* out, COLORREF key, bool keep);
// 0 and no mask when no key pixel touches the border.
int dib_mask_by_flood_fill(const DibParts& dib, MemHandle* out, COLORREF key, COLORREF keep);
// A monochrome bitmap one row taller than the image: key pixels black, all others white.
HBITMAP dib_mono_from_key(const DibParts& dib, COLORREF key);
// A one-bit DIB with every pixel whose index is not 0 set; null for DIBs that are not 8-bit.
MemHandle dib_mono_from_8bit(MemHandle dib);
// A monochrome bitmap one row taller than the image, from the DIB's colours (nearer white: 1).
HBITMAP dib_to_mono_bitmap(const DibParts& dib, bool invert);

// A packed one-bit DIB of w x h from a row-major flag per pixel (1: set), rows in the order
// `top_down` says.
MemHandle dib_mono_from_flags(const uint8_t* flags, int w, int h, bool top_down);
