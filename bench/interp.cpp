// Script interpreter benchmark against Lua 5.4: four workloads written in the script language
// and in Lua (an arithmetic loop with a branch, building a text by concatenation, building a
// list and summing it, calling a system function and reading a system variable (stored, never
// assigned: it reads as 0 in a sum) in a loop against a Lua function call and a table read),
// each timed around the loop only.
//
// The script side compiles each workload once and runs it over the in-memory variable store;
// the Lua side runs /usr/bin/lua5.4 as a child process (no shell; a workload in Lua, then in
// ours, is a round of ratios.h for it), which times the loop with os.clock() and prints the seconds.
// Both sides check their results against values computed here, so an error path is never what
// gets timed. Prints "RATIO interp_<workload>_vs_lua <lua / ours>" per workload (the median of
// the rounds) and "RATIO interpreter_vs_lua <geometric mean of those>".
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "script/script_init.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "build/mempiece.h"

#include "ratios.h"

extern char** environ;

namespace {

constexpr int32_t kContext = kMemPieceContext | 1;
constexpr const char* kLua = "/usr/bin/lua5.4";

// Sizes: each workload takes a few tenths of a second in Lua.
constexpr int kArithN = 20000000;
constexpr int kTextRounds = 90, kTextN = 5000;
constexpr int kListRounds = 240, kListN = 20000;
constexpr int kCallN = 3000000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_interp: %s\n", what.c_str());
  std::exit(1);
}

std::string crlf(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '\n') out.push_back('\r');
    out.push_back(ch);
  }
  return out;
}

std::string error_text(int code, const char* source, int32_t pos, int32_t len) {
  MemHandle h = expr_error_text(code, source, pos, len);
  std::string s = h ? static_cast<const char*>(mem_addr(h)) : "";
  if (h) mem_free_handle(h);
  return s + " (error " + std::to_string(code) + ")";
}

struct Compiled {
  MemHandle block{};
  uint32_t size = 0;
};

Compiled compile(const std::string& source, int mode) {
  Compiled c;
  int32_t pos = 0, len = 0;
  std::string src = crlf(source);
  int err = expr_compile(kContext, src.c_str(), &c.block, &c.size, mode, 0, 0, 0, &pos, &len);
  if (err) fail("compile failed: " + error_text(err, src.c_str(), pos, len) + " in:\n" + source);
  return c;
}

// Runs a compiled block; fails loudly on a run-time error.
void run(const Compiled& c, ExprValue* out) {
  int err = value_eval_code(kContext, static_cast<const uint8_t*>(mem_addr(c.block)), c.size, out, 1);
  if (err) fail("run failed: " + error_text(err, "", 0, 0));
}

std::string eval_text(const std::string& expr) {
  Compiled c = compile(expr, kModeExpression);
  ExprValue v;
  run(c, &v);
  mem_free_handle(c.block);
  value_convert(&v, VT_TEXT);
  std::string s;
  {
    TextLock t(&v);
    s = t.get();
  }
  value_free(&v);
  return s;
}

struct Workload {
  const char* name;
  std::string ours;    // calculation in the script language
  std::string check;   // expression whose text form must equal `expected` afterwards
  std::string expected;
  std::string lua;     // Lua body; leaves its result in local `result` (a string)
};

// The expected results, computed natively.
std::string arith_expected() {
  int64_t s = 0;
  for (int64_t i = 1; i <= kArithN; ++i) {
    s = s + i * 2 - 1;
    if (s > 1000000) s = s - i * 2;
  }
  return std::to_string(s);
}
std::string text_expected() {
  std::string t;
  for (int i = 1; i <= kTextN; ++i) t += std::to_string(i) + ",";
  return std::to_string(t.size()) + " " + t.substr(t.size() - 5);
}
std::string list_expected() {
  int64_t s = 0;
  for (int i = 1; i <= kListN; ++i) s += i;
  return std::to_string(s) + " " + std::to_string(kListN);
}

std::string call_expected() {
  int64_t s = 0;
  for (int64_t i = 1; i <= kCallN; ++i) s += i > 5000 ? i - 5000 : 5000 - i;
  return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(s)));
}

std::vector<Workload> workloads() {
  const std::string an = std::to_string(kArithN);
  const std::string tr = std::to_string(kTextRounds), tn = std::to_string(kTextN);
  const std::string lr = std::to_string(kListRounds), ln = std::to_string(kListN);
  return {
      {"arith",
       "s := 0\n"
       "repeat with i := 1 to " + an + "\n"
       "s := s + i * 2 - 1\n"
       "if s > 1000000 then\n"
       "s := s - i * 2\n"
       "end if\n"
       "end repeat",
       "s", arith_expected(),
       "local s = 0\n"
       "for i = 1, " + an + " do\n"
       "  s = s + i * 2 - 1\n"
       "  if s > 1000000 then s = s - i * 2 end\n"
       "end\n"
       "result = tostring(s)\n"},
      {"concat",
       "repeat with r := 1 to " + tr + "\n"
       "t := \"\"\n"
       "repeat with i := 1 to " + tn + "\n"
       "t := t ^ i ^ \",\"\n"
       "end repeat\n"
       "end repeat",
       "CharCount(t) ^ \" \" ^ SubStr(t, CharCount(t) - 4, CharCount(t))", text_expected(),
       "local t\n"
       "for r = 1, " + tr + " do\n"
       "  t = \"\"\n"
       "  for i = 1, " + tn + " do t = t .. i .. \",\" end\n"
       "end\n"
       "result = #t .. \" \" .. string.sub(t, -5)\n"},
      {"list",
       "repeat with r := 1 to " + lr + "\n"
       "l := []\n"
       "repeat with i := 1 to " + ln + "\n"
       "AddLinear(l, i)\n"
       "end repeat\n"
       "s := 0\n"
       "repeat with e in l\n"
       "s := s + e\n"
       "end repeat\n"
       "end repeat",
       "s ^ \" \" ^ ListCount(l)", list_expected(),
       "local s, l\n"
       "for r = 1, " + lr + " do\n"
       "  l = {}\n"
       "  for i = 1, " + ln + " do l[#l + 1] = i end\n"
       "  s = 0\n"
       "  for _, e in ipairs(l) do s = s + e end\n"
       "end\n"
       "result = s .. \" \" .. #l\n"},
      {"call",
       "s := 0\n"
       "repeat with i := 1 to " + std::to_string(kCallN) + "\n"
       "s := s + ABS(i - 5000) + EvalStatus\n"
       "end repeat",
       "s", call_expected(),
       "local s = 0\n"
       "local sys = {EvalStatus = 0}\n"
       "for i = 1, " + std::to_string(kCallN) + " do\n"
       "  s = s + math.abs(i - 5000) + sys.EvalStatus\n"
       "end\n"
       "s = s % 4294967296\n"
       "if s >= 2147483648 then s = s - 4294967296 end\n"
       "result = tostring(math.tointeger(s))\n"},
  };
}

double run_ours(const Workload& w, bool show_result) {
  memvars_reset();
  for (const char* v : {"s", "i", "t", "r", "l", "e"}) memvars_declare(v, nullptr);
  Compiled c = compile(w.ours, kModeCalculation);
  ExprValue out;
  auto t0 = std::chrono::steady_clock::now();
  run(c, &out);
  auto t1 = std::chrono::steady_clock::now();
  value_free(&out);
  mem_free_handle(c.block);
  std::string got = eval_text(w.check);
  if (got != w.expected) fail(std::string(w.name) + ": result '" + got + "', expected '" + w.expected + "'");
  if (show_result) std::printf("interp %s result: %s\n", w.name, got.c_str());
  return std::chrono::duration<double>(t1 - t0).count();
}

// One Lua run for all workloads: prints "<name> <seconds> <result>" per workload.
std::vector<double> run_lua(const std::vector<Workload>& ws) {
  std::string prog;
  for (const Workload& w : ws) {
    prog += "do\n  local result\n  local t0 = os.clock()\n";
    prog += w.lua;
    prog += "  local t1 = os.clock()\n";
    prog += "  print(\"" + std::string(w.name) + "\", string.format(\"%.6f\", t1 - t0), result)\nend\n";
  }
  int fds[2];
  if (pipe(fds) != 0) fail("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  std::string arg0 = kLua, arg1 = "-e";
  char* argv[] = {arg0.data(), arg1.data(), prog.data(), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, kLua, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    fail(std::string("cannot start ") + kLua + " (make bench installs it)");
  }
  std::string output;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("lua5.4 failed; output:\n" + output);
  std::vector<double> secs;
  size_t at = 0;
  for (const Workload& w : ws) {
    size_t eol = output.find('\n', at);
    if (eol == std::string::npos) fail("short Lua output:\n" + output);
    std::string line = output.substr(at, eol - at);
    at = eol + 1;
    std::string head = std::string(w.name) + "\t";
    size_t tab = line.find('\t', head.size());
    if (line.rfind(head, 0) != 0 || tab == std::string::npos) fail("bad Lua line: " + line);
    std::string result = line.substr(tab + 1);
    if (result != w.expected) fail(std::string("Lua ") + w.name + ": result '" + result + "', expected '" + w.expected + "'");
    secs.push_back(std::strtod(line.c_str() + head.size(), nullptr));
  }
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  platform_start_headless();
  script_init();
  memvars_reset();
  expr_set_calc_icon_flag(1);

  // Names on the command line run just those workloads (for profiling one of them).
  std::vector<Workload> ws;
  for (Workload& w : workloads()) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || w.name == std::string(argv[i]);
    if (wanted) ws.push_back(w);
  }
  // Rounds: each workload in Lua, then in ours; each workload's ratio is the median of its
  // rounds' lua / ours.
  std::vector<std::vector<double>> lua(ws.size()), ours(ws.size());
  for (int r = 0; r < bench_ratios::kRounds; ++r) {
    for (size_t k = 0; k < ws.size(); ++k) {
      lua[k].push_back(run_lua({ws[k]})[0]);
      ours[k].push_back(run_ours(ws[k], r == 0));
    }
  }
  double log_sum = 0;
  for (size_t k = 0; k < ws.size(); ++k) {
    const double ratio = bench_ratios::median_ratio(lua[k], ours[k]);
    log_sum += std::log(ratio);
    std::printf("interp %s ours=%.4f lua=%.4f (medians)\n", ws[k].name, bench_ratios::median(ours[k]),
                bench_ratios::median(lua[k]));
    bench_ratios::print(("interp_" + std::string(ws[k].name) + "_vs_lua").c_str(), ratio);
  }
  memvars_reset();
  bench_ratios::print("interpreter_vs_lua", std::exp(log_sum / static_cast<double>(ws.size())));
  return 0;
}
