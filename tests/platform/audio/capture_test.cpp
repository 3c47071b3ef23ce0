// The headless virtual audio device: it takes samples as the virtual clock moves and writes what
// was heard, and when, to the capture file named by Q5W_AUDIO_CAPTURE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/win32/system.h"

namespace {

std::string capture_path() {
  static const std::string p = "/tmp/q5w_audio_capture_" + std::to_string(getpid()) + ".wav";
  return p;
}
// The backend reads the variable when it starts, before the first test.
const bool g_env = (setenv("Q5W_AUDIO_CAPTURE", capture_path().c_str(), 1), true);

// A source whose left channel counts the frames it gave and whose right channel is its negation.
class Counter : public AudioSource {
 public:
  void render(int16_t* out, uint32_t frames) override {
    for (uint32_t i = 0; i < frames; ++i, ++n) {
      out[2 * i] = static_cast<int16_t>(n + 1);
      out[2 * i + 1] = static_cast<int16_t>(-(n + 1));
    }
  }
  int32_t n = 0;
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(VirtualAudio, CaptureHoldsWhatWasPlayedAtItsTime) {
  ASSERT_TRUE(g_env);
  Backend& b = backend();
  EXPECT_EQ(b.audio_devices(), 1);
  clock_advance_virtual(10);  // 441 frames of silence before anything plays
  Counter c;
  ASSERT_TRUE(b.audio_open(&c));
  clock_advance_virtual(20);
  b.audio_close();
  clock_advance_virtual(10);
  EXPECT_EQ(c.n, 882);

  std::ifstream in(capture_path(), std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(f.size(), 44u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(f, 24), 44100u);           // rate
  EXPECT_EQ(f[22] | f[23] << 8, 2);         // channels
  EXPECT_EQ(f[34] | f[35] << 8, 16);        // bits
  const uint32_t frames = 441 + 882 + 441;  // 40 ms
  EXPECT_EQ(le32(f, 40), frames * 4);
  EXPECT_EQ(le32(f, 4), 36 + frames * 4);
  ASSERT_EQ(f.size(), 44 + frames * 4);
  auto sample = [&](uint32_t frame, int ch) {
    return static_cast<int16_t>(f[44 + frame * 4 + ch * 2] | f[45 + frame * 4 + ch * 2] << 8);
  };
  EXPECT_EQ(sample(0, 0), 0);
  EXPECT_EQ(sample(440, 1), 0);
  EXPECT_EQ(sample(441, 0), 1);
  EXPECT_EQ(sample(441, 1), -1);
  EXPECT_EQ(sample(441 + 881, 0), 882);
  EXPECT_EQ(sample(441 + 882, 0), 0);
  std::remove(capture_path().c_str());
}

}  // namespace
