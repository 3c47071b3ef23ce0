// q5eval: compiles and runs expressions and calculations of the script language over an
// in-memory piece, and prints the result's text form.
//
//   q5eval [--var NAME[=VALUE]]... EXPR
//   q5eval [--var NAME[=VALUE]]... --calc STATEMENTS --show NAME
//
// Exit status 0 with the text on one line; 1 with the error's message text; 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "presentation/locale.h"
#include "script/expr.h"
#include "script/listval.h"
#include "script/symdict.h"
#include "script/sysfn.h"
#include "script/sysvar.h"
#include "script/vars.h"
#include "script/varstore_mem.h"

namespace {

constexpr int32_t kContext = kMemPieceContext | 1;

int usage() {
  std::fprintf(stderr,
               "usage: q5eval [--var NAME[=VALUE]]... EXPR\n"
               "       q5eval [--var NAME[=VALUE]]... --calc STATEMENTS --show NAME\n");
  return 2;
}

// Line ends of the language are CR LF; a bare LF given on the command line becomes one.
std::string with_line_ends(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out.push_back('\r');
    out.push_back(s[i]);
  }
  return out;
}

std::string message(int code, const char* source, int32_t pos, int32_t len) {
  MemHandle h = expr_error_text(code, source, pos, len);
  std::string s = h ? static_cast<const char*>(mem_addr(h)) : "";
  if (h) mem_free_handle(h);
  return s;
}

// Compiles and runs; on success *out holds the result. Returns 0, or 1 after printing the error.
int run(const std::string& source, int mode, ExprValue* out) {
  MemHandle block;
  uint32_t size = 0;
  int32_t pos = 0, len = 0;
  value_init(out);
  int err = expr_compile(kContext, source.c_str(), &block, &size, mode, 0, 0, 0, &pos, &len);
  if (err) {
    std::printf("%s\n", message(err, source.c_str(), pos, len).c_str());
    return 1;
  }
  err = value_eval_code(kContext, static_cast<const uint8_t*>(mem_addr(block)), size, out, 1);
  mem_free_handle(block);
  if (err) {
    std::printf("%s\n", message(err, "", 0, 0).c_str());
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

// --var NAME[=VALUE]: VALUE is an expression when it compiles as one, else a text.
bool declare(const std::string& arg) {
  size_t eq = arg.find('=');
  std::string name = arg.substr(0, eq);
  if (name.empty()) return false;
  ExprValue v;
  value_init(&v);
  if (eq == std::string::npos) return memvars_declare(name.c_str(), nullptr) != 0;
  std::string value = arg.substr(eq + 1);
  MemHandle block;
  uint32_t size = 0;
  int32_t pos = 0, len = 0;
  if (expr_compile(kContext, value.c_str(), &block, &size, kModeExpression, 0, 0, 0, &pos, &len) == 0) {
    if (value_eval_code(kContext, static_cast<const uint8_t*>(mem_addr(block)), size, &v, 0)) value_set_text(&v, value.c_str());
    mem_free_handle(block);
  } else {
    value_set_text(&v, value.c_str());
  }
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

}  // namespace

int main(int argc, char** argv) {
  symdict_create();
  list_registry_init();
  sysfn_table_build();
  sysvar_table_build();
  memvars_reset();
  expr_set_calc_icon_flag(1);

  std::vector<std::string> vars;
  std::string calc, show, expr;
  bool have_calc = false, have_show = false, have_expr = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--var" && i + 1 < argc) {
      vars.push_back(argv[++i]);
    } else if (a.rfind("--var=", 0) == 0) {
      vars.push_back(a.substr(6));
    } else if (a == "--calc" && i + 1 < argc) {
      calc = argv[++i];
      have_calc = true;
    } else if (a == "--show" && i + 1 < argc) {
      show = argv[++i];
      have_show = true;
    } else if (a == "--piece") {
      std::fprintf(stderr, "q5eval: --piece is not available in this build\n");
      return 2;
    } else if (a.rfind("--", 0) == 0 && a.size() > 2) {
      return usage();
    } else if (!have_expr) {
      expr = a;
      have_expr = true;
    } else {
      return usage();
    }
  }
  if (have_calc ? (!have_show || have_expr) : (!have_expr || have_show)) return usage();
  for (const std::string& v : vars) {
    if (!declare(v)) {
      std::fprintf(stderr, "q5eval: bad variable '%s'\n", v.c_str());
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
  memvars_reset();
  return rc;
}
