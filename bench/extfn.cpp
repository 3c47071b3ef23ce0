// External function calls against direct calls: a script loop that calls a routine of the
// library of our own (tests/plux/extfn.c, ext_add) as a declared external function, against a
// C loop that calls the same routine through its address. Both sides make the same number of
// calls and check the sum. Prints "RATIO external_call_vs_direct <direct / external>", and on
// standard error the time a call of each side and of the same script loop calling a system
// function (what the loop itself costs).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "build/extfnbuild.h"
#include "build/piecebuild.h"
#include "built_piece.h"
#include "engine/icons/icons.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/services.h"
#include "platform/backend/backend.h"
#include "foundation/timedtask.h"
#include "platform/file/host_path.h"
#include "script/lang/expr.h"
#include "script/script_init.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"
#include "shell/extfn_libs.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"
#include "storage/records/recmgr.h"

#include "ratios.h"

namespace {

constexpr int kCalls = 300000;
constexpr int32_t kContext = int32_t(1 << 16 | 1);
const std::string kLibrary = std::string(Q5W_BENCH_BINARY_DIR) + "/bin/extfn.u32";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_extfn: %s\n", what.c_str());
  std::exit(1);
}

// The piece: the variables of the loop and the one external function, opened in slot 1.
void open_piece(const std::string& path) {
  if (const char* why = bench_piece::start_layers()) fail(why);
  ShellServices shell = shell_services();
  shell.extfn_entry = extfn_library_entry;
  shell.extfn_resource = extfn_library_resource;
  shell.extfn_entry_in = extfn_library_entry_in;
  services_install(shell);
  PieceDescription d;
  d.root.type = 6;
  d.root.title = "Main";
  for (const char* n : {"s", "i"}) {
    PieceVariable v;
    v.name = n;
    d.variables.push_back(v);
  }
  if (const std::string e = piece_add_external_functions(&d, {{1, "Add", "ext_add", "LLL", kLibrary}}); !e.empty())
    fail(e);
  std::string error;
  if (piece_build(d, path.c_str(), &error) != 0) fail(error);
  if (const char* why = bench_piece::open_built(path)) fail(why);
}

struct Code {
  MemHandle block{};
  uint32_t size = 0;
};
Code compile(const std::string& text) {
  Code c;
  int32_t pos = 0, len = 0;
  if (int e = expr_compile(kContext, text.c_str(), &c.block, &c.size, kModeCalculation, 0, 0, 0, &pos, &len))
    fail("compile error " + std::to_string(e));
  return c;
}
int32_t eval_int(const char* text) {
  Code c;
  int32_t pos = 0, len = 0;
  if (expr_compile(kContext, text, &c.block, &c.size, kModeExpression, 0, 0, 0, &pos, &len)) fail("compile");
  ExprValue v;
  value_init(&v);
  value_eval_code(kContext, static_cast<const uint8_t*>(mem_addr(c.block)), c.size, &v, 0);
  value_convert(&v, VT_INT);
  const int32_t r = value_int(&v);
  value_free(&v);
  mem_free_handle(c.block);
  return r;
}

using AddFn = int32_t (*)(int32_t, int32_t);

}  // namespace

int main() {
  platform_start_headless();
  const std::string path = "/tmp/bench_extfn_" + std::to_string(getpid()) + ".q5r";
  open_piece(path);
  void* lib = dlopen(kLibrary.c_str(), RTLD_NOW);
  if (!lib) fail("cannot load " + kLibrary + " (build the test_extfn target)");
  AddFn volatile add = reinterpret_cast<AddFn>(dlsym(lib, "ext_add"));
  if (!add) fail("no ext_add");
  const Code loop = compile("s := 0\r\nrepeat with i := 1 to " + std::to_string(kCalls) + "\r\ns := Add(s, 1)\r\nend repeat");
  // The same loop calling a system function instead: what the interpreter's loop and call cost
  // without the external call (shown, not a ratio).
  const Code plain = compile("s := 0\r\nrepeat with i := 1 to " + std::to_string(kCalls) + "\r\ns := Abs(s) + 1\r\nend repeat");
  std::vector<double> direct, external, system;
  for (int r = 0; r < bench_ratios::kRounds; ++r) {
    int32_t sum = 0;
    direct.push_back(bench_ratios::seconds([&] {
      for (int i = 0; i < kCalls; ++i) sum = add(sum, 1);
    }));
    if (sum != kCalls) fail("direct sum " + std::to_string(sum));
    external.push_back(bench_ratios::seconds([&] {
      ExprValue v;
      value_init(&v);
      value_eval_code(kContext, static_cast<const uint8_t*>(mem_addr(loop.block)), loop.size, &v, 1);
      value_free(&v);
    }));
    if (eval_int("s") != kCalls) fail("external sum " + std::to_string(eval_int("s")));
    system.push_back(bench_ratios::seconds([&] {
      ExprValue v;
      value_init(&v);
      value_eval_code(kContext, static_cast<const uint8_t*>(mem_addr(plain.block)), plain.size, &v, 1);
      value_free(&v);
    }));
  }
  std::fprintf(stderr, "direct %.1f ns, external %.1f ns, the loop with a system function %.1f ns a call\n",
               bench_ratios::median(direct) * 1e9 / kCalls, bench_ratios::median(external) * 1e9 / kCalls,
               bench_ratios::median(system) * 1e9 / kCalls);
  bench_ratios::print("external_call_vs_direct", bench_ratios::median_ratio(direct, external));
  std::remove(path.c_str());
  return 0;
}
