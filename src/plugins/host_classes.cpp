// The built-in library: the host's ten service classes with their 41 (class, interface)
// registrations, built from class forms; the objects behind each interface.
#include <cstring>
#include <vector>

#include "plugins/assets.h"
#include "plugins/host.h"
#include "plugins/host_graphics.h"
#include "plugins/host_piece.h"
#include "plugins/host_utils.h"
#include "plugins/host_values.h"
#include "plugins/net.h"

namespace plux {

namespace {

// Raised in builtin_get_interface and lowered in hio_release when an object dies;
// builtin_can_unload refuses while it is above zero.
int32_t g_live = 0;

// Every operation of an interface this host does not provide answers VUX_E_UNSUPPORTED.
VuxResult unsupported(void*) { return VUX_E_UNSUPPORTED; }
// Stands in for the operations table of any interface without one. The three common operations
// come first and must stay in this order, since callers reach them by position. An interface with
// more than 40 further operations would need more slots.
struct UnsupportedTable {
  VuxResult (*query)(VuxUnknown*, const VuxGuid*, void**);
  uint32_t (*addref)(VuxUnknown*);
  uint32_t (*release)(VuxUnknown*);
  VuxResult (*slots[40])(void*);
};
constexpr UnsupportedTable make_unsupported() {
  UnsupportedTable t{hio_query, hio_addref, hio_release, {}};
  // Every slot is filled, because an empty one would be a call through a null pointer.
  for (auto& s : t.slots) s = unsupported;
  return t;
}
constexpr UnsupportedTable kUnsupported = make_unsupported();

// A class with no fields of its own.
struct NoFields {};

// ---- the class table ------------------------------------------------------------------------------

const HostInterface kHostApp[] = {
    {VUX_IID_HOST_HANDLES, host_handles_ops},
    {VUX_IID_HOST_HANDLE_EXPORT, host_handle_export_ops},
    {VUX_IID_HOST_PROGRESS, host_progress_ops},
    {VUX_IID_HOST_UTILS, host_utils_ops},
    {VUX_IID_HOST_LISTS, host_lists_ops},
    {VUX_IID_HOST_PIECE_ENTRY, host_piece_entry_ops},
    {VUX_IID_HOST_MASKS, host_masks_ops},
    {VUX_IID_HOST_APP_INFO, host_app_info_ops},
    {VUX_IID_HOST_UTILS2, host_utils2_ops},
    {VUX_IID_HOST_VALUES, host_values_ops},
    {VUX_IID_HOST_WINDOWS, host_windows_ops},
    {VUX_IID_HOST_WINDOWS2, host_windows2_ops},
    {VUX_IID_HOST_NOTIFIER, host_notifier_ops},
    {VUX_IID_HOST_LINEAR_LIST, host_linear_list_ops},
    {VUX_IID_HOST_PROP_LIST, host_prop_list_ops},
    {VUX_IID_HOST_VALUES2, host_values2_ops},
    {VUX_IID_HOST_BROWSER, host_browser_ops},
    {VUX_IID_HOST_ALERT, host_alert_ops},
};
const HostInterface kAssetCallback[] = {
    {VUX_IID_ASSET_CALLBACK, asset_callback_ops},
    {VUX_IID_ASSET_CALLBACK2, asset_callback2_ops},
    {VUX_IID_ASSET_CALLBACK_SETUP, asset_callback_setup_ops},
    {VUX_IID_ASSET_PROPERTIES, asset_properties_ops},
};
// The null tables give kUnsupported, so these interfaces can be obtained but do nothing until
// builtin_serve_class puts another table in front of this class.
const HostInterface kSpriteCallback[] = {{VUX_IID_SPRITE_CALLBACK, nullptr}, {VUX_IID_SPRITE_PIECE_ACCESS, nullptr}};
const HostInterface kPieceAccess[] = {{VUX_IID_PIECE_ACCESS, host_piece_access_ops}};
const HostInterface kGraphicsContext[] = {{VUX_IID_GRAPHICS_CONTEXT, host_gc_ops},
                                          {VUX_IID_GRAPHICS_CONTEXT_SETUP, host_gc_setup_ops}};
const HostInterface kHandleStream[] = {
    {VUX_IID_HANDLE_STREAM, handle_stream_ops},
    {VUX_IID_HANDLE_STREAM_ADAPTER, handle_stream_adapter_ops},
    {VUX_IID_HANDLE_STREAM_CONTROL, handle_stream_control_ops},
};
const HostInterface kPieceStream[] = {{VUX_IID_PIECE_STREAM, piece_stream_ops},
                                      {VUX_IID_PIECE_STREAM_SETUP, piece_stream_setup_ops},
                                      {VUX_IID_PIECE_STREAM_INFO, piece_stream_info_ops}};
const HostInterface kInternetStream[] = {{VUX_IID_INTERNET_STREAM, inet_stream_ops},
                                         {VUX_IID_INTERNET_STREAM_SETUP, inet_stream_setup_ops},
                                         {VUX_IID_INTERNET_STREAM_STATUS, inet_stream_status_ops},
                                         {VUX_IID_INTERNET_STREAM_INFO, inet_stream_info_ops}};
const HostInterface kSpriteDraw[] = {{VUX_IID_SPRITE_INVALIDATE, nullptr}, {VUX_IID_SPRITE_INVALIDATE_SETUP, nullptr}};
const HostInterface kNetDownload[] = {{VUX_IID_NET_DOWNLOAD_STATUS, net_download_status_ops},
                                      {VUX_IID_NET_DOWNLOAD_WAIT, net_download_wait_ops}};

// Takes the array by reference so its length is known to the compiler; the counts in the class
// table thus follow the arrays by themselves.
template <size_t N>
constexpr int count_of(const HostInterface (&)[N]) {
  return static_cast<int>(N);
}

// The zero in the third column is not the final size: data_size_of asks the owning module at run
// time for the classes that have fields.
const HostClass kClasses[] = {
    {"VuxHostAppClass", VUX_CLSID_HOST_APP, 0, host_app_init, host_app_term, kHostApp, count_of(kHostApp)},
    {"VuxAssetCallbackClass", VUX_CLSID_ASSET_CALLBACK, 0, nullptr, nullptr, kAssetCallback, count_of(kAssetCallback)},
    {"VuxSpriteCallbackClass", VUX_CLSID_SPRITE_CALLBACK, 0, nullptr, nullptr, kSpriteCallback,
     count_of(kSpriteCallback)},
    {"VuxPieceAccessClass", VUX_CLSID_PIECE_ACCESS, 0, nullptr, nullptr, kPieceAccess, count_of(kPieceAccess)},
    {"VuxGraphicsContextClass", VUX_CLSID_GRAPHICS_CONTEXT, 0, gc_init, gc_term, kGraphicsContext,
     count_of(kGraphicsContext)},
    {"VuxHandleStreamClass", VUX_CLSID_HANDLE_STREAM, 0, handle_stream_init, handle_stream_term, kHandleStream,
     count_of(kHandleStream)},
    {"VuxPieceStreamClass", VUX_CLSID_PIECE_STREAM, 0, piece_stream_init, piece_stream_term, kPieceStream,
     count_of(kPieceStream)},
    {"VuxInternetStreamClass", VUX_CLSID_INTERNET_STREAM, 0, inet_stream_init, inet_stream_term, kInternetStream,
     count_of(kInternetStream)},
    {"VuxSpriteDrawClass", VUX_CLSID_SPRITE_DRAW, 0, nullptr, nullptr, kSpriteDraw, count_of(kSpriteDraw)},
    {"NetDownloadCallbackClass", VUX_CLSID_NET_DOWNLOAD_CALLBACK, 0, net_download_init, nullptr, kNetDownload,
     count_of(kNetDownload)},
};

// Classes the program's own services add to the library before the session starts.
std::vector<const HostClass*>& extra_classes() {
  // A local static is built on first call, so registration works even while other globals are
  // still being initialised.
  static std::vector<const HostClass*> v;
  return v;
}
// Built-in classes whose operations the program's own services provide.
std::vector<const HostClass*>& served_classes() {
  static std::vector<const HostClass*> v;
  return v;
}

// For the ids tested here the module's function decides and the data_size in the table is ignored,
// also when the class is a served one. The remaining classes use their own field.
uint32_t data_size_of(const HostClass& c) {
  if (guid_equal(c.clsid, VuxGuid(VUX_CLSID_HANDLE_STREAM))) return handle_stream_data_size();
  if (guid_equal(c.clsid, VuxGuid(VUX_CLSID_HOST_APP))) return host_app_data_size();
  if (guid_equal(c.clsid, VuxGuid(VUX_CLSID_GRAPHICS_CONTEXT))) return gc_data_size();
  if (guid_equal(c.clsid, VuxGuid(VUX_CLSID_PIECE_STREAM))) return piece_stream_data_size();
  if (guid_equal(c.clsid, VuxGuid(VUX_CLSID_ASSET_CALLBACK))) return asset_callback_data_size();
  if (guid_equal(c.clsid, VuxGuid(VUX_CLSID_INTERNET_STREAM))) return inet_stream_data_size();
  if (guid_equal(c.clsid, VuxGuid(VUX_CLSID_NET_DOWNLOAD_CALLBACK))) return net_download_data_size();
  return c.data_size;
}

// The search order matters: a served class hides the built-in one with the same id, and a built-in
// class hides an added one.
const HostClass* class_of(const VuxGuid* clsid) {
  if (!clsid) return nullptr;
  for (const HostClass* c : served_classes())
    if (guid_equal(c->clsid, *clsid)) return c;
  for (const HostClass& c : kClasses)
    if (guid_equal(c.clsid, *clsid)) return &c;
  for (const HostClass* c : extra_classes())
    if (guid_equal(c->clsid, *clsid)) return c;
  return nullptr;
}

}  // namespace

int32_t host_live_objects() { return g_live; }
// Adding the same table twice is harmless, but the test is on the address, not on the class id.
void builtin_add_class(const HostClass* c) {
  for (const HostClass* e : extra_classes())
    if (e == c) return;
  extra_classes().push_back(c);
}
// Here the class id decides: a second table for the same id replaces the first.
void builtin_serve_class(const HostClass* c) {
  for (const HostClass*& e : served_classes())
    if (guid_equal(e->clsid, c->clsid)) {
      e = c;
      return;
    }
  served_classes().push_back(c);
}
int32_t builtin_class_count() { return static_cast<int32_t>(std::size(kClasses)); }
// Sums the interface lists of the built-in table alone: 18 + 4 + 2 + 1 + 2 + 3 + 3 + 4 + 2 + 2 =
// 41. Added classes do not change it.
int32_t builtin_registration_count() {
  int32_t n = 0;
  for (const HostClass& c : kClasses) n += c.count;
  return n;
}

HostObject* host_object_of(void* iface) { return static_cast<HostObject*>(iface); }

// The question goes to the owning instance, so from any one interface a caller can reach the
// others of the same instance.
VuxResult hio_query(VuxUnknown* self, const VuxGuid* iid, void** out) {
  auto* o = reinterpret_cast<HostObject*>(self);
  auto* owner = reinterpret_cast<VuxUnknown*>(o->owner);
  return VUX_QUERY(owner, iid, out);
}

// Each reference on the interface object is matched by one on its owner, so the instance cannot go
// while an interface is in use. hio_release undoes both.
uint32_t hio_addref(VuxUnknown* self) {
  auto* o = reinterpret_cast<HostObject*>(self);
  auto* owner = reinterpret_cast<VuxUnknown*>(o->owner);
  VUX_ADDREF(owner);
  return static_cast<uint32_t>(++o->refs);
}

namespace {
// Sets *cls as soon as the class is known, even when the interface is then not found.
const HostInterface* interface_of(const VuxGuid* clsid, const VuxGuid* iid, const HostClass** cls) {
  const HostClass* c = class_of(clsid);
  if (cls) *cls = c;
  if (!c || !iid) return nullptr;
  for (int i = 0; i < c->count; ++i)
    if (guid_equal(c->interfaces[i].iid, *iid)) return &c->interfaces[i];
  return nullptr;
}
}  // namespace

// Undoes one hio_addref, and at zero also destroys the object. Its creation put 2 references on
// the owner and 1 on itself; a further AddRef makes that 3 and 2, and two Releases bring both back
// to 0.
uint32_t hio_release(VuxUnknown* self) {
  auto* o = reinterpret_cast<HostObject*>(self);
  auto* owner = reinterpret_cast<VuxUnknown*>(o->owner);
  int32_t left = --o->refs;
  if (left == 0) {
    // The order is fixed: teardown needs the object's fields, and the free needs the owner's
    // allocator, so the owner is released last. From the free on, only the local owner may be
    // used, not o.
    if (o->def && o->def->teardown) o->def->teardown(o);
    object_set_default_interface(o);
    vux_obj_free(o, o->owner->allocator);
    --g_live;
    VUX_RELEASE(owner);  // the reference taken at creation
  }
  VUX_RELEASE(owner);  // the one this Release mirrors
  return static_cast<uint32_t>(left < 0 ? 0 : left);
}

// These classes supply no class object of their own; they are described by builtin_get_class_form
// instead.
VuxResult builtin_get_class_object(const VuxGuid*, const VuxGuid*, void** out) {
  if (out) *out = nullptr;
  return VUX_E_NO_CLASS;
}

// The size covers the instance header and the class's own fields after it. init and term may come
// back null, which means the class has no such step.
VuxResult builtin_get_class_form(const VuxGuid* clsid, uint32_t* size, VuxInitFn* init, VuxTermFn* term) {
  const HostClass* c = class_of(clsid);
  if (!c) return VUX_E_NO_CLASS;
  if (size) *size = static_cast<uint32_t>(sizeof(VuxClassInstance)) + data_size_of(*c);
  if (init) *init = c->init;
  if (term) *term = c->term;
  return VUX_OK;
}

// Makes a new interface object on each call, even for an interface the instance already gave out.
// The caller receives it with one reference.
VuxResult builtin_get_interface(VuxUnknown* owner, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  if (!out) return VUX_E_NO_INTERFACE;
  *out = nullptr;
  const HostInterface* hi = interface_of(clsid, iid, nullptr);
  if (!hi || !owner) return VUX_E_NO_INTERFACE;
  auto* inst = reinterpret_cast<VuxClassInstance*>(owner);
  auto* o = static_cast<HostObject*>(vux_obj_alloc(static_cast<uint32_t>(sizeof(HostObject) + hi->extra), inst->allocator));
  if (!o) return VUX_E_NO_MEMORY;
  o->owner = inst;
  o->refs = 1;
  o->def = hi;
  o->ops = hi->ops ? hi->ops() : &kUnsupported;
  // Two references: one mirrors the caller's count and is dropped by its Release, the other
  // belongs to the object and is dropped when it is destroyed.
  VUX_ADDREF(owner);
  VUX_ADDREF(owner);
  ++g_live;
  if (hi->setup) {
    if (VuxResult r = hi->setup(o)) {
      // The full release path gives back memory, live count and both owner references. It also
      // runs teardown, so a teardown must cope with an object whose setup stopped halfway.
      hio_release(reinterpret_cast<VuxUnknown*>(o));
      return r;
    }
  }
  *out = o;
  return VUX_OK;
}

VuxResult builtin_can_unload() { return g_live != 0 ? VUX_E_BUSY : VUX_OK; }

// Lists each class as one class-factory record followed by one record per interface, closed by an
// empty record. The built-in classes alone give 10 + 41 = 51 records, so 52 are allocated. The
// array comes from the caller's allocator. Served tables are not listed separately, since they
// reuse a built-in id.
VuxResult builtin_get_class_info(VuxAllocator* a, VuxClassInfo** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  uint32_t records = 0;
  std::vector<const HostClass*> all;
  for (const HostClass& c : kClasses) all.push_back(&c);
  for (const HostClass* c : extra_classes()) all.push_back(c);
  for (const HostClass* c : all) records += 1 + static_cast<uint32_t>(c->count);
  auto* t = static_cast<VuxClassInfo*>(a->ops->Alloc(a, (records + 1) * sizeof(VuxClassInfo)));
  if (!t) return VUX_E_NO_MEMORY;
  uint32_t k = 0;
  for (const HostClass* c : all) {
    t[k++] = VuxClassInfo{c->clsid, 1, kIidClassFactory, 1};
    for (int i = 0; i < c->count; ++i) t[k++] = VuxClassInfo{c->clsid, 1, c->interfaces[i].iid, 1};
  }
  t[k] = VuxClassInfo{};
  *out = t;
  return VUX_OK;
}

LibraryEntries builtin_entries() {
  return LibraryEntries{builtin_get_class_object, builtin_get_interface, builtin_get_class_form, builtin_can_unload,
                        builtin_get_class_info};
}

// Without an allocator this gives null, which builtin_get_interface reports as VUX_E_NO_MEMORY.
void* vux_obj_alloc(uint32_t n, VuxAllocator* a) { return a ? a->ops->Alloc(a, n) : nullptr; }
void vux_obj_free(void* p, VuxAllocator* a) {
  if (a && p) a->ops->Free(a, p);
}

}  // namespace plux
