// The viewer service's image readers: imported pictures in PNG (libpng), JPEG (libjpeg-turbo),
// GIF (giflib, its first frame) and BMP (our own reading of the file header over the platform's
// bitmap decoder), recognised by their contents, decoded into 0xAARRGGBB pixels, top row first.
//
// Owns: nothing between calls.
// Promises: bytes no reader here recognises are refused as foreign (8012, "Data format not
// supported"); a recognised image whose data is damaged or cut short is refused as damaged
// (5000); an image of more than kImageMaxSide pixels a side or kImageMaxPixels pixels in all is
// refused before anything of its size is allocated (8, out of memory). Nothing is read outside
// the bytes given and no decoder error ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kImageMaxSide = 16384;
inline constexpr int64_t kImageMaxPixels = int64_t(4096) * 4096;

enum ImageFormat { kImageUnknown, kImagePng, kImageJpeg, kImageGif, kImageBmp };

struct DecodedImage {
  int width = 0, height = 0;
  bool alpha = false;             // some pixel is not fully opaque
  std::vector<uint32_t> pixels;   // 0xAARRGGBB, width x height, top row first
};

// The format the bytes' signature names.
ImageFormat image_format_of(const uint8_t* data, size_t size);
const char* image_format_name(ImageFormat f);  // "kVuxCfFormat_PNG", ...
// 0, or 8012 (foreign), 5000 (damaged), 8 (too large); `error` gets the reader's reason.
int image_decode(const uint8_t* data, size_t size, DecodedImage* out, std::string* error = nullptr);
