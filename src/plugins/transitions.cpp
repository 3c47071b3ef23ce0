// The plug-in transition table and the runs of transition plug-ins.
//
// The table holds every registration of the transition interface with "actorType" 2 and a
// "symbolString", sorted by that name (case ignored). Of two registrations of one name, the later
// one is dropped when it may not be replaced ("transitionCaps" bit 4), else the earlier one. A
// run makes a new instance of the class, hands it the icon's stored settings through a read
// stream, wraps the two device contexts in host graphics contexts and calls Begin; the caller
// steps it and ends it.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "foundation/memhandle.h"
#include "plugins/host.h"
#include "plugins/host_graphics.h"
#include "plugins/runtime.h"

namespace plux {

namespace {

constexpr VuxGuid kIidTransition = VUX_IID_TRANSITION;
constexpr int32_t kActorTransition = 2;
constexpr int32_t kCapsNotReplaceable = 0x10;

struct Entry {
  VuxDictionary* registration = nullptr;  // one reference held
  char name[32] = {};
  bool replaceable = true;
};

bool g_started = false;
std::vector<Entry> g_entries;

void entry_release(Entry& e) {
  if (e.registration) VUX_RELEASE(e.registration);
  e.registration = nullptr;
}

VuxResult scan_one(VuxDictionary*, const char*, uint32_t, uint32_t, int32_t, VuxDictionary* plugin,
                   VuxDictionary* registration, const VuxGuid*, const VuxGuid* iid, void*) {
  if (!iid || !guid_equal(*iid, kIidTransition) || !registration) return VUX_OK;
  Dict* reg = dict_of(registration);
  if (!reg) return VUX_OK;
  int32_t actor = 0, caps = 0;
  if (dict_get(reg, VUX_KIND_INT, &actor, sizeof actor, "actorType") != VUX_OK || actor != kActorTransition)
    return VUX_OK;
  Entry e;
  if (dict_get(reg, VUX_KIND_TEXT, e.name, sizeof e.name, "symbolString") != VUX_OK) return VUX_OK;
  e.name[sizeof e.name - 1] = 0;
  if (!e.name[0]) return VUX_OK;
  if (dict_get(reg, VUX_KIND_INT, &caps, sizeof caps, "transitionCaps") != VUX_OK) caps = 0;
  e.replaceable = (caps & kCapsNotReplaceable) == 0;
  if (!e.replaceable && plugin) {
    // A transition that may not be replaced has its library loaded now.
    if (Dict* p = dict_of(plugin)) {
      DictEntry* lib = dict_find(p, "_rt_PluxRef");
      if (lib && lib->kind == VUX_KIND_OBJECT && lib->value.ptr) (void)library_load(static_cast<Library*>(lib->value.ptr));
    }
  }
  e.registration = registration;
  VUX_ADDREF(registration);
  g_entries.push_back(e);
  return VUX_OK;
}

bool name_less(const Entry& a, const Entry& b) { return strcasecmp(a.name, b.name) < 0; }

// The run of one transition: the instance, the two contexts and the area in the plug-ins' order.
struct Run {
  VuxTransition* fx = nullptr;
  VuxGraphicsContext* source = nullptr;
  VuxGraphicsContext* target = nullptr;
  VuxRect area{};
  VuxTransitionParams params{};
};

void params_in(Run* r, const int32_t p[5]) {
  r->params = VuxTransitionParams{p[0], p[1], p[2], p[3], p[4]};
}
void params_out(const Run* r, int32_t p[5]) {
  p[0] = r->params.smoothness;
  p[1] = r->params.duration;
  p[2] = r->params.valid;
  p[3] = r->params.elapsed;
  p[4] = r->params.reserved;
}

void run_free(Run* r) {
  if (r->source) VUX_RELEASE(r->source);
  if (r->target) VUX_RELEASE(r->target);
  if (r->fx) VUX_RELEASE(r->fx);
  delete r;
}

}  // namespace

VuxResult fx_plugin_table_start() {
  fx_plugin_table_stop();
  g_started = true;
  vux_plux_enumerate(scan_one, nullptr, 1);
  std::stable_sort(g_entries.begin(), g_entries.end(), name_less);
  std::vector<Entry> kept;
  for (Entry& e : g_entries) {
    if (!kept.empty() && strcasecmp(kept.back().name, e.name) == 0) {
      if (!e.replaceable) {
        entry_release(e);
        continue;
      }
      entry_release(kept.back());
      kept.back() = e;
      continue;
    }
    kept.push_back(e);
  }
  g_entries = std::move(kept);
  return VUX_OK;
}

void fx_plugin_table_stop() {
  for (Entry& e : g_entries) entry_release(e);
  g_entries.clear();
  g_started = false;
}

int32_t fx_plugin_find(const char* name) {
  if (!g_started) return -1;
  if (!name || !*name) return 0;
  Entry key;
  std::strncpy(key.name, name, sizeof key.name - 1);
  auto at = std::lower_bound(g_entries.begin(), g_entries.end(), key, name_less);
  if (at == g_entries.end() || strcasecmp(at->name, key.name) != 0) return 0;
  return int32_t(at - g_entries.begin()) + 1;
}

void* fx_plugin_begin(int32_t position, uint32_t target_dc, uint32_t source_dc, uint32_t window, const int32_t area[4],
                      const uint8_t* settings, int32_t length, int32_t params[5]) {
  if (position < 1 || size_t(position) > g_entries.size()) return nullptr;
  VuxRegistryCache* registry = vux_plux_registry();
  if (!registry) return nullptr;
  auto* r = new Run;
  void* out = nullptr;
  if (registry->ops->CreateForRegistration(registry, g_entries[size_t(position - 1)].registration, &kIidTransition,
                                           &out) != VUX_OK ||
      !out) {
    delete r;
    return nullptr;
  }
  r->fx = static_cast<VuxTransition*>(out);
  VuxStream* stream = nullptr;
  if (settings && length > 0) {
    MemHandle copy = mem_handle_from_bytes(settings, uint32_t(length));
    if (!copy || vux_read_stream(copy, uint32_t(length), 0, &stream) != VUX_OK) {
      run_free(r);
      return nullptr;
    }
  }
  const VuxResult prepared = r->fx->ops->Prepare(r->fx, stream);
  if (stream) VUX_RELEASE(stream);
  void *src = nullptr, *dst = nullptr;
  if (prepared != VUX_OK || vux_gc_create(source_dc, 0, &src) != VUX_OK) {
    run_free(r);
    return nullptr;
  }
  r->source = static_cast<VuxGraphicsContext*>(src);
  if (vux_gc_create(target_dc, window, &dst) != VUX_OK) {
    run_free(r);
    return nullptr;
  }
  r->target = static_cast<VuxGraphicsContext*>(dst);
  r->area = VuxRect{area[1], area[0], area[3], area[2]};
  params_in(r, params);
  const VuxResult begun = r->fx->ops->Begin(r->fx, r->source, r->target, &r->area, &r->params);
  params_out(r, params);
  if (begun != VUX_OK) {
    run_free(r);
    return nullptr;
  }
  return r;
}

int fx_plugin_step(void* run, int32_t params[5]) {
  auto* r = static_cast<Run*>(run);
  if (!r) return -1;
  params_in(r, params);
  int32_t done = 0;
  const VuxResult res = r->fx->ops->Step(r->fx, r->source, r->target, &r->area, &r->params, &done);
  params_out(r, params);
  if (res != VUX_OK) return -1;
  return done ? 1 : 0;
}

void fx_plugin_end(void* run, int32_t params[5]) {
  auto* r = static_cast<Run*>(run);
  if (!r) return;
  params_in(r, params);
  (void)r->fx->ops->End(r->fx, r->source, r->target, &r->area, &r->params);
  params_out(r, params);
  run_free(r);
}

}  // namespace plux
