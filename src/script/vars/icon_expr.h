// The values of an icon's stored expressions (its compiled expression properties), as the media
// icons read their counts, rates, ranges and conditions.
//
// Promises: an icon without the expression gives false (a number or truth: the fallback) and
// leaves nothing to free; a number that is not finite counts as no number.
#pragma once

#include <cstdint>

#include "script/lang/value.h"

// The expression's value in *v (to free); false (and an empty *v) when the icon has none.
bool icon_expr_value(int32_t icon, int property, ExprValue* v);
// The value as a real; false (and *out as it was) without one or when it is not finite.
bool icon_expr_number(int32_t icon, int property, double* out);
// The value's truth; `otherwise` without the expression.
bool icon_expr_truth(int32_t icon, int property, bool otherwise);
