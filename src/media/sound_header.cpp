// The internal sound format's header (see sound_header.h).
#include "media/sound_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Converts between a sound's 48-byte header and SoundHeader, and tells such data from ordinary
// sound files. Reading decodes the fields, checks those that playing depends on and then measures
// the sample bytes behind the header. Writing fills the same offsets, so its output can be read
// back. The functions share no state.
int32_t rd32(const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

double sound_rate_of_code(int code) {
  switch (code) {
    case 1: return 5563.6363525390625;
    case 2: return 7418.18180847168;
    case 3:
    case 5: return 11025;
    case 4:
    case 6: return 22050;
    default: return 0;
  }
}

bool sound_header_read(const uint8_t* data, size_t size, SoundHeader* out, std::string* why) {
  auto fail = [&](const char* w) {
    if (why) *why = w;
    return false;
  };
  if (!data || size < kSoundHeaderSize) return fail("the sound header is cut short");
  SoundHeader h;
  h.samples = rd32(data + 6);
  h.channels = data[24];
  h.bits = data[26];
  h.rate_code = data[27];
  h.rate = sound_rate_of_code(h.rate_code);
  // A code without a rate of its own is no error: the real at offset 28 then decides.
  if (h.rate == 0) std::memcpy(&h.rate, data + 28, 8);
  h.data_rate = rd32(data + 38);
  if (h.samples < 0) return fail("the sound's sample count is negative");
  if (h.channels < 1 || h.channels > 8) return fail("the sound's channel count is out of range");
  if (h.bits != 8 && h.bits != 16) return fail("the sound's sample size is not 8 or 16 bits");
  // The isfinite test is needed because a NaN would pass both range comparisons.
  if (!std::isfinite(h.rate) || h.rate < 1 || h.rate > 384000) return fail("the sound's sample rate is out of range");
  const size_t frame = static_cast<size_t>(h.channels) * (h.bits / 8);
  // Counts whole frames: 1048 bytes of 16-bit stereo hold (1048 - 48) / 4 = 250, and a partial
  // frame at the end is not counted.
  const size_t held = (size - kSoundHeaderSize) / frame;
  h.playable = h.samples;
  if (static_cast<size_t>(h.samples) > held) {
    h.playable = static_cast<int32_t>(held);
    h.truncated = true;
  }
  *out = h;
  // The caller's header is filled on success only; a failed read leaves it untouched.
  return true;
}

void sound_header_write(uint8_t out[kSoundHeaderSize], int32_t samples, int channels, int bits, double rate) {
  std::memset(out, 0, kSoundHeaderSize);
  wr32(out + 6, static_cast<uint32_t>(samples));
  out[24] = static_cast<uint8_t>(channels);
  out[26] = static_cast<uint8_t>(bits);
  int code = 0;
  // Rates other than these two keep code 0, which sends the reader to offset 28.
  if (rate == 11025) code = 3;
  else if (rate == 22050) code = 4;
  out[27] = static_cast<uint8_t>(code);
  std::memcpy(out + 28, &rate, 8);
  wr32(out + 38, static_cast<uint32_t>(std::lround(rate * channels * (bits / 8))));
}

int32_t sound_samples_to_ms(int32_t samples, int32_t data_rate) {
  if (data_rate <= 0) return 0;
  // Widened first, because samples * 1000 overflows 32 bits above 2147483 samples.
  return static_cast<int32_t>(int64_t(samples) * 1000 / data_rate);
}

int32_t sound_ms_to_samples(int32_t ms, int32_t data_rate) {
  const double n = static_cast<double>(data_rate) * ms * 0.001;
  // Clamped first, since converting an out-of-range double to int32_t is undefined.
  return static_cast<int32_t>(std::clamp(n, -2147483648.0, 2147483647.0));
}

bool sound_bytes_are_file(const uint8_t* data, size_t size) {
  if (!data || size < 4) return false;
  for (const char* m : {"RIFF", "RIFX", "FORM", ".snd", "fLaC", "OggS", "ID3"})
    if (std::memcmp(data, m, std::strlen(m)) == 0) return true;
  return data[0] == 0xFF && (data[1] & 0xE0) == 0xE0;  // an MPEG audio frame
}
