#include "plugins/plugins_init.h"

#include "foundation/services.h"
#include "plugins/host.h"

namespace {

void notify(int kind) {
  using plux::NotifyKind;
  plux::notify_send(kind == 0 ? NotifyKind::kPalette : kind == 1 ? NotifyKind::kMotionStep : NotifyKind::kTimed);
}

// The motion task keeps running while a plug-in wants motion steps.
int tempo_tick() {
  plux::notify_send(plux::NotifyKind::kMotionStep);
  return plux::notify_client_count(plux::NotifyKind::kMotionStep) > 0 ? 1 : 0;
}

}  // namespace

bool plugins_start() {
  PluginServices s = plugin_services();
  s.notify = notify;
  s.notify_next_due = [](int slack) { return plux::notify_next_due(slack != 0); };
  s.tempo_tick = tempo_tick;
  s.sound_player = []() -> void* {
    VuxViewer* v = plux::vux_viewer();
    VuxSoundPlayer* p = nullptr;
    if (!v || !v->ops->SoundPlayer || v->ops->SoundPlayer(v, &p) != VUX_OK) return nullptr;
    return p;
  };
  services_install(s);
  return plux::vux_session_start() == VUX_OK;
}

void plugins_stop() { plux::vux_session_stop(); }
