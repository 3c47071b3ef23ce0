// Frame movies for the piece builder (see moviebuild.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MovieFrameIn {
  std::vector<uint8_t> bmp;  // an uncompressed 8-bit BMP file
  bool key = false;          // stored whole even when it is not the first
};
struct MovieBuilt {
  std::vector<uint8_t> header;      // the chunk's first record
  std::vector<uint8_t> pixels;      // the chunk's second record
  std::vector<uint8_t> movie_data;  // node data 28: format 4098, frame count, size, default rate
};
// False (and the error) when a frame is not an 8-bit BMP or the frames differ in size.
bool movie_build(const std::vector<MovieFrameIn>& frames, int rate, MovieBuilt* out, std::string* error);
// The icon's data chunk (node property 35): a LongSet of the file key (0 here) and the records.
std::vector<uint8_t> movie_chunk_property(const std::vector<uint16_t>& records);
