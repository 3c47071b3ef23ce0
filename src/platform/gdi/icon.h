// The platform's side of icons (the calls are in platform/win32/gdi.h): an icon's pixels for
// the host window, and the reader of icon image resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

// An icon as straight (not premultiplied) 0xAARRGGBB pixels, top row first.
struct IconPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};

// False when `icon` is not an icon.
bool icon_pixels(HICON icon, IconPixels* out);
bool icon_size(HICON icon, int* width, int* height);

// An icon from the bytes of an icon image resource (RT_ICON: a DIB header of twice the height,
// colour table, colour rows, then the 1-bpp AND rows; uncompressed 1, 4, 8, 16, 24 or 32 bpp);
// null when the bytes do not hold one. Nothing outside the `size` bytes is read.
HICON icon_from_image(const uint8_t* p, size_t size);
