// Several audio sources on the backend's one output (see audio_mix.h).
#include "platform/backend/audio_mix.h"

#include <algorithm>
#include <vector>

namespace {

class Mixer : public AudioSource {
 public:
  std::vector<AudioSource*> sources;
  Backend* open = nullptr;  // the backend whose output the mixer is, null none
  void render(int16_t* out, uint32_t frames) override {
    for (AudioSource* s : sources) s->render(out, frames);
  }
};
Mixer g_mixer;

}  // namespace

bool audio_attach(AudioSource* source) {
  if (!source) return false;
  Backend& b = backend();
  if (g_mixer.open != &b) {  // not open, or open on a backend that has stopped since
    if (b.audio_devices() <= 0 || !b.audio_open(&g_mixer)) return false;
    g_mixer.open = &b;
  }
  b.audio_lock(true);
  if (std::find(g_mixer.sources.begin(), g_mixer.sources.end(), source) == g_mixer.sources.end())
    g_mixer.sources.push_back(source);
  b.audio_lock(false);
  return true;
}

void audio_detach(AudioSource* source) {
  auto it = std::find(g_mixer.sources.begin(), g_mixer.sources.end(), source);
  if (it == g_mixer.sources.end()) return;
  if (!platform_started()) {
    g_mixer.sources.erase(it);
    if (g_mixer.sources.empty()) g_mixer.open = nullptr;
    return;
  }
  Backend& b = backend();
  b.audio_lock(true);
  g_mixer.sources.erase(it);
  b.audio_lock(false);
  if (g_mixer.sources.empty() && g_mixer.open == &b) {
    b.audio_close();
    g_mixer.open = nullptr;
  }
}
