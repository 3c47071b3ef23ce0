// The sound icon and the program's one sound: playing a sound icon's sound (or a button state's)
// through the viewer service's sound player, the flow waiting for it, concurrent and perpetual
// sounds, play modes (once, n times, until true), the play rate, the 100 ms poll, pausing,
// seeking and the sound rows of the system variables.
//
// Owns: `SoundPlayState`, the player reference, the perpetual icons and their begin conditions.
// Promises: a sound that cannot be played shows message 90 (until the user silences it) and the
// flow goes on; without a viewer service or an audio device sounds are silent and a waiting flow
// is released at once; a rate never reaches 0.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/memhandle.h"

// What the sound needs of the flow kernel, which lies beside media; the shell installs it.
struct SoundKernel {
  int32_t (*current_icon)() = nullptr;
  void (*hold)() = nullptr;                  // the flow waits for the sound (kernel state 2)
  void (*release)(int32_t icon) = nullptr;   // the waiting icon lets the flow go on
  // An icon whose calculation played the sound goes on with what it does after its calculation.
  void (*resume)(int32_t icon) = nullptr;
  int (*sound_done)() = nullptr;             // kernel state 10 to 4; 1 when it was in 10
  void (*run_calc)(int32_t icon) = nullptr;  // the icon's attached calculation
};
void sound_set_kernel(const SoundKernel& k);

// The sound's module request handler (module slot 16): it keeps no block; a save, a suspend, the
// end of the run and the presentation closing stop the sound (a sound does not play on across a
// jump to another piece), and the end of the run forgets the perpetual sounds.
struct ModuleRequest;
int sound_module_request(ModuleRequest* req);

bool sound_init();
void sound_term();
// The sound icon's enter message.
int32_t sound_exec(int32_t icon);
int sound_play_icon(int32_t icon, int wait);
// Takes the chunk and record handles (freed when the sound ends). 0 when the sound started.
int sound_play(int32_t icon, MemHandle chunk, MemHandle record, uint32_t record_size, int wait, int start_now,
               int concurrency, int mode);
void sound_stop(int force);
void sound_stop_if_playing();
void sound_idle();
// The kernel entered a sound icon that waits for the sound now playing (kernel state 10).
void sound_wait_after(int32_t icon);
bool sound_is_playing();
bool sound_playing();  // SoundPlaying: playing, not paused
int32_t sound_current_icon();
// The name of an icon's linked sound file: its first expression property numbered 1700-1999
// (its number in *property, when given); false when it names none.
bool sound_linked_file_name(int32_t icon, std::string* name, uint16_t* property = nullptr);

// The media operations of sound icons: 0 or an error (8004 not a sound icon, 8006 no sound).
int sound_pause(int flag);
int sound_seek(int32_t position);
int sound_position_samples(int32_t* out);
// The icon's sound as its reader describes it (a stored holder's sound), or as its internal
// header gives it (the media size and format left 0): 0; 8004 without out or icon, 8006 when the
// icon resolves to nothing or its sound cannot be read.
struct SoundDescription;
int sound_describe(int32_t icon, SoundDescription* out);
int sound_length_samples(int32_t icon, int32_t* out);
int sound_samples_to_ms(int32_t icon, int32_t n, int32_t* out);
int sound_ms_to_samples(int32_t icon, int32_t ms, int32_t* out);
int sound_rate(int32_t icon, int32_t* out);
int32_t sound_file_bytes(int32_t icon);
int32_t sound_device_count();
// The preroll of an icon's media: the value kept in its value slot, else GlobalPreroll read in
// its context, as an integer (0 when neither converts).
int32_t media_preroll(int32_t icon);
