// The scripting bridge (see scripting.h).
#include "plugins/scripting.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/clock.h"
#include "foundation/message.h"
#include "plugins/host.h"
#include "plugins/host_values.h"
#include "plugins/msgtable.h"
#include "plugins/runtime.h"

namespace plux {

namespace {

// Connects script code to the plug-ins that offer the scripting interface. vrbo_start reads their
// message tables into g_plux, sorted by name, and indexes the global handlers in g_globals.
// vrbo_call_handler then picks plug-in, handler and object, and call converts the arguments, runs
// the plug-in and converts its answer back. Scripts hold objects by number, which owner_of maps to
// an interface pointer. Instances can be written to a block of bytes and rebuilt from it. Lookups
// find nothing until vrbo_start has run, and vrbo_stop forgets the objects before it drops the
// tables.
constexpr int kMessage = 248;
constexpr VuxGuid kIidScripting = VUX_IID_SCRIPTING;

struct Instance {
  int32_t number;
  VuxScripting* iface;  // one reference
};

// No destructor gives up the references held here: whoever drops a record must first release
// registration, the instances and global.
struct PluxRec {
  Dict* registration = nullptr;  // one reference
  std::string path;
  std::string name;
  std::vector<HandlerDesc> handlers;
  VuxGuid clsid{};
  std::vector<Instance> instances;
  VuxScripting* global = nullptr;  // the shared instance (one reference), once had
};

// A borrowed record and an index into its handlers. The records sit behind unique_ptr, so their
// addresses stay put while g_plux grows; this list must be emptied whenever g_plux is.
struct GlobalHandler {
  PluxRec* plux;
  size_t handler;
};

std::vector<std::unique_ptr<PluxRec>> g_plux;
std::vector<GlobalHandler> g_globals;
bool g_started = false;
bool g_errors_on = true;
// A count and not a flag, because a forget handler can cause further objects to be forgotten
// before it returns.
int g_quiet = 0;  // while forgetting: nothing is shown
uint32_t g_count = 0;

bool same_nocase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  // The casts matter: tolower is undefined for a negative value, which a plain char above 127 can
  // be.
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Names that differ only in case compare as equal here, so the sort in vrbo_start puts them side
// by side, where its duplicate check finds them.
bool less_nocase(const std::unique_ptr<PluxRec>& a, const std::unique_ptr<PluxRec>& b) {
  return std::lexicographical_compare(a->name.begin(), a->name.end(), b->name.begin(), b->name.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// An answer of 2 from show_message turns off all later messages until vrbo_errors_reset. The calls
// themselves go on and still return their codes.
template <class... A>
void report(int sub, const A&... args) {
  if (!g_errors_on || g_quiet) return;
  if (show_message(kMessage, int32_t(sub), args...) == 2) g_errors_on = false;
}

PluxRec* plux_by_name(const char* name) {
  if (!name) return nullptr;
  for (auto& p : g_plux)
    if (same_nocase(p->name, name)) return p.get();
  return nullptr;
}

const HandlerDesc* handler_of(const PluxRec* p, const char* name) {
  for (const HandlerDesc& h : p->handlers)
    if (same_nocase(h.name, name)) return &h;
  return nullptr;
}

const GlobalHandler* global_by_name(const char* name) {
  if (!name) return nullptr;
  for (const GlobalHandler& g : g_globals)
    if (same_nocase(g.plux->handlers[g.handler].name, name)) return &g;
  return nullptr;
}

// Finds the plug-in whose object has this number; 0 stands for no object. iface may be null, is
// written only on success, and receives a borrowed pointer that lasts as long as the instance
// stays listed.
PluxRec* owner_of(int32_t number, VuxScripting** iface) {
  if (!number) return nullptr;
  for (auto& p : g_plux)
    for (const Instance& i : p->instances)
      if (i.number == number) {
        if (iface) *iface = i.iface;
        return p.get();
      }
  return nullptr;
}

// The shared instance of the plug-in, had once and kept.
VuxScripting* global_instance(PluxRec* p) {
  if (p->global) return p->global;
  VuxRegistryCache* reg = vux_plux_registry();
  if (!reg || !p->registration) return nullptr;
  void* out = nullptr;
  // A failure is not stored, so the next call asks the registry again.
  if (reg->ops->GetSharedInstance(reg, p->registration, &kIidScripting, &out) != VUX_OK || !out) return nullptr;
  p->global = static_cast<VuxScripting*>(out);
  return p->global;
}

// A number no object has: the clock and a running count, stepping past 0 and numbers in use
// (objects restored from an earlier run keep the numbers that run gave them).
int32_t new_number() {
  for (;;) {
    // With the clock at 5000 and g_count at 3 the candidate is 5003; if an object has it, the next
    // round adds 4 to the clock. The count keeps numbers made within one millisecond apart.
    const int32_t n = static_cast<int32_t>(clock_ms() + g_count++);
    if (n != 0 && !owner_of(n, nullptr)) return n;
  }
}

VuxScripting* create_instance(PluxRec* p) {
  void* out = nullptr;
  if (plugin_create_instance(vux_host_session(), p->clsid, kIidScripting, &out) != VUX_OK) return nullptr;
  return static_cast<VuxScripting*>(out);
}

// The script's value converted by a declared argument type, as the plug-in gets it.
void convert_for(int type, ExprValue* v) {
  switch (type) {
    case 0:
    case 4: value_convert(v, VT_INT); break;
    case 1: value_convert(v, VT_REAL); break;
    case 2: value_convert(v, VT_TEXT); break;
    case 3: value_convert(v, VT_SYMBOL); break;
    case 8: value_convert(v, VT_RECT); break;
    case 10: value_convert(v, VT_LIST); break;
    default: break;  // any, "*", boolean and point: as they are
  }
}

// Runs one handler in three steps: build the argument array, call the plug-in, convert the result.
// out must already hold a valid value, since it is freed before the result replaces it; on failure
// it keeps what the caller put there.
int call(ExprValue* out, int argc, int kind, PluxRec* p, const HandlerDesc* h, VuxScripting* callee,
         ExprValue* args) {
  const int count = h->arg_count;
  // Except for global handlers, the object itself counts as the first argument, so a script call
  // with two arguments gives three.
  const int given = argc + (kind == kScriptGlobal ? 0 : 1);
  int expected = count;
  // A last argument of type 6 stands for any number of arguments, including none. With count 3,
  // five given make expected 5 and two given make it 2, both without a message; one given still
  // makes it 2 and is reported.
  if (count > 0 && h->args[size_t(count - 1)].type == 6) expected = std::max(count - 1, given);
  // A wrong count is reported but does not stop the call: missing arguments are passed as 0 and
  // surplus ones are left out.
  if (given != expected) report(4, h->name.c_str(), int32_t(given), int32_t(expected));
  std::vector<VuxValue> vals(static_cast<size_t>(expected));
  for (VuxValue& v : vals) vux_value_clear(&v);
  int first = 0;
  if (kind != kScriptGlobal && expected > 0) {
    vals[0].tag = VUX_VALUE_INT;
    // The object travels as an integer holding its address. No reference is added for it, which is
    // why the release loop at the end starts at first and skips this slot.
    vals[0].payload = reinterpret_cast<uintptr_t>(callee);
    first = 1;
  }
  // One past the last slot that was filled. If a conversion fails midway, only the slots before
  // this mark are released.
  int converted = first;
  bool ok = true;
  for (int i = first; i < expected; ++i) {
    const int at = i - first;
    ExprValue v;
    value_init(&v);
    if (at < argc) {
      if (value_copy(&v, &args[at])) {
        ok = false;
        break;
      }
    } else {
      value_set_int(0, &v);
    }
    // Arguments past the declared ones take the last declared type. With count 3 and expected 5,
    // slots 2, 3 and 4 all use the type at index 2.
    const int type = count > 0 ? h->args[size_t(std::min(i, count - 1))].type : 5;
    convert_for(type, &v);
    if (vux_value_from_internal(&v, &vals[size_t(i)], true) != VUX_OK) {
      value_free(&v);
      ok = false;
      break;
    }
    converted = i + 1;
  }
  int code = 0;
  if (!ok) {
    report(8, h->name.c_str());
    code = VUX_E_NOT_FOUND;
  } else {
    VuxScriptCall rec{};
    rec.callee = callee;
    rec.method = h->ordinal;
    // Cleared before the call so that a handler which sets no result leaves a valid value to test
    // and release.
    vux_value_clear(&rec.result);
    rec.count = expected;
    rec.args = vals.empty() ? nullptr : vals.data();
    code = callee->ops->Call(callee, &rec);
    if (code != VUX_OK) {
      // The handler said it failed: its answer is not the call's result.
      vux_value_release(&rec.result);
      report(3, h->name.c_str());
    } else if (rec.result.tag != VUX_VALUE_VOID) {
      ExprValue r;
      value_init(&r);
      if (vux_value_to_internal(&rec.result, &r, true) == VUX_OK) {
        value_free(out);
        *out = r;
      } else {
        vux_value_release(&rec.result);
        report(8, h->name.c_str());
      }
    }
  }
  for (int i = first; i < converted; ++i) vux_value_release(&vals[size_t(i)]);
  (void)p;
  return code;
}

void forget_one(PluxRec* p, size_t at) {
  // A copy, because the handler called below may change the vector and leave a reference into it
  // dangling.
  Instance inst = p->instances[at];
  ++g_quiet;
  ExprValue out;
  value_init(&out);
  if (const HandlerDesc* h = handler_of(p, "forget")) call(&out, 0, kScriptInstance, p, h, inst.iface, nullptr);
  value_free(&out);
  --g_quiet;
  // The handler may have forgotten others: find the entry again.
  for (size_t i = 0; i < p->instances.size(); ++i)
    if (p->instances[i].number == inst.number) {
      // The entry goes before the reference is released, so owner_of can no longer hand out the
      // pointer by then.
      p->instances.erase(p->instances.begin() + long(i));
      break;
    }
  VUX_RELEASE(inst.iface);
}

// ---- reading the tables -------------------------------------------------------------------------

struct StartWalk {
  std::vector<std::unique_ptr<PluxRec>> found;
};

void add_table(StartWalk* w, Dict* reg, const char* path, const VuxGuid& clsid) {
  DictEntry* e = dict_find(reg, "msgTable");
  if (!e || e->kind != VUX_KIND_TEXT) return;
  const char* text = static_cast<const char*>(dict_entry_data(*e));
  MessageTable table;
  TableError error;
  if (!text || !msgtable_parse(text, e->length, &table, &error)) {
    // When the parser gives no message number, the general message 9 is used. The plug-in is left
    // out, but the others still load.
    report(error.sub ? error.sub : 9, error.a.c_str(), error.b.c_str());
    return;
  }
  auto p = std::make_unique<PluxRec>();
  // The record outlives the enumeration, so it takes its own reference on the dictionary.
  p->registration = reg;
  dict_addref(reg);
  p->path = path ? path : "";
  p->name = table.plux_name;
  p->handlers = std::move(table.handlers);
  p->clsid = clsid;
  w->found.push_back(std::move(p));
}

// Called once per registration; those for other interfaces are passed over. It returns VUX_OK even
// when a table could not be read, so one bad plug-in is not handed to the enumerator as an error.
VuxResult start_one(VuxDictionary*, const char* path, uint32_t, uint32_t, int32_t, VuxDictionary*,
                    VuxDictionary* registration, const VuxGuid* clsid, const VuxGuid* iid, void* user) {
  if (!guid_equal(*iid, kIidScripting)) return VUX_OK;
  if (Dict* reg = dict_of(registration)) add_table(static_cast<StartWalk*>(user), reg, path, *clsid);
  return VUX_OK;
}

// ---- the saved block ----------------------------------------------------------------------------

struct Writer {
  // Numbers are written low byte first whatever the machine: i32 of 0x01020304 gives 04 03 02 01.
  // Reader must match this byte for byte.
  std::vector<uint8_t> b;
  void u16(uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  void i32(int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  }
  void bytes(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  // An object's data: i32 length and the bytes its persistence interface saved (0 without).
  void object(VuxScripting* obj) {
    MemHandle h{};
    uint32_t n = 0;
    if (obj && vux_instance_save(reinterpret_cast<VuxUnknown*>(obj), &h, &n) == VUX_OK && h && n) {
      const void* data = mem_addr(h);
      // The reported size is capped by the handle's real size, so the copy never reads past the
      // block.
      const uint32_t have = std::min(n, mem_handle_size(h));
      if (data) {
        i32(int32_t(have));
        bytes(data, have);
      } else {
        i32(0);
      }
    } else {
      i32(0);
    }
    if (h) mem_free_handle(h);
  }
};

// Once a read runs past the end, ok stays false and later reads give 0, so callers may read
// several fields and test ok once afterwards.
struct Reader {
  const uint8_t* p;
  size_t n, at = 0;
  bool ok = true;
  bool take(size_t k) {
    // at never exceeds n, so the subtraction cannot wrap. Comparing this way also avoids an
    // overflow that at + k could have.
    if (!ok || n - at < k) return ok = false;
    return true;
  }
  uint16_t u16() {
    if (!take(2)) return 0;
    const uint16_t v = uint16_t(p[at] | p[at + 1] << 8);
    at += 2;
    return v;
  }
  int32_t i32() {
    if (!take(4)) return 0;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t(p[at + size_t(k)]) << (8 * k);
    at += 4;
    return int32_t(v);
  }
  // An object's data: the bytes and their length; false when the block ends first.
  bool object(const uint8_t** data, uint32_t* len) {
    const int32_t k = i32();
    // The length is signed in the block; a negative one must be refused before the cast to size_t
    // turns it into a huge number.
    if (!ok || k < 0 || !take(size_t(k))) return ok = false;
    *data = p + at;
    *len = uint32_t(k);
    at += size_t(k);
    return true;
  }
};

void load_into(VuxScripting* obj, const uint8_t* data, uint32_t len) {
  // A length of 0 means that nothing was saved, and the new object keeps its initial state.
  if (!len) return;
  MemHandle h = mem_handle_from_bytes(data, len);
  if (h) vux_instance_restore(reinterpret_cast<VuxUnknown*>(obj), h, len);
}

}  // namespace

void vrbo_start() {
  if (g_started) return;
  StartWalk w;
  vux_plux_enumerate(start_one, &w, 1);
  // By name, and plug-ins of one name by their file's path: the first keeps the name.
  std::stable_sort(w.found.begin(), w.found.end(), [](const auto& a, const auto& b) {
    // Path decides only when neither name sorts before the other, which keeps the order consistent
    // for the sort.
    if (less_nocase(a, b)) return true;
    return !less_nocase(b, a) && a->path < b->path;
  });
  for (auto& p : w.found) {
    // Sorting put equal names next to each other, so comparing with the last record kept is
    // enough. The reference taken in add_table has to be given back for the one dropped.
    if (!g_plux.empty() && same_nocase(g_plux.back()->name, p->name.c_str())) {
      report(10, p->name.c_str());
      dict_release(p->registration);
      continue;
    }
    g_plux.push_back(std::move(p));
  }
  // Global handlers: the first plug-in (in table order of reading) that declares a name keeps it.
  for (auto& p : g_plux)
    for (size_t i = 0; i < p->handlers.size(); ++i) {
      const HandlerDesc& h = p->handlers[i];
      if (h.kind != HandlerKind::kGlobal) continue;
      // g_plux is already sorted, so a clash goes to the plug-in whose name sorts first. The same
      // test also drops a second declaration within one plug-in.
      if (const GlobalHandler* other = global_by_name(h.name.c_str())) {
        report(11, h.name.c_str(), other->plux->name.c_str(), p->name.c_str());
        continue;
      }
      g_globals.push_back(GlobalHandler{p.get(), i});
    }
  g_started = true;
}

void vrbo_stop() {
  if (!g_started) return;
  // Must come first: the forget handlers are looked up in the tables that are cleared below.
  vrbo_forget_all_instances(false);
  for (auto& p : g_plux)
    if (p->registration) dict_release(p->registration);
  g_plux.clear();
  g_globals.clear();
  g_started = false;
}

int32_t vrbo_new_instance(const char* plux, int argc, ExprValue* args) {
  const int32_t number = new_number();
  PluxRec* p = plux_by_name(plux);
  if (!p) {
    report(2, plux ? plux : "", "NewObject");
    return 0;
  }
  // The object must be listed before "new" is called, because vrbo_call_handler finds it through
  // its number.
  if (VuxScripting* iface = create_instance(p)) p->instances.push_back(Instance{number, iface});
  ExprValue out;
  value_init(&out);
  vrbo_call_handler(&out, argc, kScriptInstance, nullptr, "new", number, args);
  value_free(&out);
  return number;
}

void vrbo_forget_instance(int32_t number) {
  PluxRec* p = owner_of(number, nullptr);
  if (!p) return;
  for (size_t i = 0; i < p->instances.size(); ++i)
    if (p->instances[i].number == number) {
      forget_one(p, i);
      return;
    }
}

// kind selects how the target is found: a global handler by its name alone, an instance by number,
// or a plug-in by name through its shared instance. Each failed lookup shows its own message and
// returns VUX_E_NOT_FOUND.
int vrbo_call_handler(ExprValue* out, int argc, int kind, const char* plux, const char* handler, int32_t number,
                      ExprValue* args) {
  // Set first, so that a call which fails on any path below leaves 0 as its answer.
  value_set_int(0, out);
  if (!handler) handler = "";
  if (argc < 0 || (argc && !args)) argc = 0;
  PluxRec* p = nullptr;
  const HandlerDesc* h = nullptr;
  VuxScripting* callee = nullptr;
  switch (kind) {
    case kScriptGlobal: {
      const GlobalHandler* g = global_by_name(handler);
      if (g) {
        p = g->plux;
        h = &p->handlers[g->handler];
        callee = global_instance(p);
      }
      if (!callee) {
        report(7, handler);
        return VUX_E_NOT_FOUND;
      }
      break;
    }
    case kScriptInstance:
      p = owner_of(number, &callee);
      if (!p) {
        report(6, handler);
        return VUX_E_NOT_FOUND;
      }
      h = handler_of(p, handler);
      if (!h) {
        report(5, handler, p->name.c_str());
        return VUX_E_NOT_FOUND;
      }
      break;
    case kScriptPlux:
      p = plux_by_name(plux);
      if (!p) {
        report(2, plux ? plux : "", handler);
        return VUX_E_NOT_FOUND;
      }
      h = handler_of(p, handler);
      if (!h) {
        report(5, handler, p->name.c_str());
        return VUX_E_NOT_FOUND;
      }
      callee = global_instance(p);
      if (!callee) {
        report(7, p->name.c_str());
        return VUX_E_NOT_FOUND;
      }
      break;
    default: return VUX_E_NOT_FOUND;
  }
  return call(out, argc, kind, p, h, callee, args);
}

// With keep_globals the shared instances survive and only the numbered objects go. Otherwise
// global is set to null, so global_instance fetches a new one on the next use.
void vrbo_forget_all_instances(bool keep_globals) {
  for (auto& p : g_plux) {
    while (!p->instances.empty()) forget_one(p.get(), 0);
    if (!keep_globals && p->global) {
      VUX_RELEASE(p->global);
      p->global = nullptr;
    }
  }
}

// For each plug-in with live objects the block holds marker 1, class id, name, the optional shared
// instance, then a count and the numbered objects. Marker 0 ends it, so even with no objects it is
// two bytes long.
MemHandle vrbo_save_instances(uint32_t* size) {
  *size = 0;
  Writer w;
  w.b.reserve(1024);
  for (auto& p : g_plux) {
    if (!p->global && p->instances.empty()) continue;
    w.u16(1);
    w.bytes(&p->clsid, sizeof p->clsid);
    const size_t n = std::min<size_t>(p->name.size(), 255);
    w.u16(uint16_t(n));
    w.bytes(p->name.data(), n);
    if (p->global) {
      w.u16(1);
      w.object(p->global);
    } else {
      w.u16(0);
    }
    w.i32(int32_t(p->instances.size()));
    for (const Instance& i : p->instances) {
      w.i32(i.number);
      w.object(i.iface);
    }
  }
  w.u16(0);
  MemHandle h = mem_handle_from_bytes(w.b.data(), uint32_t(w.b.size()));
  if (h) *size = uint32_t(w.b.size());
  return h;
}

// Takes over the block: it is copied and freed before any plug-in code runs. Damage ends the
// reading, but objects restored up to that point stay.
void vrbo_restore_instances(MemHandle block, uint32_t size) {
  std::vector<uint8_t> copy;
  if (block) {
    const auto* data = static_cast<const uint8_t*>(mem_addr(block));
    const uint32_t have = std::min(size, mem_handle_size(block));
    if (data) copy.assign(data, data + have);
    mem_free_handle(block);
  }
  Reader r{copy.data(), copy.size()};
  while (r.ok) {
    const uint16_t marker = r.u16();
    if (!r.ok || marker == 0) break;
    VuxGuid clsid{};
    if (marker != 1 || !r.take(sizeof clsid)) break;
    std::memcpy(&clsid, r.p + r.at, sizeof clsid);
    r.at += sizeof clsid;
    const uint16_t n = r.u16();
    if (!r.take(n)) break;
    const std::string name(reinterpret_cast<const char*>(r.p + r.at), n);
    r.at += n;
    PluxRec* p = plux_by_name(name.c_str());
    bool failed = !p;
    const uint16_t has_global = r.u16();
    const uint8_t* data = nullptr;
    uint32_t len = 0;
    // The order of the tests matters: r.object must run even when the plug-in is absent or already
    // has its shared instance, so that its bytes are stepped over and the count is read from the
    // right place.
    if (has_global && r.object(&data, &len) && p && !p->global) {
      if (VuxScripting* g = global_instance(p))
        load_into(g, data, len);
      else
        failed = true;
    }
    const int32_t count = r.i32();
    // Each saved object takes at least eight bytes: a count beyond what is left is damage.
    if (!r.ok || count < 0 || size_t(count) > (r.n - r.at) / 8) {
      report(12, name.c_str());
      break;
    }
    bool creating = p != nullptr;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t number = r.i32();
      if (!r.object(&data, &len)) break;
      // The record has been read by now, so skipping it keeps the reader in step. A number already
      // in use is left to its present object.
      if (!creating || number == 0 || owner_of(number, nullptr)) continue;
      VuxScripting* obj = create_instance(p);
      if (!obj) {
        failed = true;
        // After one failure no more objects of this plug-in are tried, but the loop goes on
        // reading to reach the next plug-in's marker.
        creating = false;
        continue;
      }
      p->instances.push_back(Instance{number, obj});
      load_into(obj, data, len);
    }
    if (!r.ok || failed) report(12, name.c_str());
  }
}

bool vrbo_handler_exists(const char* name) { return global_by_name(name) != nullptr; }

// -1 tells an unknown handler from one that takes no arguments.
int vrbo_global_arg_count(const char* name) {
  const GlobalHandler* g = global_by_name(name);
  return g ? g->plux->handlers[g->handler].arg_count : -1;
}

// Returns 1 when the name was dealt with, by a call or by a message, and 0 when nothing was done
// and out is untouched. A failure inside the handler still gives 1.
int vrbo_call_global(const char* name, const char* plux, int argc, ExprValue* args, ExprValue* out) {
  if (!name) return 0;
  if (vrbo_handler_exists(name)) {
    vrbo_call_handler(out, argc, kScriptGlobal, nullptr, name, 0, args);
    return 1;
  }
  if (!plux) return 0;
  if (!plux_by_name(plux))
    report(2, plux, name);
  else
    report(5, name, plux);
  return 1;
}

int vrbo_plux_count() { return int(g_plux.size()); }

int vrbo_instance_count() {
  int n = 0;
  for (auto& p : g_plux) n += int(p->instances.size());
  return n;
}

std::string vrbo_prototype(const char* plux, const char* handler) {
  const PluxRec* p = plux_by_name(plux);
  const HandlerDesc* h = p ? handler_of(p, handler) : nullptr;
  return h ? h->prototype : std::string();
}

void vrbo_errors_reset() { g_errors_on = true; }

}  // namespace plux
