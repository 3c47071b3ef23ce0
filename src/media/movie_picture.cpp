// A digital movie's picture on a device (see movie_picture.h).
#include "media/movie_picture.h"

bool MoviePicture::draw(HDC dc, const RECT& where, int32_t n, std::string* error) {
  const int w = where.right - where.left, h = where.bottom - where.top;
  if (w < 1 || h < 1 || w > 4096 || h > 4096) return false;
  const int32_t last = movie_->facts().frames - 1;
  n = n < 0 ? 0 : n > last ? last : n;
  if (w != w_ || h != h_ || n != frame_) {
    if (w != w_ || h != h_) pixels_.assign(size_t(w) * h * 4, 0);
    w_ = w, h_ = h;
    decoded_ = movie_->frame(n, w, h, pixels_.data(), error);
    frame_ = n;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, where.left, where.top, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), pixels_.data(), &bi, DIB_RGB_COLORS);
  return decoded_;
}
