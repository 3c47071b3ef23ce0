// The plug-in host: the program's one plug-in session, the built-in library of the host's own
// service classes, the objects behind every host service interface, the notification service,
// and the mapping of result codes between plug-ins and the program.
//
// Owns: `VuxHostHolder` (session, registry reference, started flag), the plug-in folder and the
// cache file's path, the built-in class table (ten classes, 41 registrations), the live count of
// host interface objects, the notification clients.
// Promises: with no plug-in folder, or an empty one, the session starts with the built-in classes
// only; every failure of a plug-in reaches the program as a Vux result code, never as success.
#pragma once

#include <q5w/plux.h>

#include <cstdint>

#include "foundation/memhandle.h"
#include "plugins/runtime.h"

namespace plux {

// ---- the host session ----------------------------------------------------------------------------
VuxResult vux_session_start();
void vux_session_stop();
Session* vux_host_session();
VuxRegistryCache* vux_plux_registry();
// kind 0: the plug-in folder (with its trailing backslash); 1: none (VUX_E_NO_FILE); 2: the
// registry cache file. buffer holds 260 bytes.
VuxResult vux_plux_folder(char* buffer, int kind);
// callback as the registry cache's folder walk gives it; folders bit 0: the plug-in folder.
void vux_plux_enumerate(VuxWalkFn fn, void* user, int folders);
VuxResult vux_plux_file_path(VuxDictionary* file, char* buffer, uint32_t size);
// The file name (without its folder) of the plug-in file that made a registration: 0, or 1 when
// the file is unknown or its name does not fit the buffer (which then holds an empty text).
int32_t plux_registration_file_name(VuxDictionary* file, char* buffer, uint32_t size);
VuxResult vux_create_with(const VuxGuid& clsid, const VuxGuid& iid, void** out, const VuxGuid& iid2, void** out2);
// The object's state through its persistence interface, in a new memory block (a handle of
// foundation/memhandle.h); none and 0 when it has nothing to save.
VuxResult vux_instance_save(VuxUnknown* object, MemHandle* handle, uint32_t* size);
// Takes the handle.
VuxResult vux_instance_restore(VuxUnknown* object, MemHandle handle, uint32_t size);
// The same through any interface with the VuxPersist operations (an asset's second data), the
// memory stream growing by `growth`.
VuxResult vux_persist_save(VuxUnknown* object, const VuxGuid& iid, uint32_t growth, MemHandle* handle, uint32_t* size);
VuxResult vux_persist_load(VuxUnknown* object, const VuxGuid& iid, uint32_t growth, MemHandle handle, uint32_t size);
// A stream that reads `size` bytes of the handle (taken, freed on failure too), opened to read.
VuxResult vux_read_stream(MemHandle handle, uint32_t size, uint32_t growth, VuxStream** out);
MemHandle handle_of(VuxHandle h);
VuxHandle handle_value(MemHandle h);
int32_t vux_error_to_code(VuxResult code);
VuxResult vux_code_from_error(int32_t error);
VuxResult vux_script_error(int32_t error);
void* vux_obj_alloc(uint32_t n, VuxAllocator* a);
void vux_obj_free(void* p, VuxAllocator* a);
// The message text of a failed plug-in call, as the program reports it.
const char* vux_failure_text(VuxResult code);

// Tests: the folders the host uses in place of the program's own (null: the program's).
void vux_test_folders(const char* plux_folder, const char* cache_file);

// ---- the built-in library --------------------------------------------------------------------------
VuxResult builtin_get_class_object(const VuxGuid* clsid, const VuxGuid* iid, void** out);
VuxResult builtin_get_interface(VuxUnknown* owner, const VuxGuid* clsid, const VuxGuid* iid, void** out);
VuxResult builtin_get_class_form(const VuxGuid* clsid, uint32_t* size, VuxInitFn* init, VuxTermFn* term);
VuxResult builtin_can_unload();
VuxResult builtin_get_class_info(VuxAllocator* a, VuxClassInfo** out);
LibraryEntries builtin_entries();
// Host interface objects alive now.
int32_t host_live_objects();
// Built-in classes and their registrations (10 and 41).
int32_t builtin_class_count();
int32_t builtin_registration_count();

// The object behind every host service interface: operations table, owning instance, count.
// An interface may ask for a larger object; its own fields follow.
struct HostInterface;
struct HostObject {
  const void* ops;
  VuxClassInstance* owner;
  int32_t refs;
  const HostInterface* def;
};
VuxResult hio_query(VuxUnknown* self, const VuxGuid* iid, void** out);
uint32_t hio_addref(VuxUnknown* self);
uint32_t hio_release(VuxUnknown* self);
#define HOST_COMMON_OPS(T) hio_query, hio_addref, hio_release
// The same for a table filled in at start-up.
template <class Ops>
void host_common_ops(Ops* t) {
  t->QueryInterface = hio_query;
  t->AddRef = hio_addref;
  t->Release = hio_release;
}

// The class data that follows the instance header.
template <class T>
T* host_class_data(VuxClassInstance* owner) {
  return static_cast<T*>(VUX_INSTANCE_DATA(owner));
}
template <class T>
T* host_object_data(HostObject* o) {
  return reinterpret_cast<T*>(o + 1);
}
HostObject* host_object_of(void* iface);

// An interface of a built-in class: its id, its table, the size of its object, and its set-up
// (may refuse with a code) and tear-down.
struct HostInterface {
  VuxGuid iid;
  const void* (*ops)();  // null: every operation after the common three answers VUX_E_UNSUPPORTED
  uint32_t extra = 0;    // bytes after the HostObject
  VuxResult (*setup)(HostObject*) = nullptr;
  void (*teardown)(HostObject*) = nullptr;
};
struct HostClass {
  const char* name;
  VuxGuid clsid;
  uint32_t data_size;  // the class's fields after the instance header
  VuxInitFn init;
  VuxTermFn term;
  const HostInterface* interfaces;
  int count;
};

// A class of the program's own services (the viewer), served by the built-in library like its
// own classes once added; added before the session starts. The table must outlive the session.
void builtin_add_class(const HostClass* c);
// A built-in class (the sprite callback and sprite-draw classes) whose fields and operations the
// program's own services provide: the class of the same id is served from this table, whose
// interfaces are the built-in class's. Set before the session starts; the table must outlive it.
void builtin_serve_class(const HostClass* c);
// The viewer service of the session (null when none is registered).
VuxViewer* vux_viewer();

// ---- the plug-in transition table (transitions.cpp) --------------------------------------------
VuxResult fx_plugin_table_start();
void fx_plugin_table_stop();
// The position (1-based) of the transition of that name, case ignored; 0 when none, -1 when the
// table was never started.
int32_t fx_plugin_find(const char* name);
void* fx_plugin_begin(int32_t position, uint32_t target_dc, uint32_t source_dc, uint32_t window, const int32_t area[4],
                      const uint8_t* settings, int32_t length, int32_t params[5]);
int fx_plugin_step(void* run, int32_t params[5]);
void fx_plugin_end(void* run, int32_t params[5]);

// ---- notifications -------------------------------------------------------------------------------
enum class NotifyKind { kPalette, kMotionStep, kTimed };
VuxResult notify_init();
VuxResult notify_send(NotifyKind kind);
VuxResult notify_send_guid(const VuxGuid* kind);
uint32_t notify_next_due(bool slack);
int32_t notify_client_count(NotifyKind kind);
void notify_release_all();
void notify_free();
const void* host_notifier_ops();

// ---- the families of host services ------------------------------------------------------------------
// Streams (handle stream, piece stream).
struct HandleStreamData;
uint32_t handle_stream_data_size();
VuxResult handle_stream_init(VuxClassInstance* inst);
void handle_stream_term(VuxClassInstance* inst);
const void* handle_stream_ops();
const void* handle_stream_adapter_ops();
const void* handle_stream_control_ops();
uint32_t piece_stream_data_size();
VuxResult piece_stream_init(VuxClassInstance* inst);
void piece_stream_term(VuxClassInstance* inst);
const void* piece_stream_ops();
const void* piece_stream_setup_ops();
const void* piece_stream_info_ops();
// The record of a chunk (1-based, sizes of records 1..count) that holds stream offset p, and the
// offset in it; an offset at or past the end gives the last record and an offset of its size.
void piece_stream_locate(const uint32_t* sizes, int32_t count, uint32_t p, int32_t* record, uint32_t* offset);
// The file stream class (a class of the program's media rather than of the built-in library:
// added to it by plugins_start before the session starts).
uint32_t file_stream_data_size();
VuxResult file_stream_init(VuxClassInstance* inst);
void file_stream_term(VuxClassInstance* inst);
const void* file_stream_ops();
const void* file_stream_own_ops();
extern const HostClass kFileStreamClass;

}  // namespace plux
