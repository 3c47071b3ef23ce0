// The variable access the compiler and the interpreter rely on, by the variable store's names.
//
// Owns nothing: this header names the variable store's operations (and the few icon queries the
// name resolution needs) so that the scanner, the interpreter and code to text reach variables
// only through them. The variable store implements them (varstore.cpp, uservar.cpp).
#pragma once

#include <cstdint>

#include "script/lang/value.h"

enum VarClass { kVarNone = 0, kVarUser = 1, kVarSystem = 2, kVarRuntime = 3 };
inline int var_class(int id) {
  if (id >= 1 && id <= 0x2000) return kVarUser;
  if (id >= 0x2001 && id <= 0x3000) return kVarSystem;
  if (id >= 0x3001 && id <= 0x3FFF) return kVarRuntime;
  return kVarNone;
}

// A view of the stored value (kind 3 texts and containers still belong to the store); 0 when it
// is the empty text.
int var_get(int32_t context, int id, int32_t icon, ExprValue* out);
// Stores the value; the value record is turned into store form in place. 0 when nothing stored.
int var_set(int32_t context, int id, int32_t icon, ExprValue* value);
// A user variable of the context's file, else a system variable; 0 when none.
int var_id_by_name(int32_t context, const char* name);
// A run-time variable of that name held under the context; 0 when none.
int dynvar_find(int32_t context, const char* name);
// The variable's name (at most 40 characters); 0 when it has none.
int var_name(int32_t context, int id, char* buf, int size);
int varstore_get(int32_t key, int id, ExprValue* out);
int varstore_put_create(int32_t key, int id, ExprValue* value);
// The expression context (linking) icon; 0 when none.
int32_t expr_context_icon();

// Icon queries of name resolution and "@".
int expr_icon_by_title(int file_slot, const char* title, int32_t* icon);
bool script_icon_valid(int32_t icon);
// The icon's title; 0 when it has none.
int script_icon_title(int32_t icon, char* buf, int size);
// True when the icon lies under icon 2 (the library root) of its file.
bool script_icon_in_library(int32_t icon);
