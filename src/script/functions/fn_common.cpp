// The helpers shared by the system-function families, and the one installer that puts all their
// handlers into the function table (see fn_families.h).
#include "script/functions/fn_families.h"

#include "script/lang/expr.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"

namespace {
// The store takes a stored value over; what it did not take is released here.
void store(int32_t context, int id, ExprValue* v) {
  if (!var_set(context, id, 0, v)) value_free(v);
}
}  // namespace

std::string fn_text(const ExprValue* v) {
  if (value_type(v) == VT_TEXT) {
    TextLock t(v);
    return t.get() ? std::string(t.get()) : std::string();
  }
  ExprValue c;
  if (value_copy(&c, v)) return std::string();
  value_convert(&c, VT_TEXT);
  std::string s;
  {
    TextLock t(&c);
    if (t.get()) s = t.get();
  }
  value_free(&c);
  return s;
}

void fn_set_text(ExprValue* result, std::string_view text) {
  value_free(result);
  value_init(result);
  if (text.empty()) return;
  if (!value_set_text_n(result, text.data(), static_cast<uint32_t>(text.size()))) {
    value_free(result);
    value_init(result);
  }
}

void fn_report_eval(int32_t context, int status, MemHandle message) {
  ExprValue v;
  value_set_int(status, &v);
  store(context, kSysVarEvalStatus, &v);
  value_set_text_handle(&v, message);
  store(context, kSysVarEvalMessage, &v);
}

void fn_report_io(int32_t context, int32_t status) {
  ExprValue v;
  value_set_int(status, &v);
  store(context, kSysVarIOStatus, &v);
}

void sysfn_install_families() {
  fn_list_install();
  fn_math_install();
  fn_char_install();
  fn_time_install();
  fn_eval_install();
  fn_diag_install();
  fn_object_install();
  fn_cmi_install();
  fn_jump_install();
  fn_icon_install();
  fn_preload_install();
  fn_general_install();
  fn_ole_install();
  fn_file_install();
  fn_page_install();
  varstore_functions_install();
  // ArraySet refuses to assign where the running evaluation refuses assignments.
  varstore_set_assign_query(expr_assignments_refused);
}
