// External functions: declaration lists, queries, the native call and its messages (extfn.h).
#include "script/functions/extfn.h"

#include <ffi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/message.h"
#include "foundation/services.h"
#include "foundation/taglist.h"
#include "storage/files/fileref.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recmgr.h"
#include "script/vars/vars.h"

namespace {

constexpr int kMessage = 115;
constexpr size_t kNameMax = 40;
bool g_silent = false;

bool equal_nocase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The raw entry `number` of list `word` of the context's piece; false when absent.
bool list_entry(int32_t context, int word, int number, std::vector<uint8_t>* out) {
  if (number < 1 || number > kExtFnLast) return false;
  const int slot = context >> 16;
  const uint16_t rec = world_index_word(slot, word);
  if (!rec) return false;
  RecordUse use(rec_id(slot, rec));
  if (!use) return false;
  const void* block = mem_addr(use.handle());
  if (!block) return false;
  const uint32_t size = mem_handle_size(use.handle());
  bool found = false;
  // The entry: {u16 tag, u16 length, the data}.
  if (const auto* e = static_cast<const uint8_t*>(taglist_find(block, static_cast<uint16_t>(number), size))) {
    const uint16_t len = static_cast<uint16_t>(e[2] | e[3] << 8);
    out->assign(e + 4, e + 4 + len);
    found = true;
  }
  return found;
}

template <class F>
void walk_names(int32_t context, F&& visit) {
  const int slot = context >> 16;
  const uint16_t rec = world_index_word(slot, kExtFnWordName);
  if (!rec) return;
  RecordUse use(rec_id(slot, rec));
  if (!use) return;
  const uint8_t* b = static_cast<const uint8_t*>(mem_addr(use.handle()));
  if (!b) return;
  const uint32_t size = mem_handle_size(use.handle());
  // {u16 tag, u16 length, data, pad to even}, ended by tag 0; bounded by the record's size.
  for (uint32_t at = 0; at + 4 <= size;) {
    const uint16_t tag = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
    const uint16_t len = static_cast<uint16_t>(b[at + 2] | b[at + 3] << 8);
    if (!tag || at + 4 + len > size) break;
    const char* t = reinterpret_cast<const char*>(b + at + 4);
    std::string name(t, strnlen(t, len));
    if (!visit(tag, name)) break;
    at += 4 + len + (len & 1);
  }
}

FileSpec* library_spec(int32_t context, int number) {
  std::vector<uint8_t> raw;
  if (!list_entry(context, kExtFnWordLibrary, number, &raw) || raw.empty()) return nullptr;
  FileRef* ref = fsp_ref_new();
  if (!ref) return nullptr;
  FileSpec* spec = nullptr;
  if (fsp_ref_read(ref, raw.data(), static_cast<uint32_t>(raw.size())) == 0) spec = fsp_new_from_ref(ref);
  fsp_ref_delete(ref);
  return spec;
}

}  // namespace

FileSpec* extfn_library_spec(int32_t context, int number) { return library_spec(context, number); }

namespace {

bool known_letter(char c) { return std::strchr("BCDFIWLUPSV", c) != nullptr && c != 0; }

struct Slot {
  int32_t i = 0;
  float f = 0;
  double d = 0;
  const char* p = nullptr;
  ffi_type* type = &ffi_type_sint32;
  void* address() {
    if (type == &ffi_type_double) return &d;
    if (type == &ffi_type_float) return &f;
    if (type == &ffi_type_pointer) return &p;
    return &i;
  }
};

const char kEmpty[1] = {0};

// The library's own description of a function (its "DLL_HEADER" entry): the file of the library
// that provides the routine (empty: the same), the result letter and the argument letters.
struct Description {
  std::string file, result, args;
};
bool describe(FileSpec* spec, const std::string& key, Description* d) {
  if (!spec || key.empty()) return false;
  std::vector<uint8_t> b(4096);
  const int n = shell_services().extfn_resource(spec, key.c_str(), b.data(), uint32_t(b.size()));
  if (n < 0) return false;
  const size_t have = std::min(size_t(n), b.size());
  size_t at = 0;
  for (std::string* part : {&d->file, &d->result, &d->args}) {
    part->clear();
    if (at >= have) continue;
    const char* t = reinterpret_cast<const char*>(b.data() + at);
    const size_t len = strnlen(t, have - at);
    part->assign(t, len);
    at += len + 1;
  }
  return true;
}

// The name a function's description is filed under: its entry-list text, else its name.
std::string description_key(int32_t context, int number) {
  std::string key;
  if (!extfn_list_text(context, kExtFnWordEntry, number, &key) || key.empty())
    extfn_list_text(context, kExtFnWordName, number, &key);
  return key;
}

// The prototype: the stored one, else the one the library's description gives (the library is
// loaded for it, also while a piece is compiled); empty when neither has one.
std::string prototype_of(int32_t context, int number) {
  std::string p;
  if (extfn_list_text(context, kExtFnWordPrototype, number, &p) && !p.empty()) return p;
  p.clear();
  if (number < 1 || number > kExtFnLast) return p;
  FileSpec* spec = library_spec(context, number);
  Description d;
  if (spec && describe(spec, description_key(context, number), &d) && !d.result.empty() && !d.args.empty())
    p = d.result.substr(0, 1) + d.args;
  if (spec) fsp_dispose(spec);
  return p;
}

// The entry-point name: the stored entry text, else the name, replaced by the entry its library's
// alias list gives it; at most 40 characters.
std::string entry_of(int32_t context, int number, FileSpec* spec) {
  std::string entry;
  if (extfn_list_text(context, kExtFnWordEntry, number, &entry) && !entry.empty()) return entry.substr(0, kNameMax);
  entry.clear();
  extfn_list_text(context, kExtFnWordName, number, &entry);
  if (spec && !entry.empty()) {
    std::vector<uint8_t> b(65536);
    const int n = shell_services().extfn_resource(spec, "#1", b.data(), uint32_t(b.size()));
    std::string alias;
    if (n > 0 && extfn_alias_lookup(reinterpret_cast<const char*>(b.data()), uint32_t(std::min(size_t(n), b.size())),
                                    entry.c_str(), &alias))
      entry = alias;
  }
  return entry.substr(0, kNameMax);
}

}  // namespace

void extfn_report(int sub, const char* text, int32_t number) {
  if (g_silent) return;
  if (show_message(kMessage, int32_t(sub), text ? text : "", number) == 2) g_silent = true;
}

void extfn_report(int sub, int32_t number, const char* text) {
  if (g_silent) return;
  if (show_message(kMessage, int32_t(sub), number, text ? text : "") == 2) g_silent = true;
}

void extfn_messages_reset() { g_silent = false; }

bool extfn_list_text(int32_t context, int word, int number, std::string* out) {
  std::vector<uint8_t> raw;
  if (!list_entry(context, word, number, &raw)) return false;
  out->clear();
  if (!raw.empty()) {
    const char* t = reinterpret_cast<const char*>(raw.data());
    out->assign(t, strnlen(t, raw.size()));
  }
  if (*out == "%") out->clear();
  return true;
}

int extfn_check_name(int32_t context, const char* name, int* number) {
  int found = 0;
  walk_names(context, [&](uint16_t tag, const std::string& n) {
    if (tag <= kExtFnLast && n != "%" && equal_nocase(n, name)) {
      found = tag;
      return false;
    }
    return true;
  });
  if (!found) return 21;
  *number = found;
  return 0;
}

std::vector<int> extfn_declared(int32_t context) {
  std::vector<int> out;
  walk_names(context, [&](uint16_t tag, const std::string&) {
    if (tag <= kExtFnLast) out.push_back(tag);
    return true;
  });
  return out;
}

bool extfn_library_name(int32_t context, int number, std::string* out) {
  FileSpec* s = library_spec(context, number);
  if (!s) return false;
  char buf[kFspPathMax + 1] = {};
  const bool ok = s->get_name(buf, sizeof buf) == 0;
  fsp_dispose(s);
  if (ok) *out = buf;
  return ok;
}

int extfn_name(int32_t context, int number, char* buf41) {
  buf41[0] = 0;
  std::string n;
  if (!extfn_list_text(context, kExtFnWordName, number, &n)) return 21;
  n.resize(std::min(n.size(), kNameMax));
  std::memcpy(buf41, n.c_str(), n.size() + 1);
  return 0;
}

int extfn_prototype_args(const char* p) {
  if (!p || !*p) return -1;
  const char* a = p + 1;
  if (*a == 'V') return 0;
  if (*a == 'A') ++a;
  return static_cast<int>(std::strlen(a));
}

bool extfn_prototype_ok(const char* p) {
  if (!p || !*p || !known_letter(p[0])) return false;
  const char* a = p + 1;
  if (*a == 'V') return a[1] == 0;
  if (*a == 'A') ++a;
  for (; *a; ++a)
    if (!known_letter(*a) || *a == 'V') return false;
  return true;
}

int extfn_min_args(int32_t context, int number, int* count) {
  const std::string p = prototype_of(context, number);
  if (p.empty()) return 42;
  if (p[0] == 'X') {
    std::string name;
    extfn_list_text(context, kExtFnWordName, number, &name);
    *count = std::max(0, plugin_services().script_global_args(name.c_str()));
    return 0;
  }
  *count = extfn_prototype_args(p.c_str());
  return *count < 0 ? 42 : 0;
}

bool extfn_has_library(int32_t context, int number) {
  // A scripting plug-in's function takes any number of arguments here; the plug-in's bridge
  // reports a count its handler does not declare.
  std::string p;
  if (extfn_list_text(context, kExtFnWordPrototype, number, &p) && !p.empty() && p[0] == 'X') return true;
  FileSpec* s = library_spec(context, number);
  if (!s) return false;
  fsp_dispose(s);
  return true;
}

bool extfn_alias_lookup(const char* list, uint32_t size, const char* name, std::string* entry) {
  for (uint32_t at = 0; at < size;) {
    const uint32_t len = static_cast<uint32_t>(strnlen(list + at, size - at));
    if (len == 0) break;
    std::string line(list + at, len);
    at += len + 1;
    const size_t eq = line.find('=');
    const std::string n = line.substr(0, std::min(eq, kNameMax));
    if (!equal_nocase(n, name)) continue;
    std::string e = eq == std::string::npos ? n : line.substr(eq + 1);
    size_t skip = 0;
    while (skip < e.size() && (e[skip] == ' ' || e[skip] == '\t')) ++skip;
    *entry = e.substr(skip, kNameMax);
    return true;
  }
  return false;
}

void extfn_result_text(const char* text, uint32_t size, const char* entry, ExprValue* result) {
  if (!text) return;
  const uint32_t look = std::min<uint32_t>(size, kExtFnTextMax + 1);
  if (look == 0) return;
  uint32_t n = static_cast<uint32_t>(strnlen(text, look));
  if (n == look) {
    if (size > kExtFnTextMax)
      extfn_report(9, entry, kExtFnTextMax);
    else
      extfn_report(10, entry);
    n = look - 1;
  }
  value_set_text_n(result, text, n);
}

namespace {

// A call description prepared once for a prototype whose slots do not depend on the arguments
// (no 'P'): the argument types and the prepared call interface.
struct Prepared {
  bool ready = false;
  std::vector<ffi_type*> types;
  ffi_cif cif{};
};

void marshal(void* proc, const char* prototype, int argc, ExprValue* args, ExprValue* result, const char* entry,
             uint32_t presentation_window, Prepared* prepared);

}  // namespace

void extfn_marshal_call(void* proc, const char* prototype, int argc, ExprValue* args, ExprValue* result,
                        const char* entry, uint32_t presentation_window) {
  marshal(proc, prototype, argc, args, result, entry, presentation_window, nullptr);
}

namespace {

void marshal(void* proc, const char* prototype, int argc, ExprValue* args, ExprValue* result, const char* entry,
             uint32_t presentation_window, Prepared* prepared) {
  if (!proc) return;
  if (!(prepared && prepared->ready) && !extfn_prototype_ok(prototype)) return;
  const char r = prototype[0];
  const char* letters = prototype + 1;
  const bool env = *letters == 'A';
  if (env) ++letters;
  const int declared = *letters == 'V' ? 0 : static_cast<int>(std::strlen(letters));
  int32_t record[5] = {20, static_cast<int32_t>(presentation_window), 0, 0, 0};
  // The slots of a call of a few arguments live on the stack (no allocation a call).
  constexpr size_t kInline = 12;
  const size_t count = static_cast<size_t>(declared) + (env ? 1 : 0);
  Slot inline_slots[kInline];
  std::string inline_texts[kInline];
  ffi_type* inline_types[kInline];
  void* inline_values[kInline];
  std::vector<Slot> heap_slots;
  std::vector<std::string> heap_texts;
  std::vector<ffi_type*> heap_types;
  std::vector<void*> heap_values;
  if (count > kInline) {
    heap_slots.resize(count);
    heap_texts.resize(count);
    heap_types.resize(count);
    heap_values.resize(count);
  }
  Slot* slots = count > kInline ? heap_slots.data() : inline_slots;
  std::string* texts = count > kInline ? heap_texts.data() : inline_texts;
  ffi_type** types = count > kInline ? heap_types.data() : inline_types;
  void** values = count > kInline ? heap_values.data() : inline_values;
  size_t k = 0;
  if (env) {
    slots[k].type = &ffi_type_pointer;
    slots[k].p = reinterpret_cast<const char*>(record);
    ++k;
  }
  for (int i = 0; i < declared; ++i, ++k) {
    Slot& s = slots[k];
    const char c = letters[i];
    ExprValue* a = i < argc ? &args[i] : nullptr;
    switch (c) {
      case 'D':
      case 'F':
        if (a) value_convert(a, VT_REAL);
        s.type = c == 'D' ? &ffi_type_double : &ffi_type_float;
        s.d = a ? value_real(a) : 0.0;
        s.f = static_cast<float>(s.d);
        break;
      case 'S':
      case 'P':
        if (c == 'S' || (a && value_type(a) == VT_TEXT)) {
          s.type = &ffi_type_pointer;
          if (a) {
            value_convert(a, VT_TEXT);
            const char* t = value_text_lock(a);
            texts[k].assign(t ? t : "", t ? value_text_length(a) : 0);
            value_text_unlock(a);
            s.p = texts[k].c_str();
          } else {
            s.p = kEmpty;
          }
          break;
        }
        [[fallthrough]];
      default:  // B C I W L U: a 32-bit slot
        if (a) value_convert(a, VT_INT);
        int32_t v = a ? value_int(a) : 0;
        if (c == 'B') v &= 0xFF;
        if (c == 'C') v = static_cast<int8_t>(v & 0xFF);
        s.i = v;
        break;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    types[i] = slots[i].type;
    values[i] = slots[i].address();
  }
  ffi_type* rtype = r == 'D' ? &ffi_type_double
                    : r == 'F' ? &ffi_type_float
                    : r == 'S' ? &ffi_type_pointer
                    : r == 'V' ? &ffi_type_void
                               : &ffi_type_sint32;
  ffi_cif local;
  ffi_cif* cif = &local;
  if (prepared && prepared->ready) {
    cif = &prepared->cif;
  } else if (prepared && !std::strchr(prototype + 1, 'P')) {
    prepared->types.assign(types, types + count);
    if (ffi_prep_cif(&prepared->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), rtype, prepared->types.data()) !=
        FFI_OK) {
      extfn_report(4);
      return;
    }
    prepared->ready = true;
    cif = &prepared->cif;
  } else if (ffi_prep_cif(&local, FFI_DEFAULT_ABI, static_cast<unsigned>(count), rtype, types) != FFI_OK) {
    extfn_report(4);
    return;
  }
  union {
    ffi_arg i;
    double d;
    float f;
    void* p;
  } ret{};
  ffi_call(cif, reinterpret_cast<void (*)()>(proc), &ret, values);
  const int32_t i = static_cast<int32_t>(ret.i);
  switch (r) {
    case 'B': value_set_int(i & 0xFF, result); break;
    case 'C': value_set_int(static_cast<int8_t>(i & 0xFF), result); break;
    case 'I': value_set_int(static_cast<int16_t>(i & 0xFFFF), result); break;
    case 'W': value_set_int(i & 0xFFFF, result); break;
    case 'D': value_set_double(ret.d, result); break;
    case 'F': value_set_double(ret.f, result); break;
    case 'V': value_set_int(0, result); break;
    case 'S': extfn_result_text(static_cast<const char*>(ret.p), kExtFnTextMax + 1, entry, result); break;
    default: value_set_int(i, result); break;
  }
}

}  // namespace

// What a call needs of a function's declaration: its name, the scripting plug-in that provides it
// (a marked function: its entry text is the marker and the plug-in's name, or its prototype's
// result letter is 'X'), and once its library gave the routine, the prototype, the declared
// argument count, the entry name and the routine.
struct Resolved {
  std::string name, plux, prototype, entry;
  bool marked = false;
  int declared = 0;
  void* proc = nullptr;
  Prepared prepared;
};
// The functions whose routine was found, by (file slot, number), until the piece's libraries are
// freed. A function that failed is not kept: each of its calls reports again.
std::unordered_map<int32_t, std::shared_ptr<Resolved>> g_resolved;

bool declaration_of(int32_t context, int number, Resolved* f) {
  std::string entry;
  if (!extfn_list_text(context, kExtFnWordName, number, &f->name) || f->name.empty()) return false;
  extfn_list_text(context, kExtFnWordEntry, number, &entry);
  extfn_list_text(context, kExtFnWordPrototype, number, &f->prototype);
  if (!entry.empty() && entry[0] == kExtFnPluxMarker) f->plux = entry.substr(1);
  f->marked = !f->plux.empty() || (!f->prototype.empty() && f->prototype[0] == 'X');
  return true;
}

// The global handlers of scripting plug-ins are offered every call first, by the function's name.
bool offered_to_scripting(const Resolved& f, int argc, ExprValue* args, ExprValue* result) {
  if (f.name.empty()) return false;
  if (plugin_services().script_global_call(f.name.c_str(), f.plux.empty() ? (f.marked ? "" : nullptr) : f.plux.c_str(),
                                           argc, args, result))
    return true;
  // A plug-in function whose plug-in is not running: nothing of it can be called.
  if (f.marked) {
    extfn_report(4);
    return true;
  }
  return false;
}

void extfn_forget_resolved() { g_resolved.clear(); }

void extfn_call(int32_t context, int number, int argc, ExprValue* args, ExprValue* result) {
  const int32_t key = int32_t(uint32_t(context) & 0xFFFF0000u) | (number & 0xFFFF);
  if (const auto it = g_resolved.find(key); it != g_resolved.end()) {
    // Held for the call: the routine may call back into the piece, which may forget the functions.
    const std::shared_ptr<Resolved> f = it->second;
    if (offered_to_scripting(*f, argc, args, result)) return;
    marshal(f->proc, f->prototype.c_str(), std::min(argc, f->declared), args, result, f->entry.c_str(),
            engine_registers().presentation_window, &f->prepared);
    return;
  }
  Resolved f;
  if (declaration_of(context, number, &f) && offered_to_scripting(f, argc, args, result)) return;
  const std::string prototype = prototype_of(context, number);
  if (prototype.empty()) {
    extfn_report(4);
    return;
  }
  const int declared = extfn_prototype_args(prototype.c_str());
  FileSpec* spec = library_spec(context, number);
  if (argc != declared) {
    if (!spec) {
      char title[33] = {};
      script_icon_title(context, title, sizeof title);
      extfn_report(6, title);
      return;
    }
    if (argc > declared) argc = declared;
  }
  if (!extfn_prototype_ok(prototype.c_str())) {
    if (spec) fsp_dispose(spec);
    extfn_report(4);
    return;
  }
  if (!spec) {
    extfn_report(4);
    return;
  }
  const std::string entry = entry_of(context, number, spec);
  if (entry.empty()) {
    fsp_dispose(spec);
    extfn_report(4);
    return;
  }
  // A description that names another library file sends the call there.
  std::string name;
  extfn_list_text(context, kExtFnWordName, number, &name);
  Description d;
  void* proc = describe(spec, name, &d) && !d.file.empty()
                   ? shell_services().extfn_entry_in(spec, d.file.c_str(), entry.c_str())
                   : shell_services().extfn_entry(spec, entry.c_str());
  fsp_dispose(spec);
  if (!proc) return;
  if (!f.name.empty()) {
    f.prototype = prototype;
    f.declared = declared;
    f.entry = entry;
    f.proc = proc;
    g_resolved[key] = std::make_shared<Resolved>(std::move(f));
  }
  extfn_marshal_call(proc, prototype.c_str(), argc, args, result, entry.c_str(), engine_registers().presentation_window);
}
