// Eval functions: `Eval` and `EvalAssign` compile and run an expression given as text for the
// calling icon; `CallTarget` calls a function in the authoring link's target file.
//
// Promises: every outcome is reported in EvalStatus and EvalMessage of the calling icon and the
// calling code goes on with the empty text after a failure; `Eval` never assigns (error 12);
// `CallTarget` checks the name and the argument count and calls the function in the player of
// the window the wizard link names (status 48 without one).
#include <cstring>
#include <string>

#include "foundation/message.h"
#include "foundation/services.h"
#include "script/lang/expr.h"
#include "script/functions/fn_families.h"
#include "script/lang/script_strings.h"
#include "script/functions/sysfn.h"

namespace {

constexpr unsigned kStrInCallTarget = 7754;
constexpr int kMsgWizardQuits = 259;
constexpr uint32_t kFlagIOStatus = 0x8;

// A movable block holding the text and its NUL.
MemHandle text_handle(const std::string& text) {
  MemHandle h = mem_alloc_handle(uint32_t(text.size() + 1), kMemMoveable);
  MemLock lock(h);
  if (uint8_t* p = lock.bytes()) std::memcpy(p, text.c_str(), text.size() + 1);
  return h;
}

char first_char(int argc, const ExprValue* a, int i) {
  if (i >= argc) return 0;
  std::string s = fn_text(&a[i]);
  return s.empty() ? 0 : s[0];
}

void eval_text(int argc, ExprValue* a, ExprValue* r, int assign_allowed) {
  int32_t context = sysfn_context();
  std::string text = argc >= 1 ? fn_text(&a[0]) : std::string();
  char list = argc >= 3 ? first_char(argc, a, 2) : 0;
  char dec = argc >= 2 ? first_char(argc, a, 1) : 0;
  if (dec == ',' && !list) list = ';';
  MemHandle block;
  uint32_t size = 0;
  int32_t pos = 0, len = 0;
  int err = expr_compile(context, text.c_str(), &block, &size, kModeExpression, dec, list, 0, &pos, &len);
  if (err) {
    fn_report_eval(context, err, expr_error_text(err, text.c_str(), pos, len));
    return;
  }
  int status = value_eval_code(context, static_cast<const uint8_t*>(mem_addr(block)), size, r, assign_allowed);
  mem_free_handle(block);
  fn_report_eval(context, status, expr_error_text(status, "", 0, 0));
}

void fn_eval(int argc, ExprValue* a, ExprValue* r) { eval_text(argc, a, r, 0); }
void fn_eval_assign(int argc, ExprValue* a, ExprValue* r) { eval_text(argc, a, r, 1); }

void fn_call_target(int argc, ExprValue* a, ExprValue* r) {
  int32_t context = sysfn_context();
  std::string name = argc >= 1 ? fn_text(&a[0]) : std::string();
  int id = sysfn_lookup(name.c_str());
  int given = argc - 1;
  int status;
  std::string target_message;
  if (!id)
    status = 21;
  else if (!sysfn_has_flag(id, 0x2))
    status = 47;
  else if (given < sysfn_min_args(id))
    status = 29;
  else if (given > sysfn_max_args(id))
    status = 15;
  else if (!shell_services().target_linked())
    status = 48;
  else {
    // The call runs in the linked window's player: what it delivered is CallTarget's result, its
    // message and, for a function that reports in IOStatus, its IOStatus.
    ExprValue results[3];
    for (ExprValue& v : results) value_init(&v);
    status = shell_services().target_link_call(id, given, a + 1, results);
    value_free(r);
    *r = results[0];
    value_init(&results[0]);
    if (value_type(&results[1]) == VT_TEXT) target_message = fn_text(&results[1]);
    if (sysfn_has_flag(id, kFlagIOStatus)) {
      value_convert(&results[2], VT_INT);
      fn_report_io(context, value_type(&results[2]) == VT_INT ? value_int(&results[2]) : 0);
    }
    for (ExprValue& v : results) value_free(&v);
    // The target cannot take the call: the wizard cannot go on.
    if (status >= 48 && status <= 51) {
      show_message(kMsgWizardQuits, int32_t(status - 47));
      engine_services().request_quit(0, 0);
    }
  }
  MemHandle message;
  if (!target_message.empty())
    message = text_handle(target_message);
  else if (status == 21 || status == 47)
    message = expr_error_text(status, name.c_str(), 0, static_cast<int32_t>(name.size()));
  else if (status == 18)
    message = expr_error_text(status, script_string(kStrInCallTarget), 0,
                              static_cast<int32_t>(std::strlen(script_string(kStrInCallTarget))));
  else
    message = expr_error_text(status, "", 0, 0);
  fn_report_eval(context, status, message);
}

}  // namespace

void fn_eval_install() {
  sysfn_set_handler(kSysFnFirst + 54, fn_eval);
  sysfn_set_handler(kSysFnFirst + 68, fn_eval_assign);
  sysfn_set_handler(kSysFnFirst + 243, fn_call_target);
}
