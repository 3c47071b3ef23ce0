// The viewer service's sound player (see viewer_sound.h).
#include "services/viewer_sound.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/services.h"
#include "media/sound_header.h"
#include "services/viewer.h"
#include "platform/backend/audio_mix.h"

namespace {

// Turns sound bytes into interleaved 16-bit samples and mixes them into an output buffer. Bytes
// come from memory, through the internal header reader or through libsndfile and the mem_
// callbacks, and sound_decode hands over a result only when the whole decode succeeds. SoundPlayer
// keeps that sound with a 32.32 fixed-point position, which render advances by step_ for each
// output frame. Methods that change playback do so between lock(true) and lock(false), and the
// first play that has a sound makes the audio connection.
struct MemFile {
  const uint8_t* data;
  sf_count_t size, at;
};
sf_count_t mem_len(void* u) { return static_cast<MemFile*>(u)->size; }
sf_count_t mem_seek(sf_count_t off, int whence, void* u) {
  MemFile* m = static_cast<MemFile*>(u);
  sf_count_t to = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : m->size + off;
  // Seeking to exactly the size is allowed and means end of file; a refused seek leaves the
  // position alone.
  if (to < 0 || to > m->size) return -1;
  m->at = to;
  return to;
}
sf_count_t mem_read(void* out, sf_count_t n, void* u) {
  MemFile* m = static_cast<MemFile*>(u);
  // At the end this comes to 0, which libsndfile takes as end of file.
  n = std::max<sf_count_t>(0, std::min(n, m->size - m->at));
  std::memcpy(out, m->data + m->at, static_cast<size_t>(n));
  m->at += n;
  return n;
}
sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mem_tell(void* u) { return static_cast<MemFile*>(u)->at; }

bool decode_internal(const uint8_t* data, size_t size, DecodedSound* out, std::string* error) {
  SoundHeader h;
  if (!sound_header_read(data, size, &h, error)) return false;
  out->rate = h.rate;
  out->channels = std::min(h.channels, 2);
  out->pcm.resize(static_cast<size_t>(h.playable) * out->channels);
  const uint8_t* p = data + kSoundHeaderSize;
  const size_t bytes = h.bits / 8;
  for (int32_t i = 0; i < h.playable; ++i) {
    for (int c = 0; c < out->channels; ++c) {
      // The stride uses the header's channel count, not the reduced one, so extra channels are
      // stepped over: with 4 channels of 16 bits, frame 3, channel 1 starts at byte (3 * 4 + 1) *
      // 2 = 26.
      const uint8_t* s = p + (static_cast<size_t>(i) * h.channels + c) * bytes;
      // 8-bit samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
      // 32512; 16-bit samples are read low byte first.
      out->pcm[static_cast<size_t>(i) * out->channels + c] =
          bytes == 1 ? static_cast<int16_t>((s[0] - 128) << 8) : static_cast<int16_t>(s[0] | s[1] << 8);
    }
  }
  return true;
}

bool decode_file(const uint8_t* data, size_t size, DecodedSound* out, std::string* error) {
  MemFile m{data, static_cast<sf_count_t>(size), 0};
  SF_VIRTUAL_IO io{mem_len, mem_seek, mem_read, mem_write, mem_tell};
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &m);
  if (!f) {
    *error = sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(f);
    *error = "the sound has no channels or no sample rate";
    return false;
  }
  out->rate = info.samplerate;
  out->channels = std::min(info.channels, 2);
  out->pcm.clear();
  std::vector<short> buf(4096 * static_cast<size_t>(info.channels));
  for (;;) {
    // Counts are in frames, not single samples, which is why the buffer is 4096 times the file's
    // own channel count.
    const sf_count_t n = sf_readf_short(f, buf.data(), 4096);
    if (n <= 0) break;
    for (sf_count_t i = 0; i < n; ++i)
      for (int c = 0; c < out->channels; ++c) out->pcm.push_back(buf[static_cast<size_t>(i) * info.channels + c]);
  }
  const int err = sf_error(f);
  // An error after some samples were read keeps those samples; the file is refused only when
  // nothing was decoded. The error text has to be fetched before the handle is closed.
  if (err != SF_ERR_NO_ERROR && out->pcm.empty()) {
    *error = sf_strerror(f);
    sf_close(f);
    return false;
  }
  sf_close(f);
  return true;
}

}  // namespace

int sound_describe_bytes(const uint8_t* data, uint32_t size, int internal, SoundDescription* out) {
  if (!out) return 8004;
  *out = SoundDescription{};
  auto name = [&](const char* f) { std::snprintf(out->format, sizeof out->format, "%s", f); };
  if (internal) {
    SoundHeader h;
    if (!sound_header_read(data, size, &h, nullptr)) return 8006;
    out->samples = h.playable;
    out->channels = h.channels;
    out->bits = h.bits;
    out->rate = static_cast<int32_t>(h.rate);
    out->data_rate = h.data_rate;
    name("kVuxCfFormat_Q3Snd");
    return 0;
  }
  if (!data || size == 0) return 8006;
  MemFile m{data, static_cast<sf_count_t>(size), 0};
  SF_VIRTUAL_IO io{mem_len, mem_seek, mem_read, mem_write, mem_tell};
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &m);
  if (!f) return 8006;
  sf_close(f);
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) return 8006;
  // Sample encodings not listed below are described as 16 bits.
  int bits = 16;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: bits = 8; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: bits = 32; break;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM: bits = 4; break;
    default: break;
  }
  out->samples = static_cast<int32_t>(std::min<sf_count_t>(info.frames, INT32_MAX));
  out->channels = info.channels;
  out->bits = bits;
  out->rate = info.samplerate;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  const bool pcm = sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_16 ||
                   sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT;
  // Uncompressed sound is computed from its layout: 44100 Hz, 2 channels, 16 bits give 176400
  // bytes a second. Otherwise the file size is spread over the playing time: 100000 bytes for
  // 88200 frames at 44100 Hz give 50000. Zero frames take the first branch, which avoids dividing
  // by zero.
  const int64_t rate = pcm || info.frames == 0 ? int64_t(info.samplerate) * info.channels * bits / 8
                                              : int64_t(size) * info.samplerate / info.frames;
  out->data_rate = static_cast<int32_t>(std::min<int64_t>(rate, INT32_MAX));
  name(viewer_format_of_contents(data, size));
  return 0;
}

bool sound_decode(const uint8_t* data, size_t size, bool internal, DecodedSound* out, std::string* error) {
  std::string scratch;
  // Lets the readers below write their reason without testing for null.
  if (!error) error = &scratch;
  DecodedSound d;
  if (!data || size == 0) {
    *error = "the sound has no data";
    return false;
  }
  if (!(internal ? decode_internal(data, size, &d, error) : decode_file(data, size, &d, error))) return false;
  *out = std::move(d);
  return true;
}

SoundPlayer::~SoundPlayer() {
  // Must come before the members are destroyed, since render reads them for as long as the player
  // is attached.
  if (connected_) audio_detach(this);
}

void SoundPlayer::lock(bool on) {
  // Does nothing until connected, so connect() must not run between lock(true) and lock(false):
  // the unlock would then have no matching lock.
  if (connected_) backend().audio_lock(on);
}

void SoundPlayer::connect() {
  // The outcome is settled once for the player's lifetime; a failed attach makes it silent just as
  // a missing device does.
  if (connected_ || silent_) return;
  Backend& b = backend();
  if (b.audio_devices() > 0 && audio_attach(this)) connected_ = true;
  else silent_ = true;
}

void SoundPlayer::recompute_step() {
  const double s = sound_.rate / kAudioRate * (rate_ / 65536.0);
  // Scales source frames per output frame by 2^32: a sound at half of kAudioRate, played at
  // 0x10000, gives 0x80000000, so each source frame lasts two output frames.
  step_ = static_cast<uint64_t>(std::max(0.0, s) * 4294967296.0);
}

void SoundPlayer::load(DecodedSound sound) {
  // Samples, position and step change under one lock, so render can't meet the new samples with
  // the old position. The play rate carries over to the new sound.
  lock(true);
  active_ = paused_ = false;
  sound_ = std::move(sound);
  pos_ = 0;
  recompute_step();
  lock(false);
}

bool SoundPlayer::play(int32_t count) {
  // Only a player that never received a sound has zero channels; a loaded sound without frames is
  // accepted but never becomes active.
  if (sound_.frames() == 0 && sound_.channels == 0) return false;
  connect();
  lock(true);
  pos_ = 0;
  // Counts the pass now starting; a negative count repeats until stopped, and 0 succeeds without
  // playing.
  remaining_ = count;
  paused_ = false;
  active_ = !silent_ && sound_.frames() > 0 && count != 0;
  recompute_step();
  lock(false);
  return true;
}

void SoundPlayer::stop() {
  lock(true);
  active_ = paused_ = false;
  lock(false);
}

bool SoundPlayer::pause(bool paused) {
  if (!active_) return false;
  lock(true);
  paused_ = paused;
  lock(false);
  return true;
}

bool SoundPlayer::seek(int64_t frame) {
  // The end itself is a valid target: if the sound is active, the next render treats it as the end
  // of a pass. Seeking doesn't start a stopped sound.
  if (frame < 0 || frame > length()) return false;
  lock(true);
  pos_ = static_cast<uint64_t>(frame) << 32;
  lock(false);
  return true;
}

int64_t SoundPlayer::position() {
  lock(true);
  const int64_t p = static_cast<int64_t>(pos_ >> 32);
  lock(false);
  // render can leave the position a step beyond the last frame until its next call, hence the cap.
  return std::min(p, length());
}

bool SoundPlayer::playing() {
  lock(true);
  const bool a = active_;
  lock(false);
  return a;
}

void SoundPlayer::set_rate(int32_t rate) {
  lock(true);
  rate_ = std::max<int32_t>(1, rate);
  recompute_step();
  lock(false);
}

void SoundPlayer::render(int16_t* out, uint32_t frames) {
  if (!active_ || paused_) return;
  const size_t n = sound_.frames();
  const int ch = sound_.channels;
  const int16_t* pcm = sound_.pcm.data();
  for (uint32_t i = 0; i < frames; ++i) {
    size_t at = static_cast<size_t>(pos_ >> 32);
    if (at >= n) {
      // With a count of 3, the first two ends lower remaining_ to 2 and then 1, and the third end
      // stops the sound.
      if (remaining_ > 1 || remaining_ < 0) {
        if (remaining_ > 1) --remaining_;
        // Subtracting the length keeps the overshoot, so repeats stay in step: with 100 frames,
        // 100.25 continues at 0.25.
        pos_ -= static_cast<uint64_t>(n) << 32;
        at = static_cast<size_t>(pos_ >> 32);
        // A step longer than the whole sound can still be past the end after one subtraction, so
        // it restarts at 0.
        if (at >= n) pos_ = 0, at = 0;
      } else {
        active_ = false;
        pos_ = static_cast<uint64_t>(n) << 32;
        return;
      }
    }
    // The top 16 bits of the fraction weight the next frame: position 10.5 gives 0x8000, halfway
    // between frames 10 and 11.
    const int32_t frac = static_cast<int32_t>((pos_ >> 16) & 0xFFFF);
    // The last frame is blended with itself, so nothing past the samples is read.
    const size_t next = at + 1 < n ? at + 1 : at;
    const int32_t l0 = pcm[at * ch], l1 = pcm[next * ch];
    const int32_t left = l0 + (((l1 - l0) * frac) >> 16);
    int32_t right = left;
    if (ch == 2) {
      const int32_t r0 = pcm[at * ch + 1], r1 = pcm[next * ch + 1];
      right = r0 + (((r1 - r0) * frac) >> 16);
    }
    // Adds to what the buffer already holds and saturates: 30000 + 10000 becomes 32767 instead of
    // wrapping.
    out[2 * i] = static_cast<int16_t>(std::clamp(out[2 * i] + left, -32768, 32767));
    out[2 * i + 1] = static_cast<int16_t>(std::clamp(out[2 * i + 1] + right, -32768, 32767));
    pos_ += step_;
  }
}
