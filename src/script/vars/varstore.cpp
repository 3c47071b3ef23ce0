// The variable store (see varstore.h).
//
// Invariants: the array is sorted by its 6-byte key and holds each (key context, id) at most
// once; an entry's text of kind 3 names a user-records block that only that entry owns; a kind 1
// (handle) or kind 4 (borrowed) text is never stored; an entry pointer is re-fetched after any
// call that can insert or remove entries.
#include "script/vars/varstore.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/services.h"
#include "foundation/taglist.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/vars/track.h"
#include "script/vars/uservar.h"
#include "storage/records/fieldgrp.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"
#include "storage/records/urec.h"
#include "storage/nodes/world.h"

VarStoreRuntime g_varstore_rt;
// Stamped into each VarSlot filled in below, so a slot resolved before a change can be told from a
// current one. It starts at 1 and skips 0, because var_slot_resolve uses epoch 0 to mark a slot
// that did not resolve.
uint32_t g_varstore_epoch = 1;

namespace {

VarStoreRuntime& g_rt = g_varstore_rt;
// Shifted left by 16 it gives the key context of the piece file itself: slot 1 gives 0x10000, with
// a low half of 0 where an icon number would stand.
int g_piece_slot = 1;

// The counter wraps from 0xFFFFFFFF to 0, and 0 is then replaced by 1 so that it cannot match an
// unresolved slot.
void epoch_advance() {
  if (++g_varstore_epoch == 0) g_varstore_epoch = 1;
}
// Optional query. While it is null, ArraySet goes ahead without asking; a nonzero answer makes it
// stop with evaluation error 12.
int (*g_assign_forbidden)() = nullptr;

RecordId ublock(int16_t n) { return rec_id(kUserRecordsSlot, static_cast<uint16_t>(n)); }

bool all_zero(const ExprValue* v) { return value_all_zero(v); }

// Positions found lately, one per (key context, id) hash line. A position is only trusted after
// the entry it names is seen to hold that key context and id; the keys are unique, so a hit is
// the entry a search would find. Every change of the array's entries or block clears the lines
// (array_changed), so a stale line never survives a change even before its check.
constexpr int kPosLines = 16;
// Positions are 1-based, so a zeroed line means "nothing known" and entry_holds turns it down at
// once.
uint32_t g_pos_line[kPosLines] = {};

// Lookups found lately to have no entry, one per hash line, cleared with the position lines: a
// system variable never assigned is looked up again on every read and is not there every time.
struct MissLine {
  // Needed apart from the key and id, since a cleared line would otherwise look like a remembered
  // miss for key 0 and id 0.
  bool set = false;
  int32_t key = 0;
  int id = 0;
};
MissLine g_miss_line[kPosLines] = {};

int pos_line_of(int32_t key, int id) {
  uint32_t h = static_cast<uint32_t>(key) ^ (static_cast<uint32_t>(key) >> 16) ^ static_cast<uint32_t>(id) * 7u;
  return static_cast<int>(h & (kPosLines - 1));
}

// The position is checked against the count before any byte is read, since a remembered one may
// lie past the end of the array. The id is compared in 16 bits, as it is stored.
bool entry_holds(uint32_t pos, int32_t key, int id) {
  if (!pos || !g_rt.has_array || !g_rt.base || pos > g_rt.array.count) return false;
  const uint8_t* e = g_rt.base + (static_cast<size_t>(pos - 1) << g_rt.array.shift);
  return le::i32(e) == key && le::u16(e + 4) == static_cast<uint16_t>(id);
}

// Called after everything that inserts, deletes, moves or replaces entries or the array block.
void array_changed() {
  epoch_advance();
  // The array block may sit at another address after a change, so the cached base is taken again
  // here. Without an array it becomes null, which the lookups treat as an empty store.
  g_rt.base = g_rt.has_array ? static_cast<uint8_t*>(mem_addr(g_rt.array.block)) : nullptr;
  std::memset(g_pos_line, 0, sizeof g_pos_line);
  for (MissLine& m : g_miss_line) m.set = false;
}

// The only ways the store itself changes the array's entries.
bool array_insert(uint32_t at, const uint8_t* entry) {
  bool inserted = dynarr_insert(&g_rt.array, at, entry);
  array_changed();
  return inserted;
}
// Caches and epoch are reset even when the delete reports failure; that costs one more search,
// while a kept stale line could cost a wrong entry.
bool array_delete(uint32_t pos) {
  bool deleted = dynarr_delete(&g_rt.array, pos);
  array_changed();
  return deleted;
}

// Binary search by the 6-byte key (three unsigned 16-bit words: low half of the key context,
// high half, id) over the array's own block, read through one address lookup. Found: the 1-based
// position; else 0 with *insert the position the entry would take.
[[gnu::noinline]] uint32_t search_sorted(int32_t key, int id, int line, uint32_t* insert) {
  uint32_t lo = 0, hi = g_rt.has_array ? g_rt.array.count : 0;
  const uint8_t* base = hi ? g_rt.base : nullptr;
  if (!base) hi = 0;
  // The low half of the key is compared first, so entries sort by icon number before file slot:
  // key 0x00020001 comes before 0x00010002 because 1 < 2. Inserting in plain integer order would
  // break the search.
  const uint16_t k[3] = {static_cast<uint16_t>(key), static_cast<uint16_t>(static_cast<uint32_t>(key) >> 16),
                         static_cast<uint16_t>(id)};
  const int shift = g_rt.array.shift;
  // The range is half open: entries below lo are smaller than the key, entries from hi on are
  // larger. When lo meets hi the key is absent and lo is its 0-based place.
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    const uint8_t* e = base + (static_cast<size_t>(mid) << shift);
    int c = 0;
    // Both words are widened from unsigned 16 bits to int, so the difference cannot overflow and
    // its sign gives the order. The loop stops at the first word that differs.
    for (int w = 0; w < 3 && !c; ++w) c = static_cast<int>(k[w]) - static_cast<int>(le::u16(e + 2 * w));
    if (!c) return g_pos_line[line] = mid + 1;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  // Turns the 0-based place into the 1-based position dynarr_insert is given; in an empty array
  // this is 1.
  if (insert) *insert = lo + 1;
  g_miss_line[line] = MissLine{true, key, id};
  return 0;
}
// The position found lately for (key, id) when it still holds that entry; else 0.
inline uint32_t recent_position(int32_t key, int id) {
  uint32_t pos = g_pos_line[pos_line_of(key, id)];
  return entry_holds(pos, key, id) ? pos : 0;
}
// A remembered miss answers only callers that pass no insert pointer, because the line does not
// keep the place where the entry would go. On a hit *insert is left untouched, so it may be used
// only when the result is 0.
inline uint32_t search(int32_t key, int id, uint32_t* insert = nullptr) {
  if (uint32_t pos = recent_position(key, id)) return pos;
  const int line = pos_line_of(key, id);
  const MissLine& miss = g_miss_line[line];
  if (!insert && miss.set && miss.key == key && miss.id == id) return 0;
  return search_sorted(key, id, line, insert);
}

// The value part stays all zero, which is the mark of a variable never assigned; varstore_read
// hands such an entry out as the integer 0.
void probe_of(int32_t key, int id, uint8_t probe[kVarEntrySize]) {
  std::memset(probe, 0, kVarEntrySize);
  le::put32(probe, static_cast<uint32_t>(key));
  le::put16(probe + 4, static_cast<uint16_t>(id));
}

// Kind 2 texts: a record of a piece file; kind 3: a block of the user records. The lock holds
// one use of the record (released by the unlock); a body without its NUL reads as the empty text.
RecordId text_record(const ExprValue* v) {
  if (value_text_kind(v) == TS_RECORD) return rec_id(value_text_record_slot(v), value_text_record(v));
  return ublock(value_text_block(v));
}
const char* stored_text_lock(const ExprValue* v) {
  RecordId id = text_record(v);
  // Record number 0 means there is no record, so no use is taken here and the unlock makes the
  // same test before it releases one.
  if (rec_id_number(id) == 0) return nullptr;
  MemHandle h = rec_load(id);
  if (!h) return nullptr;
  const char* p = static_cast<const char*>(mem_addr(h));
  if (!p) return "";
  uint32_t n = mem_handle_size(h);
  // The value's own size (text and NUL) usually points at the terminator: then the body is a
  // text without scanning it. Otherwise (a size that does not fit the body) the body is scanned.
  uint32_t size = value_text_size(v);
  // For "abc" the size is 4 and p[3] is the terminator, so one byte settles it. The test against n
  // comes first and keeps the read inside the body.
  if (size >= 1 && size <= n && p[size - 1] == 0) return p;
  // The use stays taken until the unlock, also when the body is no text.
  return std::memchr(p, 0, n) ? p : "";
}
void stored_text_unlock(const ExprValue* v) {
  RecordId id = text_record(v);
  if (rec_id_number(id) && rec_peek(id)) rec_release(id, 0);
}
const ValueTextHooks kTextHooks{stored_text_lock, stored_text_unlock};

// A changed container wakes the watches of the variables that hold it.
void container_changed(int32_t, int16_t var) {
  if (track_global_mask() & (1u << 1)) varchg_mark(var);
}

// A value read from a slot block: only inline, record and user-records texts and current
// containers survive; anything else reads as the empty text.
void sanitise_slot_value(ExprValue* v) {
  // The 16 bytes come from a record, so nothing in them may be taken on trust: an inline text must
  // hold its own terminator, and a container must still be current in the list module. Later code
  // can then use the value like a live one.
  int t = value_type(v);
  if (t == VT_TEXT) {
    int k = value_text_kind(v);
    if (k == TS_INLINE ? !value_inline_terminated(v) : (k != TS_RECORD && k != TS_USERREC)) value_init(v);
  } else if (value_is_container_type(t)) {
    if (!list_value_is_current(v)) value_init(v);
  } else if (t == VT_VARREF || t > VT_EVENT) {
    value_init(v);
  }
}

// Field ids are 16 bits and start at 1, hence the range test. A missing field, one that is not 16
// bytes long, and a value that reads as empty all give 0 with *out empty. The value handed out
// shares the slot's text block or container, so the caller must not release it.
int value_slot_get(int16_t block, int icon, ExprValue* out) {
  value_init(out);
  if (!block || icon <= 0 || icon > 0xFFFF) return 0;
  uint8_t buf[16];
  if (urec_get_field(static_cast<uint16_t>(block), static_cast<uint16_t>(icon), buf, 16) != 16) return 0;
  value_load(out, buf);
  sanitise_slot_value(out);
  return value_is_empty(out) ? 0 : 1;
}

// With addref the slot takes a reference of its own to a container and the caller keeps the one it
// had; without it no reference is added. When 0 is returned because the write failed, the slot
// still owns its old value and the caller still owns v, which may by then name a user-records
// block.
int value_slot_put(int16_t block, int icon, ExprValue* v, bool addref) {
  if (!block || icon <= 0 || icon > 0xFFFF) return 0;
  ExprValue old;
  value_slot_get(block, icon, &old);
  // Externalising gives a text of kind 3 a new block, so the old and the new value never share one
  // and releasing the old cannot take away the new.
  if (value_externalise(v)) value_init(v);
  if (urec_set_field(static_cast<uint16_t>(block), static_cast<uint16_t>(icon), value_bytes(v), 16)) return 0;
  // The new reference is taken before the old one is given up, so putting the same container into
  // its slot again cannot drop the count to nothing in between.
  if (addref && value_is_container(v)) (void)list_value_addref(v);
  value_release_stored(&old);
  return 1;
}

const char* text_slot_lock(int16_t block, int icon, uint16_t* length) {
  if (length) *length = 0;
  if (!block || icon <= 0 || icon > 0xFFFF) return nullptr;
  uint16_t len = 0;
  void* p = urec_lock_field(static_cast<uint16_t>(block), static_cast<uint16_t>(icon), &len);
  if (!p) return nullptr;
  // A field without a terminator cannot be used as a text, so it is unlocked here and null is
  // returned. The caller then has nothing to unlock, and the matching unlock ignores a null
  // pointer.
  if (!std::memchr(p, 0, len)) {
    fg_unlock_field(ublock(block), static_cast<uint16_t>(icon), 0, p);
    return nullptr;
  }
  if (length) *length = len;
  return static_cast<const char*>(p);
}
void text_slot_unlock(int16_t block, int icon, const char* p) {
  if (p) fg_unlock_field(ublock(block), static_cast<uint16_t>(icon), 0, const_cast<char*>(p));
}

// The run-time names block: field id = {i32 reference count, name, NUL}.
struct NameSearch {
  const char* name;
  int found;
};
int name_match(uint16_t tag, void* data, uint16_t length, void* arg, int*) {
  auto* s = static_cast<NameSearch*>(arg);
  // Four bytes of count and at least the terminator make 5 the shortest usable field. Returning 1
  // goes on to the next field; returning 0 ends the walk with the field id, which is the
  // variable's id, in found.
  if (length < 5) return 1;
  const char* n = static_cast<const char*>(data) + 4;
  size_t max = length - 4;
  if (!std::memchr(n, 0, max)) return 1;
  if (var_names_equal(n, s->name)) {
    s->found = tag;
    return 0;
  }
  return 1;
}

}  // namespace

int vars_current_piece_slot() { return g_piece_slot; }
void vars_set_current_piece_slot(int slot) {
  // Slots resolved for the file's own variables carry a key built from the old slot number, so the
  // epoch has to move on.
  g_piece_slot = slot;
  epoch_advance();
}
void varstore_set_assign_query(int (*query)()) { g_assign_forbidden = query; }

void varstore_state_write(const VarStoreState& s, uint8_t out[kVarStoreStateSize]) {
  // The order of this table is the stored layout: fourteen 16-bit words at offsets 0 to 26, then
  // the 32-bit entry count at 28. varstore_state_read must list the same fields in the same order.
  const int16_t w[14] = {s.values,     s.sym_hash,     s.sym_pool, s.plux,  s.events,  s.containers, s.reserved,
                         s.names,      s.entry_text,   s.event_values, s.preroll, s.array, s.history, s.next_runtime};
  for (int i = 0; i < 14; ++i) le::put16(out + 2 * i, static_cast<uint16_t>(w[i]));
  le::put32(out + 28, static_cast<uint32_t>(s.entry_count));
}
void varstore_state_read(const uint8_t in[kVarStoreStateSize], VarStoreState* s) {
  int16_t* w[14] = {&s->values,     &s->sym_hash,     &s->sym_pool, &s->plux,  &s->events,  &s->containers, &s->reserved,
                    &s->names,      &s->entry_text,   &s->event_values, &s->preroll, &s->array, &s->history, &s->next_runtime};
  for (int i = 0; i < 14; ++i) *w[i] = le::i16(in + 2 * i);
  s->entry_count = le::i32(in + 28);
}

void varstore_install_hooks() {
  value_set_text_hooks(&kTextHooks);
  list_set_var_changed_hook(container_changed);
  list_set_var_watch_query([] { return (track_global_mask() & (1u << 1)) ? 1 : 0; });
}

uint8_t* varstore_entry(uint32_t pos) {
  // The returned address points into the array block and holds only until the next insert, delete
  // or refresh.
  if (!g_rt.has_array || pos < 1 || pos > g_rt.array.count) return nullptr;
  return g_rt.base ? g_rt.base + (static_cast<size_t>(pos - 1) << g_rt.array.shift) : nullptr;
}

void varstore_refresh_base() { array_changed(); }
uint32_t varstore_count() { return g_rt.has_array ? g_rt.array.count : 0; }

bool varstore_array_new() {
  if (g_rt.has_array) dynarr_free(&g_rt.array);
  g_rt.has_array = dynarr_init(&g_rt.array, kVarEntrySize, nullptr);
  varstore_refresh_base();
  return g_rt.has_array;
}

// Goes no further than the array block and the change maps: no entry's value is visited, so text
// blocks and container references have to be given up before this call.
void varstore_drop_memory() {
  if (g_rt.has_array) dynarr_free(&g_rt.array);
  g_rt.array = DynArr{};
  g_rt.has_array = false;
  array_changed();
  varchg_free();
}

// ---- key contexts and lookups ----------------------------------------------------------------------
int32_t var_key_context(int32_t context, int32_t icon) {
  // With slot 1 current: a valid icon 0x10005 is its own key; context 0x2000A without an icon
  // gives 0x20000, the file of that context; neither gives 0x10000. An invalid icon yields 0,
  // which callers take as "no such variable".
  if (icon & 0xFFFF) return node_is_valid(static_cast<NodeId>(icon)) ? icon : 0;
  if (context) return context & ~0xFFFF;
  return static_cast<int32_t>(static_cast<uint32_t>(g_piece_slot) << 16);
}

namespace {
[[gnu::noinline]] uint32_t find_or_insert(int32_t key, int id) {
  if (!g_rt.has_array) return 0;
  uint32_t at = 0;
  uint32_t pos = search(key, id, &at);
  // Only user variables come into being on first lookup. Run-time variables need dynvar_declare,
  // and system variables get an entry through varstore_put_create.
  if (pos || var_class(id) != kVarUser) return pos;
  ExprValue init;
  if (!var_initial_get(key, id, &init)) return 0;
  // If the initial text cannot be put into the user records the variable still comes into being,
  // with an empty value, so the lookup itself does not fail.
  if (value_externalise(&init)) value_init(&init);
  // An inline "" is all zero and would read back as the integer 0. The blank mark keeps a declared
  // initial value of "" a text.
  if (value_type(&init) == VT_TEXT && value_text_kind(&init) == TS_INLINE && all_zero(&init)) value_set_assigned_blank(&init);
  // Loading the initial value may have inserted entries (a library binding): search again.
  if ((pos = search(key, id, &at)) != 0) {
    value_release_stored(&init);
    return pos;
  }
  uint8_t probe[kVarEntrySize];
  probe_of(key, id, probe);
  // The value's 16 bytes follow the 6-byte key in the entry.
  value_store(&init, probe + 6);
  bool inserted = array_insert(at, probe);
  if (!inserted) {
    value_release_stored(&init);
    return 0;
  }
  return at;
}
}  // namespace

uint32_t varstore_find(int32_t key, int id) {
  if (uint32_t pos = recent_position(key, id)) return pos;
  return find_or_insert(key, id);
}

// Hands out the entry's 16 bytes as they are, with no copy of a text block and no added container
// reference. The caller may read them until the entry changes but must not release them. The
// result is 1 also for an entry never assigned.
int varstore_read(int32_t key, int id, ExprValue* out) {
  value_init(out);
  uint32_t pos = varstore_find(key, id);
  if (!pos) return 0;
  ExprValue* v = varentry_value(varstore_entry(pos));
  if (all_zero(v))
    value_set_int(0, out);
  else
    *out = *v;
  return 1;
}

namespace {
// Stores the value at an entry; the old value's 16 bytes go to *old (released unless kept).
int put_at(uint32_t pos, ExprValue* value, ExprValue* old_out) {
  // This must come before the old value is released. A variable assigned to itself arrives as
  // bytes naming the entry's own text block, and the copy has to be made while that block still
  // exists.
  if (value_externalise(value)) value_init(value);
  // An assigned "" stays a text: only a never-assigned entry is all zero.
  if (value_type(value) == VT_TEXT && value_text_kind(value) == TS_INLINE && value_inline_blank(value))
    value_set_assigned_blank(value);
  ExprValue* entry = varentry_value(varstore_entry(pos));
  ExprValue old = *entry;
  *entry = *value;
  if (old_out) *old_out = old;
  value_release_stored(&old);
  return 1;
}
}  // namespace

bool var_slot_resolve(int32_t context, int id, int32_t icon, VarSlot* out) {
  // Set first so that each early return leaves a slot no current epoch can match.
  out->epoch = 0;
  int cls = var_class(id);
  if (cls != kVarUser && cls != kVarRuntime) return false;
  int32_t key = var_key_context(context, icon);
  if (!key) return false;
  var_bind_by_name(&key, &id);
  // Binding a library variable may change both key and id, and the target may be a run-time
  // variable, so the class is read again before the lookup is chosen.
  cls = var_class(id);
  uint32_t pos = cls == kVarUser ? varstore_find(key, id) : cls == kVarRuntime ? search(key, id) : 0;
  // The epoch goes into the slot after the lookup, because varstore_find may insert the entry and
  // advance it; an epoch taken earlier would be out of date at once.
  if (!pos || !g_rt.base) return false;
  *out = VarSlot{g_varstore_epoch, world_generation(), context, pos, id, key};
  return true;
}

// Position 0 is a useful answer here: it records that the variable has no entry. An insert
// advances the epoch, so the absence is not believed for longer than it holds.
void varstore_system_slot(int id, VarSlot* out) {
  const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(g_piece_slot) << 16);
  const uint32_t pos = g_rt.base ? search(key, id) : 0;
  *out = VarSlot{g_varstore_epoch, world_generation(), 0, pos, id, key};
}

// Extends the stored text inside its own block instead of building a new value. A return of 0
// means the text is unchanged and the caller has to take the ordinary way of assigning. The text
// passed in must not lie in this block, since the resize may move it. The change is not marked for
// the watches here.
int var_slot_append(const VarSlot& s, const char* text, uint32_t len) {
  ExprValue* v = var_slot_value(s);
  if (value_type(v) != VT_TEXT || value_text_kind(v) != TS_USERREC) return 0;
  const int16_t n = value_text_block(v);
  const uint32_t size = value_text_size(v);  // characters and NUL
  if (n <= 0 || size < 1 || size - 1 + len > kMaxTextChars) return 0;
  const RecordId id = ublock(n);
  MemHandle h = rec_load(id);
  if (!h) return 0;
  char* p = static_cast<char*>(mem_addr(h));
  const uint32_t have = mem_handle_size(h);
  if (!p || size > have || p[size - 1] != 0) {
    rec_release(id, 0);
    return 0;
  }
  // The size already counts one terminator: "abc" has size 4, and adding "de" needs 6 bytes, with
  // the new characters starting at index 3 over the old NUL and the new NUL at index 5.
  const uint32_t need = size + len;
  if (need > have) {
    // Doubling keeps a long run of small appends from resizing each time: a full block of 100
    // bytes grows to 200. From half the text limit on it goes straight to the largest text plus
    // its NUL.
    uint32_t grow = have < kMaxTextChars / 2 ? have * 2 : kMaxTextChars + 1;
    if (grow < need) grow = need;
    if (!mem_resize_handle(h, grow, kMemMoveable) || !(p = static_cast<char*>(mem_addr(h)))) {
      rec_release(id, 0);
      return 0;
    }
  }
  std::memcpy(p + size - 1, text, len);
  p[need - 1] = 0;
  if (rec_block_write(static_cast<uint16_t>(n), h, need) != 0) {
    p[size - 1] = 0;  // the block keeps its old text
    rec_release(id, 0);
    return 0;
  }
  rec_release(id, 0);
  value_set_text_size(v, need);
  return 1;
}

int varstore_put(int32_t key, int id, ExprValue* value) {
  uint32_t pos = varstore_find(key, id);
  return pos ? put_at(pos, value, nullptr) : 0;
}

// An existing entry is kept but emptied, and what its value owned is released; a run-time variable
// declared again therefore starts out blank.
int varstore_insert_empty(int32_t key, int id) {
  if (!g_rt.has_array) return 0;
  uint8_t probe[kVarEntrySize];
  probe_of(key, id, probe);
  uint32_t at = 0;
  uint32_t pos = search(key, id, &at);
  if (pos) {
    ExprValue old;
    ExprValue* v = varentry_value(varstore_entry(pos));
    old = *v;
    value_init(v);
    value_release_stored(&old);
    return 1;
  }
  bool inserted = array_insert(at, probe);
  return inserted ? 1 : 0;
}

void varstore_remove(int32_t key, int id) {
  uint32_t pos = search(key, id);
  if (!pos) return;
  // The bytes are copied out first, because after the delete the position no longer names this
  // entry. If the delete fails the entry still owns its value, so nothing is released.
  ExprValue old = *varentry_value(varstore_entry(pos));
  bool deleted = array_delete(pos);
  if (!deleted) return;
  // The owner link goes while the reference is still held, since releasing it may be the end of
  // the container.
  if (value_is_container(&old)) list_var_owner_remove(key, static_cast<int16_t>(id), &old);
  value_release_stored(&old);
}

// ---- store form ----------------------------------------------------------------------------------------
int value_externalise(ExprValue* v) {
  // Turns a text into a form an entry may own: inline, a piece record, or a user-records block of
  // its own. Values that are not texts pass through with 0. When an error is returned the value is
  // already emptied or freed, so callers have no text left to clean up.
  if (value_type(v) != VT_TEXT) return 0;
  int kind = value_text_kind(v);
  if (kind == TS_INLINE || kind == TS_RECORD) return 0;
  MemHandle block{};
  uint32_t len = 0;
  if (kind == TS_HANDLE) {
    len = value_text_length(v);
    // Eight bytes fit inline with the NUL: "1234567" is kept in the value itself, while "12345678"
    // needs a block.
    if (len + 1 <= 8) {
      ExprValue in;
      {
        // The inner scope ends the lock before value_free gives up the handle it is reading from.
        TextLock t(v);
        value_set_text_n(&in, t.get(), len);
      }
      value_free(v);
      *v = in;
      return 0;
    }
    block = value_text_handle(v);
    if (mem_handle_size(block) < len + 1) {
      value_free(v);
      return kErrOutOfMemory;
    }
  } else if (kind == TS_USERREC || kind == TS_BORROWED) {
    {
      // A text of kind 3 is copied although it is already in the user records: the value may be a
      // plain read of another variable, and two entries must not own one block.
      TextLock t(v);
      len = static_cast<uint32_t>(std::strlen(t.get()));
      if (kind == TS_BORROWED && len + 1 <= 8) {
        ExprValue in;
        value_set_text_n(&in, t.get(), len);
        *v = in;
        return 0;
      }
      block = mem_handle_from_bytes(t.get(), len + 1);
    }
    if (!block) {
      value_init(v);
      return kErrOutOfMemory;
    }
  } else {
    value_init(v);
    return 0;
  }
  uint16_t n = rec_block_new();
  if (!n) {
    mem_free_handle(block);
    value_init(v);
    return kErrTooMany;
  }
  if (rec_block_write(n, block, len + 1) != 0) {
    mem_free_handle(block);
    // The block number was taken just above and no value names it yet, so it is deleted here or
    // nothing would ever free it.
    rec_delete(ublock(static_cast<int16_t>(n)));
    value_init(v);
    return kErrOutOfMemory;
  }
  rec_release(ublock(static_cast<int16_t>(n)), 0);
  value_set_userrec_text(v, static_cast<int16_t>(n), len + 1);
  return 0;
}

// Gives up only what a stored value owns: a user-records block or a container reference. Record
// texts belong to their piece file and are left alone. The value ends empty, so a second call on
// it does nothing.
void value_release_stored(ExprValue* v) {
  if (value_type(v) == VT_TEXT && value_text_kind(v) == TS_USERREC) {
    int16_t n = value_text_block(v);
    if (n > 0) rec_delete(ublock(n));
  } else if (value_is_container(v)) {
    list_value_release(v);
  }
  value_init(v);
}

// ---- library binding -----------------------------------------------------------------------------
namespace {
[[gnu::noinline]] void bind_to_target(int32_t* key, int* id, bool icon_context) {
  char name[kRuntimeNameMax + 1];
  if (!var_name(*key, *id, name, sizeof name) || !*name) return;
  // An icon variable of a library moves to the icon the library runs for, or stays put when there
  // is none; a file variable moves to the current piece's file.
  int32_t target = icon_context ? (g_rt.context_icon ? g_rt.context_icon : *key)
                                : static_cast<int32_t>(static_cast<uint32_t>(g_piece_slot) << 16);
  if (target == *key) return;
  // A variable declared in the target comes before a run-time one of the same name. If neither
  // exists, a run-time variable is made and seeded with the library variable's initial value.
  int nid = var_id_by_name(target, name);
  if (!nid) nid = dynvar_find(target, name);
  if (!nid) {
    nid = dynvar_declare(name, target);
    if (!nid) return;
    ExprValue init;
    if (var_initial_get(*key, *id, &init)) varstore_put_create(target, nid, &init);
    value_free(&init);
  }
  *key = target;
  *id = nid;
}
}  // namespace

void var_bind_by_name(int32_t* key, int* id) {
  if (var_class(*id) != kVarUser || !*key) return;
  int slot = node_slot(static_cast<NodeId>(*key));
  bool icon_context = (*key & 0xFFFF) != 0;
  // Applies to library files and to icons under node 2 of their file, the same subtree in_library
  // tests for. All other keys are left as they are.
  bool applies = world_is_library(slot) ||
                 (icon_context && node_is_descendant(static_cast<NodeId>(*key), node_id(slot, 2)));
  if (applies) bind_to_target(key, id, icon_context);
}

// Ids are numbered per file, so a user variable is carried over by name, and 0 means the other
// file has no such name. Run-time and system ids are returned unchanged.
int var_id_translate(int32_t from_context, int id, int to_slot) {
  if (var_class(id) != kVarUser) return id;
  char name[kRuntimeNameMax + 1];
  if (!var_decl_name(from_context, id, name, sizeof name) || !*name) return 0;
  return var_id_by_name_in(to_slot, name);
}

// ---- run-time variables ----------------------------------------------------------------------------
int dynvar_declare(const char* name, int32_t context) {
  int16_t block = g_rt.state.names;
  if (!block || !name || !*name) return 0;
  char cut[kRuntimeNameMax + 1];
  // dynvar_find cuts names in the same way, so an overlong name declared once is found again by
  // its full spelling.
  std::snprintf(cut, sizeof cut, "%s", name);
  NameSearch s{cut, 0};
  urec_for_each_field(static_cast<uint16_t>(block), name_match, &s);
  int id = s.found;
  if (id) {
    // A known name keeps its id and gains one reference, as the same id can be held under several
    // contexts; dynvar_release takes the reference back.
    FieldLock f = urec_field_lock(static_cast<uint16_t>(block), static_cast<uint16_t>(id));
    if (f && f.length() >= 4) {
      le::put32(f.data(), le::u32(f.data()) + 1);
      f.mark_changed();
    }
  } else {
    // Ids are never reused and never leave their class.
    if (g_rt.next_runtime > kRuntimeLast) return 0;
    id = g_rt.next_runtime;
    uint8_t field[4 + kRuntimeNameMax + 1] = {};
    size_t n = std::strlen(cut);
    le::put32(field, 1);
    std::memcpy(field + 4, cut, n + 1);
    // The field is the 4-byte count, the name and its NUL: "abc" takes 8 bytes. next_runtime moves
    // on only after this write succeeds, so a failed one does not use up the id.
    if (urec_set_field(static_cast<uint16_t>(block), static_cast<uint16_t>(id), field, static_cast<uint32_t>(4 + n + 1))) return 0;
    g_rt.next_runtime = id + 1;
    g_rt.state.next_runtime = static_cast<int16_t>(g_rt.next_runtime > 0x7FFF ? 0x7FFF : g_rt.next_runtime);
  }
  if (!varstore_insert_empty(context, id)) {
    // Takes back the reference just counted, and with it the name when this was its first use.
    dynvar_release(context, id);
    return 0;
  }
  return id;
}

void dynvar_release(int32_t context, int id) {
  int16_t block = g_rt.state.names;
  if (block && var_class(id) == kVarRuntime) {
    FieldLock f = urec_field_lock(static_cast<uint16_t>(block), static_cast<uint16_t>(id));
    if (f) {
      // A field too short to hold a count is dropped as well. Otherwise a count of 2 becomes 1 and
      // the name stays, while 1 becomes 0 and the name goes.
      bool drop = true;
      if (f.length() >= 4) {
        int32_t count = le::i32(f.data()) - 1;
        le::put32(f.data(), static_cast<uint32_t>(count));
        drop = count < 1;
      }
      if (!drop) f.mark_changed();
      // The lock has to end before the field can be deleted.
      f.unlock();
      if (drop) fg_delete_field(ublock(block), static_cast<uint16_t>(id));
    }
  }
  varstore_remove(context, id);
}

// ---- writes by kind ----------------------------------------------------------------------------------
int var_set_text(int32_t context, int id, int32_t icon, const char* text) {
  ExprValue v;
  if (!text) text = "";
  // The caller's text is only borrowed for the call: when the variable is stored, put_at copies it
  // inline or into a block, so no pointer to it remains in the store.
  value_set_borrowed(&v, text, static_cast<uint32_t>(std::strlen(text)));
  int r = var_set(context, id, icon, &v);
  return r;
}

int var_set_text_handle(int32_t context, int id, int32_t icon, MemHandle h) {
  ExprValue v;
  value_set_text_handle(&v, h);
  int r = var_set(context, id, icon, &v);
  // The handle is given away in either case: a refused one is freed here, so the caller must not
  // use or free it afterwards.
  if (!r) value_free(&v);
  return r;
}

int var_set_number(int32_t context, int id, int32_t icon, int32_t n) {
  ExprValue v;
  value_set_int(n, &v);
  return var_set(context, id, icon, &v);
}

int var_reset_one(int32_t context, int id, int32_t icon) {
  int32_t ctx = (icon & 0xFFFF) ? icon : (context & ~0xFFFF);
  ExprValue init;
  var_initial_get(ctx, id, &init);
  int r = var_set(context, id, icon, &init);
  if (!r) value_free(&init);
  return r;
}

// ---- changed-variable maps ----------------------------------------------------------------------------
int varchg_alloc() {
  varchg_free();
  int32_t piece = static_cast<int32_t>(static_cast<uint32_t>(g_piece_slot) << 16);
  // One bit per id, rounded up to whole bytes: 20 ids need (20 + 7) / 8 = 3 bytes. The map is
  // sized for the piece current at this moment, and change_bit ignores ids past its end.
  uint32_t n = static_cast<uint32_t>(var_max_id(piece));
  g_rt.changed_bytes[0] = (n + 7) / 8;
  g_rt.changed_bytes[1] = (kSysVarCount + 7) / 8;
  for (int i = 0; i < 2; ++i) {
    g_rt.changed[i] = mem_alloc_handle(g_rt.changed_bytes[i], kMemMoveZero);
    if (!g_rt.changed[i]) {
      // Both maps exist or neither does; a failure on the second also frees the first.
      varchg_free();
      return kErrOutOfMemory;
    }
  }
  g_rt.any_changed = false;
  return 0;
}

void varchg_free() {
  for (int i = 0; i < 2; ++i) {
    if (g_rt.changed[i]) mem_free_handle(g_rt.changed[i]);
    g_rt.changed[i] = MemHandle{};
    g_rt.changed_bytes[i] = 0;
  }
  g_rt.any_changed = false;
}

namespace {
uint8_t* change_bit(int id, uint8_t* mask) {
  int map, bit;
  // Id 10 is bit 9, which is byte 1 with mask 0x02. Ids outside the two ranges, or past the
  // allocated bytes, have no bit and give null, leaving *mask unset.
  if (id >= 1 && id <= 0x2000) {
    map = 0;
    bit = id - 1;
  } else if (id >= kSysVarFirst && id <= 0x3000) {
    map = 1;
    bit = id - kSysVarFirst;
  } else {
    return nullptr;
  }
  if (!g_rt.changed[map] || static_cast<uint32_t>(bit / 8) >= g_rt.changed_bytes[map]) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(mem_addr(g_rt.changed[map]));
  if (!p) return nullptr;
  *mask = static_cast<uint8_t>(1u << (bit % 8));
  return p + bit / 8;
}
}  // namespace

void varchg_mark(int id) {
  track_request_settle();
  // Set before the bit is looked up, so a change to a variable without a bit of its own still
  // shows in varchg_any.
  g_rt.any_changed = true;
  uint8_t m;
  if (uint8_t* p = change_bit(id, &m)) *p |= m;
}

int varchg_test(int id) {
  uint8_t m;
  uint8_t* p = change_bit(id, &m);
  return p && (*p & m) ? 1 : 0;
}

void varchg_clear() {
  g_rt.any_changed = false;
  for (int i = 0; i < 2; ++i)
    if (uint8_t* p = static_cast<uint8_t*>(mem_addr(g_rt.changed[i]))) std::memset(p, 0, g_rt.changed_bytes[i]);
}

int varchg_any() { return g_rt.any_changed ? 1 : 0; }

void track_layer_changed(int32_t item) {
  if (track_global_mask() & (1u << 1)) varchg_mark(kSysVarLayer);
  track_notify(5, item);
}

void expr_context_icon_set(int32_t icon) {
  // bind_to_target picks its target by this icon, so slots resolved under another icon may name
  // the wrong variable. Setting the same icon again keeps the resolved slots usable.
  if (g_rt.context_icon != icon) epoch_advance();
  g_rt.context_icon = icon;
}

// ---- slot blocks -----------------------------------------------------------------------------------------
const char* textslot_lock(int icon, uint16_t* length) { return text_slot_lock(g_rt.state.entry_text, icon, length); }
void textslot_unlock(int icon, const char* p) { text_slot_unlock(g_rt.state.entry_text, icon, p); }
const char* textslot2_lock(int icon, uint16_t* length) { return text_slot_lock(g_rt.state.history, icon, length); }
void textslot2_unlock(int icon, const char* p) { text_slot_unlock(g_rt.state.history, icon, p); }

int entry_text_set(int icon, const char* text) {
  if (!g_rt.state.entry_text || icon <= 0 || icon > 0xFFFF) return 0;
  if (!text) text = "";
  size_t n = std::strlen(text);
  // Cuts the text so that it and its NUL fit one field; the string below supplies the terminator
  // at the cut.
  if (n + 1 > kTagMaxEntry) n = kTagMaxEntry - 1;
  std::string t(text, n);
  int r = urec_set_field(static_cast<uint16_t>(g_rt.state.entry_text), static_cast<uint16_t>(icon), t.c_str(),
                         static_cast<uint32_t>(n + 1));
  track_notify(13, icon);
  return r == 0 ? 1 : 0;
}

int textslot2_clear(int icon) {
  if (!g_rt.state.history || icon <= 0 || icon > 0xFFFF) return 0;
  // Writes a one-byte empty text rather than deleting the field, so a later lock finds "" and not
  // null.
  return urec_set_field(static_cast<uint16_t>(g_rt.state.history), static_cast<uint16_t>(icon), "", 1) == 0;
}

int textslot2_append(int32_t interaction, int32_t response) {
  int icon = node_number(static_cast<NodeId>(interaction));
  if (!g_rt.state.history || !icon) return 0;
  // Value 1 adds the icon's entry text to the history; 0 and 2 add the response's 1-based place
  // among the interaction's children. With a history of "1,3" and the second child matched, the
  // result is "1,3,2". Any other value adds nothing.
  int32_t option = node_get_prop(static_cast<NodeId>(interaction), 0x20904F0);
  std::string add;
  if (option == 1) {
    uint16_t len = 0;
    const char* p = textslot_lock(icon, &len);
    add = p ? p : "";
    textslot_unlock(icon, p);
  } else if (option == 0 || option == 2) {
    int pos = 0, k = 0;
    // A file cannot have more children than nodes, so this bound ends the walk even if the sibling
    // links run in a circle.
    NodeId limit = node_count(node_slot(static_cast<NodeId>(interaction)));
    for (NodeId c = node_first_child(static_cast<NodeId>(interaction)); c && static_cast<NodeId>(k) <= limit;
         c = node_next_sibling(c)) {
      ++k;
      if (c == static_cast<NodeId>(response)) {
        pos = k;
        break;
      }
    }
    if (!pos) return 0;
    add = std::to_string(pos);
  } else {
    return 0;
  }
  uint16_t len = 0;
  const char* old = textslot2_lock(icon, &len);
  std::string h = old ? old : "";
  textslot2_unlock(icon, old);
  std::string text = h + (h.empty() ? "" : ",") + add;
  // A history that would outgrow one field is refused whole and the stored one stays as it was.
  if (text.size() + 1 > kTagMaxEntry) return 0;
  return urec_set_field(static_cast<uint16_t>(g_rt.state.history), static_cast<uint16_t>(icon), text.c_str(),
                        static_cast<uint32_t>(text.size() + 1)) == 0;
}

int valslot_get(int icon, ExprValue* out) { return value_slot_get(g_rt.state.event_values, icon, out); }
// The slot adds a container reference of its own here, so the caller keeps its own. valslot2_put
// adds none, and its caller must already hold the reference the slot will give up later.
int valslot_put(int icon, ExprValue* v) { return value_slot_put(g_rt.state.event_values, icon, v, true); }
int valslot2_get(int icon, ExprValue* out) { return value_slot_get(g_rt.state.preroll, icon, out); }
int valslot2_put(int icon, ExprValue* v) { return value_slot_put(g_rt.state.preroll, icon, v, false); }

// ---- the scope rule ------------------------------------------------------------------------------------
namespace {
int32_t matched_of(int32_t icon) { return icon ? engine_services().matched_response(icon) : 0; }
bool in_library(int32_t icon) {
  return icon && node_is_descendant(static_cast<NodeId>(icon), node_id(node_slot(static_cast<NodeId>(icon)), 2));
}
bool is_type(int32_t icon, int type) { return node_is_valid(static_cast<NodeId>(icon)) && node_type(static_cast<NodeId>(icon)) == type; }
}  // namespace

int32_t sysvar_scope_icon(int32_t context, int index, int32_t icon, int kind) {
  const EngineServices& engine = engine_services();
  // Library icons read the variables of the piece icon they run for.
  if (g_rt.context_icon) {
    if (in_library(context)) context = g_rt.context_icon;
    if ((icon & 0xFFFF) && in_library(icon)) icon = g_rt.context_icon;
  }
  // No icon was named, so the kind alone picks one: the context itself, or what the engine reports
  // as current. 0 means there is no icon to read from.
  if (!(icon & 0xFFFF)) {
    switch (kind) {
      case 1: return context;
      case 2: return engine.current_interaction();
      case 3: return engine.current_decision();
      case 4:
        // Indexes 12 and 93 go to the current interaction's matched response even when the context
        // is itself a response; other indexes of this kind prefer such a context.
        if (index == 12 || index == 93 || !node_is_valid(static_cast<NodeId>(context)) ||
            !node_parent_is_type4(static_cast<NodeId>(context)))
          return matched_of(engine.current_interaction());
        return context;
      case 5: return matched_of(engine.current_decision());
      case 6: return engine.context_icon();
      case 7: return engine.current_framework();
      case 16: return is_type(context, 15) ? context : 0;
      default: return 0;
    }
  }
  if (!node_is_valid(static_cast<NodeId>(icon))) return 0;
  NodeId n = static_cast<NodeId>(icon);
  switch (kind) {
    case 2: return is_type(icon, 4) ? icon : 0;
    case 3: return is_type(icon, 5) ? icon : 0;
    case 4:
      // Naming the type 4 icon itself means its matched response, while naming one of its children
      // means that child. Any other icon is out of scope and gives 0. Kind 5 follows the same
      // pattern for type 5.
      if (is_type(icon, 4)) return matched_of(icon);
      return node_parent_is_type4(n) ? icon : 0;
    case 5:
      if (is_type(icon, 5)) return matched_of(icon);
      return node_parent_is_type5(n) ? icon : 0;
    case 7: return is_type(icon, 12) ? icon : 0;
    case 16: return is_type(icon, 15) ? icon : 0;
    case 1: case 6: case 8: return icon;
    default: return 0;
  }
}

// ---- ArrayGet and ArraySet ---------------------------------------------------------------------------
void fn_array_get(int argc, ExprValue* args, ExprValue* result) {
  value_init(result);
  if (argc < 1) return;
  int32_t i = value_int(&args[0]);
  if (i < 0 || i > kArraySlotMax) return;
  ExprValue stored;
  // Index i lives in field i + 1, because field 0 is not usable: ArrayGet(0) reads field 1.
  // fn_array_set has to use the same offset.
  if (!value_slot_get(g_rt.state.array, i + 1, &stored)) return;
  // The result must be a copy of its own, since the stored value still belongs to the slot and a
  // later ArraySet would release its text.
  if (value_copy(result, &stored)) value_init(result);
}

void fn_array_set(int argc, ExprValue* args, ExprValue* result) {
  value_init(result);
  if (argc < 2) return;
  if (g_assign_forbidden && g_assign_forbidden()) {
    expr_set_eval_error(12);
    return;
  }
  int32_t i = value_int(&args[0]);
  if (i < 0 || i > kArraySlotMax || !g_rt.state.array) return;
  ExprValue v;
  // A copy is stored, so the argument stays with the caller whether or not the write succeeds.
  if (value_copy(&v, &args[1])) {
    expr_set_eval_error(11);
    return;
  }
  if (value_type(&v) == VT_TEXT && value_text_kind(&v) != TS_INLINE && value_text_kind(&v) != TS_RECORD &&
      value_externalise(&v)) {
    expr_set_eval_error(11);
    return;
  }
  if (!value_slot_put(g_rt.state.array, i + 1, &v, false)) {
    value_release_stored(&v);
    return;
  }
  if (value_copy(result, &v)) value_init(result);
}

void varstore_functions_install() {
  sysfn_set_handler(kFnArrayGet, fn_array_get);
  sysfn_set_handler(kFnArraySet, fn_array_set);
}

// ---- the variable access ---------------------------------------------------------------------------------
int var_get(int32_t context, int id, int32_t icon, ExprValue* out) {
  value_init(out);
  int cls = var_class(id);
  if (cls == kVarSystem) {
    sysvar_get(context, id, icon, out);
  } else if (cls == kVarUser || cls == kVarRuntime) {
    int32_t key = var_key_context(context, icon);
    if (key) {
      var_bind_by_name(&key, &id);
      // A binding that fails leaves key and id as they were, so the variable is then read under
      // its own context.
      if (var_class(id) == kVarUser || var_class(id) == kVarRuntime) varstore_read(key, id, out);
    }
  }
  return value_is_empty(out) ? 0 : 1;
}

int var_set(int32_t context, int id, int32_t icon, ExprValue* value) {
  ExprValue old;
  value_init(&old);
  // Stays 0 for system variables, so their container owner links are filed under key 0 and the id.
  int32_t key = 0;
  int cls = var_class(id);
  if (cls == kVarSystem) {
    SysVarEntry row;
    if (!sysvar_entry_copy(id, &row)) return 0;
    // The old value matters only for a container's owner link: other rows are not read (a row
    // read through a plug-in, a course-management one say, would ask the plug-in for nothing).
    if (row.value_type == VT_LIST || row.value_type == VT_PROPLIST || row.value_type == VT_EVENT)
      var_get(context, id, icon, &old);
    sysvar_set(context, id, icon, value);
  } else {
    key = var_key_context(context, icon);
    if (!key) return 0;
    var_bind_by_name(&key, &id);
    cls = var_class(id);
    uint32_t pos = cls == kVarUser ? varstore_find(key, id) : cls == kVarRuntime ? search(key, id) : 0;
    // Returns before the value has been touched, so on 0 the caller still owns it;
    // var_set_text_handle relies on this to free its handle.
    if (!pos || !put_at(pos, value, &old)) return 0;
  }
  if (track_global_mask() & (1u << 1)) varchg_mark(id);
  // The old link is removed before the new one is added. In the other order, assigning the
  // container a variable already holds would take away the link just made.
  if (value_is_container(&old)) list_var_owner_remove(key, static_cast<int16_t>(id), &old);
  if (value_is_container(value)) list_var_owner_add(key, static_cast<int16_t>(id), value);
  // A system variable's old value came from its read rule: a text in a handle is the reader's.
  if (cls == kVarSystem && value_type(&old) == VT_TEXT && value_text_kind(&old) == TS_HANDLE) value_free(&old);
  return 1;
}

int varstore_get(int32_t key, int id, ExprValue* out) {
  value_init(out);
  // Key 0 stands for the current piece's file. This is a plain lookup that creates nothing, unlike
  // varstore_read, and it returns a never-assigned entry as its raw zero bytes.
  if (!key) key = static_cast<int32_t>(static_cast<uint32_t>(g_piece_slot) << 16);
  uint32_t pos = search(key, id);
  if (!pos) return 0;
  *out = *varentry_value(varstore_entry(pos));
  return 1;
}

int varstore_put_create(int32_t key, int id, ExprValue* value) {
  if (!key) key = static_cast<int32_t>(static_cast<uint32_t>(g_piece_slot) << 16);
  if (varstore_put(key, id, value)) return 1;
  // The first try has already created a user variable if it could be, and a run-time variable must
  // have been declared, so only a system variable is given an entry here.
  if (var_class(id) != kVarSystem || !varstore_insert_empty(key, id)) return 0;
  return varstore_put(key, id, value);
}

int dynvar_find(int32_t context, const char* name) {
  int16_t block = g_rt.state.names;
  if (!block || !name) return 0;
  char cut[kRuntimeNameMax + 1];
  std::snprintf(cut, sizeof cut, "%s", name);
  NameSearch s{cut, 0};
  urec_for_each_field(static_cast<uint16_t>(block), name_match, &s);
  if (!s.found) return 0;
  // Held under the context itself, or for an icon under the icon's file.
  ExprValue v;
  // The name alone is not enough, as names are shared by all contexts: the id counts only if an
  // entry exists under this context. For icon 0x1000A the second try looks under 0x10000.
  if (varstore_get(context, s.found, &v)) return s.found;
  return (context & 0xFFFF) && varstore_get(context & ~0xFFFF, s.found, &v) ? s.found : 0;
}

int32_t expr_context_icon() { return g_rt.context_icon; }

int expr_icon_by_title(int file_slot, const char* title, int32_t* icon) {
  *icon = 0;
  static const char* kReserved[] = {"Untitled", "Calcs from Map", "DeletedIcon", "DeletedFunction", "DeletedVariable"};
  if (!title || !*title) return kExprTitleReserved;
  for (const char* r : kReserved)
    if (var_names_equal(r, title)) return kExprTitleReserved;
  // The three failures are kept apart: an empty or reserved title, no icon with the title, and
  // more than one. *icon is 0 in each of them.
  int unique = 0;
  NodeId n = node_find_by_title(file_slot, title, 0, &unique);
  if (!n) return kExprNoSuchIcon;
  if (!unique) return kExprTitleNotUnique;
  *icon = static_cast<int32_t>(n);
  return 0;
}

bool script_icon_valid(int32_t icon) { return node_is_valid(static_cast<NodeId>(icon)) != 0; }

int script_icon_title(int32_t icon, char* buf, int size) {
  if (size <= 0) return 0;
  // Emptied before the icon is checked, so a caller that ignores the result reads "" for an
  // invalid icon.
  buf[0] = 0;
  if (!node_is_valid(static_cast<NodeId>(icon))) return 0;
  node_get_title(static_cast<NodeId>(icon), buf, static_cast<uint32_t>(size));
  return 1;
}

bool script_icon_in_library(int32_t icon) {
  return node_is_descendant(static_cast<NodeId>(icon), node_id(node_slot(static_cast<NodeId>(icon)), 2)) != 0;
}

