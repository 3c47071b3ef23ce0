#include "plugins/plugins_init.h"

#include "foundation/services.h"
#include "plugins/host.h"
#include "plugins/senders.h"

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

using ReplyFn = void (*)(int32_t, int32_t, const ExprValue*, int32_t);
ReplyFn g_other_reply = nullptr;  // the reply of whoever else sends events (the input script's sender)

void event_reply(int32_t sender, int32_t event_symbol, const ExprValue* value, int32_t refcon) {
  if (!plux::sender_reply(sender, event_symbol, value, refcon) && g_other_reply) g_other_reply(sender, event_symbol, value, refcon);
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
  if (s.event_reply != event_reply) g_other_reply = s.event_reply;
  s.event_reply = event_reply;
  services_install(s);
  return plux::vux_session_start() == VUX_OK;
}

void plugins_stop() {
  plux::senders_clear();
  plux::vux_session_stop();
}
