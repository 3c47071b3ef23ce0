// The host session: the program's one plug-in session from start-up to shutdown, the plug-in
// folder and the cache file, the start and stop notifications of plug-ins, enumeration of the
// registrations, saving and restoring plug-in objects, and the mapping of result codes.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/message.h"
#include "foundation/strings.h"
#include "platform/win32/module.h"
#include "plugins/assets.h"
#include "plugins/host.h"
#include "storage/files/inifile.h"

namespace plux {

namespace {

// Runs the one plug-in session, whose state sits in g_holder. Start-up opens the session, scans
// the plug-in folder, fetches the registry and sends the start notification; only then do the
// asset, fx and viewer parts come up. Shutdown sends the stop notification while registry and
// session still exist, because it walks the one and creates instances in the other. Notifications
// and the viewer search share one path, the walk in vux_plux_enumerate. Saving and loading pass an
// object's state through a handle stream over a memory block, and the last functions translate
// between result codes and numeric errors.
constexpr VuxGuid kIidStartNotify = VUX_IID_START_NOTIFY;
constexpr VuxGuid kIidStopNotify = VUX_IID_STOP_NOTIFY;
constexpr VuxGuid kIidPersist = VUX_IID_PERSIST;
constexpr VuxGuid kClsidHandleStream = VUX_CLSID_HANDLE_STREAM;
constexpr VuxGuid kIidHandleStream = VUX_IID_HANDLE_STREAM;
constexpr VuxGuid kIidHandleStreamControl = VUX_IID_HANDLE_STREAM_CONTROL;
constexpr int kMessagePlux = 23;

// A non-null registry is what lets enumeration run. `started` records that the start notification
// went out, so shutdown sends the stop notification only in that case.
struct Holder {
  Session* session = nullptr;
  VuxRegistryCache* registry = nullptr;
  bool started = false;
};
Holder g_holder;
// While g_test_folders is true, vux_plux_folder answers from these two alone and looks at neither
// the program's folder nor the settings.
std::string g_test_plux, g_test_cache;
bool g_test_folders = false;

std::string text_of(int id) {
  char buf[260];
  load_string(buf, sizeof buf, id, 0);
  return buf;
}

// The empty test must come first, because back() on an empty string is undefined.
void strip_backslash(std::string& s) {
  if (!s.empty() && s.back() == '\\') s.pop_back();
}

// Buffers are taken to hold 260 bytes. The terminator counts, so 259 characters fit and 260 are
// refused with the buffer left as it was.
bool copy_out(char* buffer, const std::string& s) {
  if (s.size() + 1 > 260) return false;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return true;
}

struct NotifyWalk {
  bool starting;
};

// Returns VUX_OK on every path, so a plug-in that cannot be created or was already told does not
// end the walk for those after it.
VuxResult notify_one(VuxDictionary*, const char*, uint32_t, uint32_t, int32_t, VuxDictionary*,
                     VuxDictionary* registration, const VuxGuid* clsid, const VuxGuid* iid, void* user) {
  auto* w = static_cast<NotifyWalk*>(user);
  const VuxGuid& want = w->starting ? kIidStartNotify : kIidStopNotify;
  if (!guid_equal(*iid, want)) return VUX_OK;
  Dict* reg = dict_of(registration);
  const char* flag = w->starting ? "_rt_WasInterrogated" : "_rt_WasTerminated";
  uint8_t sent = 0;
  // The flag kept on the registration limits each plug-in entry to one notification per direction.
  if (reg && dict_get(reg, VUX_KIND_FLAG, &sent, 1, flag) == VUX_OK && sent) return VUX_OK;
  void* obj = nullptr;
  if (plugin_create_instance(g_holder.session, *clsid, want, &obj) != VUX_OK || !obj) return VUX_OK;
  auto* n = static_cast<VuxNotifyOnce*>(obj);
  n->ops->Notify(n);
  VUX_RELEASE(n);
  // Marked only after Notify has run; an entry whose instance could not be created stays unmarked
  // and is tried again by a later walk.
  uint8_t one = 1;
  if (reg) dict_put(reg, VUX_KIND_FLAG, &one, 1, flag);
  return VUX_OK;
}

void notify_start_stop(bool starting) {
  NotifyWalk w{starting};
  vux_plux_enumerate(notify_one, &w, 1);
}

// The order is fixed: create, open, register the built-in classes, scan the folder, close, then
// fetch the registry. A failed creation or opening skips the rest and ends in message 2. If only
// the closing fails, that message appears too, but the result is still VUX_OK and the session
// stays in use.
VuxResult host_start() {
  char cache[260] = {};
  // Without a usable cache path the session is created with a null file name instead of failing.
  const bool have_cache = vux_plux_folder(cache, 2) == VUX_OK;
  VuxResult result = plugin_session(have_cache ? cache : nullptr, kClsidHostApp, &g_holder.session);
  VuxResult close = VUX_OK;
  if (result == VUX_OK) result = plugin_session_open(g_holder.session);
  if (result == VUX_OK) {
    if (plugin_session_register_builtin(g_holder.session, builtin_entries()) == VUX_OK) {
      char folder[260];
      // The scan's result is dropped on purpose: a folder that cannot be found or scanned does not
      // fail the start.
      if (vux_plux_folder(folder, 0) == VUX_OK) (void)plugin_session_scan_folder(g_holder.session, folder, 5);
    }
    close = plugin_session_close(g_holder.session);
    g_holder.registry = plugin_session_get_registry(g_holder.session);
    if (!g_holder.registry) {
      result = VUX_E_BAD_STATE;
    } else {
      // Has to follow the fetch of the registry, since the walk goes through it.
      notify_start_stop(true);
      g_holder.started = true;
      // Duplicate registrations are reported to the user but leave the result unchanged.
      if (plugin_session_duplicates(g_holder.session) == VUX_E_DUPLICATE) show_message(kMessagePlux, 1);
    }
    if (result == VUX_OK && close == VUX_OK) return VUX_OK;
  }
  show_message(kMessagePlux, 2);
  return result;
}

}  // namespace

// One non-null pointer switches the overrides on. The path left null becomes empty, which
// vux_plux_folder reports as VUX_E_NO_FILE rather than falling back to the real place. Two nulls
// switch the overrides off.
void vux_test_folders(const char* plux_folder, const char* cache_file) {
  g_test_folders = plux_folder || cache_file;
  g_test_plux = plux_folder ? plux_folder : "";
  g_test_cache = cache_file ? cache_file : "";
}

// Needs a buffer of 260 bytes. Kind 0 gives the plug-in folder and kind 2 the cache file; other
// kinds fail. The buffer is emptied first, so a failure leaves an empty string in it.
VuxResult vux_plux_folder(char* buffer, int kind) {
  if (!buffer) return VUX_E_NO_FILE;
  *buffer = 0;
  if (g_test_folders) {
    const std::string& p = kind == 0 ? g_test_plux : g_test_cache;
    if (kind == 1 || p.empty()) return VUX_E_NO_FILE;
    return copy_out(buffer, p) ? VUX_OK : VUX_E_NO_FILE;
  }
  if (kind == 0) {
    char program[260];
    DWORD n = GetModuleFileNameA(HMODULE(), program, sizeof program);
    // GetModuleFileNameA returns the full buffer size when it had to cut the path, so that value
    // counts as a failure too.
    if (n == 0 || n >= sizeof program) return VUX_E_NO_FILE;
    std::string folder(program, n);
    size_t k = folder.rfind('\\');
    if (k == std::string::npos) return VUX_E_NO_FILE;
    // Drops the file name together with its backslash: C:\app\run.exe leaves C:\app, and the
    // loaded text is appended to that as it stands.
    folder.resize(k);
    return copy_out(buffer, folder + text_of(7867)) ? VUX_OK : VUX_E_NO_FILE;
  }
  if (kind == 2) {
    char dir[260] = {};
    ini_read_string(dir, sizeof dir, text_of(6796).c_str(), text_of(6808).c_str(), "");
    std::string folder = dir;
    // With no folder configured the Windows directory is used. GetWindowsDirectoryA returns the
    // size it needs when the buffer is too small, hence the upper test.
    if (folder.empty()) {
      char win[260];
      UINT n = GetWindowsDirectoryA(win, sizeof win);
      if (n == 0 || n >= sizeof win) return VUX_E_NO_FILE;
      folder = win;
    }
    strip_backslash(folder);
    return copy_out(buffer, folder + text_of(7868)) ? VUX_OK : VUX_E_NO_FILE;
  }
  return VUX_E_NO_FILE;
}

namespace {
VuxViewer* g_viewer = nullptr;

// A plug-in's registration of the viewer's class and interface creates the service; the walk stops.
struct ViewerWalk {
  // Stays null when no registration matched, which sends viewer_start on to the registered class.
  void* made = nullptr;
  VuxResult result = VUX_OK;
};
// Uses g_holder.registry without a test, because vux_plux_enumerate starts no walk without one.
VuxResult viewer_registration(VuxDictionary*, const char*, uint32_t, uint32_t, int32_t, VuxDictionary*,
                              VuxDictionary* registration, const VuxGuid* clsid, const VuxGuid* iid, void* user) {
  auto* w = static_cast<ViewerWalk*>(user);
  if (!registration || !clsid || !iid || !guid_equal(*clsid, VuxGuid(VUX_CLSID_VIEWER)) ||
      !guid_equal(*iid, VuxGuid(VUX_IID_VIEWER)))
    return VUX_OK;
  const VuxGuid want = VUX_IID_VIEWER;
  w->result = g_holder.registry->ops->CreateForRegistration(g_holder.registry, registration, &want, &w->made);
  return VUX_E_BUSY;  // found: the walk stops
}

// Finds and starts the viewer service: a plug-in's registration of its two ids, else the
// registered class for them (the built-in one unless a plug-in's class version is higher). None
// registered is no error: the users fall back to their own behaviour.
VuxResult viewer_start() {
  ViewerWalk w;
  vux_plux_enumerate(viewer_registration, &w, 1);
  // A matching registration that fails to create the service is an error; the registered class is
  // not tried in its place.
  if (w.result != VUX_OK) return w.result;
  void* out = w.made;
  const VuxResult r = out ? VUX_OK : plugin_create_instance(g_holder.session, VUX_CLSID_VIEWER, VUX_IID_VIEWER, &out);
  if (r == VUX_E_NO_CLASS || (r == VUX_OK && !out)) return VUX_OK;
  if (r != VUX_OK) return r;
  g_viewer = static_cast<VuxViewer*>(out);
  // Start is optional and its result is ignored, so the viewer remains available even when Start
  // reports a failure.
  if (g_viewer->ops->Start) (void)g_viewer->ops->Start(g_viewer);
  return VUX_OK;
}

// Clearing g_viewer makes a second call do nothing and lets vux_viewer return null from then on.
void viewer_stop() {
  if (!g_viewer) return;
  if (g_viewer->ops->Stop) (void)g_viewer->ops->Stop(g_viewer);
  VUX_RELEASE(g_viewer);
  g_viewer = nullptr;
}
}  // namespace

VuxViewer* vux_viewer() { return g_viewer; }

// Returns at the first failure without undoing the earlier steps. Whatever the host part had set
// up stays in g_holder, where vux_session_stop finds it.
VuxResult vux_session_start() {
  if (VuxResult r = notify_init()) return r;
  const VuxResult r = host_start();
  if (r == VUX_OK && g_holder.started) {
    if (VuxResult t = asset_types_init()) return t;
    asset_types_scan();
    if (VuxResult t = asset_index_init()) return t;
    if (VuxResult t = fx_plugin_table_start()) return t;
    return viewer_start();
  }
  return r;
}

// The tests on g_holder let this run after a start that got only part of the way.
void vux_session_stop() {
  viewer_stop();
  asset_index_term();
  asset_types_term();
  fx_plugin_table_stop();
  notify_release_all();
  if (g_holder.started) {
    notify_start_stop(false);
    g_holder.started = false;
  }
  if (g_holder.registry) {
    VUX_RELEASE(g_holder.registry);
    g_holder.registry = nullptr;
  }
  if (g_holder.session) plugin_session_end(&g_holder.session);
  notify_free();
}

Session* vux_host_session() { return g_holder.session; }
VuxRegistryCache* vux_plux_registry() { return g_holder.registry; }

// Only bit 0 of `folders` selects anything. With it clear, without a registry or without a folder,
// `fn` is not called and the caller gets no sign of it.
void vux_plux_enumerate(VuxWalkFn fn, void* user, int folders) {
  if (!g_holder.registry || !(folders & 1)) return;
  char folder[260];
  if (vux_plux_folder(folder, 0) != VUX_OK) return;
  g_holder.registry->ops->WalkFolder(g_holder.registry, folder, 5, fn, user);
}

VuxResult vux_plux_file_path(VuxDictionary* file, char* buffer, uint32_t size) {
  if (buffer && size) *buffer = 0;
  if (!g_holder.registry) return VUX_E_BAD_STATE;
  return g_holder.registry->ops->FilePath(g_holder.registry, file, buffer, size);
}

// Returns 0 for success and 1 for failure. C:\plux\fade.dll gives fade.dll, which needs a size of
// 9 with the terminator; a smaller buffer gets an empty string, not a shortened name.
int32_t plux_registration_file_name(VuxDictionary* file, char* buffer, uint32_t size) {
  if (!buffer || !size) return 1;
  *buffer = 0;
  char path[512] = {};
  if (!file || vux_plux_file_path(file, path, sizeof path) != VUX_OK || !*path) return 1;
  const char* slash = std::strrchr(path, '\\');
  const char* name = slash ? slash + 1 : path;
  const size_t n = std::strlen(name);
  if (n + 1 > size) return 1;
  std::memcpy(buffer, name, n + 1);
  return 0;
}

// Creates one object and returns two interfaces on it, each a reference the caller must release.
// It is both or neither: without the second the first is released, both outputs are null, and a
// VUX_OK that came with a null pointer turns into VUX_E_NO_INTERFACE.
VuxResult vux_create_with(const VuxGuid& clsid, const VuxGuid& iid, void** out, const VuxGuid& iid2, void** out2) {
  *out = nullptr;
  *out2 = nullptr;
  VuxResult r = plugin_create_instance(g_holder.session, clsid, iid, out);
  if (r != VUX_OK) return r;
  auto* u = static_cast<VuxUnknown*>(*out);
  r = VUX_QUERY(u, &iid2, out2);
  if (r != VUX_OK || !*out2) {
    VUX_RELEASE(u);
    *out = nullptr;
    *out2 = nullptr;
    return r != VUX_OK ? r : VUX_E_NO_INTERFACE;
  }
  return VUX_OK;
}

// On success the caller owns the returned handle. VUX_OK with a null handle means there was
// nothing to save: no object, no such interface, or a reported size of 0.
VuxResult vux_persist_save(VuxUnknown* object, const VuxGuid& iid, uint32_t growth, MemHandle* handle, uint32_t* size) {
  *handle = MemHandle();
  *size = 0;
  if (!object) return VUX_OK;
  void* p = nullptr;
  VuxResult r = VUX_QUERY(object, &iid, &p);
  if (r == VUX_E_NO_INTERFACE) return VUX_OK;
  if (r != VUX_OK || !p) return r;
  auto* persist = static_cast<VuxPersist*>(p);
  int32_t want = 0;
  r = persist->ops->GetSize(persist, &want);
  if (r != VUX_OK || want == 0) {
    VUX_RELEASE(persist);
    return r;
  }
  void *s = nullptr, *c = nullptr;
  r = vux_create_with(kClsidHandleStream, kIidHandleStream, &s, kIidHandleStreamControl, &c);
  if (r == VUX_OK) {
    auto* stream = static_cast<VuxStream*>(s);
    auto* control = static_cast<VuxHandleStreamControl*>(c);
    // A negative size stands for unknown and passes capacity 0, which makes the buffer growable
    // from `growth` bytes. A size of 300 gives a fixed buffer of 300 bytes that refuses more.
    r = control->ops->SetBuffer(control, want < 0 ? 0 : static_cast<uint32_t>(want), 1, 0, 0, growth);
    if (r == VUX_OK) r = stream->ops->Open(stream, 1, 1);
    if (r == VUX_OK) r = persist->ops->Save(persist, stream);
    stream->ops->Close(stream);
    VuxHandle h = 0;
    uint32_t n = 0;
    // Taken even after a failed save, so that the half-written block is freed here and not handed
    // out.
    if (control->ops->TakeBuffer(control, &h, &n) == VUX_OK) {
      if (r == VUX_OK) {
        *handle = handle_of(h);
        *size = n;
      } else {
        mem_free_handle(handle_of(h));
      }
    }
    VUX_RELEASE(control);
    VUX_RELEASE(stream);
  }
  VUX_RELEASE(persist);
  return r;
}

// Takes over `handle` whatever the outcome. Until `handed` is set it is freed at the end of this
// function; afterwards vux_read_stream or the stream frees it, and doing so here as well would
// free it twice.
VuxResult vux_persist_load(VuxUnknown* object, const VuxGuid& iid, uint32_t growth, MemHandle handle, uint32_t size) {
  bool handed = false;
  VuxResult r = VUX_OK;
  void* p = nullptr;
  if (object) r = VUX_QUERY(object, &iid, &p);
  if (object && r == VUX_OK && p && handle && size > 0) {
    auto* persist = static_cast<VuxPersist*>(p);
    VuxStream* stream = nullptr;
    handed = true;
    r = vux_read_stream(handle, size, growth, &stream);
    if (r == VUX_OK) {
      r = persist->ops->Load(persist, stream);
      VUX_RELEASE(stream);
    }
  }
  if (p) VUX_RELEASE(static_cast<VuxUnknown*>(p));
  if (!handed && handle) mem_free_handle(handle);
  // An object that does not support the interface simply has nothing to restore, so that is
  // reported as success.
  return r == VUX_E_NO_INTERFACE ? VUX_OK : r;
}

// Ownership of the block moves step by step: if creation or SetBuffer fails it is freed here, and
// once SetBuffer has succeeded it belongs to the stream and goes when the stream is released.
VuxResult vux_read_stream(MemHandle handle, uint32_t size, uint32_t growth, VuxStream** out) {
  *out = nullptr;
  void *s = nullptr, *c = nullptr;
  VuxResult r = vux_create_with(kClsidHandleStream, kIidHandleStream, &s, kIidHandleStreamControl, &c);
  if (r != VUX_OK) {
    if (handle) mem_free_handle(handle);
    return r;
  }
  auto* stream = static_cast<VuxStream*>(s);
  auto* control = static_cast<VuxHandleStreamControl*>(c);
  r = control->ops->SetBuffer(control, size, 0, handle_value(handle), size, growth);
  if (r != VUX_OK && handle) mem_free_handle(handle);
  if (r == VUX_OK) r = stream->ops->Open(stream, 0, 1);
  VUX_RELEASE(control);
  if (r != VUX_OK) {
    VUX_RELEASE(stream);
    return r;
  }
  *out = stream;
  return VUX_OK;
}

VuxResult vux_instance_save(VuxUnknown* object, MemHandle* handle, uint32_t* size) {
  return vux_persist_save(object, kIidPersist, 1024, handle, size);
}

VuxResult vux_instance_restore(VuxUnknown* object, MemHandle handle, uint32_t size) {
  return vux_persist_load(object, kIidPersist, 1024, handle, size);
}

// Many results fold into one error, so the way back is lossy: 0x80040005 becomes 8011, which
// vux_code_from_error turns into VUX_E_BAD_STATE. The cast to unsigned lets the labels with the
// high bit set match.
int32_t vux_error_to_code(VuxResult code) {
  switch (static_cast<uint32_t>(code)) {
    case 0: return 0;
    case 0x80040002u: return 8;
    case 0x80040004u: case 0x80040005u: case 0x80040007u: case 0x800407D3u: case 0x800412C0u: case 0x800412C1u:
      return 8011;
    case 0x80040006u: case 0x80041045u: return 2;
    case 0x80040389u: return 1118;
    case 0x800412C2u: return 8012;
    case 0x800413CCu: return 5003;
    default: return 8008;
  }
}

VuxResult vux_code_from_error(int32_t error) {
  switch (error) {
    case 0: return VUX_OK;
    case 2: return VUX_E_NO_FILE;
    case 8: return VUX_E_NO_MEMORY;
    case 5003: return static_cast<VuxResult>(0x800413CCu);
    case 8004: return VUX_E_NOT_FOUND;
    case 8012: return static_cast<VuxResult>(0x800412C2u);
    default: return VUX_E_BAD_STATE;
  }
}

// Errors 1 to 46 except 11 map to consecutive codes. The second base is one lower to close the gap
// left by 11: 10 gives 0x8004136E and 12 gives 0x8004136F. Values outside, negative ones included,
// get 0x80041375, which is also the code of error 18.
VuxResult vux_script_error(int32_t error) {
  if (error == 0) return VUX_OK;
  if (error >= 1 && error <= 10) return static_cast<VuxResult>(0x80041364u + static_cast<uint32_t>(error));
  if (error == 11) return VUX_E_NO_MEMORY;
  if (error >= 12 && error <= 46) return static_cast<VuxResult>(0x80041363u + static_cast<uint32_t>(error));
  return static_cast<VuxResult>(0x80041375u);
}

// Chosen by the mapped error, so 1118, 5003 and 8008 share the default text. The results are
// string literals and must not be freed.
const char* vux_failure_text(VuxResult code) {
  switch (vux_error_to_code(code)) {
    case 0: return "";
    case 8: return "Out of memory";
    case 8011: return "Plux not found";
    case 2: return "File not found";
    case 8012: return "Data format not supported";
    default: return "Plux failed";
  }
}

}  // namespace plux
