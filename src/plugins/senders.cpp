// The table of live event senders (see senders.h).
#include "plugins/senders.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/keycache.h"
#include "foundation/services.h"
#include "plugins/assets.h"
#include "plugins/host.h"
#include "plugins/host_values.h"
#include "plugins/msgtable.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/value.h"
#include "script/vars/varsave.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"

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

// The sender's name (its Plux name; "Plux" when it gives none) and its events, as its event
// table describes them.
void read_events(VuxEventSender* events, std::string* name, std::vector<HandlerDesc>* table) {
  *name = "Plux";
  table->clear();
  if (!events) return;
  char text[256] = {};
  if (events->ops->Name(events, text, sizeof text) == VUX_OK) {
    text[sizeof text - 1] = 0;
    *name = text;
  }
  std::vector<char> buf(kTableMax, 0);
  if (events->ops->EventTable(events, buf.data(), int32_t(kTableMax)) == VUX_OK)
    *table = msgtable_parse_events(buf.data(), kTableMax, *name);
}

int32_t register_sender(VuxUnknown* object) {
  for (size_t i = 0; i < g_senders.size(); ++i)
    if (g_senders[i].object == object) return kHandleFirst + int32_t(i);
  if (g_senders.size() >= kSendersMax) return 0;
  Sender s;
  s.object = object;
  object->ops->AddRef(object);
  void* p = nullptr;
  if (object->ops->QueryInterface(object, &kIidEventSender, &p) == VUX_OK && p) s.events = static_cast<VuxEventSender*>(p);
  std::string plux;
  read_events(s.events, &plux, &s.table);
  s.name = "Plux " + plux;
  g_senders.push_back(std::move(s));
  return kHandleFirst + int32_t(g_senders.size() - 1);
}

Sender* sender_of(int32_t handle) {
  const int64_t i = int64_t(handle) - kHandleFirst;
  if (i < 0 || i >= int64_t(g_senders.size()) || !g_senders[size_t(i)].object) return nullptr;
  return &g_senders[size_t(i)];
}

// The property symbols of event arguments per (sender, event symbol, argument index): the name
// the sender's event table gives the argument, else "arg" and the index from 0. Key index -1
// holds the symbol the event is queued under (its name without a leading "#"). Forgotten when
// the variable store or the symbol dictionary changes, and when the senders are cleared.
// The answers last given are also kept in a small direct-mapped table in front of the cache,
// which a sender sending the same events again and again answers from at once.
struct ArgMemo {
  int32_t handle = 0, event = 0, index = 0, symbol = 0;  // symbol 0: empty
};
constexpr size_t kArgMemoSize = 64;
struct ArgNames {
  KeyCache symbols;
  ArgMemo memo[kArgMemoSize];
  uint32_t store = 0, dictionary = 0;
};
ArgNames g_arg_names;

void arg_names_forget() {
  keycache_clear(&g_arg_names.symbols);
  for (ArgMemo& m : g_arg_names.memo) m = ArgMemo{};
}

void arg_names_check() {
  if (g_arg_names.store == varstore_generation() && g_arg_names.dictionary == symbol_numbers_serial()) return;
  arg_names_forget();
  g_arg_names.store = varstore_generation();
  g_arg_names.dictionary = symbol_numbers_serial();
}

ArgMemo& arg_memo(int32_t handle, int32_t event, int32_t index) {
  const uint32_t h = uint32_t(handle) * 0x9E3779B1u ^ uint32_t(event) * 0x85EBCA77u ^ uint32_t(index) * 0xC2B2AE3Du;
  return g_arg_names.memo[(h >> 16) % kArgMemoSize];
}

// The symbol kept for (handle, event, index), else 0.
int32_t arg_memo_get(int32_t handle, int32_t event, int32_t index) {
  const ArgMemo& m = arg_memo(handle, event, index);
  return m.symbol && m.handle == handle && m.event == event && m.index == index ? m.symbol : 0;
}
void arg_memo_put(int32_t handle, int32_t event, int32_t index, int32_t symbol) {
  arg_memo(handle, event, index) = ArgMemo{handle, event, index, symbol};
}

bool same_nocase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

}  // namespace

namespace {

// The symbol an event is queued under: the plug-in's symbol, or the same name without its
// leading "#"; 0 when the symbol names nothing.
int32_t queued_event_symbol(int32_t name, char (&event)[256]) {
  int32_t symbol = arg_memo_get(0, name, -1);
  if (symbol) return symbol;
  const CacheKey key(0, name, -1, 0);
  if (!keycache_find(&g_arg_names.symbols, key, &symbol)) {
    if (symbol_name(name, event, sizeof event) <= 0) return 0;
    symbol = event[0] == '#' ? symbol_from_name(event + 1, 0) : name;
    if (symbol) keycache_put(&g_arg_names.symbols, key, symbol);
  }
  if (symbol) arg_memo_put(0, name, -1, symbol);
  return symbol;
}

// The property symbol of argument i of the event (0 when memory runs out).
int32_t arg_symbol(const Sender* s, int32_t handle, int32_t event_symbol, int32_t i) {
  int32_t symbol = arg_memo_get(handle, event_symbol, i);
  if (symbol) return symbol;
  const CacheKey key(handle, event_symbol, i, 0);
  if (keycache_find(&g_arg_names.symbols, key, &symbol)) {
    arg_memo_put(handle, event_symbol, i, symbol);
    return symbol;
  }
  const HandlerDesc* desc = nullptr;
  char event[256] = {};
  if (s && symbol_name(event_symbol, event, sizeof event) > 0)
    for (const HandlerDesc& h : s->table)
      if (same_nocase(h.name, event)) {
        desc = &h;
        break;
      }
  const std::string name = desc && size_t(i) < desc->args.size() && !desc->args[size_t(i)].name.empty()
                               ? desc->args[size_t(i)].name
                               : "arg" + std::to_string(i);
  symbol = symbol_from_name(name.c_str(), 0);
  if (symbol) {
    keycache_put(&g_arg_names.symbols, key, symbol);
    arg_memo_put(handle, event_symbol, i, symbol);
  }
  return symbol;
}

}  // namespace

VuxResult sender_post_event(int32_t name, VuxUnknown* sender, int32_t count, const VuxValue* args, bool wants_reply,
                            intptr_t reply, int32_t sender_icon, const char* icon_name) {
  if (!sender || count < 0 || count > kArgsMax || (count && !args)) return VUX_E_NOT_FOUND;
  arg_names_check();
  char event[256] = {};
  const int32_t symbol = queued_event_symbol(name, event);
  if (!symbol) return VUX_E_NOT_FOUND;
  const int32_t handle = register_sender(sender);
  const Sender* s = sender_of(handle);
  ExprValue values[kArgsMax];
  int32_t symbols[kArgsMax];
  for (int32_t i = 0; i < count; ++i) {
    VuxValue v = args[i];
    value_init(&values[i]);
    (void)vux_value_to_internal(&v, &values[i], false);
    symbols[i] = arg_symbol(s, handle, symbol, i);
  }
  const char* from = icon_name ? icon_name : s ? s->name.c_str() : "Plux ";
  int32_t r = int32_t(0x80040002u);  // out of memory
  if (std::find(symbols, symbols + count, 0) == symbols + count)
    r = engine_services().plugin_event_post(from, symbol, handle, sender_icon, count, values, symbols,
                                            wants_reply ? 1 : 0, int32_t(reply));
  for (int32_t i = 0; i < count; ++i) value_free(&values[i]);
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

// ---- the senders an authoring piece can choose from ----------------------------------------------
// Sprite icons whose asset type has an event table come first, in icon order; then the classes
// of the class registry that have the event-sender interface, whether or not one of them has sent
// anything. One object of each such class (and of each asset type asked) is made on first need
// and kept until the plug-ins stop; it only tells its name and its table.
constexpr int kSpriteKind = 14;
constexpr int kPieceSlot = 1;

struct ClassSender {
  VuxGuid clsid{};
  VuxEventSender* events = nullptr;  // one reference
  std::string name;                  // "Plux " and its name
  std::vector<HandlerDesc> table;
};
std::vector<ClassSender> g_classes;
bool g_classes_listed = false;

struct TypeEvents {
  int32_t symbol = 0;
  VuxEventSender* events = nullptr;  // one reference; null when the type sends no events
  std::vector<HandlerDesc> table;
};
std::vector<TypeEvents> g_types;

// An object of an asset type, through its registration, answering the event-sender interface.
VuxEventSender* make_sender(VuxDictionary* registration) {
  VuxRegistryCache* registry = vux_plux_registry();
  void* out = nullptr;
  if (!registry || !registration ||
      registry->ops->CreateForRegistration(registry, registration, &kIidEventSender, &out) != VUX_OK)
    return nullptr;
  return static_cast<VuxEventSender*>(out);
}

int32_t collect_class(const VuxGuid* clsid, const VuxGuid* iid, Library*, void* user) {
  // The registry holds one record per class and interface: each class comes once.
  if (clsid && iid && guid_equal(*iid, kIidEventSender)) static_cast<std::vector<VuxGuid>*>(user)->push_back(*clsid);
  return 0;
}

// The classes of the class registry that have the event-sender interface, in the registry's order.
void list_classes() {
  Session* session = vux_host_session();
  if (g_classes_listed || !session || !session->registry) return;
  g_classes_listed = true;
  std::vector<VuxGuid> found;
  (void)registry_enumerate(session->registry, collect_class, &found);
  for (const VuxGuid& clsid : found) {
    if (g_classes.size() >= kSendersMax) break;
    void* out = nullptr;
    if (plugin_create_instance(session, clsid, kIidEventSender, &out) != VUX_OK || !out) continue;
    ClassSender c;
    c.clsid = clsid;
    c.events = static_cast<VuxEventSender*>(out);
    std::string plux;
    read_events(c.events, &plux, &c.table);
    c.name = "Plux " + plux;
    g_classes.push_back(std::move(c));
  }
}

// The events of a sprite icon's asset type; null when the icon names no asset type or its type
// sends no events.
const TypeEvents* icon_events(int32_t icon) {
  const int32_t symbol = asset_icon_type(icon);
  if (!symbol) return nullptr;
  for (const TypeEvents& t : g_types)
    if (t.symbol == symbol) return t.events ? &t : nullptr;
  const AssetTypeRecord* type = asset_type_find(symbol);
  if (!type) return nullptr;  // not registered (yet): asked again next time
  TypeEvents t;
  t.symbol = symbol;
  t.events = make_sender(type->registration);
  std::string plux;
  if (t.events) read_events(t.events, &plux, &t.table);
  g_types.push_back(std::move(t));
  return g_types.back().events ? &g_types.back() : nullptr;
}

struct Listed {
  std::string name;
  const std::vector<HandlerDesc>* table = nullptr;
  int32_t icon = 0;
};

// Sender n (from 1); false when there is none.
bool listed_sender(int32_t n, Listed* out) {
  if (n < 1) return false;
  const uint32_t count = node_count(kPieceSlot);
  for (uint32_t i = 1; i <= count && i < 0x10000; ++i) {
    const NodeId icon = node_id(kPieceSlot, i);
    if (!node_is_valid(icon) || node_type(icon) != kSpriteKind) continue;
    const TypeEvents* t = icon_events(int32_t(icon));
    if (!t || --n > 0) continue;
    char title[256] = {};
    node_get_title(icon, title, sizeof title);
    out->name = std::string("Icon ") + title;
    out->table = &t->table;
    out->icon = int32_t(icon);
    return true;
  }
  list_classes();
  if (size_t(n) > g_classes.size()) return false;
  out->name = g_classes[size_t(n - 1)].name;
  out->table = &g_classes[size_t(n - 1)].table;
  out->icon = 0;
  return true;
}

int32_t listed_count() {
  int32_t n = 0;
  const uint32_t count = node_count(kPieceSlot);
  for (uint32_t i = 1; i <= count && i < 0x10000; ++i) {
    const NodeId icon = node_id(kPieceSlot, i);
    if (node_is_valid(icon) && node_type(icon) == kSpriteKind && icon_events(int32_t(icon))) ++n;
  }
  list_classes();
  return n + int32_t(g_classes.size());
}

int32_t put_text(const std::string& t, char* text, int32_t size) {
  if (text && size > 0) std::snprintf(text, size_t(size), "%s", t.c_str());
  return int32_t(t.size());
}

void release_listed() {
  for (ClassSender& c : g_classes)
    if (c.events) VUX_RELEASE(c.events);
  g_classes.clear();
  g_classes_listed = false;
  for (TypeEvents& t : g_types)
    if (t.events) VUX_RELEASE(t.events);
  g_types.clear();
}

}  // namespace

int32_t sender_info(int32_t what, int32_t n, int32_t m, char* text, int32_t size) {
  if (text && size > 0) text[0] = 0;
  if (what == 0) return listed_count();
  Listed s;
  if (!listed_sender(n, &s)) return -1;
  if (what == 1) return put_text(s.name, text, size);
  if (what == 2) return int32_t(s.table->size());
  if (what == 5) return s.icon;
  if (m < 1 || size_t(m) > s.table->size() || (what != 3 && what != 4)) return -1;
  const HandlerDesc& h = (*s.table)[size_t(m - 1)];
  if (what == 3) {
    put_text(h.name, text, size);
    return h.arg_count;
  }
  return put_text(h.prototype, text, size);
}

void senders_clear() {
  arg_names_forget();
  // Released last registered first; the handles stay used, so a stale one names nobody.
  for (size_t i = g_senders.size(); i-- > 0;) {
    Sender& s = g_senders[i];
    if (s.events) VUX_RELEASE(s.events);
    if (s.object) s.object->ops->Release(s.object);
    s.events = nullptr;
    s.object = nullptr;
    s.table.clear();
  }
  release_listed();
}

}  // namespace plux
