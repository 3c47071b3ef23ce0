// The system-function table and the calling frame.
//
// Owns: the 328 rows of system functions (ids 31000 + index; the row order is a stored format),
// their signatures, categories, result types, where-bytes and flags; the case-insensitive name
// index; the frame that converts arguments by the signature and runs a handler. Promises: the
// table never changes after start-up; a row whose handler is not installed is unknown to the
// compiler (error 21) and yields the empty text when stored code calls it; `sysfn_context` is
// restored after every call, nested calls included.
#pragma once

#include <cstdint>

#include "script/lang/value.h"

inline constexpr int kSysFnFirst = 31000;
inline constexpr int kSysFnCount = 328;
// The category of the container functions (lists, property lists, rects and points).
inline constexpr int kSysFnContainerCategory = 15;

// A handler receives the converted arguments and fills `result` (cleared to the empty text) with a
// value of the row's result type (any ownership it carries passes to the caller).
using SysFnHandler = void (*)(int argc, ExprValue* args, ExprValue* result);

struct SysFnEntry {
  uint8_t category;
  uint8_t result_type;
  uint8_t where;  // 1 only in calculation icons, 2 anywhere
  const char* signature;
  uint32_t flags;
  bool stub;  // answers integer 0
};

int sysfn_table_build();
const SysFnEntry* sysfn_entry(int id);
int sysfn_lookup(const char* name);
int sysfn_check_name(const char* name, int* id);
int sysfn_name(int id, char* buf41);
int sysfn_min_args(int id);
int sysfn_max_args(int id);
int sysfn_arg_type(int id, int pos);
int sysfn_calc_only(int id);
int sysfn_has_flag(int id, uint32_t mask);
int sysfn_call_by_id(int32_t context, int id, int argc, ExprValue* args, ExprValue* result);
int32_t sysfn_context();
int fn_id_kind(int id);

// A call site's function resolved once: its handler and how each argument converts, for callers
// that call the same function many times (the translated form of loops). The result of
// `sysfn_call_direct` is the one `sysfn_call_by_id` gives. A resolution is good while
// `sysfn_generation()` stays what it was when it was made (installing a handler changes it).
inline constexpr int kSysFnDirectArgs = 16;
struct SysFnDirect {
  SysFnHandler handler = nullptr;  // null: the row answers integer 0 (stub) or nothing
  bool stub = false;
  bool valid = false;               // false: no row (the call gives the empty text)
  uint8_t conv[kSysFnDirectArgs] = {};  // per position: the type converted to, or kSysFnConv*
};
inline constexpr uint8_t kSysFnConvNone = 254, kSysFnConvStop = 253;
// False when the call has more arguments than a resolution holds (call by id then).
bool sysfn_direct(int id, int argc, SysFnDirect* out);
// True when `h` is the handler the row's family installed at start-up (the first one installed),
// so a caller may do what that handler is known to do.
bool sysfn_is_standard_handler(int id, SysFnHandler h);
uint32_t sysfn_generation();
// A row whose standard handler computes its result from its arguments alone: it runs no outside
// code, sets no error and keeps no state, so a caller that calls it many times may call the
// handler without the frame's guards. `sysfn_is_pure`: the row is such a row and `h` is that
// handler.
void sysfn_set_pure(int id);
bool sysfn_is_pure(int id, SysFnHandler h);
namespace sysfn_detail {
extern int32_t g_context;
}
inline void sysfn_call_direct(int32_t context, const SysFnDirect& d, int argc, ExprValue* args, ExprValue* result) {
  if (!d.valid) return;
  const int32_t saved = sysfn_detail::g_context;
  sysfn_detail::g_context = context;
  for (int i = 0; i < argc; ++i) {
    const int t = d.conv[i];
    if (t == kSysFnConvStop) break;
    if (t == kSysFnConvNone) continue;
    const int have = value_type(&args[i]);
    if (have == t || (t == VT_NUMBER && (have == VT_INT || have == VT_REAL))) continue;
    value_convert(&args[i], t);
  }
  if (d.stub)
    value_set_int(0, result);
  else if (d.handler)
    d.handler(argc, args, result);
  sysfn_detail::g_context = saved;
}
// Installs the handler of a row (by id); the family modules call it at start-up.
void sysfn_set_handler(int id, SysFnHandler handler);
bool sysfn_has_handler(int id);
// The symbols made while the table is built: piece, external, plugin, display, response.
int32_t sysfn_symbol(int which);
