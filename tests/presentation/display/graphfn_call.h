// The graphics tests' call of a system function by its number, as the calling icon's script makes
// it, with whole-number arguments (eight at the most).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "script/functions/sysfn.h"
#include "script/lang/value.h"

// The function's result; -1 when it is not a whole number.
inline int32_t call(int32_t icon, int id, std::initializer_list<int32_t> args) {
  ExprValue a[8], r;
  int n = 0;
  for (int32_t v : args) {
    value_init(&a[n]);
    value_set_int(v, &a[n]);
    ++n;
  }
  value_init(&r);
  sysfn_call_by_id(icon, id, n, a, &r);
  int32_t out = value_type(&r) == VT_INT ? value_int(&r) : -1;
  value_free(&r);
  return out;
}
