// The system-function table, its name index and the calling frame (see sysfn.h).
#include "script/functions/sysfn.h"

#include <cctype>
#include <string>
#include <unordered_map>

#include "script/lang/script_strings.h"
#include "script/lang/symbols_bridge.h"

namespace sysfn_detail {
int32_t g_context = 0;
}  // namespace sysfn_detail

namespace {

constexpr SysFnEntry kRows[kSysFnCount] = {
#include "script/functions/sysfn_rows.inc"
};

SysFnHandler g_handlers[kSysFnCount] = {};
SysFnHandler g_standard[kSysFnCount] = {};  // the first handler each row was given
bool g_pure[kSysFnCount] = {};
using sysfn_detail::g_context;
uint32_t g_generation = 1;
int32_t g_symbols[5] = {};
std::unordered_map<std::string, int>* g_index = nullptr;

std::string lower40(const char* name) {
  std::string s;
  for (int i = 0; name[i] && i < 40; ++i) s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(name[i]))));
  return s;
}

const SysFnEntry* row(int id) { return (id >= kSysFnFirst && id < kSysFnFirst + kSysFnCount) ? &kRows[id - kSysFnFirst] : nullptr; }

int letter_type(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'A': return VT_ANY;
    case 'L': return VT_INT;
    case 'R': return VT_REAL;
    case 'N': return VT_NUMBER;
    case 'S': return VT_TEXT;
    case 'Y': return VT_SYMBOL;
    case 'V': return VT_VARREF;
    case 'O': return VT_LIST;
    case 'P': return VT_PROPLIST;
    case 'Q': return VT_RECT;
    case 'T': return VT_POINT;
    default: return 255;
  }
}

// The conversion of each argument position, read from the signature once per row: a letter's
// type, "none" for A, V and unknown letters, "stop" past the end of a signature without a
// repeat mark. Position k takes letter k; a letter followed by '.' takes every later position.
constexpr int kPlanArgs = 32;
constexpr uint8_t kPlanNone = 254, kPlanStop = 253;
struct ArgPlan {
  bool made = false;
  uint8_t type[kPlanArgs];
  uint8_t rest;  // positions from kPlanArgs on (every signature is shorter, so its letter is settled)
};
ArgPlan g_plans[kSysFnCount];

const ArgPlan& plan_of(int id) {
  ArgPlan& p = g_plans[id - kSysFnFirst];
  if (p.made) return p;
  const char* sig = kRows[id - kSysFnFirst].signature;
  int si = 0;
  auto conv = [&]() -> uint8_t {
    const char c = sig[si];
    if (!c) return kPlanStop;
    const int t = letter_type(c);
    const uint8_t out = (t == VT_ANY || t == VT_VARREF || t == 255) ? kPlanNone : static_cast<uint8_t>(t);
    if (sig[si + 1] != '.' && sig[si + 1] != 0) ++si;
    return out;
  };
  for (int i = 0; i < kPlanArgs; ++i) p.type[i] = conv();
  p.rest = conv();
  p.made = true;
  return p;
}

}  // namespace

int sysfn_table_build() {
  static const unsigned kSymbolStrings[5] = {64, 65, 66, 71, 72};
  for (int i = 0; i < 5; ++i) g_symbols[i] = symbol_from_name(script_string(kSymbolStrings[i]), 0);
  { void sysfn_install_families(); sysfn_install_families(); }
  return 1;
}

int32_t sysfn_symbol(int which) { return which >= 0 && which < 5 ? g_symbols[which] : 0; }
const SysFnEntry* sysfn_entry(int id) { return row(id); }
void sysfn_set_handler(int id, SysFnHandler handler) {
  if (row(id)) {
    g_handlers[id - kSysFnFirst] = handler;
    if (!g_standard[id - kSysFnFirst]) g_standard[id - kSysFnFirst] = handler;
    ++g_generation;
  }
}

uint32_t sysfn_generation() { return g_generation; }

bool sysfn_is_standard_handler(int id, SysFnHandler h) {
  return row(id) && h && g_standard[id - kSysFnFirst] == h;
}

void sysfn_set_pure(int id) {
  if (row(id)) g_pure[id - kSysFnFirst] = true;
}
bool sysfn_is_pure(int id, SysFnHandler h) { return sysfn_is_standard_handler(id, h) && g_pure[id - kSysFnFirst]; }

bool sysfn_direct(int id, int argc, SysFnDirect* out) {
  *out = SysFnDirect{};
  if (argc < 0 || argc > kSysFnDirectArgs) return false;
  const SysFnEntry* r = row(id);
  if (!r) return true;
  const ArgPlan& plan = plan_of(id);
  for (int i = 0; i < kSysFnDirectArgs; ++i) {
    const uint8_t t = i < kPlanArgs ? plan.type[i] : plan.rest;
    out->conv[i] = t == kPlanStop ? kSysFnConvStop : t == kPlanNone ? kSysFnConvNone : t;
  }
  out->stub = r->stub;
  out->handler = g_handlers[id - kSysFnFirst];
  out->valid = true;
  return true;
}
bool sysfn_has_handler(int id) {
  const SysFnEntry* r = row(id);
  return r && (r->stub || g_handlers[id - kSysFnFirst]);
}

int sysfn_lookup(const char* name) {
  if (!g_index) {
    g_index = new std::unordered_map<std::string, int>();
    for (int i = 0; i < kSysFnCount; ++i) {
      const char* n = script_string(kStrSysFnNames + i);
      if (*n) g_index->emplace(lower40(n), kSysFnFirst + i);
    }
  }
  auto it = g_index->find(lower40(name));
  return it == g_index->end() ? 0 : it->second;
}

int sysfn_check_name(const char* name, int* id) {
  *id = 0;
  if (std::char_traits<char>::length(name) > 40) return 27;
  int f = sysfn_lookup(name);
  if (!f) return 21;
  *id = f;
  // Unavailable rows, and rows whose handlers are not part of this build, are not defined.
  if (row(f)->category == 97 || !sysfn_has_handler(f)) return 21;
  return 0;
}

int sysfn_name(int id, char* buf41) {
  buf41[0] = 0;
  if (!row(id)) return 21;
  script_load_string(kStrSysFnNames + (id - kSysFnFirst), buf41, 41);
  return 0;
}

int sysfn_min_args(int id) {
  const SysFnEntry* r = row(id);
  if (!r) return 0;
  int n = 0;
  while (r->signature[n] && std::isupper(static_cast<unsigned char>(r->signature[n]))) ++n;
  return n;
}

int sysfn_max_args(int id) {
  const SysFnEntry* r = row(id);
  if (!r) return 0;
  std::string s = r->signature;
  return s.find('.') != std::string::npos ? 0x7FFF : static_cast<int>(s.size());
}

int sysfn_arg_type(int id, int pos) {
  const SysFnEntry* r = row(id);
  if (!r || pos < 0) return 255;
  int len = static_cast<int>(std::char_traits<char>::length(r->signature));
  if (len == 0) return 255;
  int last = len - 1;
  if (pos > last && r->signature[last] != '.') return 255;
  int i = pos < last ? pos : last;
  char c = r->signature[i];
  if (c == '.') c = i > 0 ? r->signature[i - 1] : 'A';
  return letter_type(c);
}

int sysfn_calc_only(int id) {
  const SysFnEntry* r = row(id);
  return r ? r->where : 2;
}

int sysfn_has_flag(int id, uint32_t mask) {
  const SysFnEntry* r = row(id);
  return r && (r->flags & mask) ? 1 : 0;
}

int fn_id_kind(int id) {
  if (id >= 1 && id <= 0x2FFF) return 1;
  if (id >= kSysFnFirst && id < kSysFnFirst + kSysFnCount) return 2;
  return 0;
}

int32_t sysfn_context() { return g_context; }

int sysfn_call_by_id(int32_t context, int id, int argc, ExprValue* args, ExprValue* result) {
  const SysFnEntry* r = row(id);
  if (!r) return 0;
  // The context is restored after the call, so a nested evaluation inside a handler cannot
  // leave the outer call without its context.
  int32_t saved = g_context;
  g_context = context;
  const ArgPlan& plan = plan_of(id);
  for (int i = 0; i < argc; ++i) {
    const int t = i < kPlanArgs ? plan.type[i] : plan.rest;
    if (t == kPlanStop) break;
    if (t == kPlanNone) continue;
    const int have = value_type(&args[i]);
    // A value of the wanted type (a number, for N) is left as it is, as the conversion leaves it.
    if (have == t || (t == VT_NUMBER && (have == VT_INT || have == VT_REAL))) continue;
    value_convert(&args[i], t);
  }
  if (r->stub) {
    value_set_int(0, result);
  } else if (SysFnHandler h = g_handlers[id - kSysFnFirst]) {
    h(argc, args, result);
  }
  g_context = saved;
  return 0;
}
