// The values of an icon's stored expressions (see icon_expr.h).
#include "script/vars/icon_expr.h"

#include <cmath>

#include "foundation/services.h"

// A nonzero result from the evaluator means no value. Whatever it left in v is freed and v is made
// empty again, so a caller owns something only after true.
bool icon_expr_value(int32_t icon, int property, ExprValue* v) {
  value_init(v);
  if (engine_services().icon_expr_eval(icon, property, v) != 0) {
    value_free(v);
    value_init(v);
    return false;
  }
  return true;
}

bool icon_expr_number(int32_t icon, int property, double* out) {
  ExprValue v;
  if (!icon_expr_value(icon, property, &v)) return false;
  value_convert(&v, VT_REAL);
  // The real is read out before the value is freed.
  const double d = value_real(&v);
  value_free(&v);
  if (!std::isfinite(d)) return false;
  *out = d;
  return true;
}

bool icon_expr_truth(int32_t icon, int property, bool otherwise) {
  ExprValue v;
  if (!icon_expr_value(icon, property, &v)) return otherwise;
  const bool t = value_truth(&v) != 0;
  value_free(&v);
  return t;
}
