// Saving and restoring the variable store (see varsave.h).
//
// Invariants: between a fresh start or restore and a release or purge the store owns exactly one
// registry reference per container value in its array and in its event-value slots; a restore
// either completes or leaves the store without an array and without the containers it loaded.
#include "script/vars/varsave.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/taglist.h"
#include "script/lang/listval.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/symdict.h"
#include "script/functions/sysvar.h"
#include "script/vars/track.h"
#include "script/vars/uservar.h"
#include "script/vars/varstore.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recmgr.h"
#include "storage/records/urec.h"

namespace {

// Marks put on containers so that a walk handles each one once, even when it is shared or contains
// itself. The marks are cleared before and after each such walk.
constexpr uint16_t kMarkSaved = 4, kMarkReleased = 2;

RecordId ublock(int16_t n) { return rec_id(kUserRecordsSlot, static_cast<uint16_t>(n)); }
VarStoreState& st() { return varstore_rt().state; }

// A new empty tagged block under a new number; 0 or the error.
int new_tag_block(int16_t* number) {
  uint16_t n = rec_block_new();
  if (!n) return rec_last_error ? rec_last_error : kErrTooMany;
  MemHandle h = taglist_new();
  if (!h) return kErrOutOfMemory;
  int32_t r = rec_block_write(n, h, taglist_size(mem_addr(h), mem_handle_size(h)));
  if (r) {
    // The handle is freed here only on failure; after a successful write it belongs to the block.
    mem_free_handle(h);
    return r;
  }
  rec_release(ublock(static_cast<int16_t>(n)), 0);
  *number = static_cast<int16_t>(n);
  return 0;
}

int write_block(int16_t number, const void* data, uint32_t size) {
  if (!number) return kErrTooMany;
  // With size 0 the data pointer may be null, as for an empty vector, so the copy is given a valid
  // address to read nothing from.
  static const uint8_t kNothing = 0;
  MemHandle h = mem_handle_from_bytes(size ? data : &kNothing, size);
  if (!h) return kErrOutOfMemory;
  int32_t r = rec_block_write(static_cast<uint16_t>(number), h, size);
  if (r) {
    mem_free_handle(h);
    return r;
  }
  rec_release(ublock(number), 0);
  return 0;
}

// The bytes of a user-records block (its unpacked length); false when it cannot be read.
bool read_block(int16_t number, std::vector<uint8_t>* out) {
  out->clear();
  if (number <= 0) return false;
  MemHandle h = rec_block_read(static_cast<uint16_t>(number));
  if (!h) return false;
  uint32_t n = rec_dir_value(ublock(number), 1);
  // The recorded length is cut to the size of the memory really held, so a length that is too
  // large cannot make the copy run past the block.
  if (n > mem_handle_size(h)) n = mem_handle_size(h);
  const uint8_t* p = static_cast<const uint8_t*>(mem_addr(h));
  if (p) out->assign(p, p + n);
  rec_release(ublock(number), 0);
  return p != nullptr;
}

// The 16-byte values of a tagged block's fields, in field order.
struct SlotField {
  uint16_t tag;
  ExprValue v;
};
// Copies the values out, so a caller can write fields of the same block while going through the
// result, as restore_slot_block does. Fields that are not 16 bytes long are left out.
std::vector<SlotField> slot_fields(int16_t block) {
  std::vector<SlotField> out;
  if (!block) return out;
  urec_for_each_field(static_cast<uint16_t>(block), [](uint16_t tag, void* data, uint16_t len, void* arg, int*) {
    if (len == 16) {
      SlotField f{tag, {}};
      std::memcpy(f.v.b, data, 16);
      static_cast<std::vector<SlotField>*>(arg)->push_back(f);
    }
    return 1;
  }, &out);
  return out;
}

// ---- saving ------------------------------------------------------------------------------------------
struct SaveCtx {
  // Symbols are saved by name in a dictionary of their own, because live symbol numbers mean
  // nothing to a later session. Saved values hold this dictionary's numbers.
  SymbolDictionary snap;
  // Set by renumber_elements, which has no result of its own; save_container and varstore_save
  // check it.
  bool failed = false;
};

// Symbol values become snapshot numbers in the serialised elements of a container.
void renumber_elements(SaveCtx* c, uint8_t* elems, uint32_t count);

// Turns a live number into a name and the name into a snapshot number, so the same symbol gets the
// same number wherever it occurs. Number 0 stays 0. The value passed in is changed, so it must be
// a copy.
bool snapshot_symbol(SaveCtx* c, ExprValue* v) {
  int32_t n = value_int(v);
  if (!n) return true;
  char name[kSymbolNameMax + 1];
  if (!symbol_name(n, name, sizeof name)) return false;
  int32_t s = symdict_find_or_add(&c->snap, name);
  if (!s) return false;
  value_set_payload(v, static_cast<uint32_t>(s));
  return true;
}

void externalise_elements(LinearList& l) {
  for (ExprValue& e : l.elems)
    if (value_type(&e) == VT_TEXT && (value_text_kind(&e) == TS_HANDLE || value_text_kind(&e) == TS_BORROWED))
      if (value_externalise(&e)) value_init(&e);
}

// Writes a container (and those nested in it) once into the container block.
bool save_container(SaveCtx* c, const ExprValue* v) {
  if (!list_value_is_current(v) || list_mark_get(v) == kMarkSaved) return true;
  // Marked before its elements are followed, so a list that contains itself ends the recursion at
  // the test above.
  list_mark_set(v, kMarkSaved);
  ValueObject* o = list_from_value(v);
  std::vector<ExprValue> nested;
  auto visit = [&](LinearList& l) {
    externalise_elements(l);
    for (ExprValue& e : l.elems)
      if (value_is_container(&e)) nested.push_back(e);
  };
  if (auto* l = dynamic_cast<LinearList*>(o)) visit(*l);
  if (auto* p = dynamic_cast<PropList*>(o)) {
    visit(p->props);
    visit(p->values);
  }
  uint32_t size = 0;
  MemHandle h = list_value_store(v, &size);
  if (!h) return false;
  uint8_t* p = static_cast<uint8_t*>(mem_addr(h));
  // The stored form starts with a type byte, the byte length of the owner part and the element
  // count; the elements follow a 13-byte head and the owners. A list with no owners and three
  // elements needs 13 + 48 = 61 bytes.
  int t = p[0];
  if (t == VT_LIST || t == VT_PROPLIST || t == VT_EVENT) {
    uint32_t owners = le::u32(p + 1), count = le::u32(p + 5);
    // Property lists and events keep a property and a value for each entry, so they have twice as
    // many elements as their count.
    uint32_t elems = t == VT_LIST ? count : 2 * count;
    // Computed in 64 bits so that large counts cannot wrap round and pass the test.
    if (13 + static_cast<uint64_t>(owners) + 16ull * elems <= size) renumber_elements(c, p + 13 + owners, elems);
  }
  // The container is filed under its live registry number, which is the number the saved values
  // refer to and restore_container looks for.
  bool ok = !c->failed && urec_set_field(static_cast<uint16_t>(st().containers), static_cast<uint16_t>(value_list_number(v)), p, size) == 0;
  mem_free_handle(h);
  // Nested containers are written after this one's buffer is freed, so the recursion does not hold
  // a buffer for each level.
  for (const ExprValue& e : nested) ok = ok && save_container(c, &e);
  return ok;
}

void renumber_elements(SaveCtx* c, uint8_t* elems, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ExprValue e;
    // Elements start at an offset such as 13, which is not aligned for a value, so each is copied
    // out and back.
    std::memcpy(e.b, elems + 16 * i, 16);
    if (value_type(&e) == VT_SYMBOL) {
      if (!snapshot_symbol(c, &e)) c->failed = true;
      std::memcpy(elems + 16 * i, e.b, 16);
    }
  }
}

// One stored value of the saved copy: symbols renumbered in the copy, containers written.
bool save_value(SaveCtx* c, ExprValue* copy) {
  if (value_type(copy) == VT_SYMBOL) return snapshot_symbol(c, copy);
  if (value_is_container(copy)) return save_container(c, copy);
  return true;
}

// The saved form of a value-slot block: its live block when no symbol needs another number,
// else a renumbered copy under a block of its own.
int16_t save_slot_block(SaveCtx* c, int16_t block, int16_t* copy_number, bool* ok) {
  if (!block) return 0;
  std::vector<uint8_t> bytes;
  // A block that cannot be read is passed on by its own number and does not make the save fail.
  if (!read_block(block, &bytes)) return block;
  bool renumbered = false;
  MemHandle h = mem_handle_from_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!h) {
    *ok = false;
    return block;
  }
  struct Walk {
    SaveCtx* c;
    bool* ok;
    bool* renumbered;
  } w{c, ok, &renumbered};
  uint32_t flags = 0;
  taglist_walk(mem_addr(h), [](uint16_t, void* data, uint16_t len, void* arg, int*) {
    auto* w = static_cast<Walk*>(arg);
    if (len != 16) return 1;
    ExprValue v;
    std::memcpy(v.b, data, 16);
    // Tested before save_value replaces the live number. A symbol with number 0 needs no
    // renumbering and so does not force a copy.
    if (value_type(&v) == VT_SYMBOL && value_int(&v)) *w->renumbered = true;
    if (!save_value(w->c, &v)) *w->ok = false;
    std::memcpy(data, v.b, 16);
    return 1;
  }, &w, &flags, mem_handle_size(h));
  int16_t result = block;
  if (renumbered) {
    // The copy from an earlier save is replaced, not kept beside the new one. Its number stays in
    // g_slot_copies, where varstore_purge finds it too.
    if (*copy_number > 0) rec_delete(ublock(*copy_number));
    uint16_t n = rec_block_new();
    *copy_number = static_cast<int16_t>(n);
    if (n && write_block(static_cast<int16_t>(n), mem_addr(h), static_cast<uint32_t>(bytes.size())) == 0)
      result = static_cast<int16_t>(n);
    else
      *ok = false;
  }
  mem_free_handle(h);
  return result;
}

// Numbers of the renumbered copies made by save_slot_block: the first for the event values, the
// second for the preroll values. 0 means that there is no copy.
int16_t g_slot_copies[2] = {0, 0};

// ---- restoring -------------------------------------------------------------------------------------------
struct RestoreCtx {
  SymbolDictionary snap;
  bool has_snap = false;
  std::map<int32_t, ExprValue> loaded;  // saved registry number -> the rebuilt container's value
  std::vector<ExprValue> taken;         // one reference each, given back on failure
  int error = 0;
};

void restore_elements(RestoreCtx* c, LinearList& l);

// Tells whether a text's block number is one of the store's own. Zero and negative numbers count
// as such too, so the callers empty those texts as well.
bool is_state_block(int16_t n) {
  const VarStoreState& s = st();
  for (int16_t b : {s.values, s.sym_hash, s.sym_pool, s.plux, s.events, s.containers, s.names, s.entry_text,
                    s.event_values, s.preroll, s.array, s.history})
    if (n <= 0 || n == b) return true;
  return false;
}

// While the load is open the registry finds a rebuilt container by its saved number only.
bool addref_loaded(int32_t old, const ExprValue& rebuilt) {
  ExprValue probe = rebuilt;
  value_set_list_number(&probe, old);
  return list_value_addref(&probe) >= 0;
}

// The reverse of snapshot_symbol: saved number to name, then name to live number. Without a saved
// dictionary any symbol other than 0 fails the restore.
bool restore_symbol(RestoreCtx* c, ExprValue* v) {
  int32_t n = value_int(v);
  if (!n) return true;
  char name[kSymbolNameMax + 1];
  if (!c->has_snap || !symdict_name(&c->snap, n, name, sizeof name)) return false;
  int32_t live = symbol_from_name(name, 1);
  if (!live) return false;
  value_set_payload(v, static_cast<uint32_t>(live));
  return true;
}

// A saved container reference becomes a reference to its rebuilt container (one per holder).
bool restore_container(RestoreCtx* c, ExprValue* v) {
  int32_t old = value_list_number(v);
  auto it = c->loaded.find(old);
  // A container that was already rebuilt is shared, not loaded twice: two variables that held the
  // same list hold the same one again, each with its own reference.
  if (it != c->loaded.end()) {
    if (!addref_loaded(old, it->second)) return false;
    *v = it->second;
    return true;
  }
  std::vector<uint8_t> data;
  // Containers were saved as fields tagged with their registry number, and field tags have 16
  // bits, so a number outside 1 to 0xFFFF cannot name one.
  if (st().containers && old > 0 && old <= 0xFFFF) {
    FieldLock f = urec_field_lock(static_cast<uint16_t>(st().containers), static_cast<uint16_t>(old));
    if (f) data.assign(f.data(), f.data() + f.length());
  }
  if (data.empty()) {
    c->error = err_damaged(kErrFormatOld);
    return false;
  }
  ExprValue nv = *v;
  int r = list_value_load(data.data(), static_cast<uint32_t>(data.size()), &nv);
  if (r) {
    c->error = r == kErrOutOfMemory ? kErrOutOfMemory : err_damaged(kErrFormatOld);
    return false;
  }
  // The value gets the number that the container will have once the load is closed, while the
  // registry still uses the old one until then.
  value_set_list_number(&nv, list_load_translate(old));
  // Recorded before the elements are followed, so a list that contains itself finds its own entry
  // here instead of loading again.
  c->loaded[old] = nv;
  if (value_type(&nv) == VT_EVENT) engine_services().event_sender_clear(nv.b);
  // While the load is open the registry still finds the object by its saved number.
  ExprValue probe = nv;
  value_set_list_number(&probe, old);
  ValueObject* o = list_from_value(&probe);
  if (auto* l = dynamic_cast<LinearList*>(o)) restore_elements(c, *l);
  if (auto* p = dynamic_cast<PropList*>(o)) {
    restore_elements(c, p->props);
    restore_elements(c, p->values);
  }
  *v = nv;
  // restore_elements has no result, so trouble further down shows only in `error`.
  return !c->error;
}

void restore_elements(RestoreCtx* c, LinearList& l) {
  for (ExprValue& e : l.elems) {
    if (c->error) return;
    int t = value_type(&e);
    if (t == VT_TEXT && value_text_kind(&e) == TS_USERREC && is_state_block(value_text_block(&e))) {
      value_init(&e);
    } else if (t == VT_TEXT && value_text_kind(&e) == TS_RECORD) {
      value_set_text_record_slot(&e, static_cast<uint16_t>(vars_current_piece_slot()));
    } else if (t == VT_SYMBOL) {
      if (!restore_symbol(c, &e)) c->error = kErrOutOfMemory;
    } else if (value_is_container_type(t)) {
      // Nested references are renumbered when the load closes; only their objects load here,
      // and each holder beyond the first takes a reference of its own.
      int32_t old = value_list_number(&e);
      // Works on a copy so that the element keeps its saved number, which the closing of the load
      // still needs.
      ExprValue copy = e;
      if (c->loaded.count(old)) {
        if (!addref_loaded(old, c->loaded[old])) c->error = kErrOutOfMemory;
      } else if (!restore_container(c, &copy) && !c->error) {
        c->error = err_damaged(kErrFormatOld);
      }
    }
  }
}

// A stored value of the array or a slot: sanitised, then symbols and containers made live.
bool restore_value(RestoreCtx* c, ExprValue* v) {
  int t = value_type(v);
  if (t == VT_TEXT) {
    int k = value_text_kind(v);
    // The kind was read before this reset, so the two tests below still go by the original one.
    // Texts in handles or borrowed memory cannot come from a saved block and are emptied.
    if (k == TS_INLINE ? !value_inline_terminated(v) : (k != TS_RECORD && k != TS_USERREC)) value_init(v);
    if (k == TS_RECORD) value_set_text_record_slot(v, static_cast<uint16_t>(vars_current_piece_slot()));
    // A text never lives in one of the store's own blocks (releasing it would delete that block).
    if (k == TS_USERREC && is_state_block(value_text_block(v))) value_init(v);
    return true;
  }
  if (t == VT_SYMBOL) {
    if (restore_symbol(c, v)) return true;
    if (!c->error) c->error = kErrOutOfMemory;
    return false;
  }
  if (value_is_container_type(t)) {
    int32_t old = value_list_number(v);
    // Noted beforehand to tell a container that this call began to load from one that was already
    // there with holders of its own.
    bool was_loaded = c->loaded.count(old) != 0;
    if (!restore_container(c, v)) {
      // A container rebuilt for this value has no holder: it goes back with the rest.
      if (!was_loaded && c->loaded.count(old)) c->taken.push_back(c->loaded[old]);
      if (!c->error) c->error = kErrOutOfMemory;
      return false;
    }
    // One entry per holder: a list held by three variables is listed three times, and a failed
    // restore gives back three references.
    c->taken.push_back(*v);
    return true;
  }
  // Kinds that should not be stored become empty values; they do not fail the restore.
  if (t == VT_VARREF || t > VT_EVENT) value_init(v);
  return true;
}

bool restore_slot_block(RestoreCtx* c, int16_t block) {
  if (!block) return true;
  std::vector<SlotField> fields = slot_fields(block);
  for (SlotField& f : fields) {
    ExprValue before = f.v;
    if (!restore_value(c, &f.v)) return false;
    // Only changed values are written back, such as symbols and containers that received new
    // numbers.
    if (std::memcmp(before.b, f.v.b, 16) != 0 &&
        urec_set_field(static_cast<uint16_t>(block), f.tag, f.v.b, 16) != 0) {
      c->error = kErrOutOfMemory;
      return false;
    }
  }
  return true;
}

// Gives back the store's references: the containers of the array and of the value slots (with
// `delete_texts`, the texts they keep in blocks are deleted too).
void release_references(bool delete_texts) {
  VarStoreRuntime& rt = varstore_rt();
  list_marks_clear();
  auto give_back = [&](ExprValue* v) {
    if (value_is_container(v)) {
      // The mark limits only the deletion of texts to once per container. The reference is given
      // back below for every holder, since each one has its own.
      if (delete_texts && list_mark_get(v) != kMarkReleased) {
        list_mark_set(v, kMarkReleased);
        // An explicit stack takes the place of recursion, so deep nesting does not use up the call
        // stack. Containers are marked when pushed, so each is visited once.
        std::vector<ExprValue> stack{*v};
        while (!stack.empty()) {
          ExprValue cur = stack.back();
          stack.pop_back();
          ValueObject* o = list_from_value(&cur);
          auto each = [&](LinearList& l) {
            for (ExprValue& e : l.elems) {
              if (value_type(&e) == VT_TEXT && value_text_kind(&e) == TS_USERREC) {
                rec_delete(ublock(value_text_block(&e)));
                // The element is emptied after its block is deleted, so a later release of the
                // list does not delete the same number again.
                value_init(&e);
              } else if (value_is_container(&e) && list_mark_get(&e) != kMarkReleased) {
                list_mark_set(&e, kMarkReleased);
                stack.push_back(e);
              }
            }
          };
          if (auto* l = dynamic_cast<LinearList*>(o)) each(*l);
          if (auto* p = dynamic_cast<PropList*>(o)) {
            each(p->props);
            each(p->values);
          }
        }
      }
      // Comes after the walk over the elements, because giving back the last reference may destroy
      // the container.
      list_value_release(v);
    } else if (delete_texts) {
      value_release_stored(v);
    }
    // An emptied array entry holds no reference, so a further pass finds nothing to give back.
    value_init(v);
  };
  for (uint32_t i = 1; i <= varstore_count(); ++i) give_back(varentry_value(varstore_entry(i)));
  // slot_fields returns copies, so the values are given back while the bytes in these blocks stay
  // as they are.
  for (int16_t block : {rt.state.event_values, rt.state.preroll, rt.state.array})
    for (SlotField& f : slot_fields(block)) give_back(&f.v);
  list_marks_clear();
}

}  // namespace

namespace {
uint32_t g_generation = 1;
// Skips 0 when the counter wraps, so varstore_generation never returns 0.
void next_generation() {
  if (++g_generation == 0) g_generation = 1;
}
}  // namespace

// Lets a holder notice that the store was started, restored, released or purged since it last
// looked. Compare for difference, not for one step: a restore also releases, which moves the
// number on by two.
uint32_t varstore_generation() { return g_generation; }

// Begins an empty store. The references of an earlier store are given back first, while its state
// still names the blocks that hold them; resetting the state then forgets those blocks without
// deleting them.
int varstore_start() {
  VarStoreRuntime& rt = varstore_rt();
  next_generation();
  varstore_install_hooks();
  if (rt.has_array) release_references(false);
  if (!varstore_array_new()) return kErrOutOfMemory;
  if (int r = varchg_alloc()) return r;
  rt.state = VarStoreState{};
  rt.next_runtime = kRuntimeFirst;
  rt.state.next_runtime = static_cast<int16_t>(kRuntimeFirst);
  g_slot_copies[0] = g_slot_copies[1] = 0;
  if (!urec_slot) return 0;  // no records: a store without blocks
  uint16_t v = rec_block_new();
  if (!v) return rec_last_error ? rec_last_error : kErrTooMany;
  rt.state.values = static_cast<int16_t>(v);
  // The values block gets an empty body at once, while the four after it have only a number until
  // a save fills them.
  if (int r = write_block(rt.state.values, "", 0)) return r;
  int16_t* fresh[] = {&rt.state.sym_hash, &rt.state.sym_pool, &rt.state.plux, &rt.state.events};
  for (int16_t* f : fresh) {
    uint16_t n = rec_block_new();
    if (!n) return rec_last_error ? rec_last_error : kErrTooMany;
    *f = static_cast<int16_t>(n);
  }
  // These blocks are written field by field, so they need an empty tag list to start from.
  int16_t* tagged[] = {&rt.state.containers, &rt.state.names,   &rt.state.entry_text, &rt.state.event_values,
                       &rt.state.preroll,    &rt.state.history, &rt.state.array};
  for (int16_t* f : tagged)
    if (int r = new_tag_block(f)) return r;
  return 0;
}

// Writes the store into its blocks and a description of them into `resume`. After a failure in a
// value or block the rest is still written and the first error returned. With nothing to save
// into, the result is 0 and `resume` stays untouched.
int varstore_save(uint8_t resume[kVarResumeSize]) {
  VarStoreRuntime& rt = varstore_rt();
  if (!rt.has_array || !urec_slot || !rt.state.values) return 0;  // nothing to save into
  // Changes made for the saved form go into this copy, so the live store keeps its own block
  // numbers.
  VarStoreState saved = rt.state;
  // A host with nothing to stream (or none at all) leaves no armed events either; a stream that
  // cannot be written keeps the events block as it was.
  MemHandle h{};
  if (saved.plux) {
    uint32_t size = 0;
    h = plugin_services().plux_save(&size);
    bool ok = h && rec_block_write(static_cast<uint16_t>(saved.plux), h, size) == 0;
    if (ok) rec_release(ublock(saved.plux), 0);
    if (h && !ok) mem_free_handle(h);
    if (ok && saved.events) {
      uint32_t es = 0;
      MemHandle e = engine_services().events_save(&es);
      if (e && es && rec_block_write(static_cast<uint16_t>(saved.events), e, es) == 0)
        rec_release(ublock(saved.events), 0);
      else {
        if (e) mem_free_handle(e);
        saved.events = 0;
      }
    }
  }
  if (!h) saved.events = 0;
  SaveCtx c;
  if (symdict_init(&c.snap)) return kErrOutOfMemory;
  list_marks_clear();
  // The values are written from a copy; the live array keeps its live symbol numbers.
  uint32_t count = varstore_count();
  std::vector<uint8_t> copy(static_cast<size_t>(count) << rt.array.shift);
  if (count) std::memcpy(copy.data(), mem_addr(rt.array.block), copy.size());
  bool ok = true;
  for (uint32_t i = 0; i < count && ok; ++i) {
    // The value follows a 6-byte key in each entry. With a stride of 32 bytes, the entry at index
    // 2 starts at byte 64 and its value at byte 70.
    ExprValue* v = reinterpret_cast<ExprValue*>(copy.data() + (static_cast<size_t>(i) << rt.array.shift) + 6);
    ok = save_value(&c, v);
  }
  saved.event_values = save_slot_block(&c, rt.state.event_values, &g_slot_copies[0], &ok);
  saved.preroll = save_slot_block(&c, rt.state.preroll, &g_slot_copies[1], &ok);
  ok = ok && !c.failed;
  saved.entry_count = static_cast<int32_t>(count);
  // The saved field has 16 bits, so a larger next id is held at 0x7FFF instead of turning
  // negative.
  saved.next_runtime = static_cast<int16_t>(rt.next_runtime > 0x7FFF ? 0x7FFF : rt.next_runtime);
  int err = ok ? 0 : kErrOutOfMemory;
  if (int r = write_block(saved.values, copy.data(), static_cast<uint32_t>(copy.size())); r && !err) err = r;
  MemHandle hb{}, hp{};
  uint32_t bsize = 0, pused = 0;
  // Counted before the detach below, which takes the dictionary's memory away from it.
  const bool any_symbol = symblock_name_count(&c.snap.block) > 0;
  symdict_detach(&c.snap, &hb, &bsize, &hp, &pused);
  if (any_symbol && hb && hp) {
    if (int r = write_block(saved.sym_hash, mem_addr(hb), mem_handle_size(hb)); r && !err) err = r;
    if (int r = write_block(saved.sym_pool, mem_addr(hp), pused); r && !err) err = r;
  } else {
    // With no symbols to save, both numbers are 0 in the saved form, and the restore then skips
    // the dictionary.
    saved.sym_hash = saved.sym_pool = 0;
  }
  if (hb) mem_free_handle(hb);
  if (hp) mem_free_handle(hp);
  list_marks_clear();
  if (resume) varstore_state_write(saved, resume);
  return err;
}

// Replaces the present store by the saved one. The old store is released before the saved data is
// checked, so a failure does not bring it back.
int varstore_restore(const uint8_t resume[kVarResumeSize]) {
  VarStoreRuntime& rt = varstore_rt();
  engine_services().events_reset();
  varstore_release();
  next_generation();
  varstore_install_hooks();
  VarStoreState s;
  varstore_state_read(resume, &s);
  std::vector<uint8_t> values;
  if (!read_block(s.values, &values)) return kErrOutOfMemory;
  // The count is checked against the bytes really read before any entry is touched: three entries
  // need at least 96 bytes.
  if (s.entry_count < 0 || static_cast<uint64_t>(s.entry_count) * 32 > values.size() ||
      s.next_runtime < kRuntimeFirst)
    return err_damaged(kErrFormatOld);
  // The saved array has the in-memory stride of 32 bytes per 22-byte entry.
  if (!varstore_array_new()) return kErrOutOfMemory;
  for (int32_t i = 0; i < s.entry_count; ++i) {
    const uint8_t* e = values.data() + static_cast<size_t>(i) * 32;
    int id = le::i16(e + 4);
    // Keys must rise strictly, compared with the saved entry before, so a duplicate or misplaced
    // entry ends the restore.
    bool in_order = i == 0 || dynarr_compare_key(&rt.array, e - 32, e, dynarr_key(6, 0)) < 0;
    if (var_class(id) == kVarNone || !in_order || !dynarr_append(&rt.array, e)) {
      varstore_drop_memory();
      return dynarr_count(&rt.array) == static_cast<uint32_t>(i) && var_class(id) != kVarNone && in_order
                 ? kErrOutOfMemory
                 : err_damaged(kErrFormatOld);
    }
  }
  varstore_refresh_base();
  // Set before the values are restored, because restore_container reads the containers block from
  // it and is_state_block compares against it.
  rt.state = s;
  rt.next_runtime = s.next_runtime;
  RestoreCtx c;
  if (symdict_init(&c.snap)) {
    varstore_drop_memory();
    return kErrOutOfMemory;
  }
  if (s.sym_hash && s.sym_pool && rec_dir_value(ublock(s.sym_hash), 1) && rec_dir_value(ublock(s.sym_pool), 1)) {
    std::vector<uint8_t> hb, hp;
    if (!read_block(s.sym_hash, &hb) || !read_block(s.sym_pool, &hp)) {
      varstore_drop_memory();
      return rec_last_error ? rec_last_error : err_damaged(kErrFormatOld);
    }
    MemHandle b = mem_handle_from_bytes(hb.data(), static_cast<uint32_t>(hb.size()));
    MemHandle p = mem_handle_from_bytes(hp.data(), static_cast<uint32_t>(hp.size()));
    // An attached dictionary takes over both handles; otherwise they are freed here. The restore
    // goes on without one and fails only if a value needs a symbol name.
    if (b && p && symdict_attach(&c.snap, b, static_cast<uint32_t>(hb.size()), p)) {
      c.has_snap = true;
    } else {
      if (b) mem_free_handle(b);
      if (p) mem_free_handle(p);
    }
  }
  // Until list_load_end, the registry finds rebuilt containers by their saved numbers, so all
  // values that share containers must be restored between the two calls.
  list_load_begin();
  bool ok = true;
  for (uint32_t i = 1; i <= varstore_count() && ok; ++i) {
    ExprValue v = *varentry_value(varstore_entry(i));
    ok = restore_value(&c, &v);
    *varentry_value(varstore_entry(i)) = v;
  }
  ok = ok && restore_slot_block(&c, s.event_values) && restore_slot_block(&c, s.preroll);
  list_load_end();
  if (!ok) {
    // Runs after the load is closed, because the values in `taken` carry the final numbers, which
    // the registry knows only from then on.
    for (ExprValue& v : c.taken) list_value_release(&v);
    // The array's values may still name saved numbers: they go with the array, uncounted.
    for (uint32_t i = 1; i <= varstore_count(); ++i) value_init(varentry_value(varstore_entry(i)));
    varstore_drop_memory();
    return c.error ? c.error : kErrOutOfMemory;
  }
  if (s.plux) {
    std::vector<uint8_t> b;
    if (read_block(s.plux, &b)) {
      MemHandle h = mem_handle_from_bytes(b.data(), static_cast<uint32_t>(b.size()));
      // The plug-in stream and the armed events are handed over when readable; a problem with them
      // does not fail the restore.
      if (h) plugin_services().plux_restore(h, static_cast<uint32_t>(b.size()));
    }
  }
  if (s.events) {
    std::vector<uint8_t> b;
    if (read_block(s.events, &b)) {
      MemHandle h = mem_handle_from_bytes(b.data(), static_cast<uint32_t>(b.size()));
      if (h) engine_services().events_restore(h, static_cast<uint32_t>(b.size()));
    }
  }
  if (int r = varchg_alloc()) {
    // By now the values are live and hold counted references, so they go back through the store
    // itself and not through `taken`.
    release_references(false);
    varstore_drop_memory();
    return r;
  }
  return 0;
}

// Drops the store from memory but deletes no blocks here, so a saved store can be restored from
// them later. The references go first because they are read from the array.
void varstore_release() {
  next_generation();
  engine_services().events_release();
  if (varstore_rt().has_array) release_references(false);
  varstore_drop_memory();
}

void varstore_purge() {
  VarStoreRuntime& rt = varstore_rt();
  next_generation();
  engine_services().events_release();
  plugin_services().plux_forget_all(1);
  // Must precede the deletion of the blocks: the event and preroll values are read from blocks in
  // the list below.
  release_references(true);
  int16_t blocks[] = {rt.state.values,     rt.state.sym_hash,     rt.state.sym_pool, rt.state.plux,
                      rt.state.events,     rt.state.containers,   rt.state.names,    rt.state.entry_text,
                      rt.state.event_values, rt.state.preroll,    rt.state.history,  rt.state.array,
                      g_slot_copies[0],    g_slot_copies[1]};
  for (int16_t b : blocks)
    if (b > 0) rec_delete(ublock(b));
  g_slot_copies[0] = g_slot_copies[1] = 0;
  varstore_drop_memory();
  rt.state = VarStoreState{};
  rt.next_runtime = kRuntimeFirst;
}

// Empties the store, starts a new one and marks as changed whatever had a value. The ids and the
// two flags are gathered first, because the purge removes what they are read from.
int var_reset_all() {
  VarStoreRuntime& rt = varstore_rt();
  std::vector<int> ids;
  for (uint32_t i = 1; i <= varstore_count(); ++i) ids.push_back(varentry_id(varstore_entry(i)));
  bool events = !slot_fields(rt.state.event_values).empty();
  bool preroll = !slot_fields(rt.state.preroll).empty();
  varstore_purge();
  if (int r = varstore_start()) return r;
  // The marks are set after varstore_start, which allocates the change records through
  // varchg_alloc.
  for (int id : ids) varchg_mark(id);
  if (events) varchg_mark(kSysVarEventLastMatched);
  if (preroll) varchg_mark(kSysVarPreroll);
  // JudgedInteractions .. FirstTryWrong, SearchPath; then the idle time-out loses its target;
  // then ObjectMoved, ObjectClicked, WordClicked, LineClicked, ParagraphClicked, GlobalTempo,
  // EventQueue.
  static const int kReset[] = {8219, 8220, 8221, 8222, 8223, 8224, 8353, 8327, 8350, 8344, 8345, 8434, 8392, 8396};
  // A position in the list above: entries 0 to 6 are reset first, and the time-out target is
  // cleared just before entry 7, id 8327. Inserting ids before that point means adjusting this
  // number.
  constexpr int kBeforeTimeout = 7;
  for (int i = 0; i < int(std::size(kReset)); ++i) {
    if (i == kBeforeTimeout) engine_services().timeout_set_target(0);
    sysvar_reset(kReset[i]);
    // The watches are told after the reset, so they see the new value.
    track_notify(1, kReset[i]);
  }
  return 0;
}

int var_module_handler(ModuleRequest* req) {
  switch (req->code) {
    case kModFresh:
      // The tag is written on a fresh start so that a later restore can recognise the saved area
      // as this module's.
      req->tag = kVarModuleTag;
      return varstore_start();
    case kModRestore:
      // Checked before the store is touched, so a request with a foreign tag leaves the present
      // variables in place.
      if (req->tag != kVarModuleTag) return kErrFormatOld;
      if (!req->resume) return kErrOutOfMemory;
      return varstore_restore(req->resume);
    case kModSave: return varstore_save(req->resume);
    case kModRelease:
      // Values held for system variables are let go while the store still exists; the purge below
      // keeps the same order.
      sysvar_release_held();
      varstore_release();
      return 0;
    case kModPurge:
      sysvar_release_held();
      varstore_purge();
      return 0;
    default: return 0;
  }
}
