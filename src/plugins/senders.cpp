// The table of live event senders (see senders.h).
#include "plugins/senders.h"

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "plugins/host_values.h"
#include "plugins/msgtable.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/value.h"

namespace plux {

namespace {

constexpr VuxGuid kIidEventSender = VUX_IID_EVENT_SENDER;
constexpr int32_t kHandleFirst = 0x5E000001;
constexpr size_t kSendersMax = 1024;
constexpr uint32_t kTableMax = 64000;
constexpr int32_t kArgsMax = 32;

struct Sender {
  VuxUnknown* object = nullptr;     // one reference; null once unregistered
  VuxEventSender* events = nullptr;  // its event-sender interface (one reference), or null
  std::string name;                  // "Plux " and its name
  std::vector<HandlerDesc> table;    // its events, as its event table describes them
};
std::vector<Sender> g_senders;  // handle = kHandleFirst + index; an index is never reused

int32_t register_sender(VuxUnknown* object) {
  for (size_t i = 0; i < g_senders.size(); ++i)
    if (g_senders[i].object == object) return kHandleFirst + int32_t(i);
  if (g_senders.size() >= kSendersMax) return 0;
  Sender s;
  s.object = object;
  object->ops->AddRef(object);
  void* p = nullptr;
  if (object->ops->QueryInterface(object, &kIidEventSender, &p) == VUX_OK && p) s.events = static_cast<VuxEventSender*>(p);
  std::string plux = "Plux";
  if (s.events) {
    char name[256] = {};
    if (s.events->ops->Name(s.events, name, sizeof name) == VUX_OK) {
      name[sizeof name - 1] = 0;
      plux = name;
    }
    std::vector<char> buf(kTableMax, 0);
    if (s.events->ops->EventTable(s.events, buf.data(), int32_t(kTableMax)) == VUX_OK)
      s.table = msgtable_parse_events(buf.data(), kTableMax, plux);
  }
  s.name = "Plux " + plux;
  g_senders.push_back(std::move(s));
  return kHandleFirst + int32_t(g_senders.size() - 1);
}

Sender* sender_of(int32_t handle) {
  const int64_t i = int64_t(handle) - kHandleFirst;
  if (i < 0 || i >= int64_t(g_senders.size()) || !g_senders[size_t(i)].object) return nullptr;
  return &g_senders[size_t(i)];
}

bool same_nocase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

}  // namespace

VuxResult sender_post_event(int32_t name, VuxUnknown* sender, int32_t count, const VuxValue* args, bool wants_reply,
                            intptr_t reply, int32_t sender_icon, const char* icon_name) {
  if (!sender || count < 0 || count > kArgsMax || (count && !args)) return VUX_E_NOT_FOUND;
  char event[256] = {};
  if (symbol_name(name, event, sizeof event) <= 0) return VUX_E_NOT_FOUND;
  const char* bare = event[0] == '#' ? event + 1 : event;
  const int32_t handle = register_sender(sender);
  Sender* s = sender_of(handle);
  const HandlerDesc* desc = nullptr;
  if (s)
    for (const HandlerDesc& h : s->table)
      if (same_nocase(h.name, bare)) {
        desc = &h;
        break;
      }
  const size_t n = static_cast<size_t>(count);
  std::vector<ExprValue> values(n);
  std::vector<std::string> names(n);
  std::vector<const char*> name_ptrs(n);
  for (int32_t i = 0; i < count; ++i) {
    VuxValue v = args[i];
    value_init(&values[size_t(i)]);
    (void)vux_value_to_internal(&v, &values[size_t(i)], false);
    if (desc && size_t(i) < desc->args.size() && !desc->args[size_t(i)].name.empty())
      names[size_t(i)] = desc->args[size_t(i)].name;
    else
      names[size_t(i)] = "arg" + std::to_string(i);
    name_ptrs[size_t(i)] = names[size_t(i)].c_str();
  }
  const char* from = icon_name ? icon_name : s ? s->name.c_str() : "Plux ";
  const int32_t r = engine_services().plugin_event_post(from, bare, handle, sender_icon, count,
                                                        values.data(), name_ptrs.data(), wants_reply ? 1 : 0,
                                                        int32_t(reply));
  for (ExprValue& v : values) value_free(&v);
  return r;
}

bool sender_reply(int32_t handle, int32_t event_symbol, const ExprValue* value, int32_t refcon) {
  Sender* s = sender_of(handle);
  if (!s) return false;
  if (!s->events || !value) return true;
  ExprValue copy;
  if (value_copy(&copy, value) != 0) return true;
  VuxValue v;
  vux_value_clear(&v);
  if (vux_value_from_internal(&copy, &v, true) != VUX_OK) {
    value_free(&copy);
    return true;  // a value the host cannot convert is not sent
  }
  s->events->ops->Reply(s->events, event_symbol, &v, refcon);
  vux_value_release(&v);
  return true;
}

int sender_count() {
  int n = 0;
  for (const Sender& s : g_senders) n += s.object ? 1 : 0;
  return n;
}

namespace {
// Sender n (from 1) among the live ones.
const Sender* live_sender(int32_t n) {
  for (const Sender& s : g_senders)
    if (s.object && --n == 0) return &s;
  return nullptr;
}
int32_t put_text(const std::string& t, char* text, int32_t size) {
  if (text && size > 0) std::snprintf(text, size_t(size), "%s", t.c_str());
  return int32_t(t.size());
}
}  // namespace

int32_t sender_info(int32_t what, int32_t n, int32_t m, char* text, int32_t size) {
  if (text && size > 0) text[0] = 0;
  if (what == 0) return sender_count();
  const Sender* s = n > 0 ? live_sender(n) : nullptr;
  if (!s) return -1;
  if (what == 1) return put_text(s->name, text, size);
  if (what == 2) return int32_t(s->table.size());
  if (m < 1 || size_t(m) > s->table.size() || (what != 3 && what != 4)) return -1;
  const HandlerDesc& h = s->table[size_t(m - 1)];
  if (what == 3) {
    put_text(h.name, text, size);
    return h.arg_count;
  }
  return put_text(h.prototype, text, size);
}

void senders_clear() {
  // Released last registered first; the handles stay used, so a stale one names nobody.
  for (size_t i = g_senders.size(); i-- > 0;) {
    Sender& s = g_senders[i];
    if (s.events) VUX_RELEASE(s.events);
    if (s.object) s.object->ops->Release(s.object);
    s.events = nullptr;
    s.object = nullptr;
    s.table.clear();
  }
}

}  // namespace plux
