// Fuzz target: arbitrary bytes read as an internal sound (its header checked, then decoded and a
// little of it played into a buffer) and as a sound file through the decoder library, and
// described both ways.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/services.h"
#include "media/sound_header.h"
#include "platform/backend/backend.h"
#include "services/viewer_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (platform_start_headless(), true);
  (void)started;
  SoundHeader h;
  std::string why;
  if (sound_header_read(data, size, &h, &why)) {
    if (h.playable > h.samples || size < kSoundHeaderSize + size_t(h.playable) * h.channels * (h.bits / 8))
      __builtin_trap();  // a count the data does not hold
    (void)sound_samples_to_ms(h.samples, h.data_rate);
    (void)sound_ms_to_samples(h.samples, h.data_rate);
  }
  for (int internal : {1, 0}) {
    // A description never counts more samples than the data holds.
    SoundDescription desc;
    if (sound_describe_bytes(data, uint32_t(size), internal, &desc) == 0 && internal &&
        size < kSoundHeaderSize + size_t(desc.samples) * desc.channels * (desc.bits / 8))
      __builtin_trap();
  }
  for (bool internal : {true, false}) {
    DecodedSound d;
    if (!sound_decode(data, size, internal, &d, &why)) continue;
    SoundPlayer p;
    p.load(std::move(d));
    p.set_rate(static_cast<int32_t>(size * 7919));
    int16_t out[2 * 256] = {};
    p.render(out, 256);
  }
  return 0;
}
