// The sdl backend's audio output (see sdl_audio.h).
#include "platform/backend/sdl/sdl_audio.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct SdlAudio {
  bool tried = false;  // the audio subsystem was asked for
  bool ready = false;  // and started
  int devices = 0;
  SDL_AudioDeviceID device = 0;
  SDL_AudioStream* convert = nullptr;  // null: the device takes our format as it is
  AudioSource* source = nullptr;
  std::vector<int16_t> chunk;
};
// Shared with the callback, which SDL runs on its own audio thread while a device is open and not
// paused.
SdlAudio g_audio;

bool subsystem() {
  if (g_audio.tried) return g_audio.ready;
  // Set before the attempt, so a failure is remembered and reported once.
  g_audio.tried = true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "q5w: no audio output (%s); sounds are silent\n", SDL_GetError());
    return false;
  }
  g_audio.ready = true;
  const int n = SDL_GetNumAudioDevices(0);
  // A driver that cannot list its devices (-1) still has its default one.
  g_audio.devices = n < 0 ? 1 : n;
  return true;
}

// Fills exactly len bytes, with silence where no sound is available. Without a converter the
// source writes straight into SDL's buffer, at 4 bytes per frame (two 16-bit channels).
void SDLCALL pull(void*, Uint8* out, int len) {
  SdlAudio& a = g_audio;
  if (!a.source) {
    std::memset(out, 0, static_cast<size_t>(len));
    return;
  }
  if (!a.convert) {
    a.source->render(reinterpret_cast<int16_t*>(out), static_cast<uint32_t>(len) / 4);
    return;
  }
  constexpr uint32_t kFrames = 512;
  a.chunk.resize(kFrames * 2);
  // Feeds 512 frames, 2048 bytes, at a time until the converted output covers the request. What is
  // left over stays in the stream for the next call.
  while (SDL_AudioStreamAvailable(a.convert) < len) {
    a.source->render(a.chunk.data(), kFrames);
    if (SDL_AudioStreamPut(a.convert, a.chunk.data(), kFrames * 4) != 0) break;
  }
  const int got = SDL_AudioStreamGet(a.convert, out, len);
  // A negative count means an error and silences the whole buffer; a short one only the rest.
  if (got < len) std::memset(out + (got < 0 ? 0 : got), 0, static_cast<size_t>(len - (got < 0 ? 0 : got)));
}

}  // namespace

int sdl_audio_devices() { return subsystem() ? g_audio.devices : 0; }

bool sdl_audio_open(AudioSource* source) {
  if (g_audio.device) sdl_audio_close();
  if (!subsystem()) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = pull;
  // SDL may change the wanted format and reports the real one in have. The device starts paused,
  // so the converter and source can be set before the callback runs.
  g_audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (!g_audio.device) {
    std::fprintf(stderr, "q5w: cannot open the audio device (%s); sounds are silent\n", SDL_GetError());
    // From now on sdl_audio_devices reports none, though another open is still attempted.
    g_audio.devices = 0;
    return false;
  }
  if (have.freq != want.freq || have.format != want.format || have.channels != want.channels) {
    g_audio.convert = SDL_NewAudioStream(AUDIO_S16SYS, 2, kAudioRate, have.format, have.channels, have.freq);
    if (!g_audio.convert) {
      SDL_CloseAudioDevice(g_audio.device);
      g_audio.device = 0;
      return false;
    }
  }
  g_audio.source = source;
  SDL_PauseAudioDevice(g_audio.device, 0);
  return true;
}

void sdl_audio_close() {
  // The device goes first: closing it ends the callback, which may be using the converter and
  // source released below.
  if (g_audio.device) SDL_CloseAudioDevice(g_audio.device);
  g_audio.device = 0;
  if (g_audio.convert) SDL_FreeAudioStream(g_audio.convert);
  g_audio.convert = nullptr;
  g_audio.source = nullptr;
}

void sdl_audio_lock(bool lock) {
  if (!g_audio.device) return;
  // While locked the callback does not run, so state that render uses can be changed. Every lock
  // needs its unlock.
  if (lock) SDL_LockAudioDevice(g_audio.device);
  else SDL_UnlockAudioDevice(g_audio.device);
}
