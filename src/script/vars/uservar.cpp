// User variables (see uservar.h).
//
// Invariants: the name index belongs to at most one file (`g_index_slot`); a stored index is used
// only when its table has at least three slots, and every id it answers is checked against the
// names record before it counts.
#include "script/vars/uservar.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/hashtbl.h"
#include "foundation/strings.h"
#include "foundation/taglist.h"
#include "platform/win32/text.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/lang/script_strings.h"
#include "script/functions/sysvar.h"
#include "script/vars/varstore.h"
#include "storage/records/fieldgrp.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"
#include "storage/records/urec.h"
#include "storage/nodes/world.h"

namespace {

// The table and `g_index_slot` change together: a build or a load sets both, and varindex_drop
// frees the table and puts the slot back to 0, which means that no index is held.
HashTbl g_index{};
int g_index_slot = 0;

// A context carries the file slot in its high half and an icon in its low half, so slot 3 without
// an icon is 0x30000. Context 0 stands for the current piece.
int slot_of(int32_t context) { return context ? node_slot(static_cast<NodeId>(context)) : vars_current_piece_slot(); }

RecordId decl_record(int slot, int word) {
  uint16_t n = world_index_word(slot, word);
  return n ? rec_id(slot, n) : 0;
}

// Reads at most `max` bytes, so a longer or unterminated input is cut there. Index keys use the
// upper-case form, on insert and on lookup alike; changing one side alone would make names
// unfindable.
std::string folded(const char* s, size_t max, bool upper) {
  std::string r(s, strnlen(s, max));
  if (upper)
    CharUpperBuffA(r.data(), static_cast<DWORD>(r.size()));
  else
    CharLowerBuffA(r.data(), static_cast<DWORD>(r.size()));
  return r;
}

// Walks the names record of a slot; the name is handed out only when it ends inside its field.
struct DeclWalk {
  VarDeclFn cb;
  void* data;
  // The id at which the callback returned 0. Ids start at 1, so 0 can mean that the walk reached
  // its end.
  int stopped;
};
int decl_field(uint16_t tag, void* data, uint16_t length, void* arg, int*) {
  auto* w = static_cast<DeclWalk*>(arg);
  const char* name = static_cast<const char*>(data);
  // The terminator must be found inside the field before strcmp runs, or the comparison would read
  // past the field. Returning 1 skips just this entry and goes on with the walk.
  if (!length || !std::memchr(name, 0, length)) return 1;
  if (std::strcmp(name, "%") == 0) return 1;
  // Tags outside this range are not user variable ids: var_class gives 0x2001 and up to other
  // classes.
  if (tag < 1 || tag > 0x2000) return 1;
  if (!w->cb(w->data, tag, name)) {
    w->stopped = tag;
    return 0;
  }
  return 1;
}

int walk_decls(int slot, VarDeclFn cb, void* data) {
  RecordId r = decl_record(slot, kIdxVarNames);
  if (!r) return 0;
  DeclWalk w{cb, data, 0};
  fg_for_each(r, decl_field, &w);
  return w.stopped;
}

struct IndexMatch {
  int slot;
};
// Confirms a candidate id by reading its declared name again, so an index entry that no longer
// fits the names record is turned down. The comparison ignores case because the index is keyed on
// upper-case names.
int index_match(const char* name, uint16_t value, void* user) {
  auto* m = static_cast<IndexMatch*>(user);
  char decl[kVarNameMax + 2];
  if (!var_decl_name(static_cast<int32_t>(static_cast<uint32_t>(m->slot) << 16), value, decl, sizeof decl)) return 0;
  return var_names_equal(decl, name) ? 1 : 0;
}

// A stored value of a file: only what may stand in a declaration survives; texts held by handle,
// borrowed or in the user records, containers and references read as the empty text.
void sanitise_initial(ExprValue* v) {
  int t = value_type(v);
  if (t == VT_TEXT || t == kInitialExpression || t == kInitialSymbol) {
    int k = value_text_kind(v);
    // An inline text must end within the value itself. Of the other text kinds only one kept in a
    // file record survives; the rest become the initial empty value.
    if (k == TS_INLINE ? !value_inline_terminated(v) : k != TS_RECORD) value_init(v);
  } else if (t == VT_VARREF || value_is_container_type(t) || t > VT_EVENT) {
    value_init(v);
  }
}

std::string text_of(const ExprValue* v) {
  // The string is built from the locked text before the lock goes out of scope, so the result
  // stays valid on its own.
  TextLock t(v);
  return t.get();
}

}  // namespace

bool var_names_equal(const char* a, const char* b) {
  return folded(a, kVarNameMax, false) == folded(b, kVarNameMax, false);
}

// ---- the name index ----------------------------------------------------------------------------------
int varindex_build(int slot) {
  // Passing the held slot itself drops whichever file's index is present, so a failed build leaves
  // no index rather than an older one.
  varindex_drop(g_index_slot);
  int count = var_decl_count(static_cast<int32_t>(static_cast<uint32_t>(slot) << 16));
  HashTbl t{};
  if (!hashtbl_init(&t, static_cast<uint32_t>(count > 0 ? count : 1))) return 0;
  struct Ctx {
    HashTbl* t;
    bool ok;
  } c{&t, true};
  walk_decls(slot, [](void* d, int id, const char* name) {
    auto* c = static_cast<Ctx*>(d);
    if (!hashtbl_insert(c->t, folded(name, kVarNameMax, true).c_str(), static_cast<uint16_t>(id))) c->ok = false;
    return c->ok ? 1 : 0;
  }, &c);
  // A partly filled table is thrown away: var_find_decl takes the index's answer as final and does
  // not fall back to the walk, so a name missing from the table would look undeclared.
  if (!c.ok) {
    hashtbl_free(&t);
    return 0;
  }
  // The struct is copied, so `g_index` now owns the table's storage and `t` must not be freed
  // here.
  g_index = t;
  g_index_slot = slot;
  return 1;
}

// Prefers the stored index and builds one from the names when it is absent, unreadable or too
// small. Gives 0 on success, the reverse of varindex_build's 1. Failing to set up the stored table
// ends the load without trying a build.
int varindex_load(int slot) {
  varindex_drop(g_index_slot);
  RecordId r = decl_record(slot, kIdxVarIndex);
  if (r) {
    RecordUse body(r);
    if (body) {
      HashTbl t{};
      if (!hashtbl_init_from(&t, body.handle(), rec_dir_value(r, 1))) return kErrOutOfMemory;
      if (t.size >= 3) {
        g_index = t;
        g_index_slot = slot;
        return 0;
      }
      hashtbl_free(&t);
    }
  }
  return varindex_build(slot) ? 0 : kErrMissingRecord;
}

void varindex_drop(int slot) {
  // Slot 0 is the mark for no index, so it is ignored, as is a file that does not hold the index.
  // Code that changes a file's names must call this for its slot.
  if (!slot || slot != g_index_slot) return;
  hashtbl_free(&g_index);
  g_index_slot = 0;
}

// ---- declarations ---------------------------------------------------------------------------------
int var_for_each_decl(int32_t context, VarDeclFn cb, void* data) { return walk_decls(slot_of(context), cb, data); }

int var_decl_count(int32_t context) {
  int n = 0;
  var_for_each_decl(context, [](void* d, int, const char*) { return ++*static_cast<int*>(d), 1; }, &n);
  return n;
}

// The highest live id, not the count: names at 1, 2 and 5 give 5. Deleted entries are passed over,
// so with "%" at 5 the result is 2.
int var_max_id(int32_t context) {
  int m = 0;
  var_for_each_decl(context, [](void* d, int id, const char*) {
    int* m = static_cast<int*>(d);
    if (id > *m) *m = id;
    return 1;
  }, &m);
  return m;
}

int var_find_decl(int32_t context, const char* name) {
  if (!name || !*name) return 0;
  int slot = slot_of(context);
  // The size test is repeated here because varindex_build stores its table without checking it; a
  // smaller table is held but the names record is walked instead.
  if (slot == g_index_slot && g_index.size >= 3) {
    IndexMatch m{slot};
    return hashtbl_lookup(&g_index, folded(name, kVarNameMax, true).c_str(), index_match, &m);
  }
  struct Find {
    const char* name;
  } f{name};
  return var_for_each_decl(context, [](void* d, int, const char* n) {
    // A match returns 0 to stop the walk, and the walk's result is then the id it stopped at. With
    // no match the walk ends by itself and gives 0.
    return var_names_equal(n, static_cast<Find*>(d)->name) ? 0 : 1;
  }, &f);
}

// Gives the length written, or 0 for an absent, deleted or out-of-range id. `buf` is emptied
// before the checks, so after a failure the caller finds an empty string, provided `size` is
// positive.
int var_decl_name(int32_t context, int id, char* buf, int size) {
  if (size <= 0) return 0;
  buf[0] = 0;
  if (id < 1 || id > 0x2000) return 0;
  RecordId r = decl_record(slot_of(context), kIdxVarNames);
  if (!r) return 0;
  char name[256];
  uint16_t n = fg_get_block(r, static_cast<uint16_t>(id), name, sizeof name - 1);
  if (!n) return 0;
  // The read leaves one byte of `name` free for this terminator, and the clamp keeps the write
  // inside the array even if the reported length is larger.
  name[n < sizeof name - 1 ? n : sizeof name - 1] = 0;
  if (std::strcmp(name, "%") == 0) return 0;
  std::snprintf(buf, static_cast<size_t>(size), "%.*s", kVarNameMax, name);
  // Measures what was really written, since snprintf would report the uncut length: a 12-character
  // name in a buffer of 10 gives 9.
  return static_cast<int>(std::strlen(buf));
}

int var_name_in_file(int slot, int id, char* buf, int size) {
  return var_decl_name(static_cast<int32_t>(static_cast<uint32_t>(slot) << 16), id, buf, size) ? 0 : kErrOperationFailed;
}

// Loads the raw stored value without cleaning it; var_initial_get does that. An icon context reads
// the icon's own values and does not fall back to the file's. `out` is initialised first, so it is
// usable after a failure too.
int var_initial_value(int32_t context, int id, ExprValue* out) {
  value_init(out);
  if (id < 1 || id > 0x2000) return 0;
  char name[kVarNameMax + 1];
  if (!var_decl_name(context & ~0xFFFF, id, name, sizeof name)) return 0;  // absent or deleted
  uint8_t buf[16];
  if (context & 0xFFFF) {
    NodeId node = static_cast<NodeId>(context);
    if (!node_is_valid(node)) return 0;
    // The property arrives in a handle of our own, freed on the paths below once the field has
    // been copied out. kTagNoMemory is an error given in place of a handle.
    MemHandle h = node_prop_to_handle(node, kPropIconInitials);
    if (!h || h == kTagNoMemory) return 0;
    uint16_t n = taglist_get_record(mem_addr(h), static_cast<uint16_t>(id), buf, 16, mem_handle_size(h));
    mem_free_handle(h);
    if (n != 16) return 0;
  } else {
    RecordId r = decl_record(slot_of(context), kIdxVarInitials);
    if (!r || fg_get_block(r, static_cast<uint16_t>(id), buf, 16) != 16) return 0;
  }
  value_load(out, buf);
  return 1;
}

int var_has_initial(int32_t context, int id) {
  ExprValue v;
  return var_initial_value(context, id, &v);
}

// The declaration alone is not enough: the file must also hold an initial value for the id, even
// when the context names an icon. var_id_by_name_in leaves out that second test.
int user_var_by_name(int32_t context, const char* name) {
  int id = var_find_decl(context, name);
  return id && var_has_initial(context & ~0xFFFF, id) ? id : 0;
}

int var_id_by_name_in(int slot, const char* name) {
  int id = var_find_decl(static_cast<int32_t>(static_cast<uint32_t>(slot) << 16), name);
  // The file's own declaration wins, so a user variable hides a system variable of the same name.
  return id ? id : sysvar_find(name);
}

int var_initial_get(int32_t context, int id, ExprValue* out) {
  value_init(out);
  int cls = var_class(id);
  if (cls == kVarSystem) {
    SysVarEntry e;
    if (!sysvar_entry_copy(id, &e)) return 0;
    // A system text starts as the empty value already put in `out` by value_init.
    if (e.value_type == VT_TEXT) return 1;
    if (e.value_type == VT_REAL) {
      value_set_double(0.0, out);
      return 1;
    }
    NodeId root = node_id(vars_current_piece_slot(), 1);
    int32_t n = 0;
    // These two ids start from properties of node 1 of the current piece; the other system
    // variables that are neither text nor real start at 0.
    if (id == 8295) n = node_get_prop(root, 0x2000308);
    if (id == 8410) n = node_get_prop(root, 0x20A0102);
    value_set_int(n, out);
    return 1;
  }
  if (cls != kVarUser) {
    value_set_int(0, out);
    return 0;
  }
  ExprValue raw;
  if (!var_initial_value(context, id, &raw)) {
    value_set_int(0, out);
    return 0;
  }
  sanitise_initial(&raw);
  // The type is read after the cleaning, which may have reset it, and kept before the value is
  // retyped below, because the expression and symbol branches still depend on it.
  int type = value_type(&raw);
  if (type == VT_TEXT || type == kInitialExpression || type == kInitialSymbol) {
    value_set_type(&raw, VT_TEXT);
    // The slot number stored with the text is replaced by the slot the file has now, so that the
    // text is looked up in the right file.
    if (value_text_kind(&raw) == TS_RECORD) value_set_text_record_slot(&raw, static_cast<uint16_t>(slot_of(context)));
    // No character map runs in this program: the characters are taken as they are.
    value_mark_text_unmapped(&raw);
  }
  if (type == kInitialExpression) {
    std::string src = text_of(&raw);
    int32_t pos = 0, len = 0;
    ExprValue r;
    // The expression is evaluated with the refusal check on and with '.' and ',' as separators. If
    // that fails the variable gets the initial value, and the call still counts as successful.
    if (expr_eval_text(context, src.c_str(), 1, &r, &pos, &len, 1) != 0) {
      value_free(&r);
      value_init(&r);
    }
    if (value_is_container(&r)) list_var_owner_add(context, static_cast<int16_t>(id), &r);
    *out = r;
    return 1;
  }
  if (type == kInitialSymbol) {
    std::string name = text_of(&raw);
    ExprValue t;
    value_set_text(&t, name.c_str());
    value_convert(&t, VT_SYMBOL);
    *out = t;
    return 1;
  }
  *out = raw;
  return 1;
}

int var_for_each_initial(int32_t context, VarInitialFn cb, void* data) {
  struct Walk {
    int32_t context;
    VarInitialFn cb;
    void* data;
    int stopped;
  } w{context, cb, data, 0};
  // One visitor serves both the icon's tagged block and the file's record. A value whose id has no
  // live name is skipped, and the name passed on lives in a local buffer valid only during the
  // callback.
  auto visit = [](uint16_t tag, void*, uint16_t, void* arg, int*) -> int {
    auto* w = static_cast<Walk*>(arg);
    char name[kVarNameMax + 1];
    if (!var_decl_name(w->context & ~0xFFFF, tag, name, sizeof name)) return 1;
    if (!w->cb(w->context, tag, name, w->data)) {
      w->stopped = tag;
      return 0;
    }
    return 1;
  };
  if (context & 0xFFFF) {
    NodeId node = static_cast<NodeId>(context);
    if (!node_is_valid(node)) return 0;
    MemHandle h = node_prop_to_handle(node, kPropIconInitials);
    if (!h || h == kTagNoMemory) return 0;
    uint32_t flags = 0;
    taglist_walk(mem_addr(h), visit, &w, &flags, mem_handle_size(h));
    mem_free_handle(h);
  } else {
    RecordId r = decl_record(slot_of(context), kIdxVarInitials);
    if (r) fg_for_each(r, visit, &w);
  }
  return w.stopped;
}

int var_display_name(int32_t context, int id, int32_t icon, int use_declared, char* buf, int size) {
  if (size <= 0) return 0;
  buf[0] = 0;
  bool with_icon = (icon & 0xFFFF) != 0;
  if (with_icon) {
    if (id == 8260) id = 8380;
    if (id == 8291) id = 8381;
  }
  int32_t ctx = context & ~0xFFFF;
  // Keeps three bytes back for what follows the name: a buffer of 20 gives the name 17 bytes,
  // terminator included. For a size of 3 or less the name comes out empty.
  int room = size > 3 ? size - 3 : 1;
  // var_name refuses a user variable that has no initial value; `use_declared` accepts its
  // declared name all the same. What still has no name shows the deleted-variable text, except the
  // nameless system variable, which stays empty.
  if (!var_name(ctx, id, buf, room) && !(use_declared && var_decl_name(ctx, id, buf, room)) && id != kSysVarNameless)
    script_load_string(kStrDeletedVariable, buf, room);
  if (with_icon) {
    // The name is copied out because snprintf must not read from the buffer it is writing to.
    std::string name = buf;
    char title[300] = {};
    if (node_is_valid(static_cast<NodeId>(icon)))
      node_get_title(static_cast<NodeId>(icon), title, sizeof title);
    else
      script_load_string(1234, title, sizeof title);
    std::snprintf(buf, static_cast<size_t>(size), "%s@", name.c_str());
    size_t at = std::strlen(buf);
    if (static_cast<int>(at) < size - 1) {
      std::snprintf(buf + at, static_cast<size_t>(size) - at, "%s", title);
      str_quote(buf + at, size - static_cast<int>(at));
    }
  }
  return static_cast<int>(std::strlen(buf));
}

// Compiles the text, optionally checks the code for refused uses, then evaluates it. A compile
// error reports its own position and length; once compiled, the position is 0 and the length
// 32767, whether or not the later steps succeed.
int expr_eval_text(int32_t context, const char* text, int refuse, ExprValue* out, int32_t* err_pos, int32_t* err_len,
                   int standard_separators) {
  value_init(out);
  MemHandle block{};
  uint32_t size = 0;
  int32_t pos = 0, len = 0;
  char dec = standard_separators ? '.' : 0, sep = standard_separators ? ',' : 0;
  int err = expr_compile(context, text ? text : "", &block, &size, kModeExpression, dec, sep, 0, &pos, &len);
  if (err) {
    if (err_pos) *err_pos = pos;
    if (err_len) *err_len = len;
    if (block) mem_free_handle(block);
    return err;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(mem_addr(block));
  // The check runs on the compiled code before anything is evaluated, so refused code has no
  // effects.
  if (refuse) err = code_refused_use(bytes, size);
  if (!err) err = value_eval_code(context, bytes, size, out, 0);
  mem_free_handle(block);
  if (err_pos) *err_pos = 0;
  if (err_len) *err_len = 32767;
  return err;
}

MemHandle handle_item_replace(MemHandle block, uint32_t item, const void* data, uint32_t length) {
  if (!data) length = 0;
  // Null data counts as length 0. Failure gives an empty handle, so assigning the result over the
  // only copy of `block` would lose it.
  return prop_block_item_replace(block, item, static_cast<const uint8_t*>(data), length) ? block : MemHandle{};
}

MemHandle handle_item_copy(MemHandle block, uint32_t item) { return prop_block_item_copy(block, item); }

namespace {
// The record named by an index word of a writable file, made when absent; 0 on failure.
uint16_t decl_record_made(int slot, int word, const void* first, uint16_t tag, uint32_t len) {
  uint16_t n = world_index_word(slot, word);
  if (n) return fg_set_block(rec_id(slot, n), 63, tag, first, len) == 0 ? n : 0;
  RecordRef r;
  if (recref_alloc(&r, slot, 63) != 0) return 0;
  n = rec_id_number(r.id);
  if (fg_set_block(r.id, 63, tag, first, len) != 0) return 0;
  // The index word is set last, so a failed write leaves the file without a reference to a
  // half-made record.
  world_set_index_word(slot, word, n);
  return n;
}
}  // namespace

int var_decl_add(int slot, const char* name, const ExprValue* initial) {
  int32_t ctx = static_cast<int32_t>(static_cast<uint32_t>(slot) << 16);
  if (!name || !*name || !world_is_open(slot)) return 0;
  int id = var_max_id(ctx) + 1;
  if (id > 0x2000) return 0;
  uint8_t stored[16] = {};
  // Without an initial value the stored form is the integer 0: the type in byte 1 and zeros
  // elsewhere.
  stored[1] = VT_INT;
  if (initial) {
    value_store(initial, stored);
    // A text that does not fit inline moves to a record of its own, and the stored value then
    // holds its length with the terminator, the record number and the slot. An 8-character text is
    // stored with length 9.
    if (value_type(initial) == VT_TEXT && value_text_kind(initial) != TS_INLINE) {
      std::string t = text_of(initial);
      uint16_t rec = rec_free_number(rec_id(slot, 2));
      MemHandle h = rec ? mem_handle_from_bytes(t.c_str(), static_cast<uint32_t>(t.size() + 1)) : MemHandle{};
      if (!h) return 0;
      if (rec_write(rec_id(slot, rec), 63, h, static_cast<uint32_t>(t.size() + 1)) != 0) {
        mem_free_handle(h);
        return 0;
      }
      rec_release(rec_id(slot, rec), 0);
      std::memset(stored, 0, 16);
      stored[2] = TS_RECORD;
      le::put32(stored + 4, static_cast<uint32_t>(t.size() + 1));
      le::put16(stored + 8, rec);
      le::put16(stored + 10, static_cast<uint16_t>(slot));
    } else if (value_is_container(initial) || value_type(initial) == VT_VARREF) {
      return 0;
    }
  }
  std::string n(name, strnlen(name, kVarNameMax));
  if (!decl_record_made(slot, kIdxVarNames, n.c_str(), static_cast<uint16_t>(id), static_cast<uint32_t>(n.size() + 1)) ||
      !decl_record_made(slot, kIdxVarInitials, stored, static_cast<uint16_t>(id), 16))
    return 0;
  // The held index lacks the new name, and a lookup through it would report the variable as
  // undeclared.
  varindex_drop(slot);
  return id;
}

int var_id_by_name(int32_t context, const char* name) {
  int id = user_var_by_name(context, name);
  return id ? id : sysvar_find(name);
}

// A user variable without an initial value in its file has no name here, although var_decl_name
// would give one.
int var_name(int32_t context, int id, char* buf, int size) {
  if (size <= 0) return 0;
  buf[0] = 0;
  switch (var_class(id)) {
    case kVarUser:
      if (!var_has_initial(context & ~0xFFFF, id)) return 0;
      return var_decl_name(context, id, buf, size);
    case kVarSystem: return sysvar_name(id, buf, size);
    case kVarRuntime: {
      int16_t block = varstore_rt().state.names;
      if (!block) return 0;
      uint8_t field[4 + kVarNameMax + 2] = {};
      uint16_t n = urec_get_field(static_cast<uint16_t>(block), static_cast<uint16_t>(id), field, sizeof field - 1);
      // A runtime name field has four bytes before the name, so fewer than five bytes hold no
      // name.
      if (n < 5) return 0;
      field[n < sizeof field - 1 ? n : sizeof field - 1] = 0;
      std::snprintf(buf, static_cast<size_t>(size), "%.*s", kVarNameMax, reinterpret_cast<char*>(field + 4));
      return static_cast<int>(std::strlen(buf));
    }
    default: return 0;
  }
}

