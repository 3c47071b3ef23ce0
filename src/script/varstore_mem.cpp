// In-memory variable store (see varstore_mem.h and vars.h).
#include "script/varstore_mem.h"

#include <cctype>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/listval.h"
#include "script/sysvar.h"
#include "script/vars.h"

namespace {

struct UserVar {
  std::string name;
  ExprValue initial;
  // Tells a declared initial value from none. Without one, find_entry stores a bare initialised
  // record, which var_get reports as the integer 0.
  bool has_initial;
};
struct Icon {
  int32_t id;
  std::string title;
};

// A read or write turns context and icon into a key with key_context, and find_entry looks up the
// record in `values`. A long text there holds only a number into `blocks`, so erasing or replacing
// a record must go through release_stored or its block stays occupied.
struct MemStore {
  std::vector<UserVar> users;           // id = index + 1
  std::vector<std::string> runtime;     // id = 12289 + index
  std::unordered_map<uint64_t, ExprValue> values;  // (key context << 16 | id) -> store form
  std::map<int, std::string> blocks;    // long texts by block number
  int next_block = 1;
  std::vector<Icon> icons;
};
MemStore g_mem;

// The key goes through uint32_t first so a negative one is not sign-extended into the upper bits.
// Key 0x00010000 with id 5 gives 0x100000005.
uint64_t key_of(int32_t key, int id) { return (static_cast<uint64_t>(static_cast<uint32_t>(key)) << 16) | static_cast<uint16_t>(id); }

// Compares ignoring case. The unsigned char casts matter because tolower is undefined for negative
// char values other than EOF.
bool same_ci(const std::string& a, const char* b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The pointer refers to the string inside the map node, so it holds until that block is erased,
// and unlocking has nothing to do. A text of another kind or an unknown number reads as "".
const char* block_lock(const ExprValue* v) {
  if (value_text_kind(v) != TS_USERREC) return "";
  auto it = g_mem.blocks.find(le::i16(v->b + 8));
  return it == g_mem.blocks.end() ? "" : it->second.c_str();
}
void block_unlock(const ExprValue*) {}
const ValueTextHooks kHooks{block_lock, block_unlock};

void install_hooks() {
  static bool done = false;
  if (!done) {
    value_set_text_hooks(&kHooks);
    done = true;
  }
}

// An icon with a nonzero low word is its own key, but only once it is registered; otherwise the
// result is 0 and callers treat the variable as unreachable. A context keeps just its high half:
// 0x00030007 becomes 0x00030000.
int32_t key_context(int32_t context, int32_t icon) {
  if (icon & 0xFFFF) return script_icon_valid(icon) ? icon : 0;
  if (context) return context & ~0xFFFF;
  return kMemPieceContext;
}

// Store form in place: long texts into a block of their own, borrowed and handle texts owned.
void externalise(ExprValue* v) {
  if (value_type(v) != VT_TEXT) return;
  int kind = value_text_kind(v);
  if (kind == TS_INLINE && value_text_size(v) == 0) le::put32(v->b + 4, 1);  // an assigned "" stays a text
  if (kind == TS_INLINE || kind == TS_RECORD) return;
  std::string text;
  {
    // The characters are copied out and the lock closed before value_free, which may give up the
    // storage they came from.
    TextLock t(v);
    text = t.get();
  }
  value_free(v);
  // The terminating NUL counts: 7 characters make 8 bytes and stay inline, 8 characters make 9 and
  // need a block.
  if (text.size() + 1 <= 8) {
    value_set_text(v, text.c_str());
    return;
  }
  const uint32_t size = static_cast<uint32_t>(text.size() + 1);
  // Block numbers run 1..32767 and are reused after they wrap, never while a block still holds
  // another variable's text. With every number taken the text cannot be kept: it reads as "".
  int n = 0;
  for (int tries = 0; tries < 0x7FFF && !n; ++tries) {
    int k = g_mem.next_block++;
    if (g_mem.next_block > 0x7FFF) g_mem.next_block = 1;
    if (!g_mem.blocks.count(k)) n = k;
  }
  if (!n) {
    value_init(v);
    // Size 1 marks an assigned empty text; an all-zero record would be read by var_get as the
    // integer 0.
    le::put32(v->b + 4, 1);
    value_report_out_of_memory();
    return;
  }
  g_mem.blocks[n] = std::move(text);
  value_init(v);
  v->b[2] = TS_USERREC;
  le::put32(v->b + 4, size);
  le::put16(v->b + 8, static_cast<uint16_t>(n));
}

// Gives up what a stored record owns: the block of a long text or the reference of a container.
// The record is then initialised again, so it no longer names the erased block.
void release_stored(ExprValue* v) {
  if (value_type(v) == VT_TEXT && value_text_kind(v) == TS_USERREC)
    g_mem.blocks.erase(le::i16(v->b + 8));
  else if (value_is_container(v))
    list_value_release(v);
  value_init(v);
}

// A user variable's entry is created on first access, even by a read, with its own copy of the
// initial value for that key. A run-time variable is never created here, so under a key where it
// has no entry the result is null. The pointer survives later insertions, as unordered_map keeps
// its elements in place.
ExprValue* find_entry(int32_t key, int id) {
  auto it = g_mem.values.find(key_of(key, id));
  if (it != g_mem.values.end()) return &it->second;
  if (var_class(id) == kVarUser && id <= static_cast<int>(g_mem.users.size())) {
    ExprValue init;
    value_init(&init);
    const UserVar& u = g_mem.users[id - 1];
    if (u.has_initial) {
      if (value_copy(&init, &u.initial)) return nullptr;
      externalise(&init);
    }
    return &(g_mem.values[key_of(key, id)] = init);
  }
  return nullptr;
}

bool all_zero(const ExprValue* v) {
  for (uint8_t b : v->b)
    if (b) return false;
  return true;
}

}  // namespace

void memvars_reset() {
  install_hooks();
  // Must run before the store is replaced, because destroying the map would not give up the
  // references that containers hold.
  for (auto& kv : g_mem.values) release_stored(&kv.second);
  for (auto& u : g_mem.users) value_free(&u.initial);
  g_mem = MemStore{};
}

// Returns the new id, or 0 when 8192 variables exist or the initial value cannot be copied. The
// caller keeps its own `initial`; the store frees its copy in memvars_reset.
int memvars_declare(const char* name, const ExprValue* initial) {
  install_hooks();
  if (g_mem.users.size() >= 0x2000) return 0;
  UserVar u{name, {}, initial != nullptr};
  value_init(&u.initial);
  if (initial && value_copy(&u.initial, initial)) return 0;
  g_mem.users.push_back(u);
  return static_cast<int>(g_mem.users.size());
}

// Declaring a name again, in whatever case, returns the id it already has and leaves its value
// alone.
int memvars_declare_runtime(const char* name) {
  install_hooks();
  for (size_t i = 0; i < g_mem.runtime.size(); ++i)
    if (same_ci(g_mem.runtime[i], name)) return 0x3001 + static_cast<int>(i);
  // Run-time ids never leave their class: past 16383 no more are made.
  if (0x3001 + g_mem.runtime.size() > 0x3FFF) return 0;
  g_mem.runtime.push_back(name);
  int id = 0x3001 + static_cast<int>(g_mem.runtime.size()) - 1;
  ExprValue zero;
  value_init(&zero);
  // The entry has to be made now: find_entry would return null for the new id, so reads would give
  // nothing and writes would be refused.
  g_mem.values[key_of(kMemPieceContext, id)] = zero;
  return id;
}

// An icon must be added before variables can be reached under it, since key_context rejects
// unknown icons.
void memvars_add_icon(int32_t icon, const char* title) { g_mem.icons.push_back(Icon{icon, title}); }

int memvars_find(const char* name) {
  for (size_t i = 0; i < g_mem.users.size(); ++i)
    if (same_ci(g_mem.users[i].name, name)) return static_cast<int>(i) + 1;
  for (size_t i = 0; i < g_mem.runtime.size(); ++i)
    if (same_ci(g_mem.runtime[i], name)) return 0x3001 + static_cast<int>(i);
  return 0;
}

// ---- the variable access -------------------------------------------------------------------------
int var_get(int32_t context, int id, int32_t icon, ExprValue* out) {
  // Set first so that an unknown id, a zero key or a missing entry leaves a defined empty value
  // and a return of 0.
  value_init(out);
  switch (var_class(id)) {
    case kVarSystem: sysvar_get(context, id, icon, out); break;
    case kVarUser:
    case kVarRuntime: {
      int32_t key = key_context(context, icon);
      if (!key) break;
      ExprValue* e = find_entry(key, id);
      if (!e) break;
      if (all_zero(e))
        value_set_int(0, out);
      else
        *out = *e;
      break;
    }
    default: break;
  }
  return value_is_empty(out) ? 0 : 1;
}

// On success the store takes over `value`. For user and run-time ids each return of 0 comes before
// externalise, so the value is then untouched and still the caller's.
int var_set(int32_t context, int id, int32_t icon, ExprValue* value) {
  int cls = var_class(id);
  if (cls == kVarSystem) {
    SysVarEntry row;
    if (!sysvar_entry_copy(id, &row)) return 0;  // no such variable: nothing taken over
    sysvar_set(context, id, icon, value);
    return 1;
  }
  if (cls != kVarUser && cls != kVarRuntime) return 0;
  int32_t key = key_context(context, icon);
  if (!key) return 0;
  ExprValue* e = find_entry(key, id);
  if (!e) return 0;
  // Runs before the old value is released: when a variable is assigned its own long text, the
  // characters are copied to a new block before the old one is erased.
  externalise(value);
  ExprValue old = *e;
  *e = *value;
  // The owner link goes first, while `old` still describes the container; release_stored wipes
  // that record.
  if (value_is_container(&old)) list_var_owner_remove(key, static_cast<int16_t>(id), &old);
  release_stored(&old);
  if (value_is_container(e)) list_var_owner_add(key, static_cast<int16_t>(id), e);
  return 1;
}

// Returns the raw store form. Unlike var_get it creates no entry and does not turn an all-zero
// record into the integer 0.
int varstore_get(int32_t key, int id, ExprValue* out) {
  value_init(out);
  if (!key) key = kMemPieceContext;
  auto it = g_mem.values.find(key_of(key, id));
  if (it == g_mem.values.end()) return 0;
  *out = it->second;
  return 1;
}

// Unlike var_set it accepts an id of whatever class, creates the entry when absent and records no
// container owner.
int varstore_put_create(int32_t key, int id, ExprValue* value) {
  if (!key) key = kMemPieceContext;
  externalise(value);
  ExprValue& e = g_mem.values[key_of(key, id)];
  ExprValue old = e;
  e = *value;
  if (!all_zero(&old)) release_stored(&old);
  return 1;
}

// User names are searched first, so a user variable hides a system variable of the same name.
// Run-time names are left to dynvar_find.
int var_id_by_name(int32_t context, const char* name) {
  (void)context;
  for (size_t i = 0; i < g_mem.users.size(); ++i)
    if (same_ci(g_mem.users[i].name, name)) return static_cast<int>(i) + 1;
  return sysvar_find(name);
}

int dynvar_find(int32_t context, const char* name) {
  (void)context;
  for (size_t i = 0; i < g_mem.runtime.size(); ++i)
    if (same_ci(g_mem.runtime[i], name)) return 0x3001 + static_cast<int>(i);
  return 0;
}

int var_name(int32_t context, int id, char* buf, int size) {
  (void)context;
  std::string n;
  switch (var_class(id)) {
    case kVarUser:
      if (id <= static_cast<int>(g_mem.users.size())) n = g_mem.users[id - 1].name;
      break;
    case kVarSystem: return sysvar_name(id, buf, size);
    case kVarRuntime:
      if (id - 0x3001 < static_cast<int>(g_mem.runtime.size())) n = g_mem.runtime[id - 0x3001];
      break;
    default: break;
  }
  if (size <= 0) return 0;
  // One byte is kept for the NUL: with size 5, a 7-character name is cut to 4 characters and 4 is
  // returned.
  size_t k = n.size() < static_cast<size_t>(size - 1) ? n.size() : static_cast<size_t>(size - 1);
  n.copy(buf, k);
  buf[k] = 0;
  return static_cast<int>(k);
}

int32_t expr_context_icon() { return 0; }

// Returns 0 for exactly one match, 28 for an empty or reserved title, 23 for no match and 26 for
// several.
int expr_icon_by_title(int file_slot, const char* title, int32_t* icon) {
  (void)file_slot;
  *icon = 0;
  static const char* kReserved[] = {"Untitled", "Calcs from Map", "DeletedIcon", "DeletedFunction", "DeletedVariable"};
  if (!title || !*title) return 28;
  for (const char* r : kReserved)
    if (same_ci(r, title)) return 28;
  int found = 0;
  for (const Icon& i : g_mem.icons) {
    if (same_ci(i.title, title)) {
      // The first match makes `found` 1, so a second one returns 26 with `icon` still holding the
      // first.
      if (found++) return 26;
      *icon = i.id;
    }
  }
  return found ? 0 : 23;
}

bool script_icon_valid(int32_t icon) {
  for (const Icon& i : g_mem.icons)
    if (i.id == icon) return true;
  return false;
}

bool script_icon_in_library(int32_t) { return false; }

// An unknown icon returns 0 and leaves `buf` unwritten.
int script_icon_title(int32_t icon, char* buf, int size) {
  for (const Icon& i : g_mem.icons) {
    if (i.id == icon) {
      size_t k = i.title.size() < static_cast<size_t>(size - 1) ? i.title.size() : static_cast<size_t>(size - 1);
      i.title.copy(buf, k);
      buf[k] = 0;
      return 1;
    }
  }
  return 0;
}
