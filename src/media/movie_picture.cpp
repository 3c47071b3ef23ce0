// A digital movie's picture at the size it is shown (see movie_picture.h).
#include "media/movie_picture.h"

#include <algorithm>
#include <string>

const uint8_t* MoviePicture::get(FfMovie& movie, int32_t n, int w, int h) {
  if (w < 1 || h < 1 || w > 4096 || h > 4096) return nullptr;
  n = std::clamp(n, 0, movie.facts().frames - 1);
  if (w != w_ || h != h_ || n != frame_) {
    if (w != w_ || h != h_) pixels_.assign(size_t(w) * h * 4, 0);
    w_ = w, h_ = h;
    std::string why;
    decoded_ = movie.frame(n, w, h, pixels_.data(), &why);  // black where it does not decode
    frame_ = n;
  }
  return pixels_.data();
}
