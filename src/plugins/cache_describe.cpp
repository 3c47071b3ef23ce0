// The text form of a registry cache file, read by the same loader the host uses.
#include "plugins/cache_describe.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "plugins/runtime.h"

namespace plux {

namespace {

// Turns the bytes of a registry cache into indented text. The cache is loaded into a temporary
// allocator, string pool and cache object, then walked as a tree of folders, files, plug-ins and
// registrations. Each level prints a headline from its identifying keys and hands its dictionary
// to entries, which filters the values and passes the rest to entry; entry goes back to entries
// for a nested dictionary. The text collects in the caller's string, which stays empty when the
// load fails.
void line(std::string* out, int depth, const std::string& text) {
  out->append(static_cast<size_t>(depth) * 2, ' ');
  out->append(text);
  out->push_back('\n');
}

// Stops at n bytes or at the first zero byte, so a terminator counted in the length does not show.
// A tab comes out as \x09; backslashes and bytes from 0x80 up pass through unchanged.
std::string quoted(const char* p, size_t n) {
  std::string s = "\"";
  for (size_t i = 0; i < n && p[i]; ++i) {
    // Without the unsigned cast, a byte such as 0xE9 could be negative where char is signed, and
    // would wrongly pass the test for control characters.
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '"' || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      s += b;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

// Keys the tree itself uses; they are shown in the level's own line.
bool structural(const char* name) {
  // The match is by name alone, so entries leaves out a key such as Date at every depth, also
  // inside a nested dictionary.
  static constexpr const char* kKeys[] = {"DirSpec", "FileName", "Date", "FileSize", "ClassID", "InterfaceID"};
  for (const char* k : kKeys)
    if (std::strcmp(name, k) == 0) return true;
  return false;
}

// Declared ahead because entry and entries call each other.
void entries(std::string* out, int depth, Dict* d);

// Kinds of a fixed size format into b and break to the shared line call at the end. Text, byte
// blocks and dictionaries can outgrow b, so they build a string, print it themselves and return.
void entry(std::string* out, int depth, const DictEntry& e) {
  const void* v = dict_entry_data(e);
  char b[160];
  std::string name = e.name;
  switch (e.kind) {
    case VUX_KIND_DICT:
      line(out, depth, name + ": dictionary");
      // A dictionary entry without a dictionary behind it prints just its headline.
      if (e.value.ptr) entries(out, depth + 1, static_cast<Dict*>(e.value.ptr));
      return;
    case VUX_KIND_INT: case VUX_KIND_DWORD: {
      // Copying the bytes out makes no demand on the alignment of the stored data. Both kinds
      // print as signed, so a word of 0xFFFFFFFF reads -1.
      int32_t x;
      std::memcpy(&x, v, 4);
      std::snprintf(b, sizeof b, "%s: %s %" PRId32, e.name, e.kind == VUX_KIND_INT ? "integer" : "word", x);
      break;
    }
    case VUX_KIND_FLAG:
      std::snprintf(b, sizeof b, "%s: flag %u", e.name, *static_cast<const uint8_t*>(v));
      break;
    case VUX_KIND_INT64: case VUX_KIND_QWORD: case VUX_KIND_QWORD2: {
      uint64_t x;
      std::memcpy(&x, v, 8);
      std::snprintf(b, sizeof b, "%s: 64-bit 0x%016" PRIX64, e.name, x);
      break;
    }
    case VUX_KIND_GUID: {
      VuxGuid g;
      std::memcpy(&g, v, 16);
      std::snprintf(b, sizeof b, "%s: identifier %s", e.name, guid_text(g).c_str());
      break;
    }
    case VUX_KIND_TEXT:
      line(out, depth, name + ": text " + quoted(static_cast<const char*>(v), e.length));
      return;
    default: {
      std::string s = name + ": " + std::to_string(e.length) + " bytes";
      if (name == "PluxClassInfo" && e.length % sizeof(VuxClassInfo) == 0) {
        line(out, depth, s + ", class records:");
        const auto* rec = static_cast<const uint8_t*>(v);
        // The bound takes whole records only, and a record with a null class identifier ends the
        // table early, as it does in registry_add_table.
        for (uint32_t i = 0; i + sizeof(VuxClassInfo) <= e.length; i += sizeof(VuxClassInfo)) {
          VuxClassInfo c;
          std::memcpy(&c, rec + i, sizeof c);
          if (guid_is_null(c.clsid)) break;
          std::snprintf(b, sizeof b, "%s version %" PRId32 " %s version %" PRId32, guid_text(c.clsid).c_str(),
                        c.class_version, guid_text(c.iid).c_str(), c.iface_version);
          line(out, depth + 1, b);
        }
        return;
      }
      const auto* p = static_cast<const uint8_t*>(v);
      // A block of 20 bytes shows its first 16 as hex pairs, then an ellipsis.
      for (uint32_t i = 0; i < e.length && i < 16; ++i) {
        std::snprintf(b, sizeof b, " %02X", p[i]);
        s += b;
      }
      line(out, depth, s + (e.length > 16 ? " ..." : ""));
      return;
    }
  }
  line(out, depth, b);
}

void entries(std::string* out, int depth, Dict* d) {
  for (int32_t i = 0; i < d->count; ++i)
    if (!structural(d->entries[i].name) && d->entries[i].kind != VUX_KIND_OBJECT) entry(out, depth, d->entries[i]);
}

// A missing key, another kind or a zero length gives a pair of quotes, so the headline keeps its
// shape.
std::string text_key(Dict* d, const char* key) {
  DictEntry* e = dict_find(d, key);
  if (!e || (e->kind != VUX_KIND_TEXT && e->kind != VUX_KIND_BYTES) || !e->length) return "\"\"";
  return quoted(static_cast<const char*>(dict_entry_data(*e)), e->length);
}

// A failed read counts as 0, so a file's headline has both numbers even when the keys are missing.
uint64_t u64_key(Dict* d, const char* key) {
  uint64_t v = 0;
  if (dict_get(d, VUX_KIND_INT64, &v, 8, key) != VUX_OK) v = 0;
  return v;
}

}  // namespace

VuxResult plux_cache_describe(const uint8_t* data, size_t size, std::string* out) {
  out->clear();
  Allocator* a = allocator_new(65536, 4096);
  if (!a) return VUX_E_NO_MEMORY;
  StringPool* pool = nullptr;
  if (VuxResult r = strpool_new(&pool)) {
    allocator_release(a);
    return r;
  }
  Cache* c = cache_new(a, nullptr, pool);
  VuxResult r = c ? cache_load_bytes(c, data, size) : VUX_E_NO_MEMORY;
  if (r == VUX_OK) {
    // Counts the records on the pool's bucket chains, which is the number of names after loading.
    int32_t names = 0;
    for (PoolRecord* b : pool->buckets)
      for (PoolRecord* p = b; p; p = p->next) ++names;
    line(out, 0, "registry cache, " + std::to_string(names) + " names");
    for (Dict* folder = cache_folders(c)->head; folder; folder = folder->link) {
      line(out, 0, "folder " + text_key(folder, "DirSpec"));
      entries(out, 1, folder);
      DictList* files = cache_child_list(c, folder, 0, false);
      for (Dict* file = files ? files->head : nullptr; file; file = file->link) {
        // The longest text here is 50 characters: 16 hex digits, up to 20 decimal digits and 14 of
        // fixed text.
        char b[96];
        std::snprintf(b, sizeof b, " date 0x%016" PRIX64 " size %" PRIu64, u64_key(file, "Date"), u64_key(file, "FileSize"));
        line(out, 1, "file " + text_key(file, "FileName") + b);
        entries(out, 2, file);
        DictList* plugins = cache_child_list(c, file, 1, false);
        for (Dict* plugin = plugins ? plugins->head : nullptr; plugin; plugin = plugin->link) {
          line(out, 2, "plug-in");
          entries(out, 3, plugin);
          DictList* regs = cache_child_list(c, plugin, 2, false);
          for (Dict* reg = regs ? regs->head : nullptr; reg; reg = reg->link) {
            line(out, 3, "registration " + guid_text(cache_get_guid(c, reg, "ClassID")) + " " +
                             guid_text(cache_get_guid(c, reg, "InterfaceID")));
            entries(out, 4, reg);
          }
        }
      }
    }
  }
  // Released in the reverse order of creation, since the cache was built on the pool and the
  // allocator. The cache is null here if cache_new failed.
  if (c) cache_release(c);
  strpool_free(pool);
  allocator_release(a);
  return r;
}

// The cast lets the codes be matched as unsigned values with the top bit set. A code not listed,
// success included, gets the general text.
const char* plux_cache_error_text(VuxResult r) {
  switch (static_cast<uint32_t>(r)) {
    case 0x80040053u: return "not a registry cache file, or damaged";
    case 0x80040054u: return "the file ends inside a record";
    case 0x80040014u: return "a name number outside the name pool";
    case 0x80040002u: return "out of memory";
    default: return "cannot be read";
  }
}

}  // namespace plux
