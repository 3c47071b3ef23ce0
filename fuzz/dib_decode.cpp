// Decodes arbitrary bytes as a device-independent bitmap: a 32-bit header-block size, the header
// and colour table, then the bits. Nothing may be read outside the blocks as given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t info_size;
  std::memcpy(&info_size, data, 4);
  data += 4;
  size -= 4;
  if (info_size > size || info_size < sizeof(BITMAPINFOHEADER)) return 0;
  std::vector<uint8_t> info(data, data + info_size);  // aligned copy
  std::vector<uint8_t> bits(data + info_size, data + size);
  gdi::DibFormat f;
  if (!gdi::dib_parse(reinterpret_cast<const BITMAPINFO*>(info.data()), info.size(), DIB_RGB_COLORS, nullptr, &f))
    return 0;
  if (f.width <= 0 || f.width > 4096 || f.height <= 0 || f.height > 4096) return 0;
  std::vector<uint32_t> out;
  std::vector<uint8_t> written;
  for (int row = 0; row < f.height; row += 64) {
    int end = row + 64 < f.height ? row + 64 : f.height;
    gdi::dib_decode_rows(f, bits.data(), bits.size(), row, end, &out, &written);
  }
  return 0;
}
