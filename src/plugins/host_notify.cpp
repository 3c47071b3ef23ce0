// The notification service: plug-in clients registered for the palette change, the motion step
// and the timed notification (in units of 16 ms, with an optional interval they point to).
#include <vector>

#include "foundation/clock.h"
#include "plugins/host.h"

namespace plux {

namespace {

// Keeps one table of plug-in clients and calls them back by kind of notification. Plug-ins fill
// and empty it through kNotifierOps, while the host sends through notify_send or notify_send_guid;
// these and the plug-ins' own n_send end in deliver. Each record holds a reference on its client,
// and the counts beside the table let notify_send return early when a kind has no listener.
// notify_next_due tells how long the next timed delivery can wait. At the end notify_release_all
// must run before notify_free, which deletes the table without releasing the clients.
constexpr VuxGuid kPalette = VUX_NOTIFY_PALETTE;
constexpr VuxGuid kMotion = VUX_NOTIFY_MOTION_STEP;
constexpr VuxGuid kTimed = VUX_NOTIFY_TIMED;

struct Client {
  VuxNotifyClient* client;
  VuxGuid kind;
  // The plug-in's own variable, read afresh at each check, so it can change while registered and
  // must stay alive until the client is unregistered.
  const int32_t* interval;
  intptr_t user;
  // Clock value in milliseconds at the last timed delivery, or at registration before the first
  // one.
  uint32_t last;
};

struct Service {
  std::vector<Client>* clients = nullptr;
  int32_t counts[3] = {};  // motion step, timed, palette
};
Service g_service;

int count_slot(const VuxGuid& k) {
  if (guid_equal(k, kMotion)) return 0;
  if (guid_equal(k, kTimed)) return 1;
  if (guid_equal(k, kPalette)) return 2;
  return -1;
}

const VuxGuid& guid_of(NotifyKind k) {
  return k == NotifyKind::kPalette ? kPalette : k == NotifyKind::kMotionStep ? kMotion : kTimed;
}

// Walks from the last record to the first; a client that registers or unregisters from inside
// its Notify only shifts the records after the one being delivered, so the walk goes on by index.
void deliver(const VuxGuid& kind, void* argument) {
  if (!g_service.clients) return;
  const bool timed = guid_equal(kind, kTimed);
  for (size_t i = g_service.clients->size(); i-- > 0;) {
    if (i >= g_service.clients->size()) continue;
    // A copy, because Notify may register another client and make the vector move its records.
    Client c = (*g_service.clients)[i];
    if (!guid_equal(c.kind, kind)) continue;
    if (timed) {
      uint32_t now = argument ? *static_cast<uint32_t*>(argument) : clock_ms();
      // Whole units since the last delivery: last 1000 and now 1050 give 50 >> 4 = 3. With an
      // interval of 4 the client is skipped and last stays, so the time keeps adding up.
      int32_t units = static_cast<int32_t>(now - c.last) >> 4;
      if (c.interval && units < *c.interval) continue;
      (*g_service.clients)[i].last = now;
      // Keeps the client alive through the call even if it unregisters itself, which drops the
      // table's reference.
      VUX_ADDREF(c.client);
      c.client->ops->Notify(c.client, &kind, &units, c.user);
      VUX_RELEASE(c.client);
    } else {
      VUX_ADDREF(c.client);
      c.client->ops->Notify(c.client, &kind, argument, c.user);
      VUX_RELEASE(c.client);
    }
  }
}

VuxResult n_register(VuxHostNotifier*, VuxNotifyClient* client, const VuxGuid* kind, const int32_t* interval,
                     intptr_t user) {
  if (!kind) return VUX_E_NOT_FOUND;
  if (!client) return VUX_E_BAD_HOST;
  if (!g_service.clients && notify_init() != VUX_OK) return VUX_E_NO_MEMORY;
  try {
    // The push comes before the count and the reference, so a failed allocation leaves nothing to
    // undo.
    g_service.clients->push_back(Client{client, *kind, interval, user, clock_ms()});
  } catch (...) {
    return VUX_E_NO_MEMORY;
  }
  if (int s = count_slot(*kind); s >= 0) ++g_service.counts[s];
  VUX_ADDREF(client);
  return VUX_OK;
}

VuxResult n_unregister(VuxHostNotifier*, VuxNotifyClient* client, const VuxGuid* kind, const int32_t* interval) {
  if (!g_service.clients || !kind) return VUX_OK;
  auto& v = *g_service.clients;
  for (size_t i = v.size(); i-- > 0;) {
    // The interval is compared as a pointer, not by its value, and the newest matching record goes
    // first. One call removes one record; finding none is still a success.
    if (v[i].client != client || v[i].interval != interval || !guid_equal(v[i].kind, *kind)) continue;
    v.erase(v.begin() + static_cast<ptrdiff_t>(i));
    if (int s = count_slot(*kind); s >= 0) --g_service.counts[s];
    VUX_RELEASE(client);
    return VUX_OK;
  }
  return VUX_OK;
}

VuxResult n_send(VuxHostNotifier*, const VuxGuid* kind, void* argument) {
  if (kind) deliver(*kind, argument);
  return VUX_OK;
}

constexpr VuxHostNotifierOps kNotifierOps = {HOST_COMMON_OPS(VuxHostNotifier), n_register, n_unregister, n_send};

}  // namespace

const void* host_notifier_ops() { return &kNotifierOps; }

VuxResult notify_init() {
  if (g_service.clients) return VUX_OK;
  g_service.clients = new (std::nothrow) std::vector<Client>();
  return g_service.clients ? VUX_OK : VUX_E_NO_MEMORY;
}

VuxResult notify_send(NotifyKind kind) {
  const VuxGuid& k = guid_of(kind);
  if (g_service.counts[count_slot(k)] <= 0) return VUX_OK;
  if (kind == NotifyKind::kTimed) {
    uint32_t now = clock_ms();
    deliver(k, &now);
  } else {
    deliver(k, nullptr);
  }
  return VUX_OK;
}

VuxResult notify_send_guid(const VuxGuid* kind) {
  if (!kind) return VUX_E_NOT_FOUND;
  int s = count_slot(*kind);
  if (s < 0) return VUX_E_NOT_FOUND;
  return notify_send(s == 0 ? NotifyKind::kMotionStep : s == 1 ? NotifyKind::kTimed : NotifyKind::kPalette);
}

uint32_t notify_next_due(bool slack) {
  // Without timed clients the clock is not read (reading it may move a virtual clock on).
  if (!g_service.clients || g_service.counts[count_slot(kTimed)] <= 0) return 0xFFFFFFFFu;
  uint32_t now = clock_ms();
  uint32_t result = 0xFFFFFFFFu;
  auto& v = *g_service.clients;
  for (size_t i = v.size(); i-- > 0;) {
    if (!guid_equal(v[i].kind, kTimed)) continue;
    // Without an interval, 12 units (192 ms) are assumed here, while deliver calls such a client
    // on each timed send.
    int32_t interval = v[i].interval ? *v[i].interval : 12;
    uint32_t due = v[i].last + static_cast<uint32_t>(interval) * 16;
    // The signed difference stays right when the clock wraps. With last 1000, interval 4 and now
    // 1030, due is 1064 and 34 ms remain, or 32 with slack.
    if (static_cast<int32_t>(due - now) < 0) return 0;
    uint32_t remaining = due - now;
    if (slack) remaining = remaining <= 2 ? 0 : remaining - 2;
    result = std::min(result, remaining);
    if (result == 0) break;
  }
  return result;
}

int32_t notify_client_count(NotifyKind kind) { return g_service.counts[count_slot(guid_of(kind))]; }

void notify_release_all() {
  if (!g_service.clients) return;
  // The table is emptied before the first release, so a client that unregisters while being
  // released finds no record and is not released twice.
  std::vector<Client> v;
  v.swap(*g_service.clients);
  for (size_t i = v.size(); i-- > 0;) VUX_RELEASE(v[i].client);
}

void notify_free() {
  delete g_service.clients;
  g_service.clients = nullptr;
}

}  // namespace plux
