// A digital movie's picture on a device: decodes the frame asked for (FfMovie) at the size of the
// rectangle it is drawn into and puts it there as a 32-bit DIB.
//
// Owns: the movie, the decoded picture at its last size.
// Promises: a frame is decoded once for a size; drawing the same frame again only copies it; a
// frame that does not decode draws black (and is reported once through `error`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/ffmovie.h"
#include "platform/win32/gdi.h"

class MoviePicture {
 public:
  explicit MoviePicture(std::unique_ptr<FfMovie> movie) : movie_(std::move(movie)) {}
  FfMovie& movie() { return *movie_; }
  // Draws frame n into the rectangle of the device context. False when the rectangle is empty
  // or the frame did not decode (black is drawn then).
  bool draw(HDC dc, const RECT& where, int32_t n, std::string* error = nullptr);
  // The picture of the last frame drawn (BGRX rows, top first) and its size.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  std::unique_ptr<FfMovie> movie_;
  std::vector<uint8_t> pixels_;
  int w_ = 0, h_ = 0;
  int32_t frame_ = -1;  // the frame the pixels hold, -1 none
  bool decoded_ = false;
};
