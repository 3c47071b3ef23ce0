// The viewer service's sound player: decodes a sound (through libsndfile, or the internal sound
// format) and plays it on the backend's audio output, resampled to the output rate and scaled by
// the play rate, once, n times or until stopped.
//
// Owns: the decoded samples, the play position, the output connection.
// Promises: a sound nothing here reads is refused with the decoder's error text, never played;
// without an audio device (backend().audio_devices() == 0) a sound is accepted and ends at once,
// silently; the position is reported in the sound's own frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend/backend.h"

struct DecodedSound {
  int channels = 0;         // 1 or 2 (more are cut to the first two)
  double rate = 0;          // frames per second
  std::vector<int16_t> pcm; // interleaved
  size_t frames() const { return channels ? pcm.size() / channels : 0; }
};

// internal: the bytes are the internal sound format (a 48-byte header, then PCM); else they are a
// sound file in any format libsndfile reads. False with the error text.
bool sound_decode(const uint8_t* data, size_t size, bool internal, DecodedSound* out, std::string* error);

// The description of a sound (SoundDescription of foundation/services.h): 0, or 8006 when no
// reader takes it. A stored sample count larger than the data is cut to what the data holds; the
// data rate is that of the stored samples (for compressed files the bytes a second they take).
struct SoundDescription;
int sound_describe_bytes(const uint8_t* data, uint32_t size, int internal, SoundDescription* out);

class SoundPlayer : public AudioSource {
 public:
  ~SoundPlayer() override;
  // Takes a decoded sound in place of the one held (stopping it).
  void load(DecodedSound sound);
  // Starts from the beginning: count 1 once, n times, -1 until stopped. False without a sound.
  bool play(int32_t count);
  void stop();
  // Pausing keeps the position; false when nothing plays.
  bool pause(bool paused);
  bool seek(int64_t frame);
  int64_t position();
  int64_t length() const { return static_cast<int64_t>(sound_.frames()); }
  bool playing();
  bool paused() const { return paused_; }
  // Play rate in 16.16 fixed point (0x10000 the sound's own speed); at least 1.
  void set_rate(int32_t rate);
  int32_t rate() const { return rate_; }
  const DecodedSound& sound() const { return sound_; }

  void render(int16_t* out, uint32_t frames) override;

 private:
  void lock(bool on);
  void connect();
  void recompute_step();
  DecodedSound sound_;
  bool connected_ = false;
  bool silent_ = false;  // no device: nothing is heard and a sound ends at once
  bool active_ = false;
  bool paused_ = false;
  int32_t remaining_ = 0;
  int32_t rate_ = 0x10000;
  uint64_t pos_ = 0;   // 32.32 fixed point frames
  uint64_t step_ = 0;  // per output frame
};
