// The system-variable table and its generic access.
//
// Owns: the 243 rows of system variables (id 0x2001 + index), their value types, categories,
// scope kinds, assignability, dependency columns and the calculation-icon restriction; finding a
// variable by name; the generic read, assign and reset that the variable store routes system ids
// to. Promises: ids outside the table read as the integer 0 and assignments to them do nothing.
#pragma once

#include <cstdint>

#include "script/value.h"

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
int sysvar_get(int32_t context, int id, int32_t icon, ExprValue* out);
void sysvar_set(int32_t context, int id, int32_t icon, ExprValue* value);
void sysvar_reset(int id);
