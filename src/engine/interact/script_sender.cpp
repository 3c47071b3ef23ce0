// The stand-in event sender of headless runs: the input script's `event` lines become plug-in
// events sent to the piece (as a Plux or sprite asset would send them), and the piece's replies to
// them are written to the run trace. Each sender name gets its own handle from kScriptSenderFirst
// on; replies to any other sender go on to the plug-in host.
#include <string>
#include <vector>

#include "engine/interact/interact.h"
#include "engine/kernel/trace.h"
#include "foundation/services.h"
#include "platform/backend/backend.h"
#include "platform/win32/text.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/value.h"

namespace {

constexpr int32_t kScriptSenderFirst = 0x5C510001;
constexpr size_t kScriptSendersMax = 1000;

using ReplyFn = void (*)(int32_t, int32_t, const ExprValue*, int32_t);
ReplyFn g_host_reply = nullptr;
std::vector<std::string> g_senders;  // display names by handle - kScriptSenderFirst

int32_t handle_of(const std::string& sender) {
  for (size_t i = 0; i < g_senders.size(); ++i)
    if (g_senders[i] == sender) return kScriptSenderFirst + int32_t(i);
  if (g_senders.size() >= kScriptSendersMax) return 0;  // no handle: replies go nowhere
  g_senders.push_back(sender);
  return kScriptSenderFirst + int32_t(g_senders.size() - 1);
}

void receive(const ScriptPluginEvent& in) {
  const std::string sender = text_from_utf8(in.sender), name = text_from_utf8(in.name);
  std::vector<std::string> names;
  std::vector<ExprValue> args(in.args.size());
  for (size_t i = 0; i < in.args.size(); ++i) {
    names.push_back(text_from_utf8(in.args[i].name));
    if (in.args[i].number) {
      value_set_int(int32_t(std::stol(in.args[i].value)), &args[i]);
    } else if (!value_set_text(&args[i], text_from_utf8(in.args[i].value).c_str())) {
      value_init(&args[i]);
    }
  }
  std::vector<const char*> name_ptrs;
  for (const std::string& n : names) name_ptrs.push_back(n.c_str());
  PluginEvent e;
  e.sender_name = sender.c_str();
  e.event_name = name.c_str();
  e.sender = handle_of(sender);
  e.arg_count = int(args.size());
  e.args = args.data();
  e.arg_names = name_ptrs.data();
  e.wants_reply = in.reply;
  e.reply_refcon = in.refcon;
  event_post(e);
  for (ExprValue& v : args) value_free(&v);
}

void reply(int32_t sender, int32_t event_symbol, const ExprValue* value, int32_t refcon) {
  const int64_t index = int64_t(sender) - kScriptSenderFirst;
  if (index < 0 || index >= int64_t(g_senders.size())) {
    if (g_host_reply) g_host_reply(sender, event_symbol, value, refcon);
    return;
  }
  char event[256] = {};
  symbol_name(event_symbol, event, sizeof event);
  std::string text;
  ExprValue c;
  if (value && !value_copy(&c, value)) {
    value_convert(&c, VT_TEXT);
    TextLock lock(&c);
    if (lock.get()) text = lock.get();
    value_free(&c);
  }
  trace_reply(g_senders[size_t(index)].c_str(), event, text.c_str(), refcon);
}

}  // namespace

void script_sender_install() {
  if (!platform_started() || !backend().is_headless()) return;
  backend_set_plugin_event_observer(receive);
  PluginServices s = plugin_services();
  if (s.event_reply != reply) g_host_reply = s.event_reply;
  s.event_reply = reply;
  services_install(s);
}
