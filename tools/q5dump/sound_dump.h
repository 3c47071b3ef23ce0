// q5dump's sound views: an internal sound's header, and what an audio capture holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The header of an internal sound (a sound icon's data), or why it cannot be played.
void sound_dump(const uint8_t* data, size_t size);
// An audio capture (a 16-bit stereo WAV file): each stretch of sound, when it is heard, its peak
// and its pitch. 0, or 1 with a message when the file is no such capture.
int audio_capture_dump(const std::string& path);
