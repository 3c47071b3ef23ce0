// The jump and quit functions: JumpFile, JumpFileReturn, ResumeFile, ResumeFileName, Quit,
// QuitRestart, and JumpOut, JumpOutReturn, JumpPrintReturn.
//
// A calculation cannot leave its piece while it runs: each of these asks the flowline engine for
// the jump (engine_services().jump_post, request_quit), which runs it before its next step, and
// when the engine took the request the running code is abandoned (flow moved). The engine shows
// the messages of a jump that cannot be made; the current piece then goes on.
#include <string>

#include "foundation/services.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/lang/expr.h"

namespace {

constexpr int kFlowMoved = -6;

// The text of argument i, or absent (null) when the call gave fewer arguments.
struct Args {
  std::string text[3];
  bool given[3] = {};
  Args(int argc, ExprValue* a) {
    for (int i = 0; i < 3 && i < argc; ++i) {
      text[i] = fn_text(&a[i]);
      given[i] = true;
    }
  }
  const char* at(int i) const { return given[i] ? text[i].c_str() : nullptr; }
};

void post(int op, int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  const Args args(argc, a);
  if (engine_services().jump_post(op, args.at(0), args.at(1), args.at(2))) expr_set_eval_error(kFlowMoved);
}

void fn_jump_file(int argc, ExprValue* a, ExprValue* r) { post(1, argc, a, r); }
void fn_jump_file_return(int argc, ExprValue* a, ExprValue* r) { post(2, argc, a, r); }
void fn_resume_file(int argc, ExprValue* a, ExprValue* r) { post(3, argc, a, r); }
void fn_jump_out(int argc, ExprValue* a, ExprValue* r) { post(4, argc, a, r); }
void fn_jump_out_return(int argc, ExprValue* a, ExprValue* r) { post(5, argc, a, r); }
void fn_jump_print_return(int argc, ExprValue* a, ExprValue* r) { post(6, argc, a, r); }

void fn_resume_file_name(int argc, ExprValue* a, ExprValue* r) {
  const Args args(argc, a);
  char name[261] = {};
  engine_services().resume_file_name(args.at(0), name, sizeof name);
  fn_set_text(r, name);
}

void quit(int argc, ExprValue* a, ExprValue* r, int restart) {
  value_set_int(0, r);
  const int kind = argc >= 1 && value_type(&a[0]) == VT_INT ? (value_int(&a[0]) & 0xFFFF) : 0;
  engine_services().request_quit(kind, restart);
  expr_set_eval_error(kFlowMoved);
}
void fn_quit(int argc, ExprValue* a, ExprValue* r) { quit(argc, a, r, 0); }
void fn_quit_restart(int argc, ExprValue* a, ExprValue* r) { quit(argc, a, r, 1); }

}  // namespace

void fn_jump_install() {
  const struct {
    int index;
    SysFnHandler h;
  } rows[] = {
      {52, fn_jump_file},   {88, fn_jump_file_return}, {106, fn_resume_file}, {107, fn_resume_file_name},
      {43, fn_quit},        {57, fn_quit_restart},     {89, fn_jump_out},     {18, fn_jump_out_return},
      {117, fn_jump_print_return},
  };
  for (const auto& row : rows) sysfn_set_handler(kSysFnFirst + row.index, row.h);
}
