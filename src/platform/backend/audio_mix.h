// Several audio sources on the backend's one output: the sounds of sound icons and the sound of
// digital movies play at the same time, each adding its samples into the same buffer (an
// AudioSource adds into what `out` holds, clamping to 16 bits).
//
// Owns: the mixer, which is the backend's audio source while any source is attached.
// Promises: the first attach opens the output, the last detach closes it; a source is rendered
// after the ones attached before it; attaching and detaching hold the backend's audio lock, so a
// source is never rendered after audio_detach returns.
#pragma once

#include "platform/backend/backend.h"

// False when the machine has no audio output (the source is then not attached).
bool audio_attach(AudioSource* source);
// Safe for a source not attached, and after the platform stopped.
void audio_detach(AudioSource* source);
