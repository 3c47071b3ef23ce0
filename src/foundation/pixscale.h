// Nearest-neighbour scaling of 32-bit pixels: a part of a picture drawn into a rectangle of
// another size, the way imported pictures are shown.
//
// Promises: every source index lies inside the picture (clamped to its edges); a part drawn at
// its own size copies whole rows; the column map is computed once a draw, not once a pixel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class PixelScale {
 public:
  // The source part [src_left, src_left + src_w) x [src_top, src_top + src_h) of a picture of
  // pic_w x pic_h shown in the destination [dst_left, dst_left + dst_w) x [dst_top, ...); the
  // destination columns [x0, x1) are the ones drawn.
  PixelScale(int pic_w, int pic_h, int src_left, int src_top, int src_w, int src_h, int dst_left, int dst_top,
             int dst_w, int dst_h, int x0, int x1)
      : pic_w_(pic_w), pic_h_(pic_h), src_top_(src_top), src_h_(src_h), dst_top_(dst_top), dst_h_(std::max(dst_h, 1)) {
    const int n = std::max(x1 - x0, 0);
    cols_.resize(size_t(n));
    const int w = std::max(dst_w, 1);
    for (int i = 0; i < n; ++i) {
      const int64_t sx = src_left + (int64_t(x0 + i - dst_left) * src_w) / w;
      cols_[size_t(i)] = int32_t(std::clamp<int64_t>(sx, 0, pic_w - 1));
    }
    identity_ = n > 0 && src_w == dst_w && cols_.back() - cols_.front() == n - 1;
  }
  // The source row of destination row y.
  int source_row(int y) const {
    const int64_t sy = src_top_ + (int64_t(y - dst_top_) * src_h_) / dst_h_;
    return int(std::clamp<int64_t>(sy, 0, pic_h_ - 1));
  }
  // The columns of one row: `pixels` is the whole picture (pic_w x pic_h, top row first).
  void copy_row(const uint32_t* pixels, int y, uint32_t* out) const {
    const uint32_t* row = pixels + size_t(source_row(y)) * size_t(pic_w_);
    if (identity_) {
      std::memcpy(out, row + cols_.front(), cols_.size() * sizeof(uint32_t));
      return;
    }
    for (size_t i = 0; i < cols_.size(); ++i) out[i] = row[cols_[i]];
  }
  // The same with each pixel's high byte cleared (an opaque picture's pixels in the screen's form).
  void copy_row_rgb(const uint32_t* pixels, int y, uint32_t* out) const {
    const uint32_t* row = pixels + size_t(source_row(y)) * size_t(pic_w_);
    if (identity_) {
      row += cols_.front();
      for (size_t i = 0; i < cols_.size(); ++i) out[i] = row[i] & 0xFFFFFFu;
      return;
    }
    for (size_t i = 0; i < cols_.size(); ++i) out[i] = row[cols_[i]] & 0xFFFFFFu;
  }
  size_t width() const { return cols_.size(); }

 private:
  int pic_w_, pic_h_, src_top_, src_h_, dst_top_, dst_h_;
  std::vector<int32_t> cols_;
  bool identity_ = false;
};
