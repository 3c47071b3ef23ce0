// Packed device-independent bitmaps for the picture tests: a header with rows, and 1-bit masks.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/le_bytes.h"

namespace dibtest {

// A 40-byte header and rows of a w x h bitmap of the given depth (rows bottom-up).
inline std::vector<uint8_t> dib(int w, int h, int bpp, const std::vector<uint8_t>& rows_bottom_up) {
  std::vector<uint8_t> d(40);
  le::put32(d.data(), 40);
  le::put32(d.data() + 4, uint32_t(w));
  le::put32(d.data() + 8, uint32_t(h));
  le::put16(d.data() + 12, 1);
  le::put16(d.data() + 14, uint16_t(bpp));
  d.insert(d.end(), rows_bottom_up.begin(), rows_bottom_up.end());
  return d;
}
// A 1-bit mask: header, colour entries black and white, rows (one 4-byte row each).
inline std::vector<uint8_t> mask(int w, int h, const std::vector<uint8_t>& row_bytes_bottom_up) {
  std::vector<uint8_t> m = dib(w, h, 1, {});
  for (uint8_t b : {0, 0, 0, 0, 255, 255, 255, 0}) m.push_back(b);
  for (uint8_t b : row_bytes_bottom_up) {
    m.push_back(b);
    m.insert(m.end(), 3, 0);
  }
  return m;
}

}  // namespace dibtest
