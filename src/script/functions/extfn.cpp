// External functions: declaration lists, queries, the native call and its messages (extfn.h).
#include "script/functions/extfn.h"

#include <ffi.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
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

// One parameter of a native call: a 32-bit integer, a pointer, a float or a double.
union Word {
  int32_t i;
  const char* p;
  float f;
  double d;
};

// What a routine returns, by its result letter.
union Returned {
  ffi_arg i;
  double d;
  float f;
  void* p;
};

// A native call made straight through a function pointer of the parameters' own C types.
using DirectCall = void (*)(void* proc, const Word* w, Returned* r);

// How a prototype's letters are called, made once per declaration. A call of at most
// kDirectMax parameters that are all 32-bit integers or pointers, with an integer, text or no
// result, is made through a function pointer of exactly those C types (what libffi would make of
// the same types); any other call goes through libffi, with the call interface prepared once
// when the slots do not depend on the arguments (no 'P').
struct CallPlan {
  bool ok = false;  // every letter is one the marshaller makes
  char result = 0;
  bool env = false;  // a leading 'A': the environment record's address comes first
  std::string letters;  // the argument letters, 'V' read as none
  bool fixed = false;   // no 'P'
  bool words = false;   // no 'D' or 'F' argument, and a result a word carries
  bool texts = false;   // an 'S' or 'P' letter
  bool narrows = false;  // a 'B' or 'C' letter: the argument's low byte only
  bool cif_ready = false;
  DirectCall direct = nullptr;  // the direct call of a fixed plan of words
  std::vector<ffi_type*> types;
  ffi_cif cif{};

  int count() const { return static_cast<int>(letters.size()) + (env ? 1 : 0); }
};

constexpr int kDirectMax = 4;

// The direct calls: R (*)(T0, ..., Tn-1) where Ti is const char* when bit i of Mask is set, else
// int32_t; R by kind (0 an integer, 1 a pointer, 2 nothing).
template <unsigned Mask, size_t I>
using WordType = std::conditional_t<((Mask >> I) & 1u) != 0, const char*, int32_t>;

template <unsigned Mask, size_t I>
WordType<Mask, I> word_arg(const Word* w) {
  if constexpr (((Mask >> I) & 1u) != 0)
    return w[I].p;
  else
    return w[I].i;
}

template <int Kind, unsigned Mask, size_t... I>
#if defined(__clang__)
// The routine's own C types are not known here, only the ABI its letters give (as with libffi).
__attribute__((no_sanitize("function")))
#endif
void direct_call(void* proc, const Word* w, Returned* r) {
  if constexpr (Kind == 0) {
    using Fn = int32_t (*)(WordType<Mask, I>...);
    r->i = static_cast<ffi_arg>(static_cast<uint32_t>(reinterpret_cast<Fn>(proc)(word_arg<Mask, I>(w)...)));
  } else if constexpr (Kind == 1) {
    using Fn = const char* (*)(WordType<Mask, I>...);
    r->p = const_cast<char*>(reinterpret_cast<Fn>(proc)(word_arg<Mask, I>(w)...));
  } else {
    using Fn = void (*)(WordType<Mask, I>...);
    reinterpret_cast<Fn>(proc)(word_arg<Mask, I>(w)...);
  }
}

template <int Kind, size_t N, unsigned Mask>
constexpr DirectCall direct_entry() {
  return []<size_t... I>(std::index_sequence<I...>) { return &direct_call<Kind, Mask, I...>; }(std::make_index_sequence<N>{});
}

template <int Kind, size_t N, unsigned... M>
constexpr std::array<DirectCall, sizeof...(M)> direct_row(std::integer_sequence<unsigned, M...>) {
  return {direct_entry<Kind, N, M>()...};
}

template <int Kind>
DirectCall direct_for_kind(int n, unsigned mask) {
  static constexpr auto r0 = direct_row<Kind, 0>(std::make_integer_sequence<unsigned, 1>{});
  static constexpr auto r1 = direct_row<Kind, 1>(std::make_integer_sequence<unsigned, 2>{});
  static constexpr auto r2 = direct_row<Kind, 2>(std::make_integer_sequence<unsigned, 4>{});
  static constexpr auto r3 = direct_row<Kind, 3>(std::make_integer_sequence<unsigned, 8>{});
  static constexpr auto r4 = direct_row<Kind, 4>(std::make_integer_sequence<unsigned, 16>{});
  static_assert(kDirectMax == 4);
  switch (n) {
    case 0: return r0[0];
    case 1: return r1[mask];
    case 2: return r2[mask];
    case 3: return r3[mask];
    case 4: return r4[mask];
    default: return nullptr;
  }
}

// The direct call for `count` parameters whose pointers are the bits of `mask`; null when the
// call goes through libffi.
DirectCall direct_for(const CallPlan& plan, int count, unsigned mask) {
  if (!plan.words || count > kDirectMax) return nullptr;
  if (plan.result == 'S') return direct_for_kind<1>(count, mask);
  if (plan.result == 'V') return direct_for_kind<2>(count, mask);
  return direct_for_kind<0>(count, mask);
}

void plan_of(const char* prototype, CallPlan* plan) {
  plan->ok = extfn_prototype_ok(prototype);
  if (!plan->ok) return;
  plan->result = prototype[0];
  const char* letters = prototype + 1;
  plan->env = *letters == 'A';
  if (plan->env) ++letters;
  plan->letters = *letters == 'V' ? std::string() : std::string(letters);
  plan->fixed = plan->letters.find('P') == std::string::npos;
  plan->words = plan->result != 'D' && plan->result != 'F' && plan->letters.find_first_of("DF") == std::string::npos;
  plan->texts = plan->letters.find_first_of("SP") != std::string::npos;
  plan->narrows = plan->letters.find_first_of("BC") != std::string::npos;
  if (plan->fixed) {
    unsigned pointers = plan->env ? 1u : 0u;
    for (size_t i = 0; i < plan->letters.size() && i + (plan->env ? 1 : 0) < 32; ++i)
      if (plan->letters[i] == 'S') pointers |= 1u << (i + (plan->env ? 1 : 0));
    plan->direct = direct_for(*plan, plan->count(), pointers);
  }
}

ffi_type* result_type(char r) {
  return r == 'D' ? &ffi_type_double
         : r == 'F' ? &ffi_type_float
         : r == 'S' ? &ffi_type_pointer
         : r == 'V' ? &ffi_type_void
                    : &ffi_type_sint32;
}

// The copies of a call's text arguments: in a buffer of the call's own while they fit, else
// each in a block of its own; all released when the call is over.
class TextCopies {
 public:
  TextCopies() = default;
  TextCopies(const TextCopies&) = delete;
  TextCopies& operator=(const TextCopies&) = delete;
  ~TextCopies() {
    for (char* b : heap_) delete[] b;
  }
  const char* copy(const char* t, size_t n) {
    char* d;
    // Each copy starts on a fresh 8-byte boundary.
    const size_t need = (n + 8) & ~size_t(7);
    if (need <= sizeof local_ - used_) {
      d = local_ + used_;
      used_ += need;
    } else {
      d = new char[n + 1];
      heap_.push_back(d);
    }
    if (n) std::memcpy(d, t, n);
    d[n] = 0;
    return d;
  }

 private:
  alignas(8) char local_[256];
  size_t used_ = 0;
  std::vector<char*> heap_;
};

// The 32-bit slot of an integer letter (B C I W L U, and P for what is not a text), the
// argument converted in place; a missing argument gives 0.
inline int32_t int_slot(char letter, ExprValue* a) {
  if (!a) return 0;
  if (value_type(a) != VT_INT) value_convert(a, VT_INT);
  const int32_t v = value_int(a);
  if (letter == 'B') return v & 0xFF;
  if (letter == 'C') return static_cast<int8_t>(v & 0xFF);
  return v;
}

// The value the result letter makes of what the routine returned.
inline void take_result(char letter, const Returned& ret, const char* entry, ExprValue* result) {
  const int32_t i = static_cast<int32_t>(ret.i);
  if (letter == 'L' || letter == 'U' || letter == 'P') {
    value_set_int(i, result);
    return;
  }
  switch (letter) {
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

// The call of a plan of integer letters that is made directly: nothing to copy, nothing to
// prepare.
template <class Window>
inline void marshal_ints(void* proc, const CallPlan& plan, int argc, ExprValue* args, ExprValue* result,
                         const char* entry, Window&& window) {
  Word w[kDirectMax];
  int32_t record[5];
  int k = 0;
  if (plan.env) {
    record[0] = 20;
    record[1] = static_cast<int32_t>(window());
    record[2] = record[3] = record[4] = 0;
    w[k++].p = reinterpret_cast<const char*>(record);
  }
  const char* letters = plan.letters.data();
  const int declared = static_cast<int>(plan.letters.size());
  if (plan.narrows) {
    for (int i = 0; i < declared; ++i) w[k++].i = int_slot(letters[i], i < argc ? &args[i] : nullptr);
  } else {
    for (int i = 0; i < declared; ++i) w[k++].i = int_slot('L', i < argc ? &args[i] : nullptr);
  }
  Returned ret{};
  plan.direct(proc, w, &ret);
  take_result(plan.result, ret, entry, result);
}

// Calls `proc` as the plan says with the first `argc` arguments (at most the declared count)
// converted in place, and the missing ones as their letters' zero; fills `result` by the result
// letter. `window` is asked for only when the environment record is passed.
template <class Window>
[[gnu::noinline]] void marshal(void* proc, CallPlan& plan, int argc, ExprValue* args, ExprValue* result,
                               const char* entry, Window&& window) {
  if (!proc || !plan.ok) return;
  const int declared = static_cast<int>(plan.letters.size());
  const int count = plan.count();
  constexpr int kInline = 12;
  Word inline_words[kInline];
  ffi_type* inline_types[kInline];
  std::vector<Word> heap_words;
  std::vector<ffi_type*> heap_types;
  if (count > kInline) {
    heap_words.resize(static_cast<size_t>(count));
    heap_types.resize(static_cast<size_t>(count));
  }
  Word* words = count > kInline ? heap_words.data() : inline_words;
  ffi_type** types = count > kInline ? heap_types.data() : inline_types;
  TextCopies texts;
  int32_t record[5] = {20, 0, 0, 0, 0};
  unsigned pointers = 0;
  int k = 0;
  if (plan.env) {
    record[1] = static_cast<int32_t>(window());
    words[0].p = reinterpret_cast<const char*>(record);
    types[0] = &ffi_type_pointer;
    pointers = 1;
    k = 1;
  }
  for (int i = 0; i < declared; ++i, ++k) {
    const char c = plan.letters[static_cast<size_t>(i)];
    ExprValue* a = i < argc ? &args[i] : nullptr;
    switch (c) {
      case 'D':
      case 'F': {
        if (a && value_type(a) != VT_REAL) value_convert(a, VT_REAL);
        const double d = a ? value_real(a) : 0.0;
        if (c == 'D') {
          words[k].d = d;
          types[k] = &ffi_type_double;
        } else {
          words[k].f = static_cast<float>(d);
          types[k] = &ffi_type_float;
        }
        break;
      }
      case 'S':
      case 'P':
        if (c == 'S' || (a && value_type(a) == VT_TEXT)) {
          types[k] = &ffi_type_pointer;
          pointers |= 1u << (k & 31);
          if (a) {
            value_convert(a, VT_TEXT);
            const char* t = value_text_lock(a);
            words[k].p = texts.copy(t ? t : "", t ? value_text_length(a) : 0);
            value_text_unlock(a);
          } else {
            words[k].p = kEmpty;
          }
          break;
        }
        [[fallthrough]];
      default:
        words[k].i = int_slot(c, a);
        types[k] = &ffi_type_sint32;
        break;
    }
  }
  Returned ret{};
  if (const DirectCall direct = plan.fixed ? plan.direct : direct_for(plan, count, pointers)) {
    direct(proc, words, &ret);
  } else {
    void* inline_values[kInline];
    std::vector<void*> heap_values;
    if (count > kInline) heap_values.resize(static_cast<size_t>(count));
    void** values = count > kInline ? heap_values.data() : inline_values;
    for (int i = 0; i < count; ++i) values[i] = &words[i];
    ffi_cif local;
    ffi_cif* cif = &local;
    if (plan.fixed && plan.cif_ready) {
      cif = &plan.cif;
    } else if (plan.fixed) {
      plan.types.assign(types, types + count);
      if (ffi_prep_cif(&plan.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), result_type(plan.result),
                       plan.types.data()) != FFI_OK) {
        extfn_report(4);
        return;
      }
      plan.cif_ready = true;
      cif = &plan.cif;
    } else if (ffi_prep_cif(&local, FFI_DEFAULT_ABI, static_cast<unsigned>(count), result_type(plan.result), types) !=
               FFI_OK) {
      extfn_report(4);
      return;
    }
    ffi_call(cif, reinterpret_cast<void (*)()>(proc), &ret, values);
  }
  take_result(plan.result, ret, entry, result);
}

}  // namespace

void extfn_marshal_call(void* proc, const char* prototype, int argc, ExprValue* args, ExprValue* result,
                        const char* entry, uint32_t presentation_window) {
  CallPlan plan;
  plan_of(prototype, &plan);
  marshal(proc, plan, std::min(argc, static_cast<int>(plan.letters.size())), args, result, entry,
          [&] { return presentation_window; });
}

namespace {

// What a call needs of a function's declaration: its name, the scripting plug-in that provides it
// (a marked function: its entry text is the marker and the plug-in's name, or its prototype's
// result letter is 'X'), and once its library gave the routine, the prototype, the declared
// argument count, the entry name, the routine and how its letters are called.
struct Resolved {
  std::string name, plux, prototype, entry;
  bool marked = false;
  int declared = 0;
  void* proc = nullptr;
  CallPlan plan;
};
// The functions whose routine was found, by (file slot, number), until the piece's libraries are
// freed. A function that failed is not kept: each of its calls reports again.
std::unordered_map<int32_t, std::unique_ptr<Resolved>> g_resolved;
// The functions called last, by the low bits of their key, in front of the table.
struct Recent {
  int32_t key = 0;
  Resolved* f = nullptr;
};
std::array<Recent, 64> g_recent{};

Resolved* resolved_for(int32_t key) {
  Recent& r = g_recent[static_cast<uint32_t>(key) % g_recent.size()];
  if (r.f && r.key == key) return r.f;
  const auto it = g_resolved.find(key);
  if (it == g_resolved.end()) return nullptr;
  r = Recent{key, it->second.get()};
  return r.f;
}
// Calls of resolved functions under way, and the functions forgotten while one ran (a routine
// may call back into the piece, which may forget them): freed when no call runs.
int g_running = 0;
std::vector<std::unique_ptr<Resolved>> g_forgotten;

struct RunningCall {
  RunningCall() { ++g_running; }
  ~RunningCall() {
    if (--g_running == 0) g_forgotten.clear();
  }
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;
};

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

// A call of a function not resolved yet: its declaration read, its library found and its
// routine looked up; kept when found.
[[gnu::noinline]] void resolve_and_call(int32_t context, int number, int32_t key, int argc, ExprValue* args,
                                        ExprValue* result) {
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
    auto kept = std::make_unique<Resolved>(std::move(f));
    kept->prototype = prototype;
    kept->declared = declared;
    kept->entry = entry;
    kept->proc = proc;
    plan_of(prototype.c_str(), &kept->plan);
    Resolved* r = kept.get();
    g_resolved[key] = std::move(kept);
    const RunningCall running;
    marshal(r->proc, r->plan, argc, args, result, r->entry.c_str(), [] { return engine_registers().presentation_window; });
    return;
  }
  extfn_marshal_call(proc, prototype.c_str(), argc, args, result, entry.c_str(), engine_registers().presentation_window);
}

}  // namespace

void extfn_forget_resolved() {
  if (g_running)
    for (auto& [key, f] : g_resolved) g_forgotten.push_back(std::move(f));
  g_resolved.clear();
  g_recent.fill(Recent{});
}

void extfn_call(int32_t context, int number, int argc, ExprValue* args, ExprValue* result) {
  const int32_t key = int32_t(uint32_t(context) & 0xFFFF0000u) | (number & 0xFFFF);
  Resolved* f = resolved_for(key);
  if (!f) {
    resolve_and_call(context, number, key, argc, args, result);
    return;
  }
  const RunningCall running;
  if (offered_to_scripting(*f, argc, args, result)) return;
  auto window = [] { return engine_registers().presentation_window; };
  if (f->plan.direct && !f->plan.texts)
    marshal_ints(f->proc, f->plan, std::min(argc, f->declared), args, result, f->entry.c_str(), window);
  else
    marshal(f->proc, f->plan, std::min(argc, f->declared), args, result, f->entry.c_str(), window);
}
