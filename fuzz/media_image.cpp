// Fuzz target: arbitrary bytes read as an imported picture (PNG, JPEG, GIF or BMP, by its
// signature) and as a stored media holder record, whose element must write back to bytes that
// read again to the same holder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/mediaholder.h"
#include "services/viewer_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedImage d;
  std::string why;
  if (image_decode(data, size, &d, &why) == 0) {
    if (d.width <= 0 || d.height <= 0 || d.pixels.size() != size_t(d.width) * size_t(d.height)) __builtin_trap();
  } else if (!d.pixels.empty()) {
    __builtin_trap();  // a refused picture keeps nothing
  }
  MediaHolder h;
  if (media_holder_read(&h, 0, data, uint32_t(size)) == 0) {
    const std::vector<uint8_t> w = media_holder_write(h);
    if (w.size() != media_holder_write_size(h)) __builtin_trap();
    MediaHolder back;
    if (media_holder_read(&back, 0, w.data(), uint32_t(w.size())) != 0 || back.has_element != h.has_element ||
        back.element.data != h.element.data || back.element.format != h.element.format || back.extra != h.extra)
      __builtin_trap();
  }
  return 0;
}
