// User variables: the declarations of a piece or library file and their initial values.
//
// Owns: reading the variable names record (index word 10), the initial-values record (word 12)
// and an icon's own initial values (node property 87); the in-memory name index of one file
// (word 35, built when absent); loading initial values (texts, symbols, and expressions that are
// evaluated with variable references and function calls refused); display names of variable
// references; offset-indexed block items.
// Promises: a name field "%" is a deleted variable and counts as absent; every name and value is
// read within the field that holds it; names compare ignoring case on their first 40 characters.
#pragma once

#include "foundation/errcodes.h"
#include <cstdint>

#include "foundation/memhandle.h"
#include "script/lang/value.h"

inline constexpr int kVarNameMax = 40;
inline constexpr uint16_t kPropIconInitials = 87;
inline constexpr int kIdxVarNames = 10;
inline constexpr int kIdxVarInitials = 12;
inline constexpr int kIdxVarIndex = 35;
inline constexpr int kInitialExpression = 19;
inline constexpr int kInitialSymbol = 20;

// Equal ignoring case (the code page's case mapping), on the first 40 characters.
bool var_names_equal(const char* a, const char* b);

[[nodiscard]] int varindex_load(int slot);
int varindex_build(int slot);
void varindex_drop(int slot);

// cb(data, id, name): 0 stops the walk, whose result is then that id (else 0).
using VarDeclFn = int (*)(void* data, int id, const char* name);
int var_for_each_decl(int32_t context, VarDeclFn cb, void* data);
int var_decl_count(int32_t context);
int var_max_id(int32_t context);
int var_find_decl(int32_t context, const char* name);
int var_has_initial(int32_t context, int id);
int user_var_by_name(int32_t context, const char* name);
int var_id_by_name_in(int slot, const char* name);
int var_decl_name(int32_t context, int id, char* buf, int size);
int var_name_in_file(int slot, int id, char* buf, int size);
int var_initial_value(int32_t context, int id, ExprValue* out);
int var_initial_get(int32_t context, int id, ExprValue* out);
// cb(context, id, name, data): 0 stops.
using VarInitialFn = int (*)(int32_t context, int id, const char* name, void* data);
int var_for_each_initial(int32_t context, VarInitialFn cb, void* data);
int var_display_name(int32_t context, int id, int32_t icon, int use_declared, char* buf, int size);
int expr_eval_text(int32_t context, const char* text, int refuse, ExprValue* out, int32_t* err_pos, int32_t* err_len,
                   int standard_separators);
[[nodiscard]] MemHandle handle_item_replace(MemHandle block, uint32_t item, const void* data, uint32_t length);
[[nodiscard]] MemHandle handle_item_copy(MemHandle block, uint32_t item);

// Declares a new variable in a writable open file (the next id after the highest declared), with
// a stored initial value (null: the integer 0; a text longer than 7 characters is kept in a
// record of the file). Returns the id, 0 on failure. For tools and tests that compose a piece.
int var_decl_add(int slot, const char* name, const ExprValue* initial);

