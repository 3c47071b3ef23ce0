// The sound player as an object of the built-in library: the VuxSoundPlayer operations over a
// SoundPlayer (services/viewer_sound.h).
#pragma once

#include <q5w/plux.h>

#include "plugins/host.h"

const void* sound_player_ops();
uint32_t sound_player_extra();
VuxResult sound_player_setup(plux::HostObject* o);
void sound_player_teardown(plux::HostObject* o);
