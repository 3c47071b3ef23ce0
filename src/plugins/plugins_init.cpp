#include "plugins/plugins_init.h"

#include "foundation/services.h"
#include "plugins/cmi.h"
#include "plugins/host.h"
#include "plugins/scripting.h"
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
  s.plux_save = plux::vrbo_save_instances;
  s.plux_restore = plux::vrbo_restore_instances;
  s.plux_forget_all = [](int keep_globals) { plux::vrbo_forget_all_instances(keep_globals != 0); };
  s.script_new_object = plux::vrbo_new_instance;
  s.script_forget_object = plux::vrbo_forget_instance;
  s.script_call = plux::vrbo_call_handler;
  s.script_global_call = plux::vrbo_call_global;
  s.script_global_args = plux::vrbo_global_arg_count;
  s.cmi_call = plux::cmi_call;
  s.cmi_list = plux::cmi_list;
  s.cmi_release = plux::cmi_release_lists;
  services_install(s);
  if (plux::vux_session_start() != VUX_OK) return false;
  plux::vrbo_start();
  return true;
}

void plugins_stop() {
  plux::cmi_release_lists();
  plux::vrbo_stop();
  plux::senders_clear();
  plux::vux_session_stop();
}
