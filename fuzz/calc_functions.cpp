// Fuzz target: a playing piece's calculation calls the presentation's and the shell's system
// functions (drawing, zoom, window placement, page history, cursors, icons, keys) with arguments
// taken from the input.
//
// The program starts as it does for a user (its start-up chains, the main window on the headless
// backend) and opens a small piece once. Each input is read as up to 8 calls: a byte picks the
// function, then each argument is one byte (a value from a table of the edges of the 32-bit range
// and a few small numbers) or, for a byte of 0xF0 and above, the next four bytes as a 32-bit
// number. The calls are compiled as one calculation of the piece and run, and the messages they
// posted are dispatched.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "build/piecebuild.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
#include "platform/backend/backend.h"
#include "platform/win32/window.h"
#include "presentation/display/graphfn.h"
#include "script/lang/expr.h"
#include "shell/main2_w.h"

namespace {

struct Fn {
  const char* name;
  int args;  // the first count the compiler takes (found at start-up); -1: none
};
Fn g_fns[] = {
    {"Box", 5},         {"Circle", 5},           {"Line", 5},          {"ZoomRect", 2},       {"SetFill", 2},
    {"SetFrame", 2},    {"SetLine", 2},          {"SetMode", 1},       {"RGB", 3},            {"PageHistoryTitle", 2},
    {"PageHistoryID", 1}, {"MoveWindow", 2},     {"ResizeWindow", 2},  {"Overlapping", 2},    {"EraseIcon", 1},
    {"DisplayIcon", 1}, {"SetCursor", 1},        {"ShowCursor", 1},    {"FlushKeys", 0},      {"GetProperty", 2},
    {"SetProperty", 3}, {"ShowTaskBar", 1},      {"Beep", 0},          {"PageHistoryTitle", 1},
};
constexpr int kFnCount = int(sizeof g_fns / sizeof g_fns[0]);

const char* const kValues[] = {"0",           "1",          "-1",         "2",          "100",
                               "640",         "32767",      "-32768",     "65535",      "2147483647",
                               "-2147483648", "2147483648", "4294967296", "-2147483649", "1e10",
                               "-1e10",       "0.5",        "\"\"",       "\"text\"",   "IconID"};
constexpr int kValueCount = int(sizeof kValues / sizeof kValues[0]);

constexpr int32_t kContext = 0x10001;
bool g_ready = false;

bool compiles(const std::string& text) {
  MemHandle block;
  uint32_t n = 0;
  int32_t pos = 0, len = 0;
  if (expr_compile(kContext, text.c_str(), &block, &n, 1, 0, 0, 0, &pos, &len) != 0) return false;
  mem_free_handle(block);
  return true;
}

// Each function's argument count: the one given when it compiles, else the fewest from 0 to 5.
void find_arities() {
  for (Fn& f : g_fns) {
    auto call = [&](int k) {
      std::string t = std::string(f.name) + "(";
      for (int a = 0; a < k; ++a) t += a ? ", 1" : "1";
      return t + ")";
    };
    if (compiles(call(f.args))) continue;
    f.args = -1;
    for (int k = 0; k <= 5 && f.args < 0; ++k)
      if (compiles(call(k))) f.args = k;
  }
}

std::string calls_of(const uint8_t* data, size_t size) {
  std::string text;
  size_t i = 0;
  for (int call = 0; call < 8 && i < size; ++call) {
    const Fn& f = g_fns[data[i++] % kFnCount];
    if (f.args < 0) continue;
    text += f.name;
    text += '(';
    for (int a = 0; a < f.args; ++a) {
      if (a) text += ", ";
      const uint8_t b = i < size ? data[i++] : 0;
      if (b >= 0xF0 && i + 4 <= size) {
        text += std::to_string(int32_t(le::u32(data + i)));
        i += 4;
      } else {
        text += kValues[b % kValueCount];
      }
    }
    text += ")\r\n";
  }
  return text;
}

void pump() {
  MSG msg{};
  for (int n = 0; n < 200 && PeekMessageA(&msg, HWND{}, 0, 0, PM_REMOVE); ++n) {
    if (msg.message == WM_QUIT) break;
    dispatch_message(msg);
  }
}

bool start() {
  const std::string base = "/tmp/q5w-fuzz-calc-" + std::to_string(getpid());
  const std::string home = base + "-home", piece = base + ".q5r";
  (void)!std::system(("mkdir -p '" + home + "'").c_str());
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  std::atexit([] {
    const std::string b = "/tmp/q5w-fuzz-calc-" + std::to_string(getpid());
    (void)!std::system(("rm -rf '" + b + "-home' '" + b + ".q5r'").c_str());
  });
  platform_start_headless();
  if (!init_early()) return false;
  PieceDescription d;
  d.root.type = kKindMap;
  d.root.title = "Main";
  PieceIcon wait;
  wait.type = kKindWait;
  wait.title = "Wait";
  std::string err;
  (void)piece_icon_set_field(&wait, "on_key", 1, &err);
  PieceIcon calc;
  calc.type = kKindCalc;
  calc.title = "Calc";
  d.root.children = {calc, wait};
  const std::string cmd = "\"" + piece + "\"";
  if (!init_with_command_line(cmd.c_str())) return false;
  if (!init_with_show_command(SW_SHOWNORMAL)) return false;
  if (piece_build(d, piece.c_str(), &err) != 0) return false;
  open_startup_piece(cmd.c_str());
  pump();
  expr_set_step_limit(20000);
  find_arities();
  return main_window() != HWND{};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_ready = start();
  if (!g_ready) std::fprintf(stderr, "calc_functions: the program did not start\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_ready || size > 256) return 0;
  const std::string text = calls_of(data, size);
  MemHandle block;
  uint32_t n = 0;
  int32_t pos = 0, len = 0;
  if (expr_compile(kContext, text.c_str(), &block, &n, 1, 0, 0, 0, &pos, &len) != 0) return 0;
  ExprValue out;
  value_init(&out);
  (void)value_eval_code(kContext, static_cast<const uint8_t*>(mem_addr(block)), n, &out, 1);
  value_free(&out);
  mem_free_handle(block);
  pump();
  graphics_functions_reset();
  return 0;
}
