// Growth of the work that hostile scripts can make large: creating symbols and checking list
// containment over a wide shared list. Each workload runs at a size and at eight times that
// size; the ratio is the time per item at the small size over the time per item at the large
// one (1.0: the cost per item does not grow; 0.125: it grows with the size, quadratic overall),
// the median of the rounds of ratios.h, a round running both sizes one after the other.
// Prints "RATIO symbol_growth <ratio>" and "RATIO list_containment_growth <ratio>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/backend/backend.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"

#include "ratios.h"

namespace {

// n new names in a fresh dictionary.
void make_symbols(int n) {
  SymbolDictionary d;
  if (symdict_init(&d) != 0) return;
  for (int i = 0; i < n; ++i) (void)symdict_find_or_add(&d, ("name" + std::to_string(i)).c_str());
}

ExprValue new_list() {
  ExprValue l;
  value_init(&l);
  value_convert(&l, VT_LIST);
  return l;
}

// A list of n distinct empty lists, then one insert of it into a fresh list (which walks all
// n to see that the fresh list is not among them).
void check_containment(int n) {
  ExprValue wide = new_list();
  for (int i = 0; i < n; ++i) {
    ExprValue e = new_list();
    (void)list_value_append(&wide, &e);
    value_free(&e);
  }
  for (int k = 0; k < 20; ++k) {
    ExprValue outer = new_list();
    (void)list_value_append(&outer, &wide);
    value_free(&outer);
  }
  value_free(&wide);
}

double growth(void (*fn)(int), int n) {
  std::vector<double> small, large;
  for (int r = 0; r < bench_ratios::kRounds; ++r) {
    small.push_back(bench_ratios::seconds([&] { fn(n); }) / n);
    large.push_back(bench_ratios::seconds([&] { fn(8 * n); }) / (8.0 * n));
  }
  return bench_ratios::median_ratio(small, large);
}

}  // namespace

int main() {
  platform_start_headless();
  list_registry_init();
  bench_ratios::print("symbol_growth", growth(make_symbols, 20000));
  bench_ratios::print("list_containment_growth", growth(check_containment, 4000));
  list_registry_free();
  return 0;
}
