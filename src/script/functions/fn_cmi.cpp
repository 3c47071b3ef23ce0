// Course-management system functions and variables: the 56 CMI functions pass their arguments
// as they are to the plug-in host's course-management operations and give the answer as a text
// or an integer; the CMI system variables read and write through the same operations.
//
// Promises: without a course-management plug-in a text function gives the empty text and an
// integer function 0 (the host has told the user); writing false to CMICompleted, CMIStarted,
// CMILoggedOut, CMIReadComplete or CMITimedOut does nothing; a text variable keeps at most 1023
// characters of the answer (the attempts and objectives lists at most 199 in a field).
#include <utility>

#include "foundation/services.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"

namespace {

// The operations whose answer is a text.
constexpr bool text_operation(int n) {
  switch (n) {
    case 1: case 2: case 3: case 4: case 7: case 8: case 9: case 23: case 25: case 27: case 33: case 39: case 40:
      return true;
    default: return false;
  }
}

// The function id of operation n: 31264.. for 1..50, 31318.. for 51..56.
constexpr int function_id(int n) { return n <= 50 ? 31263 + n : 31267 + n; }

ExprValue run(int operation, int argc, ExprValue* args) {
  ExprValue v;
  value_init(&v);
  plugin_services().cmi_call(operation, argc, args, &v);
  return v;
}

int32_t as_int(ExprValue* v) {
  value_convert(v, VT_INT);
  const int32_t n = value_type(v) == VT_INT ? value_int(v) : 0;
  value_free(v);
  return n;
}

template <int N>
void fn_cmi(int argc, ExprValue* a, ExprValue* r) {
  ExprValue v = run(N, argc, a);
  if constexpr (text_operation(N)) {
    value_convert(&v, VT_TEXT);
    value_free(r);
    *r = v;
  } else {
    value_set_int(as_int(&v), r);
  }
}

template <int... N>
void install_functions(std::integer_sequence<int, N...>) {
  (sysfn_set_handler(function_id(N + 1), fn_cmi<N + 1>), ...);
}

// ---- the variables ----------------------------------------------------------------------------
struct VarOps {
  int id;
  int read;        // the operation read, 0 none
  char kind;       // 't' text, 'n' number, 'b' truth
  int write_true;  // the operation a true value (or, for a value written, the value) sends; 0 none
  int write_false;
  bool passes_value;  // the written value is the operation's argument
};
constexpr VarOps kVars[] = {
    {8412, 6, 'n', 0, 0, false},   // CMIAttemptCount
    {8413, 11, 'b', 18, 0, false},  // CMICompleted
    {8414, 8, 't', 0, 0, false},   // CMIConfig
    {8415, 23, 't', 0, 0, false},  // CMICourseID
    {8416, 7, 't', 16, 0, true},   // CMIData
    {8417, 22, 'b', 42, 41, false},  // CMIFailed
    {8418, 0, 'b', 44, 0, false},  // CMILoggedOut
    {8419, 38, 'n', 0, 0, false},  // CMIMasteryScore
    {8420, 24, 'n', 0, 0, false},  // CMIObjCount
    {8421, 21, 'b', 41, 42, false},  // CMIPassed
    {8422, 9, 't', 0, 0, false},   // CMIPath
    {8423, 0, 'b', 20, 0, false},  // CMIReadComplete
    {8424, 5, 'n', 15, 0, true},   // CMIScore
    {8425, 12, 'b', 19, 0, false},  // CMIStarted
    {8426, 4, 't', 14, 0, true},   // CMIStatus
    {8427, 10, 'n', 17, 0, true},  // CMITime
    {8428, 0, 'b', 43, 0, false},  // CMITimedOut
    {8429, 1, 't', 0, 0, false},   // CMIUserID
    {8430, 2, 't', 0, 0, false},   // CMIUserName
};
constexpr int kAttempts = 8431, kObjectives = 8432;
// The longest text a variable keeps (the functions give the whole text).
constexpr uint32_t kVarTextMax = 1023;

const VarOps* ops_of(int id) {
  for (const VarOps& o : kVars)
    if (o.id == id) return &o;
  return nullptr;
}

void read_var(const SysVarCall& c, ExprValue* out) {
  const VarOps* o = ops_of(c.id);
  if (!o || !o->read) return;
  ExprValue v = run(o->read, 0, nullptr);
  if (o->kind == 't') {
    value_convert(&v, VT_TEXT);
    value_text_cut(&v, kVarTextMax);
    value_free(out);
    *out = v;
  } else if (o->kind == 'b') {
    value_set_int(value_truth(&v) ? 1 : 0, out);
    value_free(&v);
  } else {
    value_set_int(as_int(&v), out);
  }
}

int write_var(const SysVarCall& c, ExprValue* value) {
  const VarOps* o = ops_of(c.id);
  if (!o) return 0;
  if (o->passes_value) {
    ExprValue done = run(o->write_true, 1, value);
    value_free(&done);
    return 0;
  }
  const int op = value_truth(value) ? o->write_true : o->write_false;
  if (op) {
    ExprValue done = run(op, 0, nullptr);
    value_free(&done);
  }
  return 0;
}

void read_list(const SysVarCall& c, ExprValue* out) { plugin_services().cmi_list(c.id == kAttempts ? 0 : 1, out); }

}  // namespace

void fn_cmi_install() {
  install_functions(std::make_integer_sequence<int, 56>{});
  for (const VarOps& o : kVars) sysvar_rules_install(o.id, o.read ? read_var : nullptr, o.write_true ? write_var : nullptr);
  sysvar_rules_install(kAttempts, read_list, nullptr);
  sysvar_rules_install(kObjectives, read_list, nullptr);
}
