// Asset types, the asset media object, the asset index and the asset callback class (see assets.h).
#include "plugins/assets.h"

#include <algorithm>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "plugins/host.h"
#include "plugins/host_values.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/value.h"
#include "script/vars/track.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"

namespace plux {

namespace {

// Connects icons to plug-in assets. A scan fills a table of asset types sorted by symbol;
// asset_index_get then makes one media object per icon, which opens stored data or loads afresh
// and saves the result. An object is opened (first data) and prepared (second data) separately,
// and its hooks keep the memory total and the list of idle prepared assets that asset_cache_purge
// empties from the old end. The callback class at the end lets a plug-in reach its object again.
// The tables and lists are plain globals without locks.
constexpr VuxGuid kIidAsset = VUX_IID_ASSET;
constexpr VuxGuid kIidPersist = VUX_IID_PERSIST;
constexpr VuxGuid kIidAssetData = VUX_IID_ASSET_DATA;
constexpr VuxGuid kClsidAssetCallback = VUX_CLSID_ASSET_CALLBACK;
constexpr VuxGuid kIidAssetCallbackSetup = VUX_IID_ASSET_CALLBACK_SETUP;
constexpr VuxGuid kIidAssetCallback2 = VUX_IID_ASSET_CALLBACK2;
constexpr VuxResult kNoTypeNamed = VUX_E_BAD_STATE;  // 0x80040014
constexpr VuxResult kUnknownType = static_cast<VuxResult>(0x800407D3u);
constexpr VuxResult kDataTooLarge = static_cast<VuxResult>(0x800413CBu);
constexpr VuxResult kNoFreeRecord = static_cast<VuxResult>(0x800413CCu);
// Plug-in property numbers 1 to 100 stand for icon properties 1600 to 1699, so number 5 is 1604.
constexpr int kPropertyBase = 1599;

// Kept sorted by symbol for the binary searches. Each record holds a reference to its registration
// and, if it has one, its file; asset_types_term gives them back.
std::vector<AssetTypeRecord> g_types;

// ---- asset types -----------------------------------------------------------------------------------
VuxResult scan_one(VuxDictionary* file, const char* path, uint32_t, uint32_t, int32_t, VuxDictionary*,
                   VuxDictionary* registration, const VuxGuid*, const VuxGuid* iid, void*) {
  // Registrations that do not qualify are passed over with VUX_OK instead of an error: another
  // interface, an actorType other than 1, or no symbolString.
  if (!iid || !guid_equal(*iid, kIidAsset) || !registration) return VUX_OK;
  Dict* reg = dict_of(registration);
  if (!reg) return VUX_OK;
  int32_t actor = 0;
  if (dict_get(reg, VUX_KIND_INT, &actor, sizeof actor, "actorType") != VUX_OK || actor != 1) return VUX_OK;
  char name[32] = {};
  if (dict_get(reg, VUX_KIND_TEXT, name, sizeof name, "symbolString") != VUX_OK) return VUX_OK;
  // Ends a text that filled the whole buffer, so at most 31 characters of the name count.
  name[sizeof name - 1] = 0;
  if (!name[0]) return VUX_OK;
  const int32_t symbol = symbol_from_name(name, 0);
  if (!symbol) return VUX_E_NO_MEMORY;
  // One search serves both purposes: it finds a duplicate, or else the place where the insertion
  // keeps the order.
  auto at = std::lower_bound(g_types.begin(), g_types.end(), symbol,
                             [](const AssetTypeRecord& r, int32_t s) { return r.symbol < s; });
  if (at != g_types.end() && at->symbol == symbol) return VUX_OK;  // the first registration wins
  AssetTypeRecord r;
  r.symbol = symbol;
  r.registration = registration;
  r.file = file;
  r.actor_type = actor;
  (void)path;
  VUX_ADDREF(registration);
  if (file) VUX_ADDREF(file);
  g_types.insert(at, r);
  return VUX_OK;
}

}  // namespace

VuxResult asset_types_init() {
  // Clearing releases no references, so asset_types_term has to run before a filled table is
  // initialised again.
  g_types.clear();
  return VUX_OK;
}

void asset_types_scan() { vux_plux_enumerate(scan_one, nullptr, 1); }

void asset_types_term() {
  for (AssetTypeRecord& r : g_types) {
    if (r.registration) VUX_RELEASE(r.registration);
    if (r.file) VUX_RELEASE(r.file);
  }
  g_types.clear();
}

// The result points into the vector: a later insertion by a scan, or asset_types_term, makes it
// invalid.
const AssetTypeRecord* asset_type_find(int32_t symbol) {
  auto at = std::lower_bound(g_types.begin(), g_types.end(), symbol,
                             [](const AssetTypeRecord& r, int32_t s) { return r.symbol < s; });
  return at != g_types.end() && at->symbol == symbol ? &*at : nullptr;
}

bool asset_type_is_actor(int32_t symbol) {
  const AssetTypeRecord* r = asset_type_find(symbol);
  return r && r->actor_type == 1;
}

const AssetTypeRecord* asset_type_at(int32_t position) {
  return position >= 0 && size_t(position) < g_types.size() ? &g_types[size_t(position)] : nullptr;
}

// ---- the asset media object ------------------------------------------------------------------------
void AssetMediaObject::destroy_base() {
  // Unpreparing and closing both call into the asset, so they come first, while it is still
  // attached.
  if (prepared) asset_unprepare(this);
  if (opened) asset_close(this);
  while (AssetLink* l = links) {
    // The link leaves the list before its interface is released, so a call back during the release
    // does not meet it.
    links = l->next;
    if (l->iface) VUX_RELEASE(l->iface);
    delete l;
  }
  // The callback holds a plain pointer to this object, so it is taken away from the asset before
  // the reference goes; the asset may outlive the object through other references.
  if (asset) {
    (void)asset->ops->SetCallback(asset, nullptr);
    VUX_RELEASE(asset);
  }
  asset = nullptr;
}

void AssetMediaObject::destroy() {
  destroy_base();
  delete this;
}

VuxResult AssetMediaObject::setup_callbacks() {
  void *obj = nullptr, *setup = nullptr;
  VuxResult r = vux_create_with(kClsidAssetCallback, kIidAssetCallback2, &obj, kIidAssetCallbackSetup, &setup);
  if (r != VUX_OK) return r;
  auto* s = static_cast<VuxUnknown*>(setup);
  using SetFn = VuxResult (*)(VuxUnknown*, AssetMediaObject*);
  // Slot 3 is SetAsset in SetupOps, right after the common slots. It runs before SetCallback
  // because the asset may call back at once, and the callback needs its object by then.
  r = reinterpret_cast<const SetFn*>(s->ops)[3](s, this);
  if (r == VUX_OK) r = asset->ops->SetCallback(asset, static_cast<VuxUnknown*>(obj));
  // Both creation references are given up on success and failure alike; from here on the callback
  // lives by the references others hold.
  VUX_RELEASE(s);
  VUX_RELEASE(static_cast<VuxUnknown*>(obj));
  return r;
}

VuxResult asset_attach_registration(AssetMediaObject* o, VuxDictionary* registration) {
  VuxRegistryCache* reg = vux_plux_registry();
  if (!reg || !registration) return VUX_E_NOT_FOUND;
  void* out = nullptr;
  VuxResult r = reg->ops->CreateForRegistration(reg, registration, &kIidAsset, &out);
  if (r != VUX_OK) return r;
  if (!out) return VUX_E_NO_INTERFACE;
  uint32_t caps = 0;
  // A registration without assetCaps leaves caps at 0 and is still attached.
  if (Dict* d = dict_of(registration)) (void)dict_get(d, VUX_KIND_BYTES, &caps, sizeof caps, "assetCaps");
  auto* asset = static_cast<VuxAsset*>(out);
  // asset_attach takes a reference of its own on success, so the release below leaves the object
  // with exactly one; on failure it drops the one from the creation.
  r = asset_attach(o, asset, caps);
  VUX_RELEASE(asset);  // the creation's reference
  return r;
}

VuxResult asset_attach(AssetMediaObject* o, VuxAsset* iface, uint32_t caps) {
  o->state = 0;
  o->opened = o->prepared = false;
  o->bounds_valid = false;
  o->asset = iface;
  o->caps = caps;
  if (!iface) return VUX_E_NOT_FOUND;
  const VuxResult r = o->setup_callbacks();
  // setup_callbacks reads the asset member, so that was set beforehand. On failure it is cleared
  // again without a release, because the reference is taken only after success.
  if (r != VUX_OK) {
    o->asset = nullptr;
    return r;
  }
  VUX_ADDREF(iface);
  return VUX_OK;
}

VuxResult asset_get_property(AssetMediaObject* o, int32_t symbol, ExprValue* out) {
  // The hook counts this as a use: an idle icon asset moves to the recent end of the list and is
  // purged later.
  o->access_hook();
  if (!o->asset) return VUX_E_BAD_STATE;
  VuxValue v;
  vux_value_clear(&v);
  VuxResult r = o->asset->ops->GetProperty(o->asset, symbol, &v);
  if (r == VUX_OK) r = vux_value_to_internal(&v, out, true);
  vux_value_release(&v);
  return r;
}

VuxResult asset_set_property(AssetMediaObject* o, int32_t symbol, const ExprValue* value) {
  o->access_hook();
  if (!o->asset) return VUX_E_BAD_STATE;
  ExprValue copy;
  // The conversion works on a private copy, which keeps the caller's const value unchanged.
  if (value_copy(&copy, value) != 0) return VUX_E_NO_MEMORY;
  VuxValue v;
  vux_value_clear(&v);
  VuxResult r = vux_value_from_internal(&copy, &v, true);
  value_free(&copy);
  if (r != VUX_OK) return r;
  r = o->asset->ops->SetProperty(o->asset, symbol, &v);
  vux_value_release(&v);
  return r;
}

VuxResult asset_call_handler(AssetMediaObject* o, int32_t symbol, int32_t n, const ExprValue* values, ExprValue* out) {
  o->access_hook();
  if (!o->asset || n < 0) return VUX_E_BAD_STATE;
  // Slot 0 is left cleared and the script's arguments start at slot 1. With n of 2 the asset gets
  // three values, values[0] in args[1] and values[1] in args[2].
  std::vector<VuxValue> args(size_t(n) + 1);
  for (VuxValue& a : args) vux_value_clear(&a);
  VuxResult r = VUX_OK;
  int32_t made = 0;
  for (; made < n; ++made) {
    ExprValue copy;
    if (value_copy(&copy, &values[made]) != 0) {
      r = VUX_E_NO_MEMORY;
      break;
    }
    r = vux_value_from_internal(&copy, &args[size_t(made) + 1], true);
    value_free(&copy);
    if (r != VUX_OK) break;
  }
  if (r == VUX_OK) {
    VuxValue result;
    vux_value_clear(&result);
    r = o->asset->ops->Call(o->asset, symbol, n + 1, args.data(), &result);
    if (r == VUX_OK && out) r = vux_value_to_internal(&result, out, true);
    vux_value_release(&result);
  }
  // On failure the caller's result is freed here, so out must hold an initialised value before the
  // call.
  if (r != VUX_OK && out) value_free(out);
  // Only arguments that were converted are released: if the third one fails, made is 2 and slots 2
  // and 1 are freed.
  for (int32_t i = made; i >= 1; --i) vux_value_release(&args[size_t(i)]);
  return r;
}

// Asks the asset once and answers from the cache until a fresh load, a new attachment or
// cb_forget_bounds clears the flag. A failed query is not cached.
VuxResult asset_get_bounds(AssetMediaObject* o, int32_t out[4]) {
  if (!o->bounds_valid) {
    if (!o->asset) return VUX_E_BAD_STATE;
    int32_t b[4] = {};
    const VuxResult r = o->asset->ops->Bounds(o->asset, b);
    if (r != VUX_OK) return r;
    // Only the low 16 bits are kept, read as signed: 65535 becomes -1 and 70000 becomes 4464.
    for (int i = 0; i < 4; ++i) o->bounds[i] = int16_t(b[i] & 0xFFFF);
    o->bounds_valid = true;
  }
  std::memcpy(out, o->bounds, sizeof o->bounds);
  return VUX_OK;
}

VuxResult asset_load_fresh(AssetMediaObject* o, int32_t fresh) {
  o->bounds_valid = false;
  if (!o->asset) return VUX_E_BAD_STATE;
  VuxResult r = o->asset->ops->Load(o->asset, fresh);
  if (r == VUX_OK) {
    o->opened = o->prepared = true;
    // A fresh asset exists only in memory, so both parts start dirty. Each bit is cleared only
    // after its own save worked; a failed save therefore keeps the asset out of the purge list.
    o->state |= kAssetFirstDirty | kAssetSecondDirty;
    r = o->save_first_data();
    if (r == VUX_OK) {
      o->state &= ~kAssetFirstDirty;
      r = o->save_second_data();
      if (r == VUX_OK) {
        o->state &= ~kAssetSecondDirty;
        o->state_changed_hook();
      }
    }
  }
  o->size_changed_hook();
  return r;
}

void asset_mark_dirty(AssetMediaObject* o, uint32_t bits) {
  o->state |= bits;
  o->state_changed_hook();
  // Dirty second data may change the memory size, so it is measured again. The state hook above
  // has already taken such an asset off the idle list.
  if (bits & kAssetSecondDirty) o->size_changed_hook();
  for (AssetLink* l = o->links; l; l = l->next) {
    int32_t out = 0;
    (void)asset_send_event(l->iface, VUX_EVT_DATA_CHANGED, &out);
  }
}

VuxResult asset_open(AssetMediaObject* o) {
  if (o->opened) return VUX_OK;
  const VuxResult r = o->open_data();
  if (r == VUX_OK) {
    o->opened = true;
    // Memory and stored data now agree, so nothing is left to save for this part.
    o->state &= ~kAssetFirstDirty;
  }
  return r;
}

VuxResult asset_object_prepare(AssetMediaObject* o) {
  if (o->prepared) return VUX_OK;
  const VuxResult r = o->prepare_data();
  if (r == VUX_OK) {
    // The flag is set before the hooks run, because they read it to decide on the idle list and to
    // measure the size. After a failure it stays false and the next call tries again.
    o->prepared = true;
    o->state &= ~kAssetSecondDirty;
    o->state_changed_hook();
    o->size_changed_hook();
  }
  return r;
}

void asset_unprepare(AssetMediaObject* o) {
  // Cleared before the hooks, so they take the asset off the idle list and count its size as 0;
  // asset_cache_purge relies on both.
  o->prepared = false;
  o->state_changed_hook();
  o->size_changed_hook();
  if (o->asset) (void)o->asset->ops->ReleasePrepared(o->asset);
}

VuxResult asset_reprepare(AssetMediaObject* o) {
  // Without this asset_object_prepare would return at once and load nothing.
  o->prepared = false;
  return asset_object_prepare(o);
}

void asset_close(AssetMediaObject* o) {
  o->opened = false;
  if (o->asset) (void)o->asset->ops->Close(o->asset);
}

// Prepares the asset and makes a link with two references, one for the list and one for the
// caller. The use is counted before preparing, so the asset cannot be purged as idle meanwhile;
// any failure takes the use back.
VuxResult asset_attach_callback(AssetMediaObject* o, VuxSprite** out) {
  *out = nullptr;
  o->acquire_hook();
  VuxResult r = asset_object_prepare(o);
  VuxSprite* link = nullptr;
  if (r == VUX_OK) r = o->asset ? o->asset->ops->NewLink(o->asset, &link) : VUX_E_BAD_STATE;
  if (r == VUX_OK && !link) r = VUX_E_NO_INTERFACE;
  if (r == VUX_OK) {
    auto* l = new (std::nothrow) AssetLink;
    if (!l) {
      VUX_RELEASE(link);
      r = VUX_E_NO_MEMORY;
    } else {
      l->iface = link;
      l->next = o->links;
      o->links = l;
      VUX_ADDREF(link);
      *out = link;
    }
  }
  if (r != VUX_OK) o->release_hook();
  return r;
}

int asset_detach_callback(AssetMediaObject* o, VuxSprite* iface) {
  // Walking the address of the pointer lets the first link be removed like the others. Only the
  // list's reference is released; the caller's own remains. The result is 0 when found, 1 when
  // not.
  for (AssetLink** p = &o->links; *p; p = &(*p)->next) {
    if ((*p)->iface != iface) continue;
    AssetLink* l = *p;
    *p = l->next;
    VUX_RELEASE(l->iface);
    delete l;
    o->release_hook();
    return 0;
  }
  return 1;
}

void asset_call_links(AssetMediaObject* o, int32_t a, intptr_t b) {
  for (AssetLink* l = o->links; l; l = l->next) (void)l->iface->ops->Forward(l->iface, a, b);
}

int asset_link_count(const AssetMediaObject* o) {
  int n = 0;
  for (const AssetLink* l = o->links; l; l = l->next) ++n;
  return n;
}

void asset_state_pair(VuxAssetState out) {
  // The first word is 1 only while the engine is not suspended and a presentation window exists.
  out[0] = !engine_registers().suspended && engine_registers().presentation_window ? 1u : 0u;
  out[1] = 1;
}

int32_t asset_modifiers_held() {
  int32_t m = 0;
  // GetKeyState sets the high bit of its 16-bit result for a key that is down, which makes the
  // value negative.
  if (GetKeyState(VK_SHIFT) < 0) m |= VUX_MOD_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) m |= VUX_MOD_CTRL;
  if (GetKeyState(VK_MENU) < 0) m |= VUX_MOD_ALT;
  return m;
}

VuxAssetEventRecord asset_event_record(int32_t code) {
  VuxAssetEventRecord e{};
  e.code = code;
  POINT p{};
  GetCursorPos(&p);
  const HWND w(engine_registers().presentation_window);
  // With a window the cursor is made relative to its client area, then moved by the origin: screen
  // (500, 300), client corner (100, 50) and origin (10, 20) give (410, 270). Without a window the
  // screen position is used as it is.
  if (w) ScreenToClient(w, &p);
  int32_t ox = 0, oy = 0;
  presentation_services().screen_origin(&ox, &oy);
  e.x = p.x + ox;
  e.y = p.y + oy;
  e.tick = GetTickCount();
  e.modifiers = asset_modifiers_held();
  return e;
}

namespace {
// A link and an asset take events through the same operation.
template <class Iface>
VuxResult send_event_to(Iface* iface, int32_t code, int32_t* out) {
  int32_t local = 0;
  // Callers may pass null; the local variable then takes the answer, so the operation gets a
  // usable pointer.
  if (!out) out = &local;
  *out = 0;
  if (!iface) return VUX_E_NOT_FOUND;
  const VuxAssetEventRecord e = asset_event_record(code);
  VuxAssetState s;
  asset_state_pair(s);
  return iface->ops->Event(iface, &e, s, out);
}
}  // namespace

VuxResult asset_send_event(VuxSprite* iface, int32_t code, int32_t* out) { return send_event_to(iface, code, out); }
VuxResult asset_send_event(VuxAsset* iface, int32_t code, int32_t* out) { return send_event_to(iface, code, out); }

// ---- the asset index and the list of idle loaded assets -------------------------------------------------
namespace {
struct IndexEntry {
  int32_t icon;
  AssetIconObject* object;
};
// Sorted by icon with one entry per icon. Erasing an entry does not destroy its object; that is a
// separate step for the caller.
std::vector<IndexEntry> g_index;
AssetIconObject* g_lru_head = nullptr;  // most recently used
AssetIconObject* g_lru_tail = nullptr;
// The sum of mem_size over the objects, changed only together with that field.
uint32_t g_total = 0;

std::vector<IndexEntry>::iterator index_lower(int32_t icon) {
  return std::lower_bound(g_index.begin(), g_index.end(), icon,
                          [](const IndexEntry& e, int32_t i) { return e.icon < i; });
}

// The asset type named by the icon's node property 74 (0 when it has none).
int32_t icon_type_symbol(int32_t icon, VuxResult* error) {
  NodePropLock name(NodeId(icon), kAssetTypeProp);
  if (!name || name.length() == 0) {
    *error = kNoTypeNamed;
    return 0;
  }
  std::string text(reinterpret_cast<const char*>(name.data()), name.length());
  // The property has a length and may contain zero bytes; the name ends at the first one, so "abc"
  // followed by two zeros is read as "abc".
  text.resize(std::strlen(text.c_str()));
  const int32_t s = text.empty() ? 0 : symbol_from_name(text.c_str(), 0);
  *error = text.empty() ? kNoTypeNamed : s ? VUX_OK : VUX_E_NO_MEMORY;
  return s;
}

VuxResult create_for(int32_t icon, int32_t fresh, AssetIconObject** out) {
  VuxResult r = VUX_OK;
  const int32_t symbol = icon_type_symbol(icon, &r);
  if (r != VUX_OK) return r;
  const AssetTypeRecord* type = asset_type_find(symbol);
  if (!type || type->actor_type != 1) return kUnknownType;
  auto* o = new (std::nothrow) AssetIconObject(icon);
  if (!o) return VUX_E_NO_MEMORY;
  // Indexed before attaching and loading, so a lookup of the same icon made during those calls
  // finds this object and does not create a second.
  g_index.insert(index_lower(icon), IndexEntry{icon, o});
  r = asset_attach_registration(o, type->registration);
  if (r == VUX_OK) {
    // The mark is set only after a fresh load has been saved, so a later creation opens the stored
    // data, and a failed first load is tried afresh.
    if (node_get_prop(NodeId(icon), kAssetSavedProp)) {
      r = asset_open(o);
    } else {
      r = asset_load_fresh(o, fresh ? 1 : 0);
      if (r == VUX_OK) node_set_prop(NodeId(icon), kAssetSavedProp, 1);
    }
  }
  if (r != VUX_OK) {
    // The entry goes before the object, so no lookup can return one that is being destroyed.
    asset_index_remove(icon);
    o->destroy();
    return r;
  }
  *out = o;
  return VUX_OK;
}
}  // namespace

void AssetIconObject::touch() {
  last_use = GetTickCount();
  // Only an asset already on the idle list is moved; for one in use the time stamp is all that
  // changes.
  if (!in_lru || g_lru_head == this) return;
  leave_lru();
  in_lru = true;
  lru_next = g_lru_head;
  lru_prev = nullptr;
  if (g_lru_head) g_lru_head->lru_prev = this;
  g_lru_head = this;
  if (!g_lru_tail) g_lru_tail = this;
}

void AssetIconObject::leave_lru() {
  if (!in_lru) return;
  if (lru_prev) lru_prev->lru_next = lru_next;
  else g_lru_head = lru_next;
  if (lru_next) lru_next->lru_prev = lru_prev;
  else g_lru_tail = lru_prev;
  lru_next = lru_prev = nullptr;
  in_lru = false;
}

void AssetIconObject::access_hook() { touch(); }

void AssetIconObject::state_changed_hook() {
  // Idle means unused, prepared, and with its second data saved: purging throws the prepared form
  // away, so it must be possible to load it again. An asset already listed keeps its place.
  const bool purgeable = use_count <= 0 && prepared && !(state & kAssetSecondDirty);
  if (purgeable && !in_lru) {
    in_lru = true;
    lru_prev = nullptr;
    lru_next = g_lru_head;
    if (g_lru_head) g_lru_head->lru_prev = this;
    g_lru_head = this;
    if (!g_lru_tail) g_lru_tail = this;
    last_use = GetTickCount();
  } else if (!purgeable) {
    leave_lru();
  }
}

void AssetIconObject::acquire_hook() {
  // The first use takes the asset off the idle list; further ones just refresh its time.
  if (++use_count == 1) state_changed_hook();
  else touch();
}

void AssetIconObject::release_hook() {
  if (--use_count <= 0) state_changed_hook();
}

void AssetIconObject::size_changed_hook() {
  // The old size comes off before the new one is added: a total of 500 with this asset growing
  // from 200 to 300 becomes 600. The min stops the unsigned total from wrapping below 0.
  g_total -= std::min(g_total, mem_size);
  mem_size = 0;
  if (prepared && asset) {
    int32_t n = 0;
    if (asset->ops->MemorySize(asset, &n) == VUX_OK && n > 0) mem_size = uint32_t(n);
  }
  g_total += mem_size;
}

void AssetIconObject::destroy() {
  leave_lru();
  g_total -= std::min(g_total, mem_size);
  // Set to 0 so that the size hook run by asset_unprepare in destroy_base does not subtract it
  // twice. The index entry must already be gone, since the object deletes itself here.
  mem_size = 0;
  destroy_base();
  delete this;
}

VuxResult AssetIconObject::open_data() {
  const NodeId node(icon_);
  NodePropLock data(node, kAssetDataProp);
  // An icon without stored data counts as opened; the asset is not asked to load.
  if (!data || data.length() == 0) return VUX_OK;
  MemHandle h = mem_handle_from_bytes(data.data(), data.length());
  if (!h) return VUX_E_NO_MEMORY;
  return vux_persist_load(reinterpret_cast<VuxUnknown*>(asset), kIidPersist, 1024, h, data.length());
}

VuxResult AssetIconObject::save_first_data() {
  MemHandle h{};
  uint32_t n = 0;
  VuxResult r = vux_persist_save(reinterpret_cast<VuxUnknown*>(asset), kIidPersist, 1024, &h, &n);
  // Success without a handle means the asset had nothing to save, and the property keeps its old
  // content.
  if (r != VUX_OK || !h) return r;
  if (n > kFirstDataMax) {
    mem_free_handle(h);
    return kDataTooLarge;
  }
  const int32_t e = node_prop_set_data(NodeId(icon_), kAssetDataProp, mem_addr(h), n);
  mem_free_handle(h);
  return e == 0 ? VUX_OK : vux_code_from_error(e);
}

VuxResult AssetIconObject::prepare_data() {
  const NodeId node(icon_);
  const uint16_t number = uint16_t(node_get_prop(node, kIconDataRecordProp));
  // No record, or one of size 0, is a success without a load, so the asset still counts as
  // prepared.
  if (!number) return VUX_OK;
  const RecordId id = rec_id(node_slot(node), number);
  if (rec_dir_value(id, 1) == 0) return VUX_OK;
  RecordUse rec(id);
  if (!rec) return VUX_E_NO_FILE;
  const uint32_t n = mem_handle_size(rec.handle());
  // The asset gets a copy, since the record's own handle is held only while rec is in scope.
  MemHandle copy = mem_handle_from_bytes(mem_addr(rec.handle()), n);
  if (!copy) return VUX_E_NO_MEMORY;
  return vux_persist_load(reinterpret_cast<VuxUnknown*>(asset), kIidAssetData, 4096, copy, n);
}

VuxResult AssetIconObject::save_second_data() {
  MemHandle h{};
  uint32_t n = 0;
  VuxResult r = vux_persist_save(reinterpret_cast<VuxUnknown*>(asset), kIidAssetData, 4096, &h, &n);
  if (r != VUX_OK || !h) return r;
  const NodeId node(icon_);
  uint16_t number = uint16_t(node_get_prop(node, kIconDataRecordProp));
  const bool made = number == 0;
  // An icon saved for the first time needs a record allocated; later saves write to the same
  // number again.
  if (made) {
    RecordRef ref{};
    if (recref_alloc(&ref, node_slot(node), kAssetRecordType) != 0) {
      mem_free_handle(h);
      return kNoFreeRecord;
    }
    number = rec_id_number(ref.id);
  }
  const RecordId id = rec_id(node_slot(node), number);
  const int32_t e = rec_write(id, kAssetRecordType, h, n);
  if (e != 0) {
    // The handle is freed here only when the write failed. A record made just now is deleted too,
    // so a failed save leaves no empty record behind.
    mem_free_handle(h);
    if (made) rec_delete(id);
    return vux_code_from_error(e);
  }
  rec_release(id, 0);  // the writer's use
  // The icon learns the number only after a successful write, so its property does not name a
  // record without data.
  if (made) node_set_prop(node, kIconDataRecordProp, number);
  return VUX_OK;
}

VuxResult asset_index_init() {
  asset_index_clear();
  return VUX_OK;
}
void asset_index_term() { asset_index_clear(); }

VuxResult asset_index_get(int32_t icon, int32_t fresh, AssetIconObject** out) {
  *out = nullptr;
  // An existing object is returned as it is; fresh matters only when one has to be created.
  if (AssetIconObject* o = asset_index_find(icon)) {
    *out = o;
    return VUX_OK;
  }
  return create_for(icon, fresh, out);
}

AssetIconObject* asset_index_find(int32_t icon) {
  auto at = index_lower(icon);
  return at != g_index.end() && at->icon == icon ? at->object : nullptr;
}

void asset_index_remove(int32_t icon) {
  auto at = index_lower(icon);
  if (at != g_index.end() && at->icon == icon) g_index.erase(at);
}

int32_t asset_index_count() { return int32_t(g_index.size()); }

AssetIconObject* asset_index_entry_at(int32_t position) {
  return position >= 0 && size_t(position) < g_index.size() ? g_index[size_t(position)].object : nullptr;
}

int32_t asset_index_owner_of(const void* iface) {
  for (const IndexEntry& e : g_index) {
    if (static_cast<const void*>(e.object->asset) == iface) return e.icon;
    for (AssetLink* l = e.object->links; l; l = l->next)
      if (static_cast<const void*>(l->iface) == iface) return e.icon;
  }
  return 0;
}

void asset_index_clear() {
  std::vector<IndexEntry> all;
  // The index is emptied first, so lookups and removals made while objects are destroyed find
  // nothing and cannot disturb this loop.
  all.swap(g_index);
  for (IndexEntry& e : all) e.object->destroy();
}

int32_t asset_index_drop_unused() {
  int32_t n = 0;
  // Runs backwards, because erasing an entry moves only those behind it, which have been visited
  // already.
  for (size_t i = g_index.size(); i-- > 0;) {
    AssetIconObject* o = g_index[i].object;
    if (o->links || o->use_count > 0) continue;
    g_index.erase(g_index.begin() + std::ptrdiff_t(i));
    o->destroy();
    ++n;
  }
  return n;
}

// Covers just the idle list, that is what a purge could free; asset_cache_total also counts assets
// in use.
uint32_t asset_index_loaded_size() {
  uint32_t n = 0;
  for (AssetIconObject* o = g_lru_head; o; o = o->lru_next) n += o->mem_size;
  return n;
}

uint32_t asset_cache_total() { return g_total; }
int64_t asset_cache_oldest_time() { return g_lru_tail ? int64_t(g_lru_tail->last_use) : -1; }

// Frees from the least recently used end until n bytes are reached, so it can overshoot: sizes 300
// and 500 with n of 400 give 800. The assets stay indexed and open, and the next prepare loads
// them again.
uint32_t asset_cache_purge(uint32_t n) {
  uint32_t freed = 0;
  while (freed < n && g_lru_tail) {
    AssetIconObject* t = g_lru_tail;
    // The size must be read first, because asset_unprepare sets it to 0.
    freed += t->mem_size;
    asset_unprepare(t);
    // Makes sure the tail changes on each round; otherwise the loop could stay on one asset.
    if (g_lru_tail == t) t->leave_lru();
  }
  return freed;
}

// ---- the asset callback class ----------------------------------------------------------------------------
namespace {
struct CallbackData {
  // A plain pointer without a reference, filled by setup_set.
  AssetMediaObject* object;
};
// Goes from the interface to the host object and on to its owner's class data, so the object
// stored through the setup interface is seen by the other interfaces of the same owner. Null means
// none was set, and the callers check for it.
AssetMediaObject* served(void* self) {
  return host_class_data<CallbackData>(host_object_of(self)->owner)->object;
}
VuxResult cb_state(VuxAssetCallback* self, uint32_t* out) {
  AssetMediaObject* o = served(self);
  if (!o) return VUX_E_BAD_STATE;
  if (out) *out = o->state;
  return VUX_OK;
}
VuxResult cb_dirty(VuxAssetCallback* self, uint32_t bits) {
  AssetMediaObject* o = served(self);
  if (!o) return VUX_E_BAD_STATE;
  asset_mark_dirty(o, bits);
  return VUX_OK;
}
VuxResult cb_links(VuxAssetCallback* self, int32_t a, intptr_t b) {
  AssetMediaObject* o = served(self);
  if (!o) return VUX_E_BAD_STATE;
  asset_call_links(o, a, b);
  return VUX_OK;
}
VuxResult cb_forget_bounds(VuxAssetCallback* self) {
  AssetMediaObject* o = served(self);
  if (!o) return VUX_E_BAD_STATE;
  std::memset(o->bounds, 0, sizeof o->bounds);
  // The next asset_get_bounds asks the asset again.
  o->bounds_valid = false;
  return VUX_OK;
}
VuxResult cb_reprepare(VuxAssetCallback* self) {
  AssetMediaObject* o = served(self);
  if (!o) return VUX_E_BAD_STATE;
  (void)asset_reprepare(o);
  // The outcome of the prepare is not reported to the plug-in; a failure shows in the object's
  // cleared prepared flag.
  return VUX_OK;
}
VuxResult cb_unprepare(VuxAssetCallback* self) {
  AssetMediaObject* o = served(self);
  if (!o) return VUX_E_BAD_STATE;
  asset_unprepare(o);
  return VUX_OK;
}
// Shares the table type with kCallback2, but the reprepare and unprepare slots are null here.
const VuxAssetCallbackOps kCallback = {HOST_COMMON_OPS(VuxAssetCallback), cb_state, cb_dirty, cb_links,
                                       cb_forget_bounds, nullptr, nullptr};
const VuxAssetCallbackOps kCallback2 = {HOST_COMMON_OPS(VuxAssetCallback), cb_state, cb_dirty, cb_links,
                                        cb_forget_bounds, cb_reprepare, cb_unprepare};

struct SetupOps {
  VUX_UNKNOWN_SLOTS(VuxUnknown);
  // Must stay directly behind the common slots, because setup_callbacks calls it by index.
  VuxResult (*SetAsset)(VuxUnknown* self, AssetMediaObject* object);
};
VuxResult setup_set(VuxUnknown* self, AssetMediaObject* object) {
  host_class_data<CallbackData>(host_object_of(self)->owner)->object = object;
  return VUX_OK;
}
const SetupOps kSetup = {HOST_COMMON_OPS(VuxUnknown), setup_set};

VuxResult not_offered() { return VUX_E_UNSUPPORTED; }
VuxResult prop_icon(VuxAssetProperties* self, int32_t* out) {
  if (!out) return VUX_E_NOT_FOUND;
  AssetMediaObject* o = served(self);
  if (!o) return static_cast<VuxResult>(0x80041375u);
  *out = o->owner_icon();
  return VUX_OK;
}
VuxResult prop_evaluate(VuxAssetProperties* self, int32_t n, VuxValue* out) {
  if (n < 1 || n > 100) return VUX_E_NOT_FOUND;
  AssetMediaObject* o = served(self);
  const int32_t icon = o ? o->owner_icon() : 0;
  if (!icon) return static_cast<VuxResult>(0x80041375u);
  ExprValue v;
  value_init(&v);
  const int e = engine_services().icon_expr_eval(icon, kPropertyBase + n, &v);
  if (e != 0) {
    value_free(&v);
    return vux_script_error(e);
  }
  VuxResult r = VUX_OK;
  // With a null out the expression is still evaluated and its script error reported; just the
  // value is dropped.
  if (out) r = vux_value_from_internal(&v, out, true);
  value_free(&v);
  return r;
}
VuxResult prop_watch(VuxAssetProperties* self, int32_t n, const VuxValue* current) {
  if (n < 1 || n > 100) return VUX_E_NOT_FOUND;
  AssetMediaObject* o = served(self);
  const int32_t icon = o ? o->owner_icon() : 0;
  if (!icon) return static_cast<VuxResult>(0x80041375u);
  // The plug-in's current value is cached only if the watch was set up. It is converted from a
  // local copy because current is const, and a failed conversion leaves the watch in place.
  if (track_watch_property(kAssetWatchAction, icon, kPropertyBase + n, 0, icon) && current) {
    VuxValue c = *current;
    ExprValue v;
    value_init(&v);
    if (vux_value_to_internal(&c, &v, false) == VUX_OK) track_cache_value(icon, kPropertyBase + n, &v);
    value_free(&v);
  }
  return VUX_OK;
}
VuxResult prop_stop(VuxAssetProperties* self, int32_t n) {
  AssetMediaObject* o = served(self);
  const int32_t icon = o ? o->owner_icon() : 0;
  if (!icon) return static_cast<VuxResult>(0x80041375u);
  track_unwatch_property(icon, kPropertyBase + n);
  return VUX_OK;
}
const VuxAssetPropertiesOps kProperties = {
    HOST_COMMON_OPS(VuxAssetProperties), prop_icon, {not_offered, not_offered, not_offered, not_offered},
    prop_evaluate, prop_watch, prop_stop};
}  // namespace

uint32_t asset_callback_data_size() { return sizeof(CallbackData); }
const void* asset_callback_ops() { return &kCallback; }
const void* asset_callback2_ops() { return &kCallback2; }
const void* asset_callback_setup_ops() { return &kSetup; }
const void* asset_properties_ops() { return &kProperties; }

void asset_watch_action(int32_t icon, int property, ExprValue* value, int32_t) {
  AssetIconObject* o = asset_index_find(icon);
  // Accepts 1600 to 1699, the reverse of the mapping in prop_watch, so the plug-in gets back the
  // number it asked for: 1604 arrives as 5.
  if (!o || !o->asset || property <= kPropertyBase || property > kPropertyBase + 100 || !value) return;
  ExprValue copy;
  if (value_copy(&copy, value) != 0) return;
  VuxValue v;
  vux_value_clear(&v);
  if (vux_value_from_internal(&copy, &v, true) == VUX_OK) {
    // The structure and its value live on this stack frame, so the asset may use them only during
    // the Notify call.
    struct {
      int32_t n;
      const VuxValue* value;
    } change{property - kPropertyBase, &v};
    (void)o->asset->ops->Notify(o->asset, 0x10001, reinterpret_cast<intptr_t>(&change));
  }
  value_free(&copy);
  vux_value_release(&v);
}

int32_t asset_icon_type(int32_t icon) {
  VuxResult error = VUX_OK;
  const int32_t symbol = icon_type_symbol(icon, &error);
  // A missing name and a symbol that could not be made both give 0. The type need not be
  // registered, as asset_type_find is not asked.
  return error == VUX_OK ? symbol : 0;
}

}  // namespace plux
