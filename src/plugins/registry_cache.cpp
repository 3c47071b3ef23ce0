// The registry cache: the tree of folder, file, plug-in and registration dictionaries that keeps
// what every plug-in file registered, saved at the end of a run and loaded at the start of the
// next so that only new or changed files are asked again.
//
// Cache file (little-endian): the 16-byte signature "VuxCacheWin32_32"; the name pool (i32 N,
// then N times i32 number, u16 length with the NUL, the text and its NUL); the tree, each level's
// dictionaries followed by i32 -1. A dictionary is i32 count, i32 capacity, count 12-byte entries
// (u32 name number, u32 value when 4 bytes or shorter, u16 length, u8 kind, u8 use count), then
// each entry's nested dictionary or longer value. Object entries and names beginning with "_rt_"
// are not written. The loader checks every count, length and number and drops a damaged file.
#include "plugins/runtime.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/file.h"

namespace plux {

namespace {

constexpr char kSignature[16] = {'V', 'u', 'x', 'C', 'a', 'c', 'h', 'e', 'W', 'i', 'n', '3', '2', '_', '3', '2'};
// Counts dictionaries nested inside one another, not the tree's levels: read_level starts each of
// its dictionaries at depth 0. Depth 16 is still read and 17 is refused, which bounds the
// recursion a damaged file can cause.
constexpr int kMaxNesting = 16;
// Checked before the name table is allocated, so a damaged count cannot ask for a huge block.
constexpr int32_t kMaxPoolNames = 1 << 20;
// A stored capacity may exceed its count by this much at most (the dictionary grows by 4).
constexpr int32_t kCapacitySlack = 16;

// A level names the dictionary that holds the list, not what is in it: the list at kFolderLevel
// holds files, at kFileLevel plug-ins, at kPluginLevel registrations.
enum Level { kFolderLevel = 0, kFileLevel = 1, kPluginLevel = 2 };
constexpr const char* kListKey[3] = {"_rt_FileDictList", "_rt_PluxDictList", "_rt_RegDictList"};

}  // namespace

struct Cache : VuxRegistryCache {
  // cache_save compares its new bytes with these to see whether the registry changed.
  std::vector<uint8_t>* loaded;  // the bytes of the file as it was read (or last written)
  Allocator* alloc;
  VuxCallback* callback;
  StringPool* pool;
  int32_t refs;
  // Root of the tree. Files, plug-ins and registrations hang below it in lists kept as object
  // entries of their parent dictionary.
  DictList* folders;
  // Full path to file dictionary, as plain pointers without a reference. It exists from
  // cache_rebuild_index until drop_index, and has to go before files are removed behind its back.
  StringPool* index;
};

namespace {

Cache* cself(VuxRegistryCache* c) { return static_cast<Cache*>(c); }
Cache* cself(VuxUnknown* c) { return static_cast<Cache*>(reinterpret_cast<VuxRegistryCache*>(c)); }

void put_text(Dict* d, const char* key, const char* text) { dict_put(d, VUX_KIND_TEXT, text, 0, key); }
void put_int(Dict* d, const char* key, int32_t v) { dict_put(d, VUX_KIND_INT, &v, 4, key); }
void put_i64(Dict* d, const char* key, uint64_t v) { dict_put(d, VUX_KIND_INT64, &v, 8, key); }
// A missing entry and a stored 0 look the same to the caller.
uint64_t get_i64(Dict* d, const char* key) {
  uint64_t v = 0;
  if (dict_get(d, VUX_KIND_INT64, &v, 8, key) != VUX_OK) v = 0;
  return v;
}
// The kind has to match exactly: DirSpec is kept as bytes, FileName as text. The entry's length
// counts the NUL, and strnlen stays inside the entry even when there is none.
std::string get_text(Dict* d, const char* key, int32_t kind) {
  DictEntry* e = dict_find(d, key);
  if (!e || e->kind != kind || e->length == 0) return {};
  const char* p = static_cast<const char*>(dict_entry_data(*e));
  return std::string(p, strnlen(p, e->length));
}
// The pointer is borrowed: no reference is added here, so it is good only as long as the entry
// stays.
void* get_object(Dict* d, const char* key) {
  DictEntry* e = dict_find(d, key);
  return e && e->kind == VUX_KIND_OBJECT ? e->value.ptr : nullptr;
}
void put_object(Dict* d, const char* key, void* obj) { dict_put(d, VUX_KIND_OBJECT, &obj, sizeof obj, key); }

template <class F>
void each(DictList* l, F f) {
  if (!l) return;
  for (Dict* d = l->head; d;) {
    // The link is read before the call, so f may take d out of the list and release it.
    Dict* next = d->link;
    f(d);
    d = next;
  }
}

// Every file, plug-in or registration of the tree, in list order: f(file), f(plugin), f(reg).
template <class F>
void each_file(Cache* c, F f) {
  // The walks pass false for make, so looking through the tree does not add empty lists to it.
  each(c->folders, [&](Dict* folder) { each(cache_child_list(c, folder, kFolderLevel, false), f); });
}
template <class F>
void each_plugin(Cache* c, F f) {
  each_file(c, [&](Dict* file) { each(cache_child_list(c, file, kFileLevel, false), f); });
}
template <class F>
void each_registration(Cache* c, F f) {
  each_plugin(c, [&](Dict* plugin) { each(cache_child_list(c, plugin, kPluginLevel, false), f); });
}

void drop_index(Cache* c) {
  if (c->index) strpool_free(c->index);
  c->index = nullptr;
}

// Drops what a file holds: its plug-ins with their registrations and libraries, then every entry.
void clear_file(Cache* c, Dict* file) {
  // Works from the leaves up. Objects held by the registrations, such as a saved instance, go
  // before the list that holds the registrations is cleared.
  each(cache_child_list(c, file, kFileLevel, false), [&](Dict* plugin) {
    each(cache_child_list(c, plugin, kPluginLevel, false), [&](Dict* reg) { dict_drop_kind(reg, VUX_KIND_OBJECT); });
    if (DictList* regs = cache_child_list(c, plugin, kPluginLevel, false)) dictlist_clear(regs);
    // The library points back at this dictionary, so that link is cut first. After the object
    // entries are dropped the library can no longer be found from here.
    if (Library* lib = cache_plugin_library(c, plugin)) library_set_plugin_dict(lib, nullptr);
    dict_drop_kind(plugin, VUX_KIND_OBJECT);
  });
  if (DictList* plugins = cache_child_list(c, file, kFileLevel, false)) dictlist_clear(plugins);
  // The file's dictionary itself stays in its folder's list, so a caller can fill it again or
  // remove it. Its flags go too, which makes the next update pass look at the file afresh.
  dict_clear(file);
}

// Leaves an empty but usable folder list, so a load can fill it straight away.
void drop_tree(Cache* c) {
  each(c->folders, [&](Dict* folder) {
    each(cache_child_list(c, folder, kFolderLevel, false), [&](Dict* file) { clear_file(c, file); });
    dict_drop_kind(folder, VUX_KIND_OBJECT);
  });
  dictlist_clear(c->folders);
}

// Keeps the trailing backslash, because cache_file_path joins folder and name without adding one:
// "C:\a\b.dll" gives "C:\a\" and "b.dll". A path with no backslash has the empty folder.
std::string folder_of(const std::string& path) {
  size_t k = path.rfind('\\');
  return k == std::string::npos ? std::string() : path.substr(0, k + 1);
}
std::string name_of(const std::string& path) {
  size_t k = path.rfind('\\');
  return k == std::string::npos ? path : path.substr(k + 1);
}

// The key length includes the NUL and must be counted as in index_file. A key whose value was set
// to null counts as not found, which is how cache_remove_file takes a path out.
Dict* indexed(Cache* c, const char* key) {
  intptr_t v = 0;
  if (!c->index) return nullptr;
  int32_t n = static_cast<int32_t>(std::strlen(key)) + 1;
  return strpool_find_value(c->index, key, n, &v) ? reinterpret_cast<Dict*>(v) : nullptr;
}
void index_file(Cache* c, const char* key, Dict* file) {
  if (c->index) strpool_set_value(c->index, key, static_cast<int32_t>(std::strlen(key)) + 1, reinterpret_cast<intptr_t>(file));
}

// ---- reading the cache file -------------------------------------------------------------------

struct Reader {
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  VuxResult get(void* out, uint32_t n) {
    // pos never passes size, so the subtraction cannot wrap. A read that does not fit changes
    // neither pos nor the output.
    if (size - pos < n) return VUX_E_END_OF_FILE;
    std::memcpy(out, data + pos, n);
    pos += n;
    return VUX_OK;
  }
  VuxResult i32(int32_t* v) { return get(v, 4); }
};

struct Loader {
  Cache* c;
  Reader in;
  // The texts belong to the string pool. Slot 0 stays null, so entry number 0 is refused like an
  // unknown one.
  std::vector<const char*> names;  // by number, 1-based
  VuxResult read_pool() {
    int32_t n = 0;
    if (VuxResult r = in.i32(&n)) return r;
    if (n < 0 || n > kMaxPoolNames) return VUX_E_IO;
    names.assign(static_cast<size_t>(n) + 1, nullptr);
    char text[kNameMax];
    for (int32_t i = 0; i < n; ++i) {
      int32_t number = 0;
      uint16_t len = 0;
      if (VuxResult r = in.i32(&number)) return r;
      if (VuxResult r = in.get(&len, 2)) return r;
      // Numbers may come in any order, but each must be within 1 to n and unused. After n accepted
      // names no slot from 1 to n is empty. The length is checked here because the text goes into
      // a fixed buffer next.
      if (number < 1 || number > n || names[number] || len < 1 || len > kNameMax) return VUX_E_IO;
      if (VuxResult r = in.get(text, len)) return r;
      // The one NUL must be the last byte: a length of 5 with a NUL after two letters gives 2 + 1
      // = 3 and is refused.
      if (text[len - 1] != 0 || std::strlen(text) + 1 != len) return VUX_E_IO;
      PoolRecord* rec = strpool_intern(c->pool, text, len);
      if (!rec) return VUX_E_NO_MEMORY;
      // Interning gives equal names the same text pointer, so comparing pointers is enough. The
      // slot for this name is still null and cannot match itself.
      for (int32_t k = 1; k <= n; ++k)
        if (names[k] == rec->text) return VUX_E_IO;  // the same name twice
      names[number] = rec->text;
    }
    // Interning put each name at its bucket's head: turned round, the buckets keep the file's
    // order, so an unchanged registry writes the same file again.
    for (PoolRecord*& head : c->pool->buckets) {
      PoolRecord* prev = nullptr;
      for (PoolRecord* r = head; r;) {
        PoolRecord* next = r->next;
        r->next = prev;
        prev = r;
        r = next;
      }
      head = prev;
    }
    return VUX_OK;
  }
  // *out = null for the end marker.
  VuxResult read_dict(Dict** out, int depth) {
    *out = nullptr;
    int32_t count = 0, capacity = 0;
    if (VuxResult r = in.i32(&count)) return r;
    // The end marker stands alone: no capacity follows it.
    if (count == -1) return VUX_OK;
    if (depth > kMaxNesting) return VUX_E_IO;
    if (VuxResult r = in.i32(&capacity)) return r;
    // The count must fit the slots allocated below, which are at least 4: count 3 with capacity 1
    // passes. The capacity may not run far ahead of the count: with count 6, capacity 22 is
    // accepted and 23 refused.
    if (count < 0 || count > 0x7FFF || capacity < 0 || capacity > 0x7FFF || count > std::max(capacity, 4) ||
        capacity > count + kCapacitySlack)
      return VUX_E_IO;
    Dict* d = dict_new(c->alloc, c->pool, std::max(capacity, 4));
    if (!d) return VUX_E_NO_MEMORY;
    // On success the caller takes over the one reference to d; on failure it is released here with
    // whatever entries it already has.
    VuxResult r = read_entries(d, count, depth);
    if (r != VUX_OK) {
      dict_release(d);
      return r;
    }
    *out = d;
    return VUX_OK;
  }
  // Reads in two passes because the file does: the whole entry table comes first, then the nested
  // dictionaries and long values in the same entry order.
  VuxResult read_entries(Dict* d, int32_t count, int depth) {
    struct Raw {
      uint32_t number, value;
      uint16_t length;
      uint8_t kind, use;
    };
    std::vector<Raw> raw(static_cast<size_t>(count));
    for (Raw& e : raw) {
      uint8_t b[12];
      if (VuxResult r = in.get(b, 12)) return r;
      // The fields are copied from fixed offsets, so the file layout does not depend on how the
      // compiler lays out Raw.
      std::memcpy(&e.number, b, 4);
      std::memcpy(&e.value, b + 4, 4);
      std::memcpy(&e.length, b + 8, 2);
      e.kind = b[10];
      e.use = b[11];
      if (e.number < 1 || e.number >= names.size() || !names[e.number]) return VUX_E_BAD_STATE;
      if (e.kind < 1 || e.kind > 12 || e.kind == VUX_KIND_OBJECT) return VUX_E_IO;
      // Indexed by kind. A positive number is the exact length required, -1 accepts any length
      // from 1 up. Index 0 is not reached, as kind 0 was refused above.
      static constexpr int kFixed[13] = {0, 4, 4, 4, 4, 8, 1, 16, -1, -1, 8, 8, 16};
      if (kFixed[e.kind] > 0 ? e.length != kFixed[e.kind] : e.length < 1) return VUX_E_IO;
    }
    for (const Raw& e : raw) {
      const char* name = names[e.number];
      if (dict_find(d, name)) return VUX_E_IO;  // a name twice in one dictionary
      VuxResult r = VUX_OK;
      if (e.kind == VUX_KIND_DICT) {
        Dict* child = nullptr;
        if ((r = read_dict(&child, depth + 1)) != VUX_OK) return r;
        if (!child) return VUX_E_IO;
        void* p = child;
        r = dict_put(d, VUX_KIND_DICT, &p, 0, name);
        // The entry in d is what keeps the child from here on. The reader's own reference is given
        // back whether or not the put worked.
        dict_release(child);
      } else if (e.length > 4) {
        std::vector<uint8_t> bytes(e.length);
        if ((r = in.get(bytes.data(), e.length)) != VUX_OK) return r;
        // Text must end in its only NUL, because readers of the entry treat it as a C string.
        if (e.kind == VUX_KIND_TEXT && (bytes.back() != 0 || std::strlen(reinterpret_cast<char*>(bytes.data())) + 1 != e.length))
          return VUX_E_IO;
        r = dict_put(d, e.kind, bytes.data(), e.length, name);
      } else {
        uint8_t v[4];
        // Values of up to 4 bytes sit in the table entry itself and take nothing from the data
        // after it. "ab" has length 3: byte 2 must be the NUL, and 2 + 1 matches.
        std::memcpy(v, &e.value, 4);
        if (e.kind == VUX_KIND_TEXT && (v[e.length - 1] != 0 || strnlen(reinterpret_cast<char*>(v), 4) + 1 != e.length))
          return VUX_E_IO;
        r = dict_put(d, e.kind, v, e.length, name);
      }
      if (r != VUX_OK) return r;
    }
    return VUX_OK;
  }
  // Reads dictionaries up to the end marker into `list`, each with its own children below.
  VuxResult read_level(DictList* list, int level) {
    // Levels run from 0 for folders to 3 for registrations, which have no children. After each
    // dictionary above level 3 comes its child list with its own end marker, so the recursion
    // follows the file exactly.
    for (;;) {
      Dict* d = nullptr;
      if (VuxResult r = read_dict(&d, 0)) return r;
      if (!d) break;
      // Pushing at the front turns the order round, and the reverse after the loop restores it.
      // Without that, a load and save would write the lists backwards and the file would look
      // changed. The list keeps d alive after the release below.
      dictlist_push_front(list, d);
      dict_release(d);
      if (level < 3) {
        DictList* child = cache_child_list(c, d, level, true);
        if (!child) return VUX_E_NO_MEMORY;
        if (VuxResult r = read_level(child, level + 1)) return r;
      }
    }
    dictlist_reverse(list);
    return VUX_OK;
  }
  VuxResult run() {
    char sig[16];
    // A file too short for the signature is reported as a bad file. Running out of data later
    // keeps its own end-of-file result.
    if (VuxResult r = in.get(sig, 16)) return r == VUX_E_END_OF_FILE ? VUX_E_IO : r;
    if (std::memcmp(sig, kSignature, 16) != 0) return VUX_E_IO;
    if (VuxResult r = read_pool()) return r;
    return read_level(c->folders, 0);
  }
};

// The outcome is the whole tree or an empty one: what a failed read had built is dropped again.
VuxResult load_with(Cache* c, Reader in) {
  drop_tree(c);
  Loader l{c, in, {}};
  VuxResult r = l.run();
  if (r != VUX_OK) drop_tree(c);
  return r;
}

// ---- writing the cache file -------------------------------------------------------------------

bool stored(const DictEntry& e) {
  return e.kind != VUX_KIND_OBJECT && e.length > 0 && std::strncmp(e.name, "_rt_", 4) != 0;
}

// Builds the file in memory, so cache_save can compare it with the last one before touching the
// disk. Running out of memory comes back as a result instead of an exception.
struct Writer {
  Cache* c;
  std::vector<uint8_t>* out;
  VuxResult put(const void* p, uint32_t n) {
    try {
      out->insert(out->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    } catch (...) {
      return VUX_E_NO_MEMORY;
    }
    return VUX_OK;
  }
  VuxResult i32(int32_t v) { return put(&v, 4); }
  VuxResult pool() {
    int32_t n = 0;
    // Numbers the names from 1 and leaves each number in its pool record, where dict() looks it
    // up. So pool() has to run before level(), with no name added in between. The whole pool is
    // written, also names that only unstored entries use.
    for (PoolRecord* b : c->pool->buckets)
      for (PoolRecord* r = b; r; r = r->next) r->value = ++n;
    if (VuxResult r = i32(n)) return r;
    for (PoolRecord* b : c->pool->buckets)
      for (PoolRecord* r = b; r; r = r->next) {
        int32_t number = static_cast<int32_t>(r->value);
        uint16_t len = static_cast<uint16_t>(r->length);
        if (VuxResult e = i32(number)) return e;
        if (VuxResult e = put(&len, 2)) return e;
        if (VuxResult e = put(r->text, len)) return e;
      }
    return VUX_OK;
  }
  VuxResult dict(Dict* d) {
    int32_t n = 0;
    // The count goes ahead of the entries, so they are counted with the same test that later skips
    // them. If the tests differed, the loader would lose its place.
    for (int32_t i = 0; i < d->count; ++i) n += stored(d->entries[i]);
    if (VuxResult r = i32(n)) return r;
    if (VuxResult r = i32(d->capacity)) return r;
    for (int32_t i = 0; i < d->count; ++i) {
      const DictEntry& e = d->entries[i];
      if (!stored(e)) continue;
      // Starts as zeros so that the unused bytes of a short value are the same each time, because
      // cache_save compares whole files byte by byte. A nested dictionary leaves the value field
      // zero, so no memory address gets into the file.
      uint8_t b[12] = {};
      uint32_t number = static_cast<uint32_t>(strpool_record_of(e.name)->value);
      std::memcpy(b, &number, 4);
      if (e.kind != VUX_KIND_DICT && e.length <= 4) std::memcpy(b + 4, e.value.bytes, e.length);
      std::memcpy(b + 8, &e.length, 2);
      b[10] = e.kind;
      // Written as a constant, so the entry's use count in memory does not make an unchanged
      // registry look changed.
      b[11] = 1;
      if (VuxResult r = put(b, 12)) return r;
    }
    // The second pass must take the entries in the same order as the table, since nothing in the
    // file says which value belongs to which entry.
    for (int32_t i = 0; i < d->count; ++i) {
      const DictEntry& e = d->entries[i];
      if (!stored(e)) continue;
      if (e.kind == VUX_KIND_DICT) {
        VuxResult r = e.value.ptr ? dict(static_cast<Dict*>(e.value.ptr)) : i32(-1);
        if (r) return r;
      } else if (e.length > 4) {
        if (VuxResult r = put(e.value.ptr, e.length)) return r;
      }
    }
    return VUX_OK;
  }
  VuxResult level(DictList* list, int lvl) {
    for (Dict* d = list ? list->head : nullptr; d; d = d->link) {
      // The built-in pseudo-folder lives only in memory.
      if (lvl == 0 && get_text(d, "DirSpec", VUX_KIND_BYTES).empty()) continue;
      if (VuxResult r = dict(d)) return r;
      // A skipped folder skips its files too, as the continue above comes before this step.
      if (lvl < 3)
        if (VuxResult r = level(cache_child_list(c, d, lvl, false), lvl + 1)) return r;
    }
    // Also written for a null list, since the loader expects an end marker below each folder, file
    // and plug-in, even one without children.
    return i32(-1);
  }
};

// ---- operations given to plug-ins ----------------------------------------------------------------

VuxResult c_query(VuxUnknown* c, const VuxGuid* iid, void** out) {
  if (!out) return VUX_E_NO_INTERFACE;
  if (iid && (guid_equal(*iid, kIidUnknown) || guid_equal(*iid, kIidRegistryCache))) {
    // The reference is taken for the caller, who has to release it.
    cache_addref(cself(c));
    *out = c;
    return VUX_OK;
  }
  *out = nullptr;
  return VUX_E_NO_INTERFACE;
}
uint32_t c_addref(VuxUnknown* c) { return cache_addref(cself(c)); }
uint32_t c_release(VuxUnknown* c) { return cache_release(cself(c)); }

VuxResult c_enum_files(VuxRegistryCache* cc, VuxFileEnumFn fn, void* user) {
  Cache* c = cself(cc);
  if (!fn) return VUX_E_NOT_FOUND;
  VuxResult result = VUX_OK;
  each_file(c, [&](Dict* file) {
    // A result other than VUX_OK from the callback ends the calls and is returned. The walk itself
    // runs on without effect.
    if (result) return;
    char path[kNameMax];
    // A file whose path cannot be built is still reported, with a null path. The built-in file is
    // such a case, having no name.
    bool known = cache_file_path(c, file, path, sizeof path) == VUX_OK;
    uint64_t t = get_i64(file, "Date");
    result = fn(file, known ? path : nullptr, static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32),
                cache_get_int(c, file, "OsType"), user);
  });
  return result;
}

VuxResult c_enum_plugins(VuxRegistryCache* cc, VuxPluginEnumFn fn, void* user) {
  Cache* c = cself(cc);
  if (!fn) return VUX_E_NOT_FOUND;
  VuxResult result = VUX_OK;
  each_plugin(c, [&](Dict* plugin) {
    if (!result) result = fn(plugin, user);
  });
  return result;
}

VuxResult c_enum_regs(VuxRegistryCache* cc, VuxRegEnumFn fn, void* user) {
  Cache* c = cself(cc);
  if (!fn) return VUX_E_NOT_FOUND;
  VuxResult result = VUX_OK;
  each_registration(c, [&](Dict* reg) {
    if (result) return;
    // An id that is missing is passed as all zeros.
    VuxGuid cl = cache_get_guid(c, reg, "ClassID"), in = cache_get_guid(c, reg, "InterfaceID");
    result = fn(reg, &cl, &in, user);
  });
  return result;
}

VuxResult c_set_always(VuxRegistryCache* cc, VuxDictionary* plugin) {
  Dict* p = dict_of(plugin);
  // A plug-in without a library, such as a built-in one, cannot ask for this.
  if (!p || !cache_plugin_library(cself(cc), p)) return VUX_E_NOT_FOUND;
  // The name has no "_rt_" prefix, so the flag is saved with the plug-in. In later runs
  // cache_update_pass sees it and clears the old registrations to have them made again.
  cache_put_flag(cself(cc), p, "AlwaysCallRegister", 1);
  return VUX_OK;
}

VuxResult c_add_registration(VuxRegistryCache* cc, VuxDictionary* plugin, const VuxGuid* clsid, const VuxGuid* iid,
                             VuxDictionary** out) {
  Cache* c = cself(cc);
  if (out) *out = nullptr;
  Dict* p = dict_of(plugin);
  if (!p || !clsid || !iid || !cache_plugin_library(c, p)) return VUX_E_NOT_FOUND;
  DictList* regs = cache_child_list(c, p, kPluginLevel, true);
  if (!regs) return VUX_E_NO_MEMORY;
  Dict* r = dict_new(c->alloc, c->pool, 6);
  if (!r) return VUX_E_NO_MEMORY;
  dict_put(r, VUX_KIND_GUID, clsid, 16, "ClassID");
  dict_put(r, VUX_KIND_GUID, iid, 16, "InterfaceID");
  // New registrations go to the front. cache_run_registration turns the list round once the
  // plug-in has finished.
  dictlist_push_front(regs, r);
  dict_release(r);
  // The caller gets a borrowed pointer: the list holds the reference, so it is valid until the
  // registration is dropped.
  if (out) *out = r;
  return VUX_OK;
}

VuxResult c_create_for(VuxRegistryCache* cc, VuxDictionary* reg, const VuxGuid* iid, void** out) {
  Cache* c = cself(cc);
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  Dict* r = dict_of(reg);
  if (!r) return VUX_E_NOT_FOUND;
  VuxGuid cl = cache_get_guid(c, r, "ClassID");
  // Without an iid the caller gets the interface the registration was made for.
  VuxGuid want = iid ? *iid : cache_get_guid(c, r, "InterfaceID");
  void* obj = nullptr;
  if (VuxResult e = c->callback->ops->CreateInstance(c->callback, &cl, &want, &obj)) return e;
  if (!obj) return VUX_E_NO_MEMORY;
  auto* u = static_cast<VuxUnknown*>(obj);
  void* init = nullptr;
  // Optional step: an object that does not offer this interface is returned as created. One that
  // does gets its registration's dictionary, and if its Init fails it is released and the caller
  // gets null.
  if (VUX_QUERY(u, &kIidRegInit, &init) == VUX_OK && init) {
    auto* ri = static_cast<VuxRegInit*>(init);
    VuxResult e = ri->ops->Init(ri, r);
    VUX_RELEASE(ri);
    if (e != VUX_OK) {
      VUX_RELEASE(u);
      return e;
    }
  }
  *out = obj;
  return VUX_OK;
}

VuxResult c_shared_instance(VuxRegistryCache* cc, VuxDictionary* reg, const VuxGuid* iid, void** out) {
  Cache* c = cself(cc);
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  Dict* r = dict_of(reg);
  if (!r) return VUX_E_NOT_FOUND;
  VuxGuid want = iid ? *iid : cache_get_guid(c, r, "InterfaceID");
  // Later calls end here with the object the first call made, asked for whichever interface is
  // wanted this time.
  if (auto* saved = static_cast<VuxUnknown*>(get_object(r, "_rt_SavedInstance")))
    return VUX_QUERY(saved, &want, out);
  void* obj = nullptr;
  if (VuxResult e = c_create_for(cc, reg, &want, &obj)) return e;
  auto* u = static_cast<VuxUnknown*>(obj);
  void* unk = nullptr;
  // The object is saved by its base interface, because the lookup above reads the entry back as a
  // VuxUnknown. If the query fails, the caller still gets the object, but the next call creates
  // another.
  if (VUX_QUERY(u, &kIidUnknown, &unk) == VUX_OK && unk) {
    put_object(r, "_rt_SavedInstance", unk);
    static_cast<VuxUnknown*>(unk)->ops->Release(static_cast<VuxUnknown*>(unk));
  }
  *out = obj;
  return VUX_OK;
}

struct WalkState {
  Cache* c;
  VuxWalkFn fn;
  void* user;
};

VuxResult walk_file(const char* path, uint32_t lo, uint32_t hi, uint64_t, void* user) {
  auto* w = static_cast<WalkState*>(user);
  // A file the scan finds on disk but the cache does not know gives VUX_E_NO_FILE to the scan.
  Dict* file = indexed(w->c, path);
  if (!file) return VUX_E_NO_FILE;
  VuxResult result = VUX_OK;
  each(cache_child_list(w->c, file, kFileLevel, false), [&](Dict* plugin) {
    each(cache_child_list(w->c, plugin, kPluginLevel, false), [&](Dict* reg) {
      if (result) return;
      VuxGuid cl = cache_get_guid(w->c, reg, "ClassID"), in = cache_get_guid(w->c, reg, "InterfaceID");
      result = w->fn(file, path, lo, hi, 0, plugin, reg, &cl, &in, w->user);
    });
  });
  return result;
}

VuxResult c_walk_folder(VuxRegistryCache* cc, const char* folder, int32_t depth, VuxWalkFn fn, void* user) {
  Cache* c = cself(cc);
  if (!fn) return VUX_E_NOT_FOUND;
  // The index lives for this walk only. Afterwards cache_add_file and cache_remove_file answer
  // VUX_E_BAD_STATE until it is rebuilt.
  if (VuxResult r = cache_rebuild_index(c)) return r;
  WalkState w{c, fn, user};
  VuxResult r = folder_scan(folder, depth, walk_file, &w);
  drop_index(c);
  return r;
}

VuxResult c_file_path(VuxRegistryCache* cc, VuxDictionary* file, char* buffer, uint32_t size) {
  Dict* f = dict_of(file);
  return f ? cache_file_path(cself(cc), f, buffer, size) : VUX_E_NOT_FOUND;
}

// The entries are matched by position, so they must keep the order of the members in
// VuxRegistryCacheOps. The table's address also serves cache_of as the mark of this class.
constexpr VuxRegistryCacheOps kCacheOps = {c_query,         c_addref,          c_release,       c_enum_files,
                                           c_enum_plugins,  c_enum_regs,       c_set_always,    c_add_registration,
                                           c_shared_instance, c_create_for,    c_walk_folder,   c_file_path};

}  // namespace

Cache* cache_new(Allocator* a, VuxCallback* callback, StringPool* pool) {
  Cache* c = alloc_object<Cache>(a);
  if (!c) return nullptr;
  c->ops = &kCacheOps;
  c->alloc = a;
  // Callback and pool are kept as plain pointers with no reference taken here, so both must
  // outlive the cache.
  c->callback = callback;
  c->pool = pool;
  c->refs = 1;
  c->folders = dictlist_new(a);
  c->loaded = new (std::nothrow) std::vector<uint8_t>();
  if (!c->folders || !c->loaded) {
    if (c->folders) dictlist_release(c->folders);
    delete c->loaded;
    allocator_free(a, c);
    return nullptr;
  }
  return c;
}

VuxRegistryCache* cache_iface(Cache* c) { return c; }
// Null for another implementation of the interface, whose ops table is a different one.
Cache* cache_of(VuxRegistryCache* c) { return c && c->ops == &kCacheOps ? static_cast<Cache*>(c) : nullptr; }
uint32_t cache_addref(Cache* c) { return static_cast<uint32_t>(++c->refs); }
uint32_t cache_release(Cache* c) {
  if (--c->refs > 0) return static_cast<uint32_t>(c->refs);
  // The tree goes first, while the folder list and the allocator it needs are still there.
  drop_tree(c);
  dictlist_release(c->folders);
  drop_index(c);
  delete c->loaded;
  object_set_default_interface(c);
  allocator_free(c->alloc, c);
  return 0;
}

DictList* cache_folders(Cache* c) { return c->folders; }

// The level must be that of d itself. The list returned is borrowed from d's entry; null means
// there is none yet, or that it could not be made.
DictList* cache_child_list(Cache* c, Dict* d, int level, bool make) {
  if (!d || level < 0 || level > 2) return nullptr;
  if (auto* l = static_cast<DictList*>(get_object(d, kListKey[level]))) return l;
  if (!make) return nullptr;
  DictList* l = dictlist_new(c->alloc);
  if (!l) return nullptr;
  put_object(d, kListKey[level], l);
  dictlist_release(l);
  // Read back from the entry instead of returning l: if the put failed, the release above was the
  // last one, and this gives null rather than a dead pointer.
  return static_cast<DictList*>(get_object(d, kListKey[level]));
}

int32_t cache_get_int(Cache*, Dict* d, const char* key) {
  int32_t v = 0;
  if (dict_get(d, VUX_KIND_INT, &v, 4, key) != VUX_OK) v = 0;
  return v;
}
uint8_t cache_get_flag(Cache*, Dict* d, const char* key) {
  uint8_t v = 0;
  if (dict_get(d, VUX_KIND_FLAG, &v, 1, key) != VUX_OK) v = 0;
  return v;
}
VuxGuid cache_get_guid(Cache*, Dict* d, const char* key) {
  VuxGuid g{};
  if (dict_get(d, VUX_KIND_GUID, &g, 16, key) != VUX_OK) g = VuxGuid{};
  return g;
}
void cache_put_flag(Cache*, Dict* d, const char* key, uint8_t v) { dict_put(d, VUX_KIND_FLAG, &v, 1, key); }
Library* cache_plugin_library(Cache*, Dict* plugin) {
  return plugin ? static_cast<Library*>(get_object(plugin, "_rt_PluxRef")) : nullptr;
}

VuxResult cache_file_path(Cache* c, Dict* file, char* buffer, uint32_t size) {
  if (buffer && size) *buffer = 0;
  Dict* holder = nullptr;
  // A file does not know its folder, so the tree is searched for the list that holds this very
  // dictionary.
  each(c->folders, [&](Dict* folder) {
    DictList* files = cache_child_list(c, folder, kFolderLevel, false);
    for (Dict* f = files ? files->head : nullptr; f && !holder; f = f->link)
      if (f == file) holder = folder;
  });
  if (!holder) return VUX_E_NOT_FOUND;
  std::string name = get_text(file, "FileName", VUX_KIND_TEXT);
  // A file without a name has no path. This is the built-in file, which cache_add_file makes for a
  // null path.
  if (name.empty()) return -1;
  std::string full = get_text(holder, "DirSpec", VUX_KIND_BYTES) + name;
  // Needs room for the NUL: "C:\a\" and "b.dll" make 10 characters, so 11 bytes are required.
  if (!buffer || size < full.size() + 1) return VUX_E_BAD_LENGTH;
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return VUX_OK;
}

// Must run before cache_add_file or cache_remove_file. A file with no name goes under the empty
// key, where a null path finds it again.
VuxResult cache_rebuild_index(Cache* c) {
  drop_index(c);
  if (VuxResult r = strpool_new(&c->index)) return r;
  each_file(c, [&](Dict* file) {
    char path[kNameMax];
    // Keys are the exact path: the host's file names are case-sensitive.
    if (cache_file_path(c, file, path, sizeof path) == VUX_OK)
      index_file(c, path, file);
    else if (get_text(file, "FileName", VUX_KIND_TEXT).empty())
      index_file(c, "", file);
  });
  return VUX_OK;
}

VuxResult cache_add_file(Cache* c, const char* path, uint64_t time, uint64_t size, int32_t os_type, Dict** out) {
  if (out) *out = nullptr;
  if (!c->index) return VUX_E_BAD_STATE;
  std::string p = path ? path : "";
  if (p.size() + 1 > static_cast<size_t>(kNameMax)) return VUX_E_BAD_LENGTH;
  Dict* file = indexed(c, p.c_str());
  // The built-in file, with a null path, is reused as it stands, without comparing date or size.
  if (file && path) {
    // Any difference in date or size counts as a change, an older file too.
    if (get_i64(file, "Date") != time || get_i64(file, "FileSize") != size) {
      // A changed file loses its plug-ins and registrations, and also FileHasPluxEntriesAdded, so
      // the update pass examines it like a new one. The dictionary stays the same object in the
      // same list.
      clear_file(c, file);
      put_text(file, "FileName", name_of(p).c_str());
      put_i64(file, "Date", time);
      put_i64(file, "FileSize", size);
      put_int(file, "OsType", os_type);
      index_file(c, p.c_str(), file);
    }
  }
  if (!file) {
    std::string dir = folder_of(p);
    Dict* folder = nullptr;
    each(c->folders, [&](Dict* f) {
      if (!folder && get_text(f, "DirSpec", VUX_KIND_BYTES) == dir) folder = f;
    });
    if (!folder) {
      folder = dict_new(c->alloc, c->pool, 1);
      if (!folder) return VUX_E_NO_MEMORY;
      // The length counts the NUL, so even the empty folder has a one-byte entry. Writer::level
      // recognises the built-in folder by that empty text.
      dict_put(folder, VUX_KIND_BYTES, dir.c_str(), static_cast<uint32_t>(dir.size() + 1), "DirSpec");
      dictlist_push_front(c->folders, folder);
      dict_release(folder);
    }
    DictList* files = cache_child_list(c, folder, kFolderLevel, true);
    file = files ? dict_new(c->alloc, c->pool, 6) : nullptr;
    if (!file) return VUX_E_NO_MEMORY;
    put_text(file, "FileName", name_of(p).c_str());
    put_i64(file, "Date", time);
    put_i64(file, "FileSize", size);
    put_int(file, "OsType", os_type);
    dictlist_push_front(files, file);
    dict_release(file);
    index_file(c, p.c_str(), file);
  }
  // Marks the file as seen in this run; cache_update_pass removes files without it. The "_rt_"
  // prefix keeps it out of the saved file, so each run has to mark its files anew.
  cache_put_flag(c, file, "_rt_KeepInCache", 1);
  if (out) *out = file;
  return VUX_OK;
}

VuxResult cache_remove_file(Cache* c, const char* path) {
  if (!c->index) return VUX_E_BAD_STATE;
  if (!path) return VUX_E_NO_FILE;
  Dict* file = indexed(c, path);
  if (!file) return VUX_E_NO_FILE;
  // Done before the file leaves its list, while its plug-ins can still be reached to cut the links
  // from their libraries.
  clear_file(c, file);
  // Sets the value to null instead of deleting the key; indexed() then reports the path as
  // unknown.
  index_file(c, path, nullptr);
  bool removed = false;
  each(c->folders, [&](Dict* folder) {
    if (DictList* files = cache_child_list(c, folder, kFolderLevel, false); !removed && files)
      removed = dictlist_remove(files, file) == 0;
  });
  return removed ? VUX_OK : VUX_E_NO_FILE;
}

VuxResult cache_add_plugin(Cache* c, Dict* file, Library* lib, Dict** out) {
  if (out) *out = nullptr;
  DictList* plugins = cache_child_list(c, file, kFileLevel, true);
  if (!plugins) return VUX_E_NOT_FOUND;
  Dict* p = dict_new(c->alloc, c->pool, 4);
  if (!p) return VUX_E_NO_MEMORY;
  dictlist_push_front(plugins, p);
  dict_release(p);
  if (lib) {
    // The link goes both ways: the library points at the dictionary, and the dictionary keeps the
    // library as an object. With a null lib, cache_update_pass attaches one later if the file's
    // path is known.
    library_set_plugin_dict(lib, p);
    put_object(p, "_rt_PluxRef", lib);
  }
  if (out) *out = p;
  return VUX_OK;
}

VuxResult cache_update_pass(Cache* c, Session* s) {
  // Files may be removed below, and the index would keep pointers to them.
  drop_index(c);
  VuxResult result = VUX_OK;
  each(c->folders, [&](Dict* folder) {
    DictList* files = cache_child_list(c, folder, kFolderLevel, false);
    each(files, [&](Dict* file) {
      if (result) return;
      if (!cache_get_flag(c, file, "_rt_KeepInCache")) {
        clear_file(c, file);
        // Possible in the middle of the walk because each() has already read the next link.
        dictlist_remove(files, file);
        return;
      }
      char path[kNameMax];
      bool known = cache_file_path(c, file, path, sizeof path) == VUX_OK;
      // The flag is saved, so an unchanged file is not examined again in later runs. A file that
      // is no plug-in gets the flag too, just with no plug-in entry.
      if (!cache_get_flag(c, file, "FileHasPluxEntriesAdded")) {
        int n = known && plux_is_plugin_file(path) ? 1 : 0;
        for (int i = 0; i < n && !result; ++i) result = cache_add_plugin(c, file, nullptr, nullptr);
        if (result) return;
        cache_put_flag(c, file, "FileHasPluxEntriesAdded", 1);
      }
      each(cache_child_list(c, file, kFileLevel, false), [&](Dict* plugin) {
        if (result) return;
        // Plug-ins loaded from the cache file arrive here without a library, because object
        // entries are not stored.
        if (known && !cache_plugin_library(c, plugin)) {
          Library* lib = nullptr;
          if ((result = library_new(s, path, &lib)) != VUX_OK) return;
          library_set_plugin_dict(lib, plugin);
          put_object(plugin, "_rt_PluxRef", lib);
          library_release(lib);
        }
        DictList* regs = cache_child_list(c, plugin, kPluginLevel, false);
        // Old registrations are cleared only before the plug-in's first successful Register call
        // of this run; a second pass keeps the new ones.
        if (cache_get_flag(c, plugin, "AlwaysCallRegister") && !cache_get_flag(c, plugin, "_rt_CalledRegisterOnceThisRun") &&
            regs)
          dictlist_clear(regs);
        // Decided after the clearing above: three cached registrations give 0, the same three with
        // AlwaysCallRegister give 1. A plug-in that registered nothing is asked again in the next
        // pass.
        cache_put_flag(c, plugin, "_rt_NeedsRegistration", !regs || !regs->head ? 1 : 0);
      });
    });
  });
  return result;
}

VuxResult cache_run_registration(Cache* c, Dict* plugin, const VuxGuid& clsid) {
  if (!plugin || !cache_get_flag(c, plugin, "_rt_NeedsRegistration")) return VUX_OK;
  void* obj = nullptr;
  if (VuxResult r = c->callback->ops->CreateInstance(c->callback, &clsid, &kIidRegister, &obj)) return r;
  if (!obj) return VUX_E_NO_MEMORY;
  auto* reg = static_cast<VuxRegister*>(obj);
  // During this call the plug-in adds its registrations through the cache interface it is given.
  VuxResult r = reg->ops->Register(reg, c, plugin);
  VUX_RELEASE(reg);
  if (r != VUX_OK) {
    // A plug-in that gives up halfway leaves no partial set. The refusal is reported, but the
    // function still returns VUX_OK, so a caller that stops on errors goes on to the next plug-in.
    if (DictList* regs = cache_child_list(c, plugin, kPluginLevel, false)) dictlist_clear(regs);
    Library* lib = cache_plugin_library(c, plugin);
    plux_report_refused(lib && library_path(lib) ? library_path(lib) : "(built-in)", "failed to register its classes");
  } else {
    cache_put_flag(c, plugin, "_rt_CalledRegisterOnceThisRun", 1);
    // Its registrations are asked for in the order it made them.
    if (DictList* regs = cache_child_list(c, plugin, kPluginLevel, false)) dictlist_reverse(regs);
  }
  return VUX_OK;
}

VuxResult cache_apply_load_control(Cache* c) {
  each_plugin(c, [&](Dict* plugin) {
    Library* lib = cache_plugin_library(c, plugin);
    each(cache_child_list(c, plugin, kPluginLevel, false), [&](Dict* reg) {
      // A registration for this interface carries settings for its own library. If the options
      // entry is missing, 0 is passed.
      if (lib && guid_equal(cache_get_guid(c, reg, "InterfaceID"), kIidLoadControl))
        library_set_load_options(lib, cache_get_int(c, reg, "PluxLoadControlOptions"));
    });
  });
  return VUX_OK;
}

VuxResult cache_load(Cache* c, const char* path) {
  FileStream* f = file_stream_new(c->alloc, path, 32768);
  if (!f) return VUX_E_NO_MEMORY;
  VuxResult r = file_stream_open(f, 0);
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  for (uint32_t got = 0; r == VUX_OK;) {
    r = file_stream_read_some(f, chunk, sizeof chunk, &got);
    // A successful read of no bytes is the end of the file.
    if (r == VUX_OK && got == 0) break;
    if (r == VUX_OK) bytes.insert(bytes.end(), chunk, chunk + got);
  }
  file_stream_release(f);
  if (r != VUX_OK) {
    // A file that cannot be opened or read leaves an empty tree, the same as one that fails to
    // parse.
    drop_tree(c);
    return r;
  }
  r = cache_load_bytes(c, bytes.data(), bytes.size());
  // Kept only after a good load, so the next save compares against a file that was really
  // accepted.
  if (r == VUX_OK && c->loaded) c->loaded->swap(bytes);
  return r;
}

VuxResult cache_load_bytes(Cache* c, const uint8_t* data, size_t size) {
  Reader in;
  in.data = data;
  in.size = size;
  return load_with(c, in);
}

VuxResult cache_save(Cache* c, const char* path) {
  // Must come before the pool is written, because storing the tables can add entries to the
  // plug-ins, and their names need numbers.
  each_plugin(c, [&](Dict* plugin) {
    if (Library* lib = cache_plugin_library(c, plugin)) library_store_class_table(lib, plugin);
  });
  std::vector<uint8_t> bytes;
  Writer w{c, &bytes};
  VuxResult r = w.put(kSignature, 16);
  // The names are numbered here, and the tree written next refers to those numbers.
  if (r == VUX_OK) r = w.pool();
  if (r == VUX_OK) r = w.level(c->folders, 0);
  // Only a registry that changed is written; it goes beside the cache file first and is renamed
  // over it, so a failed save leaves the old file whole.
  const bool same = c->loaded && *c->loaded == bytes && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  if (r == VUX_OK && !same) {
    std::string tmp = std::string(path) + ".tmp";
    DeleteFileA(tmp.c_str());
    FileStream* f = file_stream_new(c->alloc, tmp.c_str(), 32768);
    r = f ? file_stream_open(f, 2) : VUX_E_NO_MEMORY;
    if (r == VUX_OK) {
      r = file_stream_write(f, bytes.data(), static_cast<uint32_t>(bytes.size()));
      // Closing can fail as well, for instance when buffered data is written out, so its result
      // counts before the old file is replaced.
      VuxResult rc = file_stream_close(f);
      if (r == VUX_OK) r = rc;
    }
    if (f) file_stream_release(f);
    if (r == VUX_OK && !MoveFileExA(tmp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) r = VUX_E_IO;
    if (r != VUX_OK) DeleteFileA(tmp.c_str());
    // The bytes now on disk become the new reference, so saving again without a change writes
    // nothing.
    if (r == VUX_OK && c->loaded) c->loaded->swap(bytes);
  }
  // The stored tables stay with their libraries; the entries, which only borrow them, were for
  // the file alone.
  each_plugin(c, [&](Dict* plugin) {
    if (cache_plugin_library(c, plugin)) dict_remove(plugin, "PluxClassInfo");
  });
  return r;
}

}  // namespace plux
