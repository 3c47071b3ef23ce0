// How the test movies show their frame numbers: the 1-based number of the frame in three
// seven-segment digits, light on a dark ground whose colour changes from frame to frame. The
// movie generator draws them; tests read them back from a decoded frame (through a lossy codec
// too: a segment is a thick bar, and it is read at its middle).
#pragma once

#include <cstdint>

namespace frame_digits {

constexpr int kDigits = 3;
// Segments a to g: a top, b top right, c bottom right, d bottom, e bottom left, f top left, g middle.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

struct Box {
  int x0, y0, x1, y1;  // half-open
};

// The rectangle of segment s (0 = a ... 6 = g) of digit d (0 the leftmost) in a w x h frame.
inline Box segment(int w, int h, int d, int s) {
  const int cell = w / kDigits;
  const int dw = cell * 3 / 5, dh = h * 3 / 5;
  const int t = dw / 5 > 2 ? dw / 5 : 2;
  const int x = d * cell + (cell - dw) / 2, y = (h - dh) / 2;
  const int mid = y + dh / 2;
  switch (s) {
    case 0: return {x, y, x + dw, y + t};
    case 1: return {x + dw - t, y, x + dw, mid};
    case 2: return {x + dw - t, mid, x + dw, y + dh};
    case 3: return {x, y + dh - t, x + dw, y + dh};
    case 4: return {x, mid, x + t, y + dh};
    case 5: return {x, y, x + t, mid};
    default: return {x, mid - t / 2, x + dw, mid - t / 2 + t};
  }
}

// The ground's colour (r, g, b) for frame index i (0-based).
inline void ground(int i, uint8_t* r, uint8_t* g, uint8_t* b) {
  *r = uint8_t(16 + (i * 37) % 80);
  *g = uint8_t(16 + (i * 53) % 80);
  *b = uint8_t(16 + (i * 71) % 80);
}
constexpr uint8_t kLit = 235;

// Reads the number shown: `lit(x, y)` says whether the pixel at (x, y) is light. -1 when a digit
// is none of 0 to 9.
template <class Lit>
int read(int w, int h, Lit lit) {
  int n = 0;
  for (int d = 0; d < kDigits; ++d) {
    uint8_t bits = 0;
    for (int s = 0; s < 7; ++s) {
      const Box b = segment(w, h, d, s);
      if (lit((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2)) bits |= uint8_t(1 << s);
    }
    int digit = -1;
    for (int v = 0; v < 10; ++v)
      if (kSegments[v] == bits) digit = v;
    if (digit < 0) return -1;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace frame_digits
