// q5dump's sound views (see sound_dump.h).
#include "sound_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "media/sound_header.h"

void sound_dump(const uint8_t* data, size_t size) {
  SoundHeader h;
  std::string why;
  if (!sound_header_read(data, size, &h, &why)) {
    std::printf("  internal sound: not playable: %s\n", why.c_str());
    return;
  }
  std::printf("  internal sound: %d samples", h.samples);
  if (h.truncated) std::printf(" (the data holds %d)", h.playable);
  // The rate is floored because %.0f alone would round 22254.7 up to 22255.
  std::printf(", %d channel(s), %d bits, rate code %d (%.0f Hz), data rate %d bytes a second\n", h.channels, h.bits,
              h.rate_code, std::floor(h.rate), h.data_rate);
}

namespace {
// The top byte is widened to unsigned first, as shifting a byte of 0x80 or more by 24 would not
// fit an int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
}  // namespace

int audio_capture_dump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened leaves f empty and fails the size test, which must come first
  // because the other tests read fixed offsets in the 44-byte header.
  if (f.size() < 44 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVEfmt ", 8) != 0 ||
      le32(f.data() + 24) != 44100 || f[22] != 2 || f[34] != 16) {
    std::fprintf(stderr, "q5dump: %s: not an audio capture (44100 Hz, 16-bit, stereo WAV)\n", path.c_str());
    return 1;
  }
  // The smaller of the header's data length and the bytes present keeps left() and right() inside
  // f; a stereo frame is 4 bytes.
  const size_t frames = std::min<size_t>(le32(f.data() + 40), f.size() - 44) / 4;
  auto left = [&](size_t i) { return static_cast<int16_t>(f[44 + i * 4] | f[45 + i * 4] << 8); };
  auto right = [&](size_t i) { return static_cast<int16_t>(f[46 + i * 4] | f[47 + i * 4] << 8); };
  std::printf("audio capture: %zu ms\n", frames * 10 / 441);
  constexpr int kQuiet = 64;
  constexpr size_t kGap = 882;  // 20 ms of silence ends a stretch
  size_t i = 0;
  while (i < frames) {
    while (i < frames && std::abs(left(i)) <= kQuiet && std::abs(right(i)) <= kQuiet) ++i;
    if (i >= frames) break;
    const size_t begin = i;
    size_t last = i;
    int peak = 0;
    for (; i < frames && i - last < kGap; ++i) {
      const int l = left(i), r = right(i);
      if (std::abs(l) > kQuiet || std::abs(r) > kQuiet) last = i;
      peak = std::max({peak, std::abs(l), std::abs(r)});
    }
    // The quiet run that ended the loop is not counted: the stretch stops just after its last loud
    // frame.
    const size_t end = last + 1;
    std::printf("heard %zu-%zu ms, peak %d\n", begin * 10 / 441, end * 10 / 441, peak);
    // The pitch by 100 ms windows, told again when it moves by more than a tenth.
    long shown = -1;
    // A window needs at least 882 frames, so a stretch under 20 ms gets no pitch line.
    for (size_t w = begin; w + 882 <= end; w += 4410) {
      const size_t stop = std::min(end, w + 4410);
      size_t crossings = 0;
      bool positive = left(w) >= 0;
      for (size_t k = w; k < stop; ++k) {
        const int l = left(k);
        // A sign change counts only beyond half the quiet level, so small noise around zero adds
        // no crossings.
        if ((l >= 0) != positive && std::abs(l) > kQuiet / 2) {
          positive = l >= 0;
          ++crossings;
        }
      }
      // Two crossings make one cycle: 88 in a full window of 4410 frames are 44 cycles in 0.1 s,
      // shown as 440 Hz.
      const long hz = std::lround(crossings / 2.0 / (double(stop - w) / 44100) / 10) * 10;
      // The comparison is with the last pitch printed, so a slow glide is still told: after 440,
      // 480 stays silent and 490 prints.
      if (shown < 0 || std::abs(hz - shown) * 10 > shown) {
        std::printf("  about %ld Hz from %zu ms\n", hz, w * 10 / 441);
        shown = hz;
      }
    }
    i = end;
  }
  return 0;
}
