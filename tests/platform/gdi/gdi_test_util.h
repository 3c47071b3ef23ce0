// Small memory surfaces for the drawing tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/win32/gdi.h"

// A memory DC with its own bitmap (colour or monochrome), filled with a colour.
struct Surface {
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
  int w, h;
  Surface(int w_, int h_, bool mono = false, uint32_t fill = 0) : w(w_), h(h_) {
    dc = CreateCompatibleDC(HDC());
    bmp = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateBitmap(w, h, 1, 32, nullptr);
    old = SelectObject(dc, bmp);
    for (auto& p : px()) p = fill;
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  PixelVector& px() {
    gdi::Bitmap* b = gdi::bitmap_of(bmp);
    ++b->changes;  // the caller may write the pixels
    return b->px;
  }
  uint32_t at(int x, int y) { return px()[size_t(y) * w + x]; }
  void set(int x, int y, uint32_t v) { px()[size_t(y) * w + x] = v; }
  // The surface as rows of characters: '#' for `ink`, '.' for anything else.
  std::string art(uint32_t ink) {
    std::string s;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) s += at(x, y) == ink ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};

inline std::string rows(std::initializer_list<const char*> r) {
  std::string s;
  for (const char* l : r) (s += l) += '\n';
  return s;
}
