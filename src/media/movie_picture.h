// A digital movie's picture at the size it is shown: the frame asked for, decoded (FfMovie) and
// scaled to that size, kept until another frame or size is asked for.
//
// Owns: the pixels of the last frame asked for.
// Promises: a frame is decoded once for a size; asking for it again only hands back the pixels; a
// frame that does not decode is black.
#pragma once

#include <cstdint>
#include <vector>

#include "media/ffmovie.h"

class MoviePicture {
 public:
  // Frame n (clamped into the movie) at w x h: 32-bit pixels (bytes blue, green, red, 0), top row
  // first, w * 4 bytes a row. Null for a size outside 1 to 4096 a side.
  const uint8_t* get(FfMovie& movie, int32_t n, int w, int h);
  // Whether the last frame asked for decoded.
  bool decoded() const { return decoded_; }

 private:
  std::vector<uint8_t> pixels_;
  int w_ = 0, h_ = 0;
  int32_t frame_ = -1;  // the frame the pixels hold, -1 none
  bool decoded_ = false;
};
