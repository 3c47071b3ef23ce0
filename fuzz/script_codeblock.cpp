// Fuzz target: arbitrary bytes taken as a stored code block: checked, walked, written back to
// text, swapped both ways, id-remapped and run with a step limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/backend/backend.h"
#include "script/script_init.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/functions/sysfn.h"
#include "script/lang/symdict.h"
#include "build/mempiece.h"

namespace {
void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  // Code may read the clock or the screen, as it does in the program, after the platform started.
  platform_start_headless();
  script_init();
  expr_set_step_limit(20000);
}
// A fresh piece per input; afterwards every container must be gone again.
void fresh() {
  memvars_reset();
  for (const char* n : {"x", "y", "i"}) memvars_declare(n, nullptr);
}
void check_clean() {
  memvars_reset();
  if (list_registry_live_count() != 0) __builtin_trap();
}
int remap(int kind, uint8_t* data, void*) {
  data[0] ^= static_cast<uint8_t>(kind + 1);
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 66000) return 0;
  setup();
  fresh();
  std::vector<uint8_t> b(data, data + size);
  uint32_t n = static_cast<uint32_t>(b.size());
  (void)code_check(b.data(), n);
  CodeView c;
  if (code_view(b.data(), n, &c) == 0) {
    CodeOpWalker w(c);
    OpStep s;
    while (w.next(&s)) {
    }
  }
  MemHandle t = expr_code_to_text(0x10001, b.data(), n);
  if (t) mem_free_handle(t);
  (void)expr_text_is_single_literal(b.data(), n);
  std::vector<uint8_t> copy = b;
  if (code_swap(copy.data(), n, false) == 0) (void)code_swap(copy.data(), n, true);
  int changed = 0;
  (void)code_remap_ids(copy.data(), n, remap, nullptr, &changed);
  ExprValue out;
  value_eval_code(0x10001, b.data(), n, &out, 1);
  value_free(&out);
  if (expr_stack_depth() != 0) __builtin_trap();
  check_clean();
  return 0;
}
