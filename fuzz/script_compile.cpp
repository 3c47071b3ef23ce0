// Fuzz target: arbitrary text compiled as an expression and as a calculation, run with a step
// limit, written back to text, and its error mapped to a position and a message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/strings.h"
#include "platform/win32/text.h"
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
  for (const char* n : {"x", "y", "i", "lst", "my score"}) memvars_declare(n, nullptr);
}
void check_clean() {
  memvars_reset();
  if (list_registry_live_count() != 0) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4000) return 0;
  setup();
  fresh();
  // The first byte chooses the text mode: double-byte (code page 932) or single-byte.
  bool dbcs = size > 0 && (data[0] & 0x80);
  platform_set_codepage(dbcs ? 932 : 1252);
  str_mode_set(dbcs, dbcs ? 'J' : 'E', false);
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  for (int mode = 0; mode < 2; ++mode) {
    MemHandle h;
    uint32_t n = 0;
    int32_t pos = 0, len = 0;
    int err = expr_compile(0x10001, text.c_str(), &h, &n, mode, 0, 0, 0, &pos, &len);
    if (err) {
      if (pos < 0 || len < 0 || static_cast<size_t>(pos) + len > text.size()) __builtin_trap();
      MemHandle m = expr_error_text(err, text.c_str(), pos, len);
      if (m) mem_free_handle(m);
      continue;
    }
    const uint8_t* block = static_cast<const uint8_t*>(mem_addr(h));
    if (code_check(block, n) != 0) __builtin_trap();  // every block the compiler makes walks
    ExprValue out;
    value_eval_code(0x10001, block, n, &out, 1);
    value_free(&out);
    if (expr_stack_depth() != 0) __builtin_trap();
    MemHandle t = expr_code_to_text(0x10001, block, n);
    if (t) mem_free_handle(t);
    mem_free_handle(h);
  }
  check_clean();
  return 0;
}
