// q5dump's decoding of stored media holder records (see holder_dump.h).
#include "holder_dump.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/services.h"
#include "media/mediaholder.h"
#include "services/viewer.h"
#include "services/viewer_image.h"
#include "services/viewer_sound.h"

// A stored media holder record: its header, its element and, for media stored inline, what
// the viewer's readers make of it (a picture's size, a sound's description).
void holder_dump(const uint8_t* p, size_t n) {
  MediaHolder h;
  // The reader takes a 32-bit length, so a larger size is capped; a plain cast would wrap it to a
  // small number.
  const int r = media_holder_read(&h, 0, p, uint32_t(std::min<size_t>(n, UINT32_MAX)));
  if (r) {
    std::printf(" holder not readable (%s)", r == 2 ? "a run-time handle" : "damaged");
    return;
  }
  static const char* const kModes[] = {"scaled", "cropped", "natural size"};
  // Only modes below 3 have a name in the table; from 3 up the text is "mode ?".
  std::printf(" holder v%d \"%s\" %s align %u", h.version, h.name.c_str(), h.mode < 3 ? kModes[h.mode] : "mode ?",
              h.align);
  if (!h.extra.empty()) std::printf(" additional data %zu bytes", h.extra.size());
  if (!h.has_element) {
    std::printf(" no media");
    return;
  }
  const MediaElement& e = h.element;
  // These three kinds hold a reference or icon data and end the line here. Any other kind goes on
  // to be read as inline bytes.
  switch (e.kind) {
    case kMediaFile: std::printf(" linked file: property %u", e.path_property); return;
    case kMediaFileRef: std::printf(" record %u [%s]", e.record_number, e.format.c_str()); return;
    case kMediaChunk: std::printf(" icon data [%s]", e.format.c_str()); return;
    default: break;
  }
  std::printf(" inline %zu bytes [%s]", e.data.size(), e.format.c_str());
  const char* format = viewer_format_of_contents(e.data.data(), e.data.size());
  // Contents with a known format that is not an image format are described as a sound. Contents
  // with no known format fall through to the image decoder, so that its error code and reason are
  // printed.
  if (*format && !image_format_of(e.data.data(), e.data.size())) {
    SoundDescription d;
    if (sound_describe_bytes(e.data.data(), uint32_t(e.data.size()), 0, &d) == 0)
      std::printf(" %s %d frames, %d channels, %d bits, %d Hz", format + 13, d.samples, d.channels, d.bits, d.rate);
    else
      std::printf(" not readable");
    return;
  }
  DecodedImage img;
  std::string why;
  // Zero means the picture was decoded; any other value is printed with the reason in why.
  const int d = image_decode(e.data.data(), e.data.size(), &img, &why);
  if (d) std::printf(" not readable (%d: %s)", d, why.c_str());
  else std::printf(" %s %d x %d%s", image_format_name(image_format_of(e.data.data(), e.data.size())) + 13, img.width,
                   img.height, img.alpha ? " with alpha" : "");
}

