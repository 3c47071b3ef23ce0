// Scripted-object adapters: NewObject, DeleteObject, CallObject and CallParentObject hand their
// calls to the plug-in host's scripting bridge.
//
// Promises: each handler first sets its result to the integer 0 and calls the bridge only with
// enough arguments. This build has no scripting bridge, so every call ends with that neutral
// result after its argument guard.
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"

namespace {

// The bridge of the plug-in host; none exists in this build. Gives true when a call was made.
bool bridge_call(int kind, int argc, ExprValue* args, ExprValue* result) {
  (void)kind;
  (void)argc;
  (void)args;
  (void)result;
  return false;
}

void fn_new_object(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc >= 1) bridge_call(0, argc, a, r);
}
void fn_delete_object(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc == 1) bridge_call(3, argc, a, r);
}
void fn_call_object(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc >= 2) bridge_call(1, argc, a, r);
}
void fn_call_parent_object(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc >= 2) bridge_call(2, argc, a, r);
}

}  // namespace

void fn_object_install() {
  sysfn_set_handler(kSysFnFirst + 199, fn_new_object);
  sysfn_set_handler(kSysFnFirst + 200, fn_delete_object);
  sysfn_set_handler(kSysFnFirst + 201, fn_call_object);
  sysfn_set_handler(kSysFnFirst + 202, fn_call_parent_object);
}
