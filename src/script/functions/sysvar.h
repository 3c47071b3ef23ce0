// The system-variable table and its generic access.
//
// Owns: the 243 rows of system variables (id 0x2001 + index), their value types, categories,
// scope kinds, assignability, dependency columns and the calculation-icon restriction; finding a
// variable by name; the generic read, assign and reset that the variable store routes system ids
// to, with the scope rule, the judging counters and the per-row value rules plugged in.
// Promises:
//  - ids outside the table read as the integer 0 and assignments to them do nothing;
//  - a scoped variable whose icon cannot be had reads as the empty value of its type (empty text,
//    0, 0.0) and an assignment to it stores nothing; only EventLastMatched is still answered
//    without an icon;
//  - a row whose value rule is not installed reads as the empty value of its type (rows whose
//    value is a stored value read what the store holds under the current piece, converted to the
//    row's type); `sysvar_unbuilt` lists the rows still waiting for a rule;
//  - a successful assignment leaves the value either in store form (the store took it) or
//    released and the empty text: the caller owns nothing afterwards;
//  - a read hands out a value as the store does: a container or a kind-3 text still belongs to its
//    holder (the reader copies it), any other text is the reader's.
#pragma once

#include <cstdint>
#include <vector>

#include "script/lang/value.h"

inline constexpr int kSysVarFirst = 8193;
inline constexpr int kSysVarCount = 243;
inline constexpr int kSysVarNameless = 0x20B6;

struct SysVarEntry {
  uint8_t value_type;   // 0 text, 1 integer, 2 real, 7 linear list, 9 event, 17 logical
  uint8_t category;     // 99 obsolete (reserved)
  uint8_t flags;        // bits 0-4 scope kind, bit 6 assignable
  uint8_t dep_kind;
  int32_t dep_item;
  uint32_t restriction;  // bit 0: calculation icons only
};

int sysvar_table_build();
int sysvar_name(int id, char* buf, int size);
int sysvar_find(const char* name);
int sysvar_entry_copy(int id, SysVarEntry* out);
int sysvar_assignable(int id);
int sysvar_restricted(int id, uint32_t mask);
inline int sysvar_scope_kind(const SysVarEntry& e) { return e.flags & 0x1F; }
// Reads the variable for the context icon (icon: 0 or the icon of var@icon). Returns 0 when the
// value is the empty text, else 1.
int sysvar_get(int32_t context, int id, int32_t icon, ExprValue* out);
// A read resolved once for callers that read the same variable many times (the translated form
// of loops): `direct` when the row's value is plainly what the store keeps under the current
// piece (no scope, no read rule, not a judging counter, no default of its own); such a read
// gives what sysvar_get gives: the stored value when it has the row's type, the row's empty
// value when nothing is stored. Good while `sysvar_rules_generation()` stays as it was.
struct SysVarDirect {
  int id = 0;
  uint8_t type = 0;  // the row's stored type
  bool direct = false;
  uint32_t generation = 0;
};
void sysvar_direct(int id, SysVarDirect* out);
uint32_t sysvar_rules_generation();
// Assigns; the value is taken over (see the promises above).
void sysvar_set(int32_t context, int id, int32_t icon, ExprValue* value);
// Back to the default: the rows that keep their value across a reset are left alone; every other
// row offers its empty value to the judging counters and otherwise loses its stored value.
void sysvar_reset(int id);
// Changes whenever the row is assigned or reset (0 for an id outside the table), so that a
// module may keep a value it read until it is set again.
uint32_t sysvar_row_serial(int id);

// ---- value rules -------------------------------------------------------------------------------
// What a rule is called with: the context icon, the variable, and the icon it is read or assigned
// for (the one the scope rule chose, or as given for a global variable; 0 when none).
struct SysVarCall {
  int32_t context;
  int id;
  int32_t icon;
};
// Fills `out`, which holds the row's empty value on entry. A container the rule makes for this
// read is parked with `sysvar_hold`; a view of a container or kind-3 text someone else holds
// (a slot, the store) is handed out as it is.
using SysVarReadRule = void (*)(const SysVarCall& call, ExprValue* out);
// Gets the value converted to the row's type. Returns 1 when the value now belongs to the store
// (it is in store form), 0 when the rule did not keep it (the table then releases it).
using SysVarAssignRule = int (*)(const SysVarCall& call, ExprValue* value);
// Installs a row's rules (either may be null: that side stays as it was). 0 for an id outside
// the table.
int sysvar_rules_install(int id, SysVarReadRule read, SysVarAssignRule assign);
// The read rule installed for a row (null when none), so that a rule for some icons can hand the
// others to the one it replaces.
SysVarReadRule sysvar_read_rule(int id);
// Forgets every installed rule (the table's own generic sources stay).
void sysvar_rules_clear();
// Keeps a container made by a read rule until the row's next read or `sysvar_release_held`; the
// value given is left as a view of it.
void sysvar_hold(int id, const ExprValue* v);
void sysvar_release_held();

enum SysVarSide { kSysVarRead = 1, kSysVarAssign = 2 };
// Ids, ascending, whose value (kSysVarRead) or assignment effect (kSysVarAssign) has no rule yet.
std::vector<int> sysvar_unbuilt(int side);

// The judging counters and the motion tempo are the flowline engine's (engine_services()); while
// it answers nothing for a counter, the counter's value is kept in the store.
