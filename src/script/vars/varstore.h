// The variable store: every variable of the script language, by id class.
//
// Owns: the sorted `VarStore` array of 22-byte `VarEntry` records (key context, variable id,
// value in store form), the routing of reads and writes by id class (user 1..8192, system
// 8193..12288, run-time 12289..16383), key contexts, long texts in blocks of the user records,
// library binding by name, run-time variables and their names block, the five slot blocks, the
// changed-variable maps, the expression context icon, and the functions ArrayGet and ArraySet.
// Promises:
//  - the array stays sorted by its 6-byte key (low half of the key context, high half, id);
//  - a never-assigned entry reads as the integer 0; a text of more than 8 bytes lives in a user
//    records block owned by its entry; a container value keeps one registry reference and its
//    owner link;
//  - run-time ids never leave their class: once 16383 is handed out, declaring a new run-time
//    variable fails (0);
//  - every field read from a slot block is bounded by the block that holds it.
//
// The variable access the compiler and the interpreter use (vars.h) is defined here.
#pragma once

#include "foundation/errcodes.h"
#include <cstdint>

#include "foundation/dynarr.h"
#include "script/lang/value.h"
#include "script/vars/vars.h"
#include "storage/nodes/world.h"

inline constexpr int kVarEntrySize = 22;
inline constexpr int kRuntimeFirst = 12289;
inline constexpr int kRuntimeLast = 16383;
inline constexpr int kRuntimeNameMax = 40;
inline constexpr int kArraySlotMax = 2500;
inline constexpr int kSysVarLayer = 8347;
inline constexpr int kSysVarEventLastMatched = 8397;
inline constexpr int kSysVarPreroll = 8399;

// The store's blocks in the user records and its counters (the 32-byte saved state).
struct VarStoreState {
  int16_t values = 0;
  int16_t sym_hash = 0;
  int16_t sym_pool = 0;
  int16_t plux = 0;
  int16_t events = 0;
  int16_t containers = 0;
  int16_t reserved = 0;
  int16_t names = 0;
  int16_t entry_text = 0;
  int16_t event_values = 0;
  int16_t preroll = 0;
  int16_t array = 0;
  int16_t history = 0;
  int16_t next_runtime = 0;
  int32_t entry_count = 0;
};
inline constexpr int kVarStoreStateSize = 32;
void varstore_state_write(const VarStoreState& s, uint8_t out[kVarStoreStateSize]);
void varstore_state_read(const uint8_t in[kVarStoreStateSize], VarStoreState* s);

// ---- the store's state (shared with saving and restoring) -------------------------------------
struct VarStoreRuntime {
  DynArr array{};
  bool has_array = false;
  VarStoreState state{};
  int32_t next_runtime = kRuntimeFirst;  // wider than the saved i16 so the cap is exact
  MemHandle changed[2]{};
  uint32_t changed_bytes[2]{};
  bool any_changed = false;
  int32_t context_icon = 0;
  uint8_t* base = nullptr;  // the array block's address, refreshed after every change of size
};
extern VarStoreRuntime g_varstore_rt;
inline VarStoreRuntime& varstore_rt() { return g_varstore_rt; }

// Entry access: the address of the 22 bytes of entry `pos` (1-based), valid until the array
// next changes size.
uint8_t* varstore_entry(uint32_t pos);
uint32_t varstore_count();
inline int32_t varentry_key(const uint8_t* e) { return le::i32(e); }
inline int varentry_id(const uint8_t* e) { return le::i16(e + 4); }
inline ExprValue* varentry_value(uint8_t* e) { return reinterpret_cast<ExprValue*>(e + 6); }
// Re-reads the array block's address and forgets the positions found lately; called after
// anything that resizes the array or changes the order or keys of its entries.
void varstore_refresh_base();
// Frees the array and the changed-variable maps (the blocks stay).
void varstore_drop_memory();
// A fresh empty array; false without memory.
bool varstore_array_new();
// Installs the text access of stored texts and the container change hook (idempotent).
void varstore_install_hooks();

// The file slot of the running piece (file slot << 16 is its file context).
int vars_current_piece_slot();
void vars_set_current_piece_slot(int slot);

// ---- reading and writing ----------------------------------------------------------------------
int32_t var_key_context(int32_t context, int32_t icon);
int var_set_text(int32_t context, int id, int32_t icon, const char* text);
int var_set_text_handle(int32_t context, int id, int32_t icon, MemHandle h);
int var_set_number(int32_t context, int id, int32_t icon, int32_t n);
int var_reset_one(int32_t context, int id, int32_t icon);

// ---- resolved variables -----------------------------------------------------------------------
// The store's epoch changes whenever what a variable reference resolves to may change: entries
// inserted, removed or moved, the array replaced, the running piece or the expression context
// icon set. With the world generation (world open, close, library flag) it tells whether a slot
// resolved earlier still names the same entry. Never 0.
extern uint32_t g_varstore_epoch;
inline uint32_t varstore_epoch() { return g_varstore_epoch; }
// A user or run-time variable resolved to its entry: position, bound id and key, with the epoch,
// world generation and evaluation context it was resolved under. `epoch` 0: not resolved.
struct VarSlot {
  uint32_t epoch = 0;
  uint32_t world = 0;
  int32_t context = 0;
  uint32_t pos = 0;
  int id = 0;
  int32_t key = 0;
};
// Resolves a reference as var_get and var_set do (key context, library binding, the entry of a
// user variable created with its initial value); false for system variables and when there is
// no entry.
bool var_slot_resolve(int32_t context, int id, int32_t icon, VarSlot* out);
inline bool var_slot_current(const VarSlot& s, int32_t context) {
  return s.epoch == g_varstore_epoch && s.world == world_generation() && s.context == context;
}
// Appends `len` bytes (no NUL among them) to the text of a resolved slot whose entry keeps its
// characters in a user-records block of its own, in that block (grown geometrically, its
// number kept); the caller has applied the 30,000-character rule. 1 when appended; 0 with
// nothing changed when the entry holds anything else or the block cannot take it.
int var_slot_append(const VarSlot& s, const char* text, uint32_t len);
// The value of a resolved slot's entry (store form); valid until the epoch changes.
inline ExprValue* var_slot_value(const VarSlot& s) {
  return reinterpret_cast<ExprValue*>(varstore_rt().base + (static_cast<size_t>(s.pos - 1) << varstore_rt().array.shift) + 6);
}
// The entry of a system variable's value stored under the current piece, as a slot of context 0
// (pos 0: nothing stored); good while var_slot_current(slot, 0) holds.
void varstore_system_slot(int id, VarSlot* out);
int var_reset_all();
int varstore_put(int32_t key, int id, ExprValue* value);
int varstore_insert_empty(int32_t key, int id);
void varstore_remove(int32_t key, int id);
// Position (1-based) of the entry, inserting a user variable's initial value when absent; 0 none.
uint32_t varstore_find(int32_t key, int id);
int varstore_read(int32_t key, int id, ExprValue* out);
int var_id_translate(int32_t from_context, int id, int to_slot);
int dynvar_declare(const char* name, int32_t context);
void dynvar_release(int32_t context, int id);
void var_bind_by_name(int32_t* key, int* id);
[[nodiscard]] int value_externalise(ExprValue* v);
void value_release_stored(ExprValue* v);
void expr_context_icon_set(int32_t icon);

// ---- slot blocks -------------------------------------------------------------------------------
const char* textslot_lock(int icon, uint16_t* length);
void textslot_unlock(int icon, const char* p);
int entry_text_set(int icon, const char* text);
const char* textslot2_lock(int icon, uint16_t* length);
void textslot2_unlock(int icon, const char* p);
int textslot2_append(int32_t interaction, int32_t response);
int textslot2_clear(int icon);
int valslot_get(int icon, ExprValue* out);
int valslot_put(int icon, ExprValue* v);
int valslot2_get(int icon, ExprValue* out);
int valslot2_put(int icon, ExprValue* v);

// ---- changed-variable maps ---------------------------------------------------------------------
[[nodiscard]] int varchg_alloc();
void varchg_free();
void varchg_mark(int id);
int varchg_test(int id);
void varchg_clear();
int varchg_any();
void track_layer_changed(int32_t item);

// ---- the scope rule of system variables ---------------------------------------------------------
// The icon a scoped system variable (table index, scope kind) is read for; 0 when none. The
// engine's current interaction, decision, framework, context icon and matched responses come
// through engine_services().
int32_t sysvar_scope_icon(int32_t context, int index, int32_t icon, int kind);
// Tells ArraySet whether assignments are forbidden in the running evaluation.
void varstore_set_assign_query(int (*query)());

// ---- script functions ---------------------------------------------------------------------------
inline constexpr int kFnArrayGet = 31058;
inline constexpr int kFnArraySet = 31059;
void fn_array_get(int argc, ExprValue* args, ExprValue* result);
void fn_array_set(int argc, ExprValue* args, ExprValue* result);
// Installs ArrayGet and ArraySet in the system-function table.
void varstore_functions_install();

