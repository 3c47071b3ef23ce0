// Event responses: the armed event responses, the selection of events by sender and event name
// (tagged node properties 77 by sender name, 78 by sprite icon), and the offer of one event to the
// judge, the queue of sent events (a linear list of event property lists) that the engine takes
// one a pass, the last matched event (EventLastMatched) and the replies to senders. The plug-in
// host and the input script's test sender deliver events through `event_post`. The selection
// queries of the diagnostic selector list the senders and their events (as the plug-in host tells
// them: sprite icons, then Plux), test and edit a response's selections (by icon for a sprite
// icon, by sender name for a Plux), arm it and set its suspend option.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "foundation/keycache.h"
#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "script/functions/sysvar.h"
#include "script/lang/listval.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/value.h"
#include "script/vars/varsave.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/world.h"
#include "storage/records/swap.h"

namespace {

constexpr uint16_t kTagByName = 77, kTagByIcon = 78;
std::vector<int32_t> g_armed;  // most recently armed first

// The queue: a linear list of event property lists, oldest first (the empty text until the first
// event is queued). The script reads it as EventQueue and may change it: every read of it checks
// what it finds.
ExprValue g_queue;
bool g_queue_made = false;
constexpr int kQueueMax = 100;
// The senders whose events were taken in: a reply goes only to one of them, whatever handle a
// script writes into an event's "__Sender".
std::vector<int32_t> g_senders;
constexpr size_t kSendersMax = 1024;
constexpr int kVarEventsSuspended = 8398;
constexpr uint32_t kPropSuspendEvents = 0x1010780;
// The response whose run suspended the events (0: none).
int32_t g_suspender = 0;

// EventsSuspended as last read: good until the variable is set again or the store changes.
struct SuspendedAnswer {
  bool known = false;
  bool on = false;
  uint32_t serial = 0;
  uint32_t store = 0;
};
SuspendedAnswer g_suspended;

bool events_suspended() {
  const uint32_t serial = sysvar_row_serial(kVarEventsSuspended), store = varstore_generation();
  if (g_suspended.known && g_suspended.serial == serial && g_suspended.store == store) return g_suspended.on;
  ExprValue v;
  value_init(&v);
  sysvar_get(0, kVarEventsSuspended, 0, &v);
  const bool on = value_type(&v) == VT_REAL ? value_real(&v) != 0 : value_int(&v) != 0;
  value_free(&v);
  g_suspended = SuspendedAnswer{true, on, serial, store};
  return on;
}

void set_events_suspended(bool on) {
  ExprValue v;
  value_init(&v);
  value_set_int(on ? 1 : 0, &v);
  sysvar_set(0, kVarEventsSuspended, 0, &v);
}

bool same_text(const std::string& a, const char* b) {
  if (!b || a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = uint8_t(x - 32);
    if (y >= 'a' && y <= 'z') y = uint8_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

// One entry of a tagged block, bounded by the block.
struct Entry {
  uint16_t tag = 0;
  const uint8_t* data = nullptr;
  uint16_t length = 0;
};
std::vector<Entry> entries_of(const uint8_t* p, uint32_t size) {
  std::vector<Entry> out;
  uint32_t at = 0;
  while (at + 2 <= size) {
    const uint16_t tag = le::u16(p + at);
    if (tag == 0 || at + 4 > size) break;
    const uint16_t len = le::u16(p + at + 2);
    if (uint64_t(at) + 4 + len > size) break;
    out.push_back(Entry{tag, p + at + 4, len});
    at += 4 + len + (len & 1);
  }
  return out;
}

std::string text_of(const Entry& e) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(e.data, 0, e.length));
  return std::string(reinterpret_cast<const char*>(e.data), end ? size_t(end - e.data) : e.length);
}

// A selection: tag 1 the sender, tags 2 and up event names; none selects every event.
bool selection_takes(const Entry& sel, bool by_icon, const PluginEvent& e, int slot) {
  const std::vector<Entry> parts = entries_of(sel.data, sel.length);
  bool sender = false, any_name = false, name = false;
  for (const Entry& p : parts) {
    if (p.tag == 1) {
      if (by_icon)
        sender = p.length >= 2 && e.sender_icon && node_slot(NodeId(e.sender_icon)) == slot &&
                 le::u16(p.data) == node_number(NodeId(e.sender_icon));
      else
        sender = same_text(text_of(p), e.sender_name);
    } else {
      any_name = true;
      name = name || same_text(text_of(p), e.event_name);
    }
  }
  return sender && (!any_name || name);
}

bool selects_by(int32_t response, uint16_t tag, const PluginEvent& e) {
  NodePropLock p(NodeId(response), tag);
  if (!p) return false;
  for (const Entry& sel : entries_of(p.data(), p.length()))
    if (selection_takes(sel, tag == kTagByIcon, e, node_slot(NodeId(response)))) return true;
  return false;
}

// The answers of the selection test per (sender name, sender icon, event symbol, response):
// bit 1 selected by sender name, bit 2 by sprite icon. Sender names are numbered in the order
// first seen (case-blind). Everything is forgotten when the store or the open files change and
// when a selection is edited.
constexpr int32_t kByName = 1, kByIcon = 2;
constexpr size_t kSenderNamesMax = 4096;
// The answers last given are also kept in a small direct-mapped table in front of the cache, and
// the last sender name asked is kept with its number, so that a sender sending the same events
// again and again is answered at once.
struct SelectionMemo {
  bool used = false;
  int32_t name = 0, icon = 0, event = 0, response = 0, answer = 0;
};
constexpr size_t kSelectionMemoSize = 64;
struct SelectionCache {
  KeyCache answers;
  std::unordered_map<std::string, int32_t> names;
  SelectionMemo memo[kSelectionMemoSize];
  std::string last_name;  // as given, with its number
  int32_t last_number = 0;
  uint32_t store = 0, world = 0;
};
SelectionCache g_selections;

void selections_forget() {
  keycache_clear(&g_selections.answers);
  g_selections.names.clear();
  for (SelectionMemo& m : g_selections.memo) m = SelectionMemo{};
  g_selections.last_number = 0;
}

SelectionMemo& selection_memo(int32_t name, int32_t icon, int32_t event, int32_t response) {
  const uint32_t h = uint32_t(name) * 0x9E3779B1u ^ uint32_t(icon) * 0x85EBCA77u ^ uint32_t(event) * 0xC2B2AE3Du ^
                     uint32_t(response) * 0x27D4EB2Fu;
  return g_selections.memo[(h >> 16) % kSelectionMemoSize];
}

int32_t sender_name_number(const char* name) {
  const char* given = name ? name : "";
  if (g_selections.last_number && g_selections.last_name == given) return g_selections.last_number;
  std::string key(given);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  auto it = g_selections.names.find(key);
  int32_t n = 0;
  if (it != g_selections.names.end()) {
    n = it->second;
  } else {
    if (g_selections.names.size() >= kSenderNamesMax) selections_forget();
    n = int32_t(g_selections.names.size()) + 1;
    g_selections.names.emplace(std::move(key), n);
  }
  g_selections.last_name = given;
  g_selections.last_number = n;
  return n;
}

int32_t selection_uncached(int32_t response, const PluginEvent& given) {
  // An event named by its symbol alone is judged by the symbol's name (without a leading "#").
  PluginEvent e = given;
  char name[512];
  if (!e.event_name && e.event_symbol) {
    name[0] = 0;
    if (symbol_name(e.event_symbol, name, sizeof name) <= 0) name[0] = 0;
    e.event_name = name[0] == '#' ? name + 1 : name;
  }
  return (selects_by(response, kTagByName, e) ? kByName : 0) | (selects_by(response, kTagByIcon, e) ? kByIcon : 0);
}

// How the response selects the event (kByName, kByIcon), remembered when the event names its
// symbol.
int32_t selection_of(int32_t response, const PluginEvent& e) {
  if (!e.event_symbol) return selection_uncached(response, e);
  if (g_selections.store != varstore_generation() || g_selections.world != world_generation()) {
    selections_forget();
    g_selections.store = varstore_generation();
    g_selections.world = world_generation();
  }
  const int32_t name = sender_name_number(e.sender_name);
  SelectionMemo& m = selection_memo(name, e.sender_icon, e.event_symbol, response);
  if (m.used && m.name == name && m.icon == e.sender_icon && m.event == e.event_symbol && m.response == response)
    return m.answer;
  const CacheKey key(name, e.sender_icon, e.event_symbol, response);
  int32_t answer = 0;
  if (!keycache_find(&g_selections.answers, key, &answer)) {
    answer = selection_uncached(response, e);
    keycache_put(&g_selections.answers, key, answer);
  }
  m = SelectionMemo{true, name, e.sender_icon, e.event_symbol, response, answer};
  return answer;
}

}  // namespace

namespace {
// Within one selection: entry 1 of a selection by sprite icon is the icon's number (u16); the
// names are bytes.
void selection_item_swap(uint16_t tag, uint8_t* data, uint16_t length, int, intptr_t property) {
  if (property == kTagByIcon && tag == 1 && length >= 2) std::swap(data[0], data[1]);
}
}  // namespace

void event_selection_swap(uint16_t, uint8_t* data, uint16_t length, int direction, intptr_t property) {
  // Each selection is a tagged list of its own, bounded by its entry.
  (void)swap_tagged_list(data, direction, selection_item_swap, property, length);
}

void event_response_arm(int32_t response, bool on) {
  g_armed.erase(std::remove(g_armed.begin(), g_armed.end(), response), g_armed.end());
  if (on) g_armed.insert(g_armed.begin(), response);
}

int event_armed_count() { return int(g_armed.size()); }

bool event_selects(int32_t response, const PluginEvent& e) { return selection_of(response, e) != 0; }

void event_caches_release() {
  selections_forget();
  g_suspended = SuspendedAnswer{};
}

namespace {

ExprValue symbol_value(const char* name) {
  ExprValue v;
  value_set_symbol(symbol_from_name(name, 0), &v);
  return v;
}

// The properties every event list has, by their symbols (looked up once per dictionary).
enum EventProp { kPropSender, kPropSenderName, kPropSenderIcon, kPropEventName, kPropNumArgs, kPropReplyRefcon, kPropCount };
constexpr const char* kEventPropNames[kPropCount] = {"__Sender",  "__SenderPluxName", "__SenderIconId",
                                                     "__EventName", "__NumArgs",      "__ReplyRefcon"};
int32_t prop_symbol(EventProp which) {
  static int32_t symbols[kPropCount] = {};
  static uint32_t serial = 0;
  if (serial != symbol_numbers_serial()) {
    for (int32_t& n : symbols) n = 0;
    serial = symbol_numbers_serial();
  }
  if (!symbols[which]) symbols[which] = symbol_from_name(kEventPropNames[which], 0);
  return symbols[which];
}

// Appends (property, value) to an event list: 0 or 8.
int put_prop_symbol(const ExprValue* list, int32_t symbol, const ExprValue* v) {
  if (!symbol) return kErrOutOfMemory;
  ExprValue p;
  value_set_symbol(symbol, &p);
  return proplist_value_add(list, &p, v) ? kErrOutOfMemory : 0;
}
int put_prop(const ExprValue* list, const char* prop, const ExprValue* v) {
  return put_prop_symbol(list, symbol_from_name(prop, 0), v);
}
int put_int(const ExprValue* list, EventProp prop, int32_t i) {
  ExprValue v;
  value_set_int(i, &v);
  return put_prop_symbol(list, prop_symbol(prop), &v);
}

// A property of an event list (the empty text when it has none or is no list). A property named
// by its symbol is found by the symbol's number; any other key is compared as the list compares.
bool get_prop(const ExprValue* event, EventProp prop, ExprValue* out) {
  value_init(out);
  const int t = value_type(event);
  if (t != VT_EVENT && t != VT_PROPLIST) return false;
  PropList* list = as_prop_list(list_from_value(event));
  ExprValue p;
  value_set_symbol(prop_symbol(prop), &p);
  if (list && value_int(&p)) {
    const int n = list->props.count();
    for (int i = 1; i <= n; ++i) {
      const ExprValue& key = list->props.elems[size_t(i - 1)];
      const bool same = value_type(&key) == VT_SYMBOL ? value_int(&key) == value_int(&p) : list_value_compare(&key, &p) == 0;
      if (!same) continue;
      if (list->values.get_at(i, out)) break;
      return true;
    }
    value_init(out);
    return false;
  }
  if (proplist_value_get(event, &p, out)) {
    value_init(out);
    return false;
  }
  return true;
}

std::string text_prop(const ExprValue* event, EventProp prop) {
  ExprValue v;
  if (!get_prop(event, prop, &v)) return {};
  std::string out;
  if (value_type(&v) == VT_SYMBOL) {
    char name[512];
    if (symbol_name(value_int(&v), name, sizeof name)) out = name[0] == '#' ? name + 1 : name;
  } else if (value_type(&v) == VT_TEXT) {
    ExprValue c;
    if (!value_copy(&c, &v)) {
      TextLock lock(&c);
      if (lock.get()) out = lock.get();
      value_free(&c);
    }
  }
  value_free(&v);
  return out;
}

// The symbol an event list names its event by (0 when it holds none there: the event is then
// judged by its name's text alone).
int32_t event_name_symbol(const ExprValue* event) {
  ExprValue v;
  if (!get_prop(event, kPropEventName, &v)) return 0;
  const int32_t n = value_type(&v) == VT_SYMBOL ? value_int(&v) : 0;
  value_free(&v);
  return n;
}

int32_t int_prop(const ExprValue* event, EventProp prop, bool* present = nullptr) {
  ExprValue v;
  const bool has = get_prop(event, prop, &v);
  if (present) *present = has;
  int32_t i = 0;
  if (value_type(&v) == VT_INT) i = value_int(&v);
  else if (value_type(&v) == VT_REAL) i = int32_t(value_real(&v));
  value_free(&v);
  return i;
}

// EventLastMatched: the matched event, globally and in the event-value slots of the response and,
// when it belongs to one, of its interaction.
void set_last_matched(const ExprValue* event, int32_t response) {
  ExprValue global;
  if (!value_copy(&global, event) && !varstore_put_create(0, kSysVarEventLastMatched, &global)) value_free(&global);
  for (int32_t icon : {response, int32_t(node_parent(NodeId(response)))}) {
    if (!icon || (icon != response && node_type(NodeId(icon)) != kKindInteraction)) continue;
    ExprValue v = *event;  // the slot takes its own reference
    valslot_put(int(node_number(NodeId(icon))), &v);
  }
  varchg_mark(kSysVarEventLastMatched);
}

// Offers the event (its list and the judge's view of it): the entered response, or 0.
int32_t offer(const ExprValue* event, const PluginEvent& e) {
  if (!flow_accepts_input()) return 0;
  // The first armed response selecting it by sender name, else the first by sprite icon.
  int32_t candidate = 0, by_icon = 0;
  for (int32_t r : g_armed) {
    const int32_t how = selection_of(r, e);
    if (how & kByName) {
      candidate = r;
      break;
    }
    if ((how & kByIcon) && !by_icon) by_icon = r;
  }
  if (!candidate) candidate = by_icon;
  if (!candidate) return 0;
  InputEvent ev;
  ev.type = kEvPlugin;
  ev.plugin_event = &e;
  int32_t out[2];
  if (!judge_event(&ev, out) || !out[0]) return 0;
  set_last_matched(event, out[0]);
  ques_enter_response(out[0], 1);
  return out[0];
}

}  // namespace

int event_value_make(const PluginEvent& e, ExprValue* out) {
  value_init(out);
  ExprValue list;
  if (!list_value_new(VT_EVENT, 0, nullptr, &list)) return kErrOutOfMemory;
  // Room for every property at once: the fixed ones and the arguments.
  if (PropList* p = as_prop_list(list_from_value(&list))) {
    const size_t room = size_t(kPropCount) + size_t(e.args ? std::max(e.arg_count, 0) : 0);
    p->props.elems.reserve(room);
    p->values.elems.reserve(room);
  }
  ExprValue name;
  value_init(&name);
  int err = put_int(&list, kPropSender, e.sender);
  // The sender's name goes into the list as it was made, not copied.
  if (!err && value_set_text(&name, e.sender_name ? e.sender_name : "")) {
    const int32_t symbol = prop_symbol(kPropSenderName);
    ExprValue p;
    value_set_symbol(symbol, &p);
    if (!symbol || proplist_value_add_taken(&list, &p, &name)) err = kErrOutOfMemory;
  } else if (!err) {
    err = kErrOutOfMemory;
  }
  value_free(&name);
  if (!err && e.sender_icon) err = put_int(&list, kPropSenderIcon, e.sender_icon);
  if (!err) {
    ExprValue sym;
    value_set_symbol(e.event_symbol, &sym);
    if (!e.event_symbol) sym = symbol_value(e.event_name ? e.event_name : "");
    err = put_prop_symbol(&list, prop_symbol(kPropEventName), &sym);
  }
  const int n = e.args ? e.arg_count : 0;
  if (!err) err = put_int(&list, kPropNumArgs, n);
  for (int i = 0; i < n && !err; ++i) {
    if (e.arg_symbols && e.arg_symbols[i]) {
      err = put_prop_symbol(&list, e.arg_symbols[i], &e.args[i]);
      continue;
    }
    char arg[300];
    if (e.arg_names && e.arg_names[i] && e.arg_names[i][0]) std::snprintf(arg, sizeof arg, "%s", e.arg_names[i]);
    else std::snprintf(arg, sizeof arg, "arg%d", i);
    err = put_prop(&list, arg, &e.args[i]);
  }
  if (!err && e.wants_reply) err = put_int(&list, kPropReplyRefcon, e.reply_refcon);
  if (err) {
    value_free(&list);
    return err;
  }
  *out = list;
  return 0;
}

int32_t event_offer(const PluginEvent& e) {
  ExprValue event;
  if (event_value_make(e, &event)) return 0;
  const int32_t entered = offer(&event, e);
  value_free(&event);
  return entered;
}

int32_t event_post(const PluginEvent& e) {
  if (g_armed.empty() && !events_suspended()) return 0;  // nobody listens: dropped, told success
  if (event_queue_count() >= kQueueMax) return kEventQueueFull;
  if (!g_queue_made || !list_from_value(&g_queue)) {
    value_free(&g_queue);
    g_queue_made = list_value_new(VT_LIST, 0, nullptr, &g_queue) != nullptr;
    if (!g_queue_made) return kEventQueueFull;
  }
  ExprValue event;
  if (event_value_make(e, &event)) return kEventQueueFull;
  if (e.sender && std::find(g_senders.begin(), g_senders.end(), e.sender) == g_senders.end()) {
    if (g_senders.size() >= kSendersMax) g_senders.erase(g_senders.begin());
    g_senders.push_back(e.sender);
  }
  const int err = list_value_append(&g_queue, &event);
  value_free(&event);
  return err ? kEventQueueFull : 0;
}

int event_queue_count() { return g_queue_made ? list_value_count(&g_queue) : 0; }

bool event_queue_pending() { return event_queue_count() > 0 && !events_suspended() && flow_accepts_input(); }

int32_t event_dispatch_next() {
  if (!event_queue_pending()) return 0;
  ExprValue event;
  value_init(&event);
  if (list_value_get_at(&g_queue, 1, &event)) value_init(&event);
  (void)list_value_delete_at(&g_queue, 1);
  // Whatever the script left in the queue: only an event list is offered.
  int32_t entered = 0;
  if (value_type(&event) == VT_EVENT || value_type(&event) == VT_PROPLIST) {
    const std::string sender = text_prop(&event, kPropSenderName);
    PluginEvent e;
    e.sender_name = sender.c_str();
    e.sender_icon = int_prop(&event, kPropSenderIcon);
    e.event_symbol = event_name_symbol(&event);
    // Named by a symbol, the event is judged by the symbol's name, worked out only when needed.
    const std::string name = e.event_symbol ? std::string() : text_prop(&event, kPropEventName);
    if (!e.event_symbol) e.event_name = name.c_str();
    entered = offer(&event, e);
  }
  value_free(&event);
  return entered;
}

void event_queue_flush() {
  while (event_queue_count() > 0)
    if (list_value_delete_at(&g_queue, 1)) break;
}

void event_queue_view(ExprValue* out) {
  value_init(out);
  if (g_queue_made && list_from_value(&g_queue)) *out = g_queue;
}

int event_send_reply(const ExprValue* event, const ExprValue* value) {
  bool has_refcon = false;
  const int32_t refcon = int_prop(event, kPropReplyRefcon, &has_refcon);
  if (!has_refcon) return 0;  // the sender asked for no reply
  const int32_t sender = int_prop(event, kPropSender);
  if (!sender) return 0;  // a cleared sender: the reply goes nowhere
  // Only a sender that sent events is called; any other number is nobody's.
  if (std::find(g_senders.begin(), g_senders.end(), sender) == g_senders.end()) return 0;
  ExprValue name;
  get_prop(event, kPropEventName, &name);
  const int32_t symbol = value_type(&name) == VT_SYMBOL ? value_int(&name) : 0;
  value_free(&name);
  plugin_services().event_reply(sender, symbol, value, refcon);
  return 0;
}

MemHandle events_save_armed(uint32_t* size) {
  *size = 0;
  if (g_armed.empty()) return MemHandle{};
  std::vector<uint8_t> bytes(g_armed.size() * 4);
  for (size_t i = 0; i < g_armed.size(); ++i) le::put32(bytes.data() + 4 * i, uint32_t(g_armed[i]));
  MemHandle h = mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size()));
  if (h) *size = uint32_t(bytes.size());
  return h;
}

void events_restore_armed(MemHandle block, uint32_t size) {
  g_armed.clear();
  if (!block) return;
  const uint8_t* p = mem_addr_as<const uint8_t>(block);
  const uint32_t have = std::min(size, mem_handle_size(block));
  for (uint32_t at = 0; p && at + 4 <= have; at += 4) {
    const int32_t r = int32_t(le::u32(p + at));
    // Nothing in the block is trusted: only responses of the open pieces, each once.
    if (node_is_valid(NodeId(r)) && response_type(r) == kRespEvent &&
        std::find(g_armed.begin(), g_armed.end(), r) == g_armed.end())
      g_armed.push_back(r);
  }
  mem_free_handle(block);
}

void event_response_entered(int32_t response) {
  if (response_type(response) != kRespEvent || !node_get_prop(NodeId(response), kPropSuspendEvents)) return;
  g_suspender = response;
  set_events_suspended(true);
}

void event_response_left(int32_t response) {
  if (!g_suspender || response != g_suspender) return;
  g_suspender = 0;
  set_events_suspended(false);
}

namespace {

// The selections of a response in one of its two properties, as tagged entries: tag, sender (the
// name's bytes by sender name, the icon's number by sprite icon), event names.
struct Selection {
  uint16_t tag = 0;
  std::vector<uint8_t> sender;
  std::vector<std::string> names;
};

std::vector<Selection> selections_of(int32_t response, uint16_t property) {
  std::vector<Selection> out;
  NodePropLock p(NodeId(response), property);
  if (!p) return out;
  for (const Entry& sel : entries_of(p.data(), p.length())) {
    Selection n;
    n.tag = sel.tag;
    for (const Entry& part : entries_of(sel.data, sel.length)) {
      if (part.tag == 1) n.sender.assign(part.data, part.data + part.length);
      else n.names.push_back(text_of(part));
    }
    out.push_back(std::move(n));
  }
  return out;
}

void put_entry(std::vector<uint8_t>* out, uint16_t tag, const uint8_t* data, size_t length) {
  uint8_t head[4];
  le::put16(head, tag);
  le::put16(head + 2, uint16_t(length));
  out->insert(out->end(), head, head + 4);
  out->insert(out->end(), data, data + length);
  if (length & 1) out->push_back(0);
}
void put_text_entry(std::vector<uint8_t>* out, uint16_t tag, const std::string& text) {
  const std::string with_nul = text + '\0';
  put_entry(out, tag, reinterpret_cast<const uint8_t*>(with_nul.data()), with_nul.size());
}

bool store_selections(int32_t response, uint16_t property, const std::vector<Selection>& list) {
  std::vector<uint8_t> bytes;
  for (const Selection& n : list) {
    std::vector<uint8_t> inner;
    put_entry(&inner, 1, n.sender.data(), n.sender.size());
    for (size_t i = 0; i < n.names.size(); ++i) put_text_entry(&inner, uint16_t(i + 2), n.names[i]);
    if (inner.size() > 0xFFFF) return false;
    put_entry(&bytes, n.tag, inner.data(), inner.size());
  }
  if (bytes.size() > 0xFFFF) return false;
  return node_prop_set_data(NodeId(response), property, bytes.data(), uint32_t(bytes.size())) == 0;
}

// The sender of a selection as it is kept: a sender name as its text with the NUL, a sprite icon
// as its number in the response's file (u16).
std::vector<uint8_t> sender_key(uint16_t property, const std::string& name, int32_t icon) {
  if (property == kTagByIcon) {
    uint8_t n[2];
    le::put16(n, node_number(NodeId(icon)));
    return {n, n + 2};
  }
  return std::vector<uint8_t>(name.c_str(), name.c_str() + name.size() + 1);
}

bool same_sender(uint16_t property, const std::vector<uint8_t>& kept, const std::vector<uint8_t>& key) {
  if (property == kTagByIcon) return kept.size() >= 2 && le::u16(kept.data()) == le::u16(key.data());
  const auto end = std::find(kept.begin(), kept.end(), uint8_t(0));
  return same_text(std::string(kept.begin(), end), reinterpret_cast<const char*>(key.data()));
}

// Adds (on) or removes the selection of event `name` of a sender (an empty name: every event of
// the sender) in the response's selections by sender name or, for a sprite icon, by icon.
// Removing the last event name of an entry removes the entry; a new entry takes the next free tag.
bool edit_selection(int32_t response, uint16_t property, const std::vector<uint8_t>& sender, const std::string& name,
                    bool on) {
  selections_forget();  // what the response selects is about to change
  std::vector<Selection> list = selections_of(response, property);
  auto entry = std::find_if(list.begin(), list.end(), [&](const Selection& n) { return same_sender(property, n.sender, sender); });
  auto has_name = [&](const Selection& n) {
    return std::find_if(n.names.begin(), n.names.end(), [&](const std::string& x) { return same_text(x, name.c_str()); });
  };
  if (on) {
    if (entry == list.end()) {
      Selection n;
      for (const Selection& o : list) n.tag = std::max(n.tag, o.tag);
      if (n.tag == 0xFFFF) return false;
      ++n.tag;
      n.sender = sender;
      if (!name.empty()) n.names.push_back(name);
      list.push_back(std::move(n));
    } else if (name.empty()) {
      entry->names.clear();  // every event of the sender
    } else if (!entry->names.empty() && has_name(*entry) == entry->names.end()) {
      entry->names.push_back(name);
    }
  } else {
    if (entry == list.end()) return true;
    if (name.empty()) {
      list.erase(entry);
    } else {
      auto at = has_name(*entry);
      if (at == entry->names.end()) return true;
      entry->names.erase(at);
      if (entry->names.empty()) list.erase(entry);
    }
  }
  return store_selections(response, property, list);
}

bool int_arg(int argc, const ExprValue* args, int i, int32_t* out) {
  if (i >= argc) return false;
  if (value_type(&args[i]) == VT_INT) *out = value_int(&args[i]);
  else if (value_type(&args[i]) == VT_REAL) *out = int32_t(value_real(&args[i]));
  else return false;
  return true;
}

bool is_event_response(int32_t r) { return r > 0 && response_is(r, kRespEvent); }

}  // namespace

void event_selection_query(int argc, const ExprValue* args, ExprValue* result) {
  int32_t q = -1, n = 0, m = 0, r = 0, flag = 0;
  if (!int_arg(argc, args, 0, &q)) return;
  const auto info = plugin_services().event_sender_info;
  char text[4097] = {};
  switch (q) {
    case 0: value_set_int(info(0, 0, 0, text, sizeof text), result); return;
    case 1:
    case 2: {
      if (!int_arg(argc, args, 1, &n)) return;
      const int32_t got = info(q, n, 0, text, sizeof text);
      if (got < 0) return;
      if (q == 1) (void)value_set_text(result, text);
      else value_set_int(got, result);
      return;
    }
    case 3:
    case 4: {
      if (!int_arg(argc, args, 1, &n) || !int_arg(argc, args, 2, &m)) return;
      const int32_t got = info(q, n, m, text, sizeof text);
      if (got < 0) return;
      // Query 3: "name,argument count".
      const std::string out = q == 3 ? std::string(text) + "," + std::to_string(got) : std::string(text);
      (void)value_set_text(result, out.c_str());
      return;
    }
    case 5:
    case 6: {
      if (!int_arg(argc, args, 1, &n) || !int_arg(argc, args, 2, &m) || !int_arg(argc, args, 3, &r)) return;
      if (q == 6 && !int_arg(argc, args, 4, &flag)) return;
      if (!is_event_response(r) || info(1, n, 0, text, sizeof text) < 0) return;
      const std::string sender = text;
      // A sprite icon sender is selected by its icon in the response's property 78, a Plux by its
      // name in property 77.
      const int32_t icon = std::max(info(5, n, 0, text, sizeof text), 0);
      std::string name;
      if (m != 0 || q == 5) {  // query 6 takes event 0 as every event of the sender
        if (info(3, n, m, text, sizeof text) < 0) return;
        name = text;
      }
      if (q == 6) {
        if (flag != 0 && flag != 1) return;
        // An icon of another file has no number the response's file could keep.
        const bool fits = !icon || node_slot(NodeId(icon)) == node_slot(NodeId(r));
        const uint16_t property = icon ? kTagByIcon : kTagByName;
        value_set_int(fits && edit_selection(r, property, sender_key(property, sender, icon), name, flag == 1) ? 1 : 0,
                      result);
        return;
      }
      PluginEvent e;
      e.sender_name = sender.c_str();
      e.sender_icon = icon;
      e.event_name = name.c_str();
      value_set_int(event_selects(r, e) ? 1 : 0, result);
      return;
    }
    case 7:
      if (!int_arg(argc, args, 1, &r) || !int_arg(argc, args, 2, &flag) || !is_event_response(r)) return;
      event_response_arm(r, flag != 0);
      value_set_int(1, result);
      return;
    case 8:
    case 9:
      if (!int_arg(argc, args, 1, &r) || !is_event_response(r)) return;
      node_set_prop(NodeId(r), kPropSuspendEvents, q == 8 ? 1 : 0);
      value_set_int(1, result);
      return;
    default: return;  // no such query: the empty text
  }
}

void events_reset() {
  event_caches_release();
  g_armed.clear();
  value_free(&g_queue);
  value_init(&g_queue);
  g_queue_made = false;
  g_senders.clear();
  g_suspender = 0;
}
