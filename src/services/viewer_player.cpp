// The sound player's object of the built-in library (see viewer_player.h).
#include "services/viewer_player.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "services/viewer_sound.h"

namespace {

// Wraps a SoundPlayer as a host object that callers reach through the operation table kOps. The
// object itself stores just one pointer: setup puts a new SoundPlayer there, operations fetch it
// back through player_of, and teardown deletes it. Setup must therefore have succeeded before an
// operation that uses the player runs.
SoundPlayer* player_of(VuxSoundPlayer* self) {
  return *plux::host_object_data<SoundPlayer*>(reinterpret_cast<plux::HostObject*>(self));
}

VuxResult p_load(VuxSoundPlayer* self, const uint8_t* data, uint32_t size, int32_t internal, char* error,
                 uint32_t error_size) {
  DecodedSound d;
  std::string why;
  if (error && error_size) *error = 0;
  // Decodes into a local, so a sound that is refused leaves the one already held, and its
  // playback, as they were.
  if (!sound_decode(data, size, internal != 0, &d, &why)) {
    if (error && error_size) {
      // One byte is kept for the terminator: a 20-byte reason with error_size 8 gives 7 bytes and
      // a zero at error[7].
      const size_t n = std::min<size_t>(why.size(), error_size - 1);
      std::memcpy(error, why.data(), n);
      error[n] = 0;
    }
    return VUX_E_NOT_FOUND;
  }
  player_of(self)->load(std::move(d));
  return VUX_OK;
}
VuxResult p_play(VuxSoundPlayer* self, int32_t count) { return player_of(self)->play(count) ? VUX_OK : VUX_E_BAD_STATE; }
VuxResult p_stop(VuxSoundPlayer* self) {
  player_of(self)->stop();
  return VUX_OK;
}
int32_t p_pause(VuxSoundPlayer* self, int32_t paused) { return player_of(self)->pause(paused != 0) ? 1 : 0; }
int32_t p_seek(VuxSoundPlayer* self, int32_t position) { return player_of(self)->seek(position) ? 1 : 0; }
int32_t p_position(VuxSoundPlayer* self) { return static_cast<int32_t>(player_of(self)->position()); }
int32_t p_is_playing(VuxSoundPlayer* self) { return player_of(self)->playing() ? 1 : 0; }
// p_load decodes the whole sound before it returns, so there is no loading state to wait for.
int32_t p_poll_ready(VuxSoundPlayer*) { return 1; }
VuxResult p_set_rate(VuxSoundPlayer* self, int32_t rate) {
  player_of(self)->set_rate(rate);
  return VUX_OK;
}
int32_t p_length(VuxSoundPlayer* self) { return static_cast<int32_t>(player_of(self)->length()); }
int32_t p_devices(VuxSoundPlayer*) { return platform_started() ? backend().audio_devices() : 0; }
int32_t p_sample_rate(VuxSoundPlayer* self) { return static_cast<int32_t>(player_of(self)->sound().rate); }

// The entries are matched by position, so their order must follow the fields of VuxSoundPlayerOps.
const VuxSoundPlayerOps kOps = {plux::hio_query, plux::hio_addref, plux::hio_release, p_load, p_play, p_stop,
                                p_pause, p_seek, p_position, p_is_playing, p_poll_ready, p_set_rate, p_length,
                                p_devices, p_sample_rate};

}  // namespace

const void* sound_player_ops() { return &kOps; }
uint32_t sound_player_extra() { return sizeof(SoundPlayer*); }
VuxResult sound_player_setup(plux::HostObject* o) {
  // The nothrow form turns a failed allocation into a result code.
  SoundPlayer* p = new (std::nothrow) SoundPlayer();
  if (!p) return VUX_E_NO_MEMORY;
  *plux::host_object_data<SoundPlayer*>(o) = p;
  return VUX_OK;
}
void sound_player_teardown(plux::HostObject* o) {
  // The destructor also detaches the player from the audio output if it was connected.
  delete *plux::host_object_data<SoundPlayer*>(o);
  *plux::host_object_data<SoundPlayer*>(o) = nullptr;
}
