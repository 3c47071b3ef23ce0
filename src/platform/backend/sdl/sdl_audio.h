// The sdl backend's audio output: one SDL audio device playing the program's 44100 Hz 16-bit
// stereo stream; when the device takes another rate, sample format or channel count, an SDL audio
// stream converts on the way. No device (a machine without sound): count 0, open fails, nothing
// else changes.
#pragma once

#include "platform/backend/backend.h"

int sdl_audio_devices();
bool sdl_audio_open(AudioSource* source);
void sdl_audio_close();
void sdl_audio_lock(bool lock);
