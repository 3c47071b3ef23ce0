// The plug-in session: create, open (the cache file is read), the built-in library, the folder
// scans, close (the update pass, the class registry, the host object, self-registration), end;
// the host callback object; instances built from class forms; `plugin_create_instance`.
#include "plugins/runtime.h"

#include <cstring>

namespace plux {

// Runs a plug-in session from creation to teardown and makes the plug-in objects inside it.
// Libraries are added while the session is open; closing it rebuilds the class registry, and
// object creation fails until a registry exists. A request looks its class up there, then builds
// the instance from the library's class form or, failing that, asks the library's class factory.
// Plug-ins reach the session and the host object through one shared, reference-counted callback.
// Session, callback and class-form instances all live in the session's allocator, so it must be
// released last.
struct Callback : VuxCallback {
  Session* session;
  VuxUnknown* host;  // one reference, null until the host is connected
  int32_t refs;
};

namespace {

Callback* cbself(VuxCallback* c) { return static_cast<Callback*>(c); }
Callback* cbself(VuxUnknown* c) { return static_cast<Callback*>(reinterpret_cast<VuxCallback*>(c)); }

// Answers its own two interfaces first, then lets the connected host answer. The session's
// allocator is only the fallback, so a host that offers the allocator interface itself takes
// precedence.
VuxResult cb_query(VuxUnknown* c, const VuxGuid* iid, void** out) {
  if (!out) return VUX_E_NO_INTERFACE;
  *out = nullptr;
  if (!iid) return VUX_E_NO_INTERFACE;
  Callback* cb = cbself(c);
  if (guid_equal(*iid, kIidUnknown) || guid_equal(*iid, kIidCallback)) {
    ++cb->refs;
    *out = c;
    return VUX_OK;
  }
  VuxResult r = VUX_E_NO_INTERFACE;
  if (cb->host) r = VUX_QUERY(cb->host, iid, out);
  if (r != VUX_OK && guid_equal(*iid, kIidAllocator)) {
    allocator_addref(cb->session->alloc);
    *out = allocator_iface(cb->session->alloc);
    return VUX_OK;
  }
  if (r != VUX_OK) *out = nullptr;
  return r;
}
uint32_t cb_addref(VuxUnknown* c) { return static_cast<uint32_t>(++cbself(c)->refs); }
uint32_t cb_release(VuxUnknown* c) {
  Callback* cb = cbself(c);
  if (--cb->refs > 0) return static_cast<uint32_t>(cb->refs);
  // The host pointer is cleared before the release, so code run by the host's teardown cannot
  // reach the host through this callback.
  if (VuxUnknown* h = cb->host) {
    cb->host = nullptr;
    VUX_RELEASE(h);
  }
  // Read before the callback is freed, since the allocator is found through it; the session must
  // therefore outlive its callback.
  Allocator* a = cb->session->alloc;
  object_set_default_interface(cb);
  allocator_free(a, cb);
  return 0;
}
VuxResult cb_create(VuxCallback* c, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  if (!clsid || !iid || !out) return VUX_E_NOT_FOUND;
  return plugin_create_instance(cbself(c)->session, *clsid, *iid, out);
}
VuxRegistryCache* cb_registry(VuxCallback* c) { return plugin_session_get_registry(cbself(c)->session); }
// Passes the code through unchanged; on a failure it also nulls the caller's pointer, so no stale
// object is left in it.
VuxResult cb_check(VuxCallback*, VuxResult code, void** out) {
  if (code != VUX_OK && out) *out = nullptr;
  return code;
}
VuxResult cb_reserved(VuxCallback*, void*, void*) { return VUX_OK; }
constexpr VuxCallbackOps kCallbackOps = {cb_query, cb_addref, cb_release, cb_create, cb_registry, cb_check, cb_reserved};

// ---- instances built from class forms ----------------------------------------------------------

struct Instance : VuxClassInstance {};

Instance* iself(VuxUnknown* u) { return static_cast<Instance*>(reinterpret_cast<VuxClassInstance*>(u)); }
Library* lib_of(Instance* i) { return static_cast<Library*>(i->library); }
Session* session_of(Instance* i) { return static_cast<Callback*>(i->callback)->session; }

VuxResult inst_query(VuxUnknown* u, const VuxGuid* iid, void** out) {
  if (!out) return VUX_E_NO_INTERFACE;
  *out = nullptr;
  if (!iid) return VUX_E_NO_INTERFACE;
  Instance* i = iself(u);
  if (guid_equal(*iid, kIidUnknown)) {
    ++i->refs;
    *out = u;
    return VUX_OK;
  }
  Session* s = session_of(i);
  const VuxGuid* registered = nullptr;
  // The interface may be registered to another library than the one that built the object, so the
  // registry decides which library answers. Without a registry the instance's own library is
  // asked.
  Library* lib = s->registry ? registry_lookup(s->registry, *i->clsid, *iid, &registered) : lib_of(i);
  if (!lib) return VUX_E_NO_INTERFACE;
  VuxResult r = library_interface(lib, u, i->clsid, iid, out);
  if (r != VUX_OK) *out = nullptr;
  return r;
}
uint32_t inst_addref(VuxUnknown* u) { return static_cast<uint32_t>(++iself(u)->refs); }
// The last release runs the class form's term function, then gives back the library reference
// taken in class_instance_build and the memory. Library and allocator are read from the instance
// beforehand because it is gone at the end.
uint32_t inst_release(VuxUnknown* u) {
  Instance* i = iself(u);
  if (--i->refs > 0) return static_cast<uint32_t>(i->refs);
  Library* lib = lib_of(i);
  uint32_t size = 0;
  VuxInitFn init = nullptr;
  VuxTermFn term = nullptr;
  if (library_class_form(lib, i->clsid, &size, &init, &term) == VUX_OK && term) {
    library_lock(lib);
    // The count is held at 1 while term runs: a balanced AddRef and Release inside it goes 1, 2, 1
    // and does not start the teardown a second time.
    i->refs = 1;
    term(i);
    i->refs = 0;
    library_unlock(lib);
  }
  Allocator* a = allocator_of(i->allocator);
  library_release(lib);
  object_set_default_interface(i);
  allocator_free(a, i);
  return 0;
}
constexpr VuxUnknownOps kInstanceOps = {inst_query, inst_addref, inst_release};

// Builds an object of the size the class form asks for, with the common header at its start. On
// success the caller owns one reference through *out, and the instance holds one on its library.
VuxResult class_instance_build(Session* s, Library* lib, const VuxGuid* registered, uint32_t size, VuxInitFn init,
                               VuxTermFn term, const VuxGuid& iid, void** out) {
  *out = nullptr;
  // The header fields are written below, so a smaller size would overrun the block; a size exactly
  // equal to the header is accepted.
  if (size < sizeof(VuxClassInstance) || size > 0x7FFFFFF0u) return VUX_E_BAD_STATE;
  library_addref(lib);
  auto* i = static_cast<Instance*>(allocator_alloc(s->alloc, size));
  if (!i) {
    library_release(lib);
    return VUX_E_NO_MEMORY;
  }
  i->ops = &kInstanceOps;
  i->library = lib;
  i->callback = s->callback;
  i->allocator = allocator_iface(s->alloc);
  // The pointer is kept, not the value, so it must be the registered class id rather than the
  // caller's, which may be a temporary.
  i->clsid = registered;
  i->refs = 1;
  VuxResult r = init ? init(i) : VUX_OK;
  i->refs = 0;
  if (r == VUX_OK) {
    // A temporary reference covers the query. For the unknown interface the count goes 1, 2 and
    // back to 1, leaving just the reference handed out in *out.
    i->refs = 1;
    r = inst_query(reinterpret_cast<VuxUnknown*>(i), &iid, out);
    --i->refs;
    if (r == VUX_OK && !*out) r = VUX_E_NO_INTERFACE;
  }
  if (r != VUX_OK) {
    *out = nullptr;
    library_release(lib);
    i->refs = 1;
    // Term also runs when init itself failed, so a class form's term must cope with a partly
    // initialised object.
    if (term) term(i);
    i->refs = 0;
    object_set_default_interface(i);
    allocator_free(s->alloc, i);
  }
  return r;
}

struct SelfReg {
  Session* s;
  VuxResult result;
};
int32_t self_register(const VuxGuid* clsid, const VuxGuid* iid, Library* lib, void* user) {
  auto* sr = static_cast<SelfReg*>(user);
  if (!guid_equal(*iid, kIidRegister)) return 0;
  VuxResult r = cache_run_registration(sr->s->cache, library_plugin_dict(lib), *clsid);
  if (r != VUX_OK) {
    // The failure is kept here because plugin_session_close reads this field and ignores what the
    // enumeration returns.
    sr->result = r;
    return 1;
  }
  return 0;
}

// Replaces any host left from an earlier close with a new object. The registry must already be
// rebuilt, since the host is created through it like any other class.
VuxResult connect_host(Session* s) {
  Callback* cb = s->callback;
  if (VuxUnknown* h = cb->host) {
    cb->host = nullptr;
    VUX_RELEASE(h);
  }
  void* host = nullptr;
  if (VuxResult r = plugin_create_instance(s, s->host_class, kIidUnknown, &host)) return r;
  if (!host) return VUX_E_NO_MEMORY;
  cb->host = static_cast<VuxUnknown*>(host);
  void* handles = nullptr;
  // Only a probe: the host class must also offer the host-handles interface. The object obtained
  // is released at once.
  if (plugin_create_instance(s, s->host_class, kIidHostHandles, &handles) != VUX_OK || !handles)
    return VUX_E_BAD_HOST;
  static_cast<VuxUnknown*>(handles)->ops->Release(static_cast<VuxUnknown*>(handles));
  return VUX_OK;
}

}  // namespace

// With a null cache path the session neither loads nor saves a cache file. *out stays null unless
// every step succeeds.
VuxResult plugin_session(const char* cache_path, const VuxGuid& host_class, Session** out) {
  *out = nullptr;
  Allocator* a = allocator_new(65536, 4096);
  if (!a) return VUX_E_NO_MEMORY;
  auto* s = static_cast<Session*>(allocator_alloc(a, sizeof(Session)));
  if (!s) {
    allocator_release(a);
    return VUX_E_NO_MEMORY;
  }
  // Fields not set here are read by plugin_session_end on the early failures below, so the code
  // counts on the allocator handing out zeroed memory.
  s->alloc = a;
  s->host_class = host_class;
  Callback* cb = alloc_object<Callback>(a);
  if (!cb) {
    allocator_release(a);
    return VUX_E_NO_MEMORY;
  }
  cb->ops = &kCallbackOps;
  cb->session = s;
  cb->refs = 1;
  s->callback = cb;
  // A local holder lets plugin_session_end clean up a half-built session without touching *out.
  Session* holder = s;
  if (cache_path) {
    s->cache_path = allocator_strdup(a, cache_path);
    if (!s->cache_path) {
      plugin_session_end(&holder);
      return VUX_E_NO_MEMORY;
    }
  }
  if (VuxResult r = strpool_new(&s->pool)) {
    plugin_session_end(&holder);
    return r;
  }
  s->cache = cache_new(a, cb, s->pool);
  if (!s->cache) {
    plugin_session_end(&holder);
    return VUX_E_NO_MEMORY;
  }
  *out = s;
  return VUX_OK;
}

VuxResult plugin_session_open(Session* s) {
  if (s->open) return VUX_E_BAD_STATE;
  s->open = true;
  // The file is read once per session; a later open goes on with the cache in memory and only
  // rebuilds its index.
  if (!s->cache_loaded) {
    if (s->cache_path) cache_load(s->cache, s->cache_path);  // a missing or damaged file leaves it empty
    s->cache_loaded = true;
  }
  return cache_rebuild_index(s->cache);
}

VuxResult plugin_session_register_builtin(Session* s, const LibraryEntries& e) {
  if (!s->open || !s->cache) return VUX_E_BAD_STATE;
  Dict* file = nullptr;
  if (VuxResult r = cache_add_file(s->cache, nullptr, 0, 0, 0, &file)) return r;
  Library* lib = nullptr;
  if (VuxResult r = library_new_builtin(s, e, &lib)) return r;
  // The pseudo-file keeps one plug-in: the one made in an earlier open of this session goes.
  if (DictList* plugins = cache_child_list(s->cache, file, 1, false)) {
    for (Dict* p = plugins->head; p;) {
      Dict* next = p->link;
      // The old library is detached first, so it does not keep pointing at a dictionary that is
      // about to be removed.
      if (Library* old = cache_plugin_library(s->cache, p)) library_set_plugin_dict(old, nullptr);
      dictlist_remove(plugins, p);
      p = next;
    }
  }
  VuxResult r = cache_add_plugin(s->cache, file, lib, nullptr);
  library_release(lib);
  return r;
}

namespace {
VuxResult scan_one(const char* path, uint32_t lo, uint32_t hi, uint64_t size, void* user) {
  auto* s = static_cast<Session*>(user);
  // The two halves form one 64-bit value: hi 1 and lo 2 give 0x100000002.
  VuxResult r = cache_add_file(s->cache, path, (static_cast<uint64_t>(hi) << 32) | lo, size, 0, nullptr);
  return r == VUX_E_BAD_LENGTH ? VUX_OK : r;  // a path too long for the registry is passed over
}
}  // namespace

VuxResult plugin_session_scan_folder(Session* s, const char* folder, int32_t depth) {
  if (!s->open) return VUX_E_BAD_STATE;
  return folder_scan(folder, depth, scan_one, s);
}

// The order matters: the registry is rebuilt from the updated cache, the host is created through
// the registry, and self-registration runs with the host connected. The first failure ends the
// close with the session no longer open, and registration_complete is set only when every step
// succeeded.
VuxResult plugin_session_close(Session* s) {
  if (!s->open) return VUX_E_BAD_STATE;
  s->open = false;
  if (VuxResult r = cache_update_pass(s->cache, s)) return r;
  library_prune(s);
  if (VuxResult r = registry_rebuild(s)) return r;
  if (VuxResult r = connect_host(s)) return r;
  SelfReg sr{s, VUX_OK};
  registry_enumerate(s->registry, self_register, &sr);
  if (sr.result) return sr.result;
  if (VuxResult r = cache_apply_load_control(s->cache)) return r;
  s->registration_complete = true;
  return VUX_OK;
}

void plugin_session_end(Session** holder) {
  Session* s = *holder;
  if (!s) return;
  // Saved first, while the cache is still whole.
  if (s->cache_path && s->cache) cache_save(s->cache, s->cache_path);
  // Only the session's own references go here; a plug-in still holding one keeps the object
  // until it lets go, and its memory goes with the allocator below.
  Cache* cache = s->cache;
  // Cleared before anything is released, so a plug-in asking for the registry during the teardown
  // gets null.
  s->cache = nullptr;
  Callback* cb = s->callback;
  // The host is let go here even if plug-ins still hold the callback, whose own release would
  // otherwise come too late or not at all.
  if (cb && cb->host) {
    VuxUnknown* h = cb->host;
    cb->host = nullptr;
    VUX_RELEASE(h);
  }
  if (cache) cache_release(cache);
  registry_free(&s->registry, s->alloc);
  library_release_all(s);
  if (cb) {
    s->callback = nullptr;
    VUX_RELEASE(cb);
  }
  if (s->pool) strpool_free(s->pool);
  Allocator* a = s->alloc;
  allocator_free(a, s->cache_path);
  allocator_free(a, s);
  allocator_release(a);
  *holder = nullptr;
}

// The caller receives a reference of its own and must release it.
VuxRegistryCache* plugin_session_get_registry(Session* s) {
  if (!s || !s->cache) return nullptr;
  cache_addref(s->cache);
  return cache_iface(s->cache);
}

VuxResult plugin_session_duplicates(Session* s) { return s->duplicate ? VUX_E_DUPLICATE : VUX_OK; }

VuxResult plugin_create_instance(Session* s, const VuxGuid& clsid, const VuxGuid& iid, void** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  if (!s || !s->registry) return VUX_E_BAD_STATE;
  const VuxGuid* registered = nullptr;
  Library* lib = registry_lookup(s->registry, clsid, kIidClassFactory, &registered);
  // A match on the any-class id does not name a concrete class, so it counts as no class.
  if (!lib || !registered || guid_equal(*registered, kClsidAnyClass)) return VUX_E_NO_CLASS;
  uint32_t size = 0;
  VuxInitFn init = nullptr;
  VuxTermFn term = nullptr;
  if (library_class_form(lib, registered, &size, &init, &term) == VUX_OK) {
    library_lock(lib);
    VuxResult r = class_instance_build(s, lib, registered, size, init, term, iid, out);
    library_unlock(lib);
    return r;
  }
  void* f = nullptr;
  if (VuxResult r = library_class_object(lib, registered, &kIidClassFactory, &f)) return r;
  if (!f) return VUX_E_NO_CLASS;
  auto* factory = static_cast<VuxClassFactory*>(f);
  void* vf = nullptr;
  VuxResult r;
  // A factory with the extended interface is given the session's callback, through which the new
  // object can reach the host; a plain factory creates without it.
  if (VUX_QUERY(factory, &kIidVuxClassFactory, &vf) == VUX_OK && vf) {
    auto* v = static_cast<VuxClassFactory*>(vf);
    r = v->ops->CreateWithHost(v, nullptr, &iid, out, s->callback);
    VUX_RELEASE(v);
  } else {
    r = factory->ops->CreateInstance(factory, nullptr, &iid, out);
  }
  VUX_RELEASE(factory);
  if (r != VUX_OK) *out = nullptr;
  else if (!*out) r = VUX_E_NO_INTERFACE;
  return r;
}

VuxCallback* session_callback(Session* s) { return s ? s->callback : nullptr; }
VuxUnknown* session_host_object(Session* s) { return s && s->callback ? s->callback->host : nullptr; }

}  // namespace plux
