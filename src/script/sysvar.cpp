// The system-variable table and its generic read, assign and reset (see sysvar.h).
//
// The values of the variables themselves come from the modules that own them; until a variable's
// value rule is installed, a read gives the empty value of its type, or what was last assigned
// (kept in the variable store under the current piece).
#include "script/sysvar.h"

#include <cctype>
#include <string>
#include <unordered_map>

#include "script/script_init.h"
#include "script/script_strings.h"
#include "script/track.h"
#include "script/vars.h"

namespace {

constexpr SysVarEntry kRows[kSysVarCount] = {
#include "script/sysvar_rows.inc"
};

std::unordered_map<std::string, int>* g_index = nullptr;

const SysVarEntry* row(int id) { return (id >= kSysVarFirst && id < kSysVarFirst + kSysVarCount) ? &kRows[id - kSysVarFirst] : nullptr; }

std::string lower(const char* s, size_t max) {
  std::string r;
  for (size_t i = 0; s[i] && i < max; ++i) r.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))));
  return r;
}

void empty_of_type(int type, ExprValue* out) {
  switch (type) {
    case VT_TEXT: value_init(out); break;
    case VT_REAL: value_set_double(0.0, out); break;
    default: value_set_int(0, out); break;
  }
}

}  // namespace

int sysvar_table_build() {
  // The table itself is constant; the start-up step also registers the converters of the code
  // blocks and the watch blocks kept in pieces and user records.
  code_swap_register();
  track_register_swap();
  return 1;
}

int sysvar_name(int id, char* buf, int size) {
  if (!row(id)) {
    if (size > 0) buf[0] = 0;
    return 0;
  }
  return script_load_string(kStrSysVarNames + (id - kSysVarFirst), buf, size);
}

int sysvar_find(const char* name) {
  if (!g_index) {
    g_index = new std::unordered_map<std::string, int>();
    for (int i = 0; i < kSysVarCount; ++i) {
      const char* n = script_string(kStrSysVarNames + i);
      if (*n) g_index->emplace(lower(n, 40), kSysVarFirst + i);
    }
  }
  auto it = g_index->find(lower(name, 41));
  return it == g_index->end() ? 0 : it->second;
}

int sysvar_entry_copy(int id, SysVarEntry* out) {
  const SysVarEntry* r = row(id);
  if (!r) return 0;
  *out = *r;
  return 1;
}

int sysvar_assignable(int id) {
  const SysVarEntry* r = row(id);
  return r && (r->flags & 0x40) ? 1 : 0;
}

int sysvar_restricted(int id, uint32_t mask) {
  const SysVarEntry* r = row(id);
  return r && (r->restriction & mask) ? 1 : 0;
}

int sysvar_get(int32_t context, int id, int32_t icon, ExprValue* out) {
  (void)context;
  (void)icon;
  value_set_int(0, out);
  const SysVarEntry* r = row(id);
  if (!r) return 0;
  empty_of_type(r->value_type, out);
  ExprValue stored;
  if (varstore_get(0, id, &stored) && !value_is_empty(&stored)) *out = stored;
  return value_is_empty(out) ? 0 : 1;
}

void sysvar_set(int32_t context, int id, int32_t icon, ExprValue* value) {
  (void)context;
  (void)icon;
  const SysVarEntry* r = row(id);
  if (!r) return;
  value_convert(value, r->value_type == VT_LOGICAL ? VT_INT : r->value_type);
  varstore_put_create(0, id, value);
}

void sysvar_reset(int id) {
  const SysVarEntry* r = row(id);
  if (!r) return;
  ExprValue v;
  empty_of_type(r->value_type, &v);
  varstore_put_create(0, id, &v);
}
