// A plug-in event sender for tests and benchmarks: one object answering the event-sender
// interface as a plug-in's would, with a fixed name and event table. Replies are taken and
// dropped; references are not counted (the object lives as long as the program).
#pragma once

#include <cstdio>
#include <cstring>

#include "q5w/plux.h"

namespace fake_sender {

struct Sender {
  VuxEventSender iface;
  const char* name;
  const char* table;
  VuxUnknown* unknown() { return reinterpret_cast<VuxUnknown*>(&iface); }
};

inline VuxResult query(VuxUnknown* self, const VuxGuid* iid, void** out) {
  static const VuxGuid kSender = VUX_IID_EVENT_SENDER, kUnknown = VUX_IID_UNKNOWN;
  if (std::memcmp(iid, &kSender, sizeof kSender) && std::memcmp(iid, &kUnknown, sizeof kUnknown)) {
    *out = nullptr;
    return VUX_E_NOT_FOUND;
  }
  *out = self;
  return VUX_OK;
}
inline uint32_t add_ref(VuxUnknown*) { return 2; }
inline uint32_t release(VuxUnknown*) { return 1; }
inline VuxResult name(VuxEventSender* self, char* buffer, int32_t size) {
  std::snprintf(buffer, size_t(size), "%s", reinterpret_cast<Sender*>(self)->name);
  return VUX_OK;
}
inline VuxResult table(VuxEventSender* self, char* buffer, int32_t size) {
  std::snprintf(buffer, size_t(size), "%s", reinterpret_cast<Sender*>(self)->table);
  return VUX_OK;
}
inline VuxResult reply(VuxEventSender*, int32_t, const VuxValue*, intptr_t) { return VUX_OK; }
inline const VuxEventSenderOps kOps = {query, add_ref, release, name, table, reply};

// A sender named `name` whose event table is `table` (lines "Event Arg, Arg -- text\r\n").
inline Sender make(const char* name, const char* table) { return Sender{{&kOps}, name, table}; }

}  // namespace fake_sender
