// The event-selection queries as a piece's script calls them (BackDoor 12), for the tests of the
// event responses and of the senders the plug-in host lists.
#pragma once

#include <string>
#include <vector>

#include "engine/interact/interact.h"
#include "foundation/services.h"
#include "script/functions/sysfn.h"
#include "script/lang/value.h"

// BackDoor(12, values...) as the script gets it, as text.
inline std::string backdoor12(const std::vector<int32_t>& values) {
  std::vector<ExprValue> a(values.size() + 1);
  value_set_int(12, &a[0]);
  for (size_t i = 0; i < values.size(); ++i) value_set_int(values[i], &a[i + 1]);
  ExprValue r;
  value_init(&r);
  sysfn_call_by_id(0, kSysFnFirst + 126, int(values.size() + 1), a.data(), &r);
  value_convert(&r, VT_TEXT);
  std::string out;
  {
    TextLock lock(&r);
    if (lock.get()) out = lock.get();
  }
  value_free(&r);
  return out;
}

// The selection queries answered over the senders `info` describes, as the engine's start-up
// installs them; the services as they were come back when it goes.
class SenderQueries {
 public:
  explicit SenderQueries(decltype(PluginServices::event_sender_info) info) {
    PluginServices plugins = saved_;
    plugins.event_sender_info = info;
    services_install(plugins);
    EngineServices engine = engine_saved_;
    engine.event_selection_query = event_selection_query;
    services_install(engine);
  }
  ~SenderQueries() {
    services_install(saved_);
    services_install(engine_saved_);
  }
  SenderQueries(const SenderQueries&) = delete;
  SenderQueries& operator=(const SenderQueries&) = delete;

 private:
  const PluginServices saved_ = plugin_services();
  const EngineServices engine_saved_ = engine_services();
};
