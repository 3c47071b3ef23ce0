// Mathematics: absolute value, truncation, trigonometry, exponentials and logarithms, sign,
// square root, rounding, remainder and random numbers.
//
// Promises: no handler traps or invokes undefined behaviour whatever the numbers (infinities,
// not-a-number, the smallest integer); domain errors give the IEEE special value; random values
// come from a 15-bit generator that `fn_random_seed` seeds.
#include <cmath>
#include <cstdint>
#include <utility>

#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"

namespace {

uint32_t g_random_state = 1;

double num(const ExprValue* args, int argc, int i) {
  if (i >= argc) return 0.0;
  const ExprValue* v = &args[i];
  if (value_type(v) == VT_REAL) return value_real(v);
  if (value_type(v) == VT_INT) return static_cast<double>(value_int(v));
  return 0.0;
}
bool is_real(const ExprValue* args, int argc, int i) { return i < argc && value_type(&args[i]) == VT_REAL; }

// A real truncated toward zero through a 64-bit integer, low 32 bits kept; values that have no
// 64-bit integer give the integer indefinite (low half 0).
int32_t trunc_low32(double d) {
  if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d))));
}

void set_number(double d, ExprValue* r) {
  if (std::fabs(d) < 2147483647.0 && d == std::trunc(d))
    value_set_int(static_cast<int32_t>(d), r);
  else
    value_set_double(d, r);
}

void fn_abs(int argc, ExprValue* a, ExprValue* r) {
  if (is_real(a, argc, 0)) {
    value_set_double(std::fabs(value_real(&a[0])), r);
    return;
  }
  int32_t i = argc > 0 && value_type(&a[0]) == VT_INT ? value_int(&a[0]) : 0;
  value_set_int(i < 0 && i != INT32_MIN ? -i : i, r);
}

void fn_int(int argc, ExprValue* a, ExprValue* r) {
  if (is_real(a, argc, 0))
    value_set_int(trunc_low32(value_real(&a[0])), r);
  else
    value_set_int(argc > 0 && value_type(&a[0]) == VT_INT ? value_int(&a[0]) : 0, r);
}

template <double (*F)(double)>
void real_fn(int argc, ExprValue* a, ExprValue* r) {
  value_set_double(F(num(a, argc, 0)), r);
}
double exp10_of(double x) { return std::pow(10.0, x); }
double sqrt_abs(double x) { return std::sqrt(std::fabs(x)); }
double atan_of(double x) { return std::atan(x); }
double cos_of(double x) { return std::cos(x); }
double sin_of(double x) { return std::sin(x); }
double tan_of(double x) { return std::tan(x); }
double exp_of(double x) { return std::exp(x); }
double ln_of(double x) { return std::log(x); }
double log10_of(double x) { return std::log10(x); }
double asin_of(double x) { return std::asin(x); }
double acos_of(double x) { return std::acos(x); }

void fn_sign(int argc, ExprValue* a, ExprValue* r) {
  double d = num(a, argc, 0);
  value_set_int(d < 0 ? -1 : (d == 0 ? 0 : 1), r);
}

// 10 to the power n by halving the exponent.
double power_of_ten(uint32_t n) {
  double result = 1.0, base = 10.0;
  while (n) {
    if (n & 1) result *= base;
    base *= base;
    n >>= 1;
  }
  return result;
}

void fn_round(int argc, ExprValue* a, ExprValue* r) {
  double x = num(a, argc, 0);
  double s = 1.0;
  if (argc >= 2) {
    int32_t d = value_type(&a[1]) == VT_INT ? value_int(&a[1]) : 0;
    uint32_t mag = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
    s = power_of_ten(mag);
    if (d < 0) s = 1.0 / s;
  }
  double y = x * s;
  y = y > 0 ? y + 0.5 : y - 0.5;
  value_set_double(std::trunc(y) / s, r);
}

void fn_mod(int argc, ExprValue* a, ExprValue* r) {
  if (is_real(a, argc, 0) || is_real(a, argc, 1)) {
    value_set_double(std::fmod(num(a, argc, 0), num(a, argc, 1)), r);
    return;
  }
  int32_t x = argc > 0 && value_type(&a[0]) == VT_INT ? value_int(&a[0]) : 0;
  int32_t y = argc > 1 && value_type(&a[1]) == VT_INT ? value_int(&a[1]) : 0;
  // Division by 0, and the one quotient that overflows, give 0.
  value_set_int(y == 0 || y == -1 ? 0 : x % y, r);
}

int draw15() {
  g_random_state = g_random_state * 214013u + 2531011u;
  return static_cast<int>((g_random_state >> 16) & 0x7FFF);
}

void fn_random(int argc, ExprValue* a, ExprValue* r) {
  double lo = num(a, argc, 0), hi = num(a, argc, 1), step = std::fabs(num(a, argc, 2));
  if (hi < lo) std::swap(lo, hi);
  if (step == 0) {
    value_set_double(lo + (hi - lo) * draw15() / 32767.0, r);
    return;
  }
  double n = std::trunc((hi - lo) / step);
  double top = n * step + lo;
  double k = std::trunc(((top - lo + step) * (draw15() / 32768.0)) / step);
  set_number(k * step + lo, r);
}

}  // namespace

void fn_random_seed(uint32_t seed) { g_random_state = seed; }

void fn_math_install() {
  const struct {
    int index;
    SysFnHandler h;
  } rows[] = {
      {0, fn_abs},   {1, fn_int},   {2, real_fn<atan_of>},   {3, real_fn<cos_of>},    {4, real_fn<sin_of>},
      {5, real_fn<tan_of>},         {6, real_fn<exp_of>},    {7, real_fn<ln_of>},     {8, real_fn<exp10_of>},
      {9, real_fn<log10_of>},       {10, fn_sign},           {11, real_fn<sqrt_abs>}, {13, fn_round},
      {14, fn_mod},  {42, fn_random}, {94, real_fn<asin_of>}, {95, real_fn<acos_of>},
  };
  for (const auto& row : rows) {
    sysfn_set_handler(kSysFnFirst + row.index, row.h);
    if (row.h != fn_random) sysfn_set_pure(kSysFnFirst + row.index);  // Random keeps its generator's state
  }
}
