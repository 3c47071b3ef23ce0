// The plug-in runtime: the block allocator, the string pool and the registry dictionaries, the
// class registry, plug-in libraries with the folder scan and the buffered file stream, the
// registry cache with its cache file, and the session that holds them all.
//
// Owns: every object of the plug-in object system that the host makes itself; each is laid out
// as its public interface struct of q5w/plux.h (operations table first) followed by the host's
// fields.
// Promises: one thread; every operation reports by a Vux result code and never raises; a
// destroyed object's table answers VUX_E_NOT_IMPLEMENTED to any call made through a stale
// pointer while its memory is still mapped.
#pragma once

#include <q5w/plux.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plux {

// ---- identifiers -------------------------------------------------------------------------------
inline constexpr VuxGuid kIidUnknown = VUX_IID_UNKNOWN;
inline constexpr VuxGuid kIidClassFactory = VUX_IID_CLASS_FACTORY;
inline constexpr VuxGuid kClsidAnyClass = VUX_CLSID_ANY_CLASS;
inline constexpr VuxGuid kIidAllocator = VUX_IID_ALLOCATOR;
inline constexpr VuxGuid kIidCallback = VUX_IID_CALLBACK;
inline constexpr VuxGuid kIidVuxClassFactory = VUX_IID_VUX_CLASS_FACTORY;
inline constexpr VuxGuid kIidRegister = VUX_IID_REGISTER;
inline constexpr VuxGuid kIidRegistryCache = VUX_IID_REGISTRY_CACHE;
inline constexpr VuxGuid kIidRegInit = VUX_IID_REG_INIT;
inline constexpr VuxGuid kIidDictionary = VUX_IID_DICTIONARY;
inline constexpr VuxGuid kIidHostHandles = VUX_IID_HOST_HANDLES;
inline constexpr VuxGuid kClsidHostApp = VUX_CLSID_HOST_APP;
inline constexpr VuxGuid kIidLoadControl = VUX_GUID_INIT(0xAC3E7803, 0x0002, 0x8FE4, 0, 0, 0x08, 0, 0x07, 0x16, 0x0D, 0xC3);

bool guid_equal(const VuxGuid& a, const VuxGuid& b);
bool guid_is_null(const VuxGuid& g);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::string guid_text(const VuxGuid& g);

// ---- block allocator ---------------------------------------------------------------------------
struct Allocator;
Allocator* allocator_new(int32_t block_size, int32_t threshold);
void* allocator_alloc(Allocator* a, uint32_t n);
void allocator_free(Allocator* a, void* p);
bool allocator_owns(const Allocator* a, const void* p);
// The bytes usable at an address this allocator gave out and has not taken back, else 0.
uint32_t allocator_size(const Allocator* a, const void* p);
char* allocator_strdup(Allocator* a, const char* text);
VuxAllocator* allocator_iface(Allocator* a);
Allocator* allocator_of(VuxAllocator* a);  // null when it is not one of ours
uint32_t allocator_addref(Allocator* a);
uint32_t allocator_release(Allocator* a);
// The table every destroyed object gets.
const void* default_interface();
void object_set_default_interface(void* object);

// Allocates a T (zero-filled) from the allocator; null when out of memory.
template <class T>
T* alloc_object(Allocator* a) {
  void* p = allocator_alloc(a, sizeof(T));
  return p ? new (p) T() : nullptr;
}

// ---- string pool -------------------------------------------------------------------------------
inline constexpr int kPoolBuckets = 71;
inline constexpr int kNameMax = 260;  // bytes with the NUL
struct PoolRecord {
  PoolRecord* next;
  intptr_t value;  // the number, or in the file index the file dictionary
  int16_t length;  // with the NUL
  char text[1];
};
struct StringPool {
  Allocator* alloc;
  PoolRecord* buckets[kPoolBuckets];
  PoolRecord** index;
  int32_t index_size;
};
VuxResult strpool_new(StringPool** out);
PoolRecord* strpool_intern(StringPool* p, const char* text, int32_t length);
const char* strpool_name(StringPool* p, const char* text);
PoolRecord* strpool_record_of(const char* pooled);
VuxResult strpool_set_value(StringPool* p, const char* text, int32_t length, intptr_t value);
bool strpool_find_value(StringPool* p, const char* text, int32_t length, intptr_t* out);
const char* strpool_by_number(StringPool* p, intptr_t number);
void strpool_free(StringPool* p);
uint32_t strpool_hash(const char* text, int32_t length);

// ---- dictionaries and lists ----------------------------------------------------------------------
struct DictEntry {
  const char* name;  // pooled
  union {
    uint8_t bytes[8];
    void* ptr;
  } value;
  uint16_t length;
  uint8_t kind;
  uint8_t use;
};
struct Dict : VuxDictionary {
  Allocator* alloc;
  Dict* link;  // next in the DictList that holds it
  StringPool* pool;
  int32_t refs;
  int16_t capacity;
  int16_t count;
  DictEntry* entries;
};
struct DictList : VuxDictList {
  Allocator* alloc;
  int32_t refs;
  Dict* head;
};
Dict* dict_new(Allocator* a, StringPool* pool, int32_t capacity);
Dict* dict_of(VuxDictionary* d);  // null when it is not one of ours
uint32_t dict_addref(Dict* d);
uint32_t dict_release(Dict* d);
VuxResult dict_put(Dict* d, int32_t kind, const void* data, uint32_t length, const char* name);
// A bytes entry that only points at the caller's block (more than 4 bytes), which must outlive the
// entry: it is never copied or freed by the dictionary. For writing a block out without copying.
VuxResult dict_put_borrowed(Dict* d, const void* data, uint32_t length, const char* name);
// Removes a bytes entry that holds its block alone and hands the block (from the dictionary's
// allocator, more than 4 bytes) to the caller; null, and the entry left, otherwise.
void* dict_take_bytes(Dict* d, const char* name, uint32_t* length);
VuxResult dict_get(Dict* d, int32_t kind, void* buffer, uint32_t size, const char* name);
VuxResult dict_remove(Dict* d, const char* name);
DictEntry* dict_find(Dict* d, const char* name);
void dict_clear(Dict* d);
void dict_drop_kind(Dict* d, int32_t kind);
// Value bytes of an entry (inline or the copy).
const void* dict_entry_data(const DictEntry& e);
DictList* dictlist_new(Allocator* a);
uint32_t dictlist_addref(DictList* l);
uint32_t dictlist_release(DictList* l);
void dictlist_clear(DictList* l);
void dictlist_push_front(DictList* l, Dict* d);
void dictlist_reverse(DictList* l);
int32_t dictlist_remove(DictList* l, Dict* d);
int32_t dictlist_size(const DictList* l);

// ---- libraries -----------------------------------------------------------------------------------
struct Session;
struct ClassRegistry;
struct Library;
struct LibraryEntries {
  VuxGetClassObjectFn get_class_object;
  VuxGetInterfaceFn get_interface;
  VuxGetClassFormFn get_class_form;
  VuxCanUnloadNowFn can_unload_now;
  VuxGetClassInfoFn get_class_info;
};
VuxResult library_new(Session* s, const char* dll_path, Library** out);
VuxResult library_new_builtin(Session* s, const LibraryEntries& e, Library** out);
uint32_t library_addref(Library* l);
uint32_t library_release(Library* l);
VuxResult library_load(Library* l);
bool library_is_loaded(Library* l);
VuxResult library_can_unload(Library* l);
VuxResult library_class_form(Library* l, const VuxGuid* clsid, uint32_t* size, VuxInitFn* init, VuxTermFn* term);
VuxResult library_class_object(Library* l, const VuxGuid* clsid, const VuxGuid* iid, void** out);
VuxResult library_interface(Library* l, VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out);
void library_lock(Library* l);
void library_unlock(Library* l);
VuxResult library_class_table(Library* l, Dict* plugin, const VuxClassInfo** out);
VuxResult library_store_class_table(Library* l, Dict* plugin);
Dict* library_plugin_dict(Library* l);
void library_set_plugin_dict(Library* l, Dict* d);
Library* library_next(Library* l);
VuxResult library_set_load_options(Library* l, int32_t options);
const char* library_path(Library* l);  // null for the built-in library
void library_prune(Session* s);
void library_release_all(Session* s);

// Plug-in file names: the last four characters are ".p32" or ".P32".
bool plux_is_plugin_file(const char* name);
// Walks a folder (a path ending in a backslash) or reports one file; sub-folders to `depth`.
// callback(path, time low, time high, size low, user): the first non-zero result ends the walk.
using ScanFn = VuxResult (*)(const char* path, uint32_t time_low, uint32_t time_high, uint64_t size, void* user);
VuxResult folder_scan(const char* path, int32_t depth, ScanFn fn, void* user);

// ---- buffered file stream ------------------------------------------------------------------------
struct FileStream;
FileStream* file_stream_new(Allocator* a, const char* path, int32_t buffer_size);
void file_stream_release(FileStream* f);
VuxResult file_stream_open(FileStream* f, int32_t mode);  // 0 read, 1 read+write, 2 write
VuxResult file_stream_close(FileStream* f);
VuxResult file_stream_read(FileStream* f, void* buffer, uint32_t n);
// What is there, up to n bytes (0 at the end of the file).
VuxResult file_stream_read_some(FileStream* f, void* buffer, uint32_t n, uint32_t* got);
VuxResult file_stream_write(FileStream* f, const void* data, uint32_t n);
VuxResult file_stream_flush(FileStream* f);

// ---- class registry ------------------------------------------------------------------------------
inline constexpr int kRegistryBuckets = 1021;
struct RegistryNode {
  RegistryNode* next;
  const VuxClassInfo* record;
  Library* library;
};
struct ClassVersions;  // per class id: the one version its versioned registrations have
struct ClassRegistry {
  RegistryNode** buckets;
  ClassVersions* versions;
};
VuxResult registry_alloc(ClassRegistry** out, Allocator* a);
void registry_free(ClassRegistry** r, Allocator* a);
VuxResult registry_add_table(ClassRegistry* r, Allocator* a, const VuxClassInfo* table, Library* lib, bool* duplicate);
Library* registry_lookup(ClassRegistry* r, const VuxGuid& clsid, const VuxGuid& iid, const VuxGuid** registered);
using RegistryEnumFn = int32_t (*)(const VuxGuid* clsid, const VuxGuid* iid, Library* lib, void* user);
int32_t registry_enumerate(ClassRegistry* r, RegistryEnumFn fn, void* user);
VuxResult registry_rebuild(Session* s);

// ---- registry cache ------------------------------------------------------------------------------
struct Cache;
Cache* cache_new(Allocator* a, VuxCallback* callback, StringPool* pool);
VuxRegistryCache* cache_iface(Cache* c);
Cache* cache_of(VuxRegistryCache* c);
uint32_t cache_addref(Cache* c);
uint32_t cache_release(Cache* c);
VuxResult cache_load(Cache* c, const char* path);
VuxResult cache_load_bytes(Cache* c, const uint8_t* data, size_t size);  // fuzzing, tests
VuxResult cache_save(Cache* c, const char* path);
VuxResult cache_rebuild_index(Cache* c);
VuxResult cache_add_file(Cache* c, const char* path, uint64_t time, uint64_t size, int32_t os_type, Dict** out);
VuxResult cache_remove_file(Cache* c, const char* path);
VuxResult cache_add_plugin(Cache* c, Dict* file, Library* lib, Dict** out);
VuxResult cache_update_pass(Cache* c, Session* s);
VuxResult cache_run_registration(Cache* c, Dict* plugin, const VuxGuid& clsid);
VuxResult cache_apply_load_control(Cache* c);
VuxResult cache_file_path(Cache* c, Dict* file, char* buffer, uint32_t size);
DictList* cache_folders(Cache* c);
// The lists below a level ("_rt_FileDictList", "_rt_PluxDictList", "_rt_RegDictList"), made on
// first use when `make` is set.
DictList* cache_child_list(Cache* c, Dict* d, int level, bool make);
// Reading a key: missing reads as 0 / all-zero / empty.
int32_t cache_get_int(Cache* c, Dict* d, const char* key);
uint8_t cache_get_flag(Cache* c, Dict* d, const char* key);
VuxGuid cache_get_guid(Cache* c, Dict* d, const char* key);
void cache_put_flag(Cache* c, Dict* d, const char* key, uint8_t v);
// The libraries given to plug-in dictionaries of the cache.
Library* cache_plugin_library(Cache* c, Dict* plugin);

// Hooks for messages about plug-in files: once per path and run, on standard error.
void plux_report_refused(const char* path, const char* why);

// ---- session -------------------------------------------------------------------------------------
struct Callback;
struct Session {
  Allocator* alloc;
  Callback* callback;
  Cache* cache;
  VuxGuid host_class;
  ClassRegistry* registry;
  char* cache_path;
  StringPool* pool;
  Library* libraries;
  bool registration_complete;
  bool cache_loaded;
  bool open;
  bool duplicate;
};
VuxResult plugin_session(const char* cache_path, const VuxGuid& host_class, Session** out);
VuxResult plugin_session_open(Session* s);
VuxResult plugin_session_register_builtin(Session* s, const LibraryEntries& e);
VuxResult plugin_session_scan_folder(Session* s, const char* folder, int32_t depth);
VuxResult plugin_session_close(Session* s);
void plugin_session_end(Session** holder);
VuxRegistryCache* plugin_session_get_registry(Session* s);
VuxResult plugin_session_duplicates(Session* s);
VuxResult plugin_create_instance(Session* s, const VuxGuid& clsid, const VuxGuid& iid, void** out);
VuxCallback* session_callback(Session* s);
// The host application object that the callback object holds (no reference added), or null.
VuxUnknown* session_host_object(Session* s);

}  // namespace plux
