// Device-independent bitmaps: parsing a BITMAPINFO and decoding pixel rows of every form the
// stored pictures use (1/4/8 bpp with colour tables, 16 bpp 555 and bit fields, 24 and 32 bpp,
// RLE8 and RLE4), bounded by the sizes the caller knows.
//
// Promises: nothing is read outside the header, table and bits blocks as given; a truncated
// run-length stream stops at its end; pixels a run-length stream skips are reported as such.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32/gdi.h"

namespace gdi {
struct Dc;

struct DibFormat {
  int width = 0;
  int height = 0;        // rows, always positive
  bool top_down = false; // biHeight < 0
  int bpp = 0;
  int compression = BI_RGB;
  size_t stride = 0;     // bytes per row of uncompressed bits (4-byte aligned)
  size_t image_size = 0; // bytes of bits the header implies (biSizeImage for compressed forms)
  std::vector<uint32_t> colors;  // the colour table as 0x00RRGGBB
  uint32_t masks[3] = {0, 0, 0}; // red, green, blue for 16 and 32 bpp
};

// Reads the header and colour table. `info_size` bounds what may be read at `info` (header and
// table); SIZE_MAX when the caller cannot tell. DIB_PAL_COLORS tables resolve through the DC's
// palette. False for a header no decoder takes.
bool dib_parse(const BITMAPINFO* info, size_t info_size, UINT usage, const Dc* dc, DibFormat* out);

// Decodes the rows [row0, row1) counted from the top of the image into `out` (width pixels a row,
// row0 first). `bits_size` bounds the bits block. For run-length forms `written` (when given)
// receives 1 for every pixel the stream set and 0 for those it skipped (end-of-line, delta, an
// early end): skipped pixels leave the destination as it was. Uncompressed forms leave it empty.
bool dib_decode_rows(const DibFormat& f, const uint8_t* bits, size_t bits_size, int row0, int row1,
                     std::vector<uint32_t>* out, std::vector<uint8_t>* written = nullptr);
}  // namespace gdi
