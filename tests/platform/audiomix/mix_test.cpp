// Several sources on the one audio output: each adds into the same buffer, in the order they were
// attached; the output opens with the first and closes after the last.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/backend/audio_mix.h"
#include "platform/backend/backend.h"
#include "platform/win32/system.h"

namespace {

// Adds a constant to both channels.
class Tone : public AudioSource {
 public:
  explicit Tone(int16_t v) : v_(v) {}
  void render(int16_t* out, uint32_t frames) override {
    for (uint32_t i = 0; i < 2 * frames; ++i) out[i] = int16_t(out[i] + v_);
  }

 private:
  int16_t v_;
};

// Keeps the last sample it saw of what the sources before it made.
class Listener : public AudioSource {
 public:
  void render(int16_t* out, uint32_t frames) override {
    if (frames) last = out[2 * frames - 1];
    rendered += frames;
  }
  int16_t last = -1;
  uint64_t rendered = 0;
};

TEST(AudioMix, SourcesAddUpAndTheOutputFollowsTheFirstAndLast) {
  ASSERT_EQ(backend().audio_devices(), 1);
  Tone a(100), b(20);
  Listener ear;
  ASSERT_TRUE(audio_attach(&a));
  ASSERT_TRUE(audio_attach(&b));
  ASSERT_TRUE(audio_attach(&ear));
  EXPECT_TRUE(audio_attach(&b));  // twice is once
  clock_advance_virtual(10);
  EXPECT_EQ(ear.last, 120);
  EXPECT_EQ(ear.rendered, 441u);
  audio_detach(&a);
  clock_advance_virtual(10);
  EXPECT_EQ(ear.last, 20);
  audio_detach(&b);
  audio_detach(&b);  // not attached: nothing happens
  audio_detach(&ear);
  const uint64_t before = ear.rendered;
  clock_advance_virtual(10);
  EXPECT_EQ(ear.rendered, before);  // detached: never rendered again
  // The output opens again for the next source.
  ASSERT_TRUE(audio_attach(&ear));
  clock_advance_virtual(10);
  EXPECT_EQ(ear.last, 0);
  EXPECT_EQ(ear.rendered, before + 441);
  audio_detach(&ear);
  EXPECT_FALSE(audio_attach(nullptr));
}

}  // namespace
