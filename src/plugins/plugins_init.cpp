/*
 * Connects the plug-in layer to the rest of the program by filling the shared service tables with
 * its functions, and starts and stops that layer. Between the two sides stand small adapters that
 * turn script values into plug-in values and back and reduce result codes to success or failure.
 * Calls on an icon go to its asset, which is made if missing, while calls on a sprite go to the
 * first sprite linked to an existing asset. Event replies pass through one shared function that
 * remembers whichever reply was installed before it.
 */
#include "plugins/plugins_init.h"

#include <string>
#include <vector>

#include "foundation/services.h"
#include "plugins/asset_preload.h"
#include "plugins/assets.h"
#include "plugins/cmi.h"
#include "plugins/host.h"
#include "plugins/host_values.h"
#include "plugins/installed.h"
#include "plugins/net.h"
#include "plugins/scripting.h"
#include "plugins/senders.h"

namespace {

// Kind 0 is the palette and 1 a motion step; every other number is sent as timed.
void notify(int kind) {
  using plux::NotifyKind;
  plux::notify_send(kind == 0 ? NotifyKind::kPalette : kind == 1 ? NotifyKind::kMotionStep : NotifyKind::kTimed);
}

// The motion task keeps running while a plug-in wants motion steps.
int tempo_tick() {
  plux::notify_send(plux::NotifyKind::kMotionStep);
  // Counted after the send, so a plug-in that drops out while handling this step no longer keeps
  // the task alive.
  return plux::notify_client_count(plux::NotifyKind::kMotionStep) > 0 ? 1 : 0;
}

using ReplyFn = void (*)(int32_t, int32_t, const ExprValue*, int32_t);
ReplyFn g_other_reply = nullptr;  // the reply of whoever else sends events (the input script's sender)

// The plug-in senders are asked first; a reply they do not accept goes on to the earlier handler,
// if there is one.
void event_reply(int32_t sender, int32_t event_symbol, const ExprValue* value, int32_t refcon) {
  if (!plux::sender_reply(sender, event_symbol, value, refcon) && g_other_reply) g_other_reply(sender, event_symbol, value, refcon);
}

// ---- the script's calls of sprite assets --------------------------------------------------------------
// The icon's asset (made when missing with `make`); null when it cannot be had.
plux::AssetIconObject* asset_of(int32_t icon, bool make) {
  // Starts as null because the result of asset_index_get is ignored; callers test the pointer
  // alone.
  plux::AssetIconObject* o = nullptr;
  if (make) (void)plux::asset_index_get(icon, 0, &o);
  else o = plux::asset_index_find(icon);
  return o;
}
// Looks the asset up without making it, so this is null for an icon with no asset as well as for
// an asset that no sprite uses.
VuxSprite* first_link(int32_t icon) {
  plux::AssetIconObject* o = asset_of(icon, false);
  return o && o->links ? o->links->iface : nullptr;
}

int icon_property_set(int32_t icon, int32_t property, const ExprValue* value) {
  plux::AssetIconObject* o = asset_of(icon, true);
  return o && plux::asset_set_property(o, property, value) == VUX_OK ? 1 : 0;
}
bool icon_property_get(int32_t icon, int32_t property, ExprValue* out) {
  plux::AssetIconObject* o = asset_of(icon, true);
  return o && plux::asset_get_property(o, property, out) == VUX_OK;
}
bool icon_call(int32_t icon, int32_t handler, int n, const ExprValue* args, ExprValue* out) {
  plux::AssetIconObject* o = asset_of(icon, true);
  return o && plux::asset_call_handler(o, handler, n, args, out) == VUX_OK;
}

// The script's value is copied, and the conversion works on the copy, which is freed as soon as
// the plug-in value exists. The plug-in value is cleared before the conversion so that the release
// at the end is valid on the failing path too.
int sprite_property_set(int32_t icon, int32_t property, const ExprValue* value) {
  VuxSprite* link = first_link(icon);
  ExprValue copy;
  if (!link || value_copy(&copy, value) != 0) return 0;
  VuxValue v;
  plux::vux_value_clear(&v);
  const bool converted = plux::vux_value_from_internal(&copy, &v, true) == VUX_OK;
  value_free(&copy);
  const bool done = converted && link->ops->SetProperty(link, property, &v) == VUX_OK;
  plux::vux_value_release(&v);
  return done ? 1 : 0;
}
bool sprite_property_get(int32_t icon, int32_t property, ExprValue* out) {
  VuxSprite* link = first_link(icon);
  if (!link) return false;
  VuxValue v;
  plux::vux_value_clear(&v);
  bool done = link->ops->GetProperty(link, property, &v) == VUX_OK;
  if (done) done = plux::vux_value_to_internal(&v, out, true) == VUX_OK;
  plux::vux_value_release(&v);
  return done;
}
// The link's handler with a first slot left empty and the arguments after it; the conversion
// stops at the first argument it cannot make, and then nothing is called.
bool sprite_call(int32_t icon, int32_t handler, int n, const ExprValue* args, ExprValue* out) {
  VuxSprite* link = first_link(icon);
  // A negative n has to be refused before the vector is sized: as size_t, -2 would ask for an
  // enormous number of slots.
  if (!link || n < 0) return false;
  std::vector<VuxValue> slots(size_t(n) + 1);
  for (VuxValue& v : slots) plux::vux_value_clear(&v);
  int made = 0;
  bool ok = true;
  for (; made < n; ++made) {
    ExprValue copy;
    if (value_copy(&copy, &args[made]) != 0) {
      ok = false;
      break;
    }
    // Argument 0 goes to slot 1, argument 1 to slot 2 and so on; slot 0 keeps its cleared value.
    ok = plux::vux_value_from_internal(&copy, &slots[size_t(made) + 1], true) == VUX_OK;
    value_free(&copy);
    if (!ok) break;
  }
  if (ok) {
    VuxValue result;
    plux::vux_value_clear(&result);
    // The count passed includes the empty first slot, so two arguments are sent as three. The
    // result is converted only if the call succeeded.
    ok = link->ops->Call(link, handler, n + 1, slots.data(), &result) == VUX_OK &&
         plux::vux_value_to_internal(&result, out, true) == VUX_OK;
    plux::vux_value_release(&result);
  }
  // made is the number of arguments converted, and they sit in slots 1 to made. If the third of
  // three fails, made is 2 and slots 2 and 1 are released, the last one first.
  for (int i = made; i >= 1; --i) plux::vux_value_release(&slots[size_t(i)]);
  return ok;
}

}  // namespace

bool plugins_start() {
  // Begins with the table as it stands, so entries not set below keep their present functions.
  PluginServices s = plugin_services();
  s.net_fetch = plux::net_fetch_for_script;
  // The cache lookup returns 0 when it finds the URL, the reverse of what this service returns.
  s.net_cached = [](const char* url) { return plux::net_cache_find(url, nullptr) == 0 ? 1 : 0; };
  s.net_forget = [](const char* url) { (void)plux::net_cache_remove(url); };
  s.net_cache_data = plux::net_cache_copy;
  s.net_cache_store = plux::net_cache_store;
  s.plux_create = [](const void* clsid, const void* iid, void** out) -> int32_t {
    // Cleared before the other arguments are checked, so a caller who passed out finds null after
    // a refusal.
    if (out) *out = nullptr;
    if (!clsid || !iid || !out) return static_cast<int32_t>(VUX_E_NOT_FOUND);
    return static_cast<int32_t>(plux::plugin_create_instance(plux::vux_host_session(),
                                                             *static_cast<const VuxGuid*>(clsid),
                                                             *static_cast<const VuxGuid*>(iid), out));
  };
  s.plux_error_code = [](int32_t r) { return plux::vux_error_to_code(static_cast<VuxResult>(r)); };
  s.plux_viewer = []() -> void* { return plux::vux_viewer(); };
  s.asset_preload = plux::asset_preload_icon;
  s.asset_release = plux::asset_release_icon;
  s.assets_loaded_bytes = plux::asset_index_loaded_size;
  s.notify = notify;
  s.notify_next_due = [](int slack) { return plux::notify_next_due(slack != 0); };
  s.registration_file_name = [](void* file, char* buffer, int size) {
    // Must come before the cast below, which would turn a size of -1 into 4294967295.
    if (size <= 0) return 1;
    return static_cast<int>(plux::plux_registration_file_name(static_cast<VuxDictionary*>(file), buffer, uint32_t(size)));
  };
  s.tempo_tick = tempo_tick;
  s.sound_player = []() -> void* {
    VuxViewer* v = plux::vux_viewer();
    VuxSoundPlayer* p = nullptr;
    // The sound player is an optional entry of the viewer's table, hence the test of the function
    // pointer before the call.
    if (!v || !v->ops->SoundPlayer || v->ops->SoundPlayer(v, &p) != VUX_OK) return nullptr;
    return p;
  };
  // Remembers the earlier reply before the next line replaces it. The comparison matters when this
  // runs a second time: event_reply would otherwise be stored as its own fallback and call itself
  // without end for a reply the senders do not accept.
  if (s.event_reply != event_reply) g_other_reply = s.event_reply;
  s.event_reply = event_reply;
  s.event_sender_info = plux::sender_info;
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
  s.asset_cache_total = plux::asset_cache_total;
  s.asset_cache_oldest = [] { return uint32_t(plux::asset_cache_oldest_time()); };
  s.asset_cache_purge = plux::asset_cache_purge;
  s.sprite_assets_destroy = plux::asset_index_clear;
  s.sprite_assets_forget = plux::asset_index_clear;
  s.sprite_assets_drop_unused = [] { (void)plux::asset_index_drop_unused(); };
  s.icon_property_set = icon_property_set;
  s.icon_property_get = icon_property_get;
  s.icon_call = icon_call;
  s.sprite_call = sprite_call;
  s.sprite_property_set = sprite_property_set;
  s.sprite_property_get = sprite_property_get;
  s.plux_installed_list = []() -> const char* {
    // Static so that the returned pointer outlives the call; the text stays valid until the next
    // call replaces it.
    static std::string text;
    text = plux::plux_installed_list();
    return text.c_str();
  };
  s.transition_find = plux::fx_plugin_find;
  s.transition_begin = plux::fx_plugin_begin;
  s.transition_step = plux::fx_plugin_step;
  s.transition_end = plux::fx_plugin_end;
  services_install(s);
  // The watches of asset properties tell the asset.
  EngineServices e = engine_services();
  // The action table starts at action number 2, so the number is shifted down by 2 to get its
  // index.
  e.watch_actions[plux::kAssetWatchAction - 2] = plux::asset_watch_action;
  services_install(e);
  plux::builtin_add_class(&plux::kFileStreamClass);
  // vrbo_start is reached only with a running session; the caller learns of a failure from the
  // false result.
  if (plux::vux_session_start() != VUX_OK) return false;
  plux::vrbo_start();
  return true;
}

// Takes things down against the order of plugins_start: the lists, vrbo and the senders go first,
// and the session they worked under is stopped last.
void plugins_stop() {
  plux::cmi_release_lists();
  plux::vrbo_stop();
  plux::senders_clear();
  plux::vux_session_stop();
}
