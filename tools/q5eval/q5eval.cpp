// q5eval: compiles and runs expressions and calculations of the script language over an
// in-memory piece, or over the variables of a packaged piece, and prints the result's text form.
//
//   q5eval [--piece FILE] [--var NAME[=VALUE]]... EXPR
//   q5eval [--piece FILE] [--var NAME[=VALUE]]... --calc STATEMENTS --show NAME
//
// Exit status 0 with the text on one line; 1 with the error's message text on standard error
// (also for a piece that cannot be opened); 2 for a usage error. A piece is only read: it is opened read-only in
// the running piece's slot, and its variables start from their declared initial values.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "foundation/errors.h"
#include "platform/file/host_path.h"
#include "platform/win32/text.h"
#include "shell/cli.h"
#include "foundation/locale.h"
#include "script/script_init.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/vars/uservar.h"
#include "script/vars/var_module.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"
#include "build/mempiece.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"
#include "storage/nodes/world.h"

namespace {

// Expressions run for the piece's root icon; the piece (in memory or from a file) is in slot 1.
constexpr int kPieceSlot = 1;
constexpr int32_t kContext = kMemPieceContext | 1;
static_assert(kMemPieceContext == kPieceSlot << 16);

constexpr const char* kUsage =
    "usage: q5eval [--piece FILE] [--var NAME[=VALUE]]... [--] EXPR\n"
    "       q5eval [--piece FILE] [--var NAME[=VALUE]]... --calc STATEMENTS --show EXPR\n"
    "Compiles and runs an expression or a calculation of the script language and prints the\n"
    "result. Use -- before an expression that starts with '-' and a letter.\n";

// Texts of the program (code page 1252) as the terminal shows them.
std::string utf8(const char* text) { return text_to_utf8(text ? text : ""); }

// The packaged piece, opened read-only in the piece slot with memory-only user records beside
// it, and a variable store started afresh for it.
struct PieceFile {
  FileSpec* spec = nullptr;
  bool file_open = false, world = false, modules = false;
  uint8_t var_resume[kVarResumeSize] = {};
  uint8_t track_resume[kTrackResumeSize] = {};

  int32_t open(const std::string& path) {
    if (!fsp_manager_exists() && !fsp_manager_create()) return kErrOutOfMemory;
    if (!record_tables_alloc() || !world_init()) return kErrOutOfMemory;
    // A piece stored in the other byte order reads as the player reads it.
    if (!cli_converters_install()) return kErrOutOfMemory;
    if (int32_t r = fsp_new_from_path(windows_path_for_host_argument(path).c_str(), &spec)) return r;
    RecordOpenRequest req;
    req.spec = spec;
    req.slot = kPieceSlot;
    req.kind = kKindAny;
    if (int32_t r = rec_file_open(req)) return r;
    file_open = true;
    // The piece is the current one before its world opens, so the world loads its name index.
    vars_set_current_piece_slot(kPieceSlot);
    if (int32_t r = world_attach(kPieceSlot)) return r;
    world = true;
    if (!urec_slot)
      if (int32_t r = urec_open(nullptr)) return r;
    ModuleRequest v{kModFresh, 0, var_resume};
    ModuleRequest t{kModFresh, 0, track_resume};
    if (int32_t r = var_module_handler(&v)) return r;
    modules = true;
    return track_module_handler(&t);
  }
  void close() {
    if (modules) {
      ModuleRequest purge{kModPurge, 0, nullptr};
      var_module_handler(&purge);
      track_module_handler(&purge);
    }
    if (world) world_release(kPieceSlot);
    if (file_open) (void)rec_file_close(kPieceSlot);
    if (urec_slot) urec_close();
    if (spec) fsp_dispose(spec);
    rec_files_close_all();
    world_term();
  }
};

// Line ends of the language are CR LF; a bare LF given on the command line becomes one.
std::string with_line_ends(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out.push_back('\r');
    out.push_back(s[i]);
  }
  return out;
}

// The error's message text; a code without one is named by its number ("error 36").
std::string message(int code, const char* source, int32_t pos, int32_t len) {
  MemHandle h = expr_error_text(code, source, pos, len);
  std::string s = h ? static_cast<const char*>(mem_addr(h)) : "";
  if (h) mem_free_handle(h);
  return s.empty() ? "error " + std::to_string(code) : s;
}

// Compiles and runs; on success *out holds the result. Returns 0, or 1 after printing the error.
int run(const std::string& source, int mode, ExprValue* out) {
  MemHandle block;
  uint32_t size = 0;
  int32_t pos = 0, len = 0;
  value_init(out);
  int err = expr_compile(kContext, source.c_str(), &block, &size, mode, 0, 0, 0, &pos, &len);
  if (err) {
    cli_message(utf8(message(err, source.c_str(), pos, len).c_str()));
    return 1;
  }
  err = value_eval_code(kContext, static_cast<const uint8_t*>(mem_addr(block)), size, out, 1);
  mem_free_handle(block);
  if (err) {
    cli_message(utf8(message(err, "", 0, 0).c_str()));
    return 1;
  }
  return 0;
}

void print_text(ExprValue* v) {
  value_convert(v, VT_TEXT);
  {
    TextLock t(v);
    std::printf("%s\n", t.get());
  }
  value_free(v);
}

// VALUE of --var NAME=VALUE: an expression when it compiles as one, else the text itself.
void value_of_arg(const std::string& value, ExprValue* out) {
  ExprValue& v = *out;
  value_init(&v);
  MemHandle block;
  uint32_t size = 0;
  int32_t pos = 0, len = 0;
  if (expr_compile(kContext, value.c_str(), &block, &size, kModeExpression, 0, 0, 0, &pos, &len) == 0) {
    if (value_eval_code(kContext, static_cast<const uint8_t*>(mem_addr(block)), size, &v, 0)) value_set_text(&v, value.c_str());
    mem_free_handle(block);
  } else {
    value_set_text(&v, value.c_str());
  }
}

// --var NAME[=VALUE] over the in-memory piece: a user variable declared with that initial value.
bool declare(const std::string& arg) {
  size_t eq = arg.find('=');
  std::string name = arg.substr(0, eq);
  if (name.empty()) return false;
  if (eq == std::string::npos) return memvars_declare(name.c_str(), nullptr) != 0;
  ExprValue v;
  value_of_arg(arg.substr(eq + 1), &v);
  // A declared initial value is a scalar; a list or another container is given to the variable
  // after its declaration, as a calculation would assign it.
  if (value_is_container(&v)) {
    int id = memvars_declare(name.c_str(), nullptr);
    if (id && !var_set(kContext, id, 0, &v)) value_free(&v);
    return id != 0;
  }
  int id = memvars_declare(name.c_str(), &v);
  value_free(&v);
  return id != 0;
}

// --var NAME[=VALUE] over a packaged piece: a variable the piece declares takes the value in
// place of its initial value; another name becomes a run-time variable of the piece. Without
// VALUE the variable reads as the integer 0.
bool assign(const std::string& arg) {
  size_t eq = arg.find('=');
  std::string name = arg.substr(0, eq);
  if (name.empty()) return false;
  ExprValue v;
  if (eq == std::string::npos)
    value_set_int(0, &v);
  else
    value_of_arg(arg.substr(eq + 1), &v);
  int id = var_find_decl(kMemPieceContext, name.c_str());
  if (!id || !var_has_initial(kMemPieceContext, id)) id = dynvar_find(kMemPieceContext, name.c_str());
  if (!id) id = dynvar_declare(name.c_str(), kMemPieceContext);
  if (id && var_set(kContext, id, 0, &v)) return true;
  value_free(&v);
  return false;
}

}  // namespace

// The name part of --var NAME[=VALUE].
std::string var_name(const std::string& arg) { return arg.substr(0, arg.find('=')); }

int eval_main(int argc, char** argv) {
  cli_init("q5eval", kUsage);
  std::vector<std::string> vars;
  std::string calc, show, expr, piece;
  bool have_piece = false;
  bool have_calc = false, have_show = false, have_expr = false;
  CliArgs args(argc, argv);
  while (args.next()) {
    if (args.is("-h") || args.is("--help")) return cli_help();
    if (args.is("--version")) return cli_version();
    std::string v;
    if (args.is("--var")) {
      if (!args.value(&v)) return kCliUsage;
      if (var_name(v).empty()) return cli_usage_error("--var " + v + ": no variable name");
      // A repeated name takes the last value given.
      for (auto it = vars.begin(); it != vars.end();)
        it = lstrcmpiA(var_name(*it).c_str(), var_name(v).c_str()) == 0 ? vars.erase(it) : it + 1;
      vars.push_back(v);
    } else if (args.is("--calc")) {
      if (!args.value(&calc)) return kCliUsage;
      have_calc = true;
    } else if (args.is("--show")) {
      if (!args.value(&show)) return kCliUsage;
      have_show = true;
    } else if (args.is("--piece")) {
      if (!args.value(&piece)) return kCliUsage;
      have_piece = true;
    } else if (args.is_option()) {
      return cli_usage_error("unknown option " + args.arg());
    } else if (!have_expr) {
      expr = args.arg();
      have_expr = true;
    } else {
      return cli_usage_error("more than one expression given (quote an expression with blanks)");
    }
  }
  if (have_calc && !have_show) return cli_usage_error("--calc needs --show");
  if (have_calc && have_expr) return cli_usage_error("give an expression or --calc, not both");
  if (!have_calc && have_show) return cli_usage_error("--show goes with --calc");
  if (!have_calc && !have_expr) return cli_usage_error("no expression given");
  if (!cli_environment_ok(false)) return kCliUsage;
  if (have_piece)
    if (const std::string why = cli_input_problem(cli_program_file(piece)); !why.empty()) {
      cli_error(piece, why);
      return kCliFailed;
    }
  script_init();
  expr_set_calc_icon_flag(1);
  PieceFile file;
  if (have_piece) {
    if (int32_t r = file.open(piece)) {
      cli_error(piece, cli_error_text(r));
      file.close();
      return 1;
    }
  } else {
    memvars_reset();
  }
  for (const std::string& v : vars) {
    if (!(have_piece ? assign(v) : declare(v))) {
      cli_usage_error("--var " + v + ": the variable cannot be declared");
      if (have_piece) file.close();
      else memvars_reset();
      return 2;
    }
  }
  ExprValue out;
  int rc;
  if (have_calc) {
    rc = run(with_line_ends(calc), kModeCalculation, &out);
    if (rc == 0) {
      value_free(&out);
      rc = run(show, kModeExpression, &out);
    }
  } else {
    rc = run(with_line_ends(expr), kModeExpression, &out);
  }
  if (rc == 0) print_text(&out);
  if (have_piece)
    file.close();
  else
    memvars_reset();
  return rc;
}

int main(int argc, char** argv) {
  platform_start_headless();  // the clock and any message go through the headless backend
  return cli_finish(eval_main(argc, argv));
}
