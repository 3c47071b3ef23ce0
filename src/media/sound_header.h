// The internal sound format: a 48-byte little-endian header, then the PCM samples.
//
// Header fields: offset 6 i32 sample count; 24 u8 channel count; 26 u8 bits per sample; 27 u8
// rate code; 28 f64 sample rate (used when the code is none of 1 to 6); 38 i32 data rate in bytes
// per second. Rate codes 1 -> 5563.636..., 2 -> 7418.18..., 3 and 5 -> 11025, 4 and 6 -> 22050 Hz.
// Samples: 8-bit unsigned or 16-bit signed little-endian, channels interleaved.
//
// Promises: sound_header_read never reads past `size`; a header it accepts has 1 to 8 channels,
// 8 or 16 bits, a finite rate between 1 and 384000 Hz, and a sample count that the bytes after the
// header hold (a larger stored count is cut to what is there, and `truncated` says so).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kSoundHeaderSize = 48;

struct SoundHeader {
  int32_t samples = 0;      // as stored
  int32_t playable = 0;     // what the data holds (<= samples)
  int channels = 0;
  int bits = 0;
  int rate_code = 0;
  double rate = 0;          // Hz
  int32_t data_rate = 0;    // bytes per second, as stored (may be 0)
  bool truncated = false;
};

// False with a reason for a header that cannot be played.
bool sound_header_read(const uint8_t* data, size_t size, SoundHeader* out, std::string* why);
// Writes a header for PCM of the given shape (rate code 0 and the rate as a real when the rate
// has no code).
void sound_header_write(uint8_t out[kSoundHeaderSize], int32_t samples, int channels, int bits, double rate);
// The sample rate a rate code stands for; 0 for none.
double sound_rate_of_code(int code);
// Conversions between samples and milliseconds through the stored data rate: truncated; 0 when
// the data rate is not positive (never divides by it).
int32_t sound_samples_to_ms(int32_t samples, int32_t data_rate);
int32_t sound_ms_to_samples(int32_t ms, int32_t data_rate);
// True when the bytes begin as a sound file does (RIFF, AIFF, AU, FLAC, Ogg, MPEG): such data is
// decoded as that file, anything else as the internal format.
bool sound_bytes_are_file(const uint8_t* data, size_t size);
