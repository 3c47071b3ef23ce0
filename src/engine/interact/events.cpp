// Event responses: the armed event responses, the selection of events by sender and event name
// (tagged node properties 77 by sender name, 78 by sprite icon), and the offer of one event to the
// judge, and the queue of sent events that the engine takes one a pass. The plug-in host (not
// built: a test sender stands in) delivers events through `event_post`.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "foundation/le_bytes.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/swap.h"

namespace {

constexpr uint16_t kTagByName = 77, kTagByIcon = 78;
std::vector<int32_t> g_armed;  // most recently armed first

// A queued event: its own copies of the sender and the event name.
struct Queued {
  std::string sender_name, event_name;
  int32_t sender_icon = 0;
};
std::deque<Queued> g_queue;
constexpr size_t kQueueMax = 100;
constexpr int kVarEventsSuspended = 8398;
constexpr uint32_t kPropSuspendEvents = 0x1010780;
// The response whose run suspended the events (0: none).
int32_t g_suspender = 0;

bool events_suspended() {
  ExprValue v;
  value_init(&v);
  sysvar_get(0, kVarEventsSuspended, 0, &v);
  const bool on = value_type(&v) == VT_REAL ? value_real(&v) != 0 : value_int(&v) != 0;
  value_free(&v);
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

bool event_selects(int32_t response, const PluginEvent& e) {
  return selects_by(response, kTagByName, e) || selects_by(response, kTagByIcon, e);
}

int32_t event_offer(const PluginEvent& e) {
  if (!flow_accepts_input()) return 0;
  int32_t candidate = 0;
  for (int32_t r : g_armed)
    if (selects_by(r, kTagByName, e)) {
      candidate = r;
      break;
    }
  if (!candidate)
    for (int32_t r : g_armed)
      if (selects_by(r, kTagByIcon, e)) {
        candidate = r;
        break;
      }
  if (!candidate) return 0;
  InputEvent ev;
  ev.type = kEvPlugin;
  ev.plugin_event = &e;
  int32_t out[2];
  if (!judge_event(&ev, out)) return 0;
  ques_enter_response(out[0], 1);
  return out[0];
}

int32_t event_post(const PluginEvent& e) {
  if (g_armed.empty() && !events_suspended()) return 0;  // nobody listens: dropped, told success
  if (g_queue.size() >= kQueueMax) return kEventQueueFull;
  Queued q;
  q.sender_name = e.sender_name ? e.sender_name : "";
  q.event_name = e.event_name ? e.event_name : "";
  q.sender_icon = e.sender_icon;
  g_queue.push_back(std::move(q));
  return 0;
}

int event_queue_count() { return int(g_queue.size()); }

bool event_queue_pending() { return !g_queue.empty() && !events_suspended() && flow_accepts_input(); }

int32_t event_dispatch_next() {
  if (!event_queue_pending()) return 0;
  const Queued q = g_queue.front();
  g_queue.pop_front();
  const PluginEvent e{q.sender_name.c_str(), q.sender_icon, q.event_name.c_str()};
  return event_offer(e);
}

void event_queue_flush() { g_queue.clear(); }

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

void events_reset() {
  g_armed.clear();
  g_queue.clear();
  g_suspender = 0;
}
