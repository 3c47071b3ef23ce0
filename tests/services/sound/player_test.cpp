// The viewer service's sound player: every format it decodes (files written here by libsndfile,
// and the internal format), what it refuses and with which text, and playing on the virtual
// clock: rate, count, pause, seek, position.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/sound_header.h"
#include "platform/win32/system.h"
#include "services/viewer_sound.h"

namespace {

// A 440 Hz tone at half scale, `frames` long, written by libsndfile in the given format.
std::vector<uint8_t> tone_file(int format, int rate, int channels, int frames) {
  // The process id keeps test programs running side by side from writing over each other's file.
  // Calls within one program share the name, which works because each call removes the file before
  // it returns.
  const std::string path = "/tmp/q5w_tone_" + std::to_string(getpid()) + ".snd";
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  if (!f) return {};
  // Samples are interleaved, so the buffer holds frames times channels, while the write below
  // counts in frames.
  std::vector<short> s(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[static_cast<size_t>(i) * channels + c] = static_cast<short>(16384 * std::sin(2 * M_PI * 440 * i / rate));
  sf_writef_short(f, s.data(), frames);
  // Closing comes before the read back, since libsndfile may still have to write buffered data and
  // the final header sizes.
  sf_close(f);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

// The count in the header and the data actually held are separate arguments, so a test can make
// them disagree: stored 1000000 with held 10, stereo 16-bit, claims a million frames over 40 bytes
// of data.
std::vector<uint8_t> internal_sound(int32_t stored_count, int channels, int bits, double rate, int32_t held) {
  std::vector<uint8_t> b(kSoundHeaderSize + static_cast<size_t>(held) * channels * (bits / 8));
  sound_header_write(b.data(), stored_count, channels, bits, rate);
  // 8-bit samples are unsigned around 128, so 192 stands 64 above silence. For 16 bits, 0x20 goes
  // to the odd offsets.
  for (size_t i = kSoundHeaderSize; i < b.size(); ++i) b[i] = static_cast<uint8_t>(bits == 8 ? 128 + 64 : (i & 1 ? 0x20 : 0));
  return b;
}

TEST(SoundDecode, EveryFormatLibsndfileReads) {
  struct Case {
    const char* name;
    int format;
  } cases[] = {
      {"WAV PCM 16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"WAV PCM 8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {"WAV IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM}, {"WAV MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
      {"WAV mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW},     {"WAV A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW},
      {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},        {"AIFC float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
      {"AU", SF_FORMAT_AU | SF_FORMAT_PCM_16},            {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS},   {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 2205 frames at 22050 Hz last 100 ms, or 44 cycles of the tone, enough for the peak to be
    // reached.
    const std::vector<uint8_t> file = tone_file(c.format, 22050, 1, 2205);
    DecodedSound d;
    std::string error;
    ASSERT_TRUE(sound_decode(file.data(), file.size(), false, &d, &error)) << error;
    EXPECT_EQ(d.rate, 22050);
    EXPECT_EQ(d.channels, 1);
    EXPECT_NEAR(static_cast<double>(d.frames()), 2205, 1100);  // ADPCM pads its last block
    int peak = 0;
    for (int16_t s : d.pcm) peak = std::max(peak, std::abs(int(s)));
    EXPECT_NEAR(peak, 16384, 2500);  // the tone, not noise or silence
  }
}

TEST(SoundDecode, StereoStaysStereo) {
  const std::vector<uint8_t> file = tone_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 441);
  DecodedSound d;
  ASSERT_TRUE(sound_decode(file.data(), file.size(), false, &d, nullptr));
  EXPECT_EQ(d.channels, 2);
  // Frames are counted, not samples: 441 stereo frames are 882 values in the pcm.
  EXPECT_EQ(d.frames(), 441u);
}

TEST(SoundDecode, RefusedWithTheDecodersText) {
  const std::string noise = "this is not a sound file at all, only some text";
  DecodedSound d;
  std::string error;
  EXPECT_FALSE(sound_decode(reinterpret_cast<const uint8_t*>(noise.data()), noise.size(), false, &d, &error));
  // The search leaves out the first letter so that "Format" and "format" both match.
  EXPECT_NE(error.find("ormat"), std::string::npos) << error;
  EXPECT_FALSE(sound_decode(nullptr, 0, false, &d, &error));
  EXPECT_EQ(error, "the sound has no data");
}

TEST(SoundDecode, InternalFormatCheckedBeforeUse) {
  DecodedSound d;
  std::string error;
  // A well-formed 8-bit mono sound at rate code 4 (22050 Hz).
  std::vector<uint8_t> ok = internal_sound(100, 1, 8, 22050, 100);
  ASSERT_TRUE(sound_decode(ok.data(), ok.size(), true, &d, &error)) << error;
  EXPECT_EQ(d.rate, 22050);
  EXPECT_EQ(d.frames(), 100u);
  // 8-bit data is widened to signed 16 bits: 192 - 128 = 64, and 64 << 8 = 16384.
  EXPECT_EQ(d.pcm[0], 64 << 8);
  // A count larger than the data plays what is there and reads no further.
  std::vector<uint8_t> big = internal_sound(1000000, 2, 16, 11025, 10);
  ASSERT_TRUE(sound_decode(big.data(), big.size(), true, &d, &error));
  EXPECT_EQ(d.frames(), 10u);
  SoundHeader h;
  ASSERT_TRUE(sound_header_read(big.data(), big.size(), &h, &error));
  EXPECT_TRUE(h.truncated);
  // The header keeps the count as stored, and the count that the data can back is given beside it.
  EXPECT_EQ(h.samples, 1000000);
  EXPECT_EQ(h.playable, 10);

  struct Bad {
    const char* what;
    int at;
    uint8_t value;
    const char* error;
  } bad[] = {
      {"no channels", 24, 0, "the sound's channel count is out of range"},
      {"12-bit", 26, 12, "the sound's sample size is not 8 or 16 bits"},
      {"negative count", 9, 0x80, "the sound's sample count is negative"},
  };
  // Each case spoils one byte of a copy of the good sound, so the refusal can come from that field
  // alone. Setting 0x80 at offset 9 sets the sign bit of the sample count.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<uint8_t> s = ok;
    s[static_cast<size_t>(b.at)] = b.value;
    EXPECT_FALSE(sound_decode(s.data(), s.size(), true, &d, &error));
    EXPECT_EQ(error, b.error);
  }
  std::vector<uint8_t> nan_rate = ok;
  // A code of 0 makes the reader take the rate from the eight-byte double at offset 28. NaN is the
  // awkward value there: every ordered comparison with it is false, so a plain "too low or too
  // high" test would let it through.
  nan_rate[27] = 0;
  const double nan = std::nan("");
  std::memcpy(nan_rate.data() + 28, &nan, 8);
  EXPECT_FALSE(sound_decode(nan_rate.data(), nan_rate.size(), true, &d, &error));
  EXPECT_EQ(error, "the sound's sample rate is out of range");
  EXPECT_FALSE(sound_decode(ok.data(), 47, true, &d, &error));
  EXPECT_EQ(error, "the sound header is cut short");
}

TEST(SoundHeader, RateCodesAndConversions) {
  std::vector<uint8_t> s = internal_sound(10, 1, 8, 1000, 10);
  // The code takes precedence over the 1000 Hz given to the writer. The cast below drops the
  // fraction of the resulting rate.
  s[27] = 1;
  SoundHeader h;
  ASSERT_TRUE(sound_header_read(s.data(), s.size(), &h, nullptr));
  EXPECT_EQ(static_cast<int>(h.rate), 5563);
  EXPECT_EQ(sound_samples_to_ms(22050, 22050), 1000);
  EXPECT_EQ(sound_samples_to_ms(22050, 0), 0);  // never divides by a zero data rate
  EXPECT_EQ(sound_samples_to_ms(22050, -5), 0);
  EXPECT_EQ(sound_ms_to_samples(500, 22050), 11025);
}

DecodedSound constant(int frames, int16_t value, double rate) {
  DecodedSound d;
  d.channels = 1;
  d.rate = rate;
  d.pcm.assign(static_cast<size_t>(frames), value);
  return d;
}

TEST(SoundPlayer, PlaysOnTheVirtualClockAtItsRate) {
  SoundPlayer p;
  p.load(constant(22050, 1000, 22050));  // one second
  ASSERT_TRUE(p.play(1));
  EXPECT_TRUE(p.playing());
  clock_advance_virtual(500);
  // 500 ms at 22050 frames a second is 11025 frames.
  EXPECT_NEAR(static_cast<double>(p.position()), 11025, 2);
  // Rates are 16.16 fixed point, with 0x10000 as normal speed. The new rate counts only from here
  // on: 200 ms * 22050 * 1.5 = 6615 frames are added to the 11025 already played.
  p.set_rate(0x18000);  // 150 %
  clock_advance_virtual(200);
  EXPECT_NEAR(static_cast<double>(p.position()), 11025 + 6615, 3);
  ASSERT_TRUE(p.pause(true));
  clock_advance_virtual(1000);
  EXPECT_NEAR(static_cast<double>(p.position()), 11025 + 6615, 3);
  // A paused sound still counts as playing, though its position stands still.
  EXPECT_TRUE(p.playing());
  ASSERT_TRUE(p.pause(false));
  ASSERT_TRUE(p.seek(22050 - 1470));  // 1470 frames left: 1470 / 22050 / 1.5 s = 44.4 ms
  clock_advance_virtual(40);
  EXPECT_TRUE(p.playing());
  clock_advance_virtual(10);
  EXPECT_FALSE(p.playing());
  // One frame past the 22050 held is refused.
  EXPECT_FALSE(p.seek(22051));
  p.set_rate(0);
  // A rate of 0 is raised to 1, the smallest fixed-point step.
  EXPECT_EQ(p.rate(), 1);  // never stops dead
}

TEST(SoundPlayer, PlaysNTimesOrUntilStopped) {
  SoundPlayer p;
  p.load(constant(4410, 1000, 44100));  // 100 ms
  ASSERT_TRUE(p.play(3));
  // Three passes of 100 ms end at 300 ms, so the checks fall at 290 and 310 ms.
  clock_advance_virtual(290);
  EXPECT_TRUE(p.playing());
  clock_advance_virtual(20);
  EXPECT_FALSE(p.playing());
  // A count of -1 repeats until stopped: 5000 ms would be 50 passes.
  ASSERT_TRUE(p.play(-1));
  clock_advance_virtual(5000);
  EXPECT_TRUE(p.playing());
  p.stop();
  EXPECT_FALSE(p.playing());
}

TEST(SoundPlayer, MixesResampledIntoTheOutput) {
  SoundPlayer p;
  DecodedSound ramp;
  ramp.channels = 2;
  ramp.rate = 22050;  // each frame is heard twice at 44100, the second time halfway to the next
  ramp.pcm = {0, 0, 1000, -1000, 2000, -2000};
  p.load(ramp);
  ASSERT_TRUE(p.play(1));
  // The buffer starts at 5 rather than 0 to show that rendering adds to what is there instead of
  // overwriting it.
  int16_t out[12] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  p.render(out, 6);
  // The left channel goes 0, 500, 1000, 1500, 2000, 2000, each plus 5. The last source frame has
  // no successor to blend towards, so it is held for its second output frame.
  const int16_t want[12] = {5, 5, 505, -495, 1005, -995, 1505, -1495, 2005, -1995, 2005, -1995};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], want[i]) << i;
  p.stop();
}

}  // namespace
