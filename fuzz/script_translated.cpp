// Fuzz target: blocks with loops run through their translated form. The first byte chooses the
// input's kind: even, the rest is a stored code block; odd, the rest is the source of a
// calculation, compiled first. Runs are bounded by a limit on backward jumps (a step limit
// would leave them to the reference interpreter).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "script/script_init.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "build/mempiece.h"

namespace {
void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  // Code may read the clock or the screen, as it does in the program, after the platform started.
  platform_start_headless();
  script_init();
  expr_set_step_limit(0);
  expr_set_loop_limit(3000);
  expr_set_calc_icon_flag(1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 66000) return 0;
  setup();
  memvars_reset();
  for (const char* n : {"x", "y", "i", "s", "lst"}) memvars_declare(n, nullptr);
  std::vector<uint8_t> b;
  MemHandle compiled{};
  if (data[0] & 1) {
    std::string src(reinterpret_cast<const char*>(data + 1), size - 1);
    uint32_t n = 0;
    int32_t pos = 0, len = 0;
    if (expr_compile(0x10001, src.c_str(), &compiled, &n, kModeCalculation, 0, 0, 0, &pos, &len) != 0 || !compiled) {
      memvars_reset();
      return 0;
    }
    const auto* p = static_cast<const uint8_t*>(mem_addr(compiled));
    b.assign(p, p + n);
    mem_free_handle(compiled);
  } else {
    b.assign(data + 1, data + size);
  }
  ExprValue out;
  value_eval_code(0x10001, b.data(), static_cast<uint32_t>(b.size()), &out, 1);
  value_free(&out);
  // The same block again: its translation now comes from the cache.
  value_eval_code(0x10001, b.data(), static_cast<uint32_t>(b.size()), &out, 1);
  value_free(&out);
  if (expr_stack_depth() != 0) __builtin_trap();
  memvars_reset();
  if (list_registry_live_count() != 0) __builtin_trap();
  return 0;
}
