// Sound benchmark:
//   RATIO sound_decode_vs_realtime  seconds of audio decoded, resampled and mixed per second of one
//                                   core: a 60 s IMA ADPCM WAV at 22050 Hz (mono) decoded from
//                                   memory and played at rate 150 % into the 44100 Hz stereo
//                                   output (bar 200).
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "ratios.h"
#include "services/viewer_sound.h"

namespace {

// Writes a mono tone one second at a time through libsndfile, rising 10 Hz each second from 220
// Hz, then reads the encoded file back into memory and deletes it. The file must be closed before
// reading, because closing flushes the last data and completes the header. main() does this once,
// outside the timing.
std::vector<uint8_t> adpcm_wav(int seconds) {
  const std::string path = "/tmp/q5w-bench-sound-" + std::to_string(getpid()) + ".wav";
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    std::exit(1);
  }
  std::vector<short> s(22050);
  for (int sec = 0; sec < seconds; ++sec) {
    for (int i = 0; i < 22050; ++i)
      s[size_t(i)] = short(12000 * std::sin(2 * M_PI * (220 + sec * 10) * i / 22050.0));
    sf_writef_short(f, s.data(), 22050);
  }
  sf_close(f);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

}  // namespace

int main() {
  platform_start_headless();
  constexpr int kSeconds = 60;
  const std::vector<uint8_t> wav = adpcm_wav(kSeconds);
  std::vector<int16_t> out(2 * 4096);
  std::vector<double> real, took;
  size_t frames_out = 0;
  for (int r = 0; r < bench_ratios::kRounds; ++r) {
    // Decoding, loading and playing to the end all count towards the measured time.
    took.push_back(bench_ratios::seconds([&] {
      DecodedSound d;
      std::string why;
      if (!sound_decode(wav.data(), wav.size(), false, &d, &why)) {
        std::fprintf(stderr, "decode: %s\n", why.c_str());
        std::exit(1);
      }
      SoundPlayer p;
      p.load(std::move(d));
      // The rate is 16.16 fixed point: 0x18000 / 0x10000 = 1.5.
      p.set_rate(0x18000);
      p.play(1);
      // Reset each round, so the check after the loop sees the last round's count.
      frames_out = 0;
      while (p.playing()) {
        std::fill(out.begin(), out.end(), int16_t(0));
        p.render(out.data(), 4096);
        // Counts whole blocks, even if the sound ends partway through one.
        frames_out += 4096;
      }
      p.stop();
    }));
    // Each round stands for 60 s of source audio, so a round taking 0.25 s scores 240.
    real.push_back(kSeconds);
  }
  // At 1.5 times speed, 60 s should yield 60 * 44100 / 1.5 = 1764000 frames; two blocks of slack
  // lower the limit to 1755808.
  if (frames_out < size_t(kSeconds * 44100 / 1.5) - 8192) {
    std::fprintf(stderr, "the sound ended early (%zu frames)\n", frames_out);
    return 1;
  }
  std::printf("RATIO sound_decode_vs_realtime %.1f\n", bench_ratios::median_ratio(real, took));
  return 0;
}
