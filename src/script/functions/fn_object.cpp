// Scripted-object adapters: NewObject, DeleteObject, CallObject and CallParentObject hand their
// calls to the plug-in host's scripting bridge.
//
// Promises: each handler first sets its result to the integer 0 and calls the bridge only with
// enough arguments; the names it passes are copies of its text arguments.
#include <string>

#include "foundation/services.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"

namespace {

// The text of an argument (converted in a copy; the argument stays as it was).
std::string text_of(const ExprValue* v) {
  ExprValue c;
  value_init(&c);
  if (value_copy(&c, v)) return std::string();
  value_convert(&c, VT_TEXT);
  std::string s;
  if (const char* t = value_text_lock(&c)) s.assign(t, value_text_length(&c));
  value_text_unlock(&c);
  value_free(&c);
  return s;
}

int32_t int_of(const ExprValue* v) {
  ExprValue c;
  value_init(&c);
  if (value_copy(&c, v)) return 0;
  value_convert(&c, VT_INT);
  const int32_t n = value_type(&c) == VT_INT ? value_int(&c) : 0;
  value_free(&c);
  return n;
}

void fn_new_object(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc < 1) return;
  const std::string plux = text_of(&a[0]);
  value_set_int(plugin_services().script_new_object(plux.c_str(), argc - 1, a + 1), r);
}
void fn_delete_object(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc == 1) plugin_services().script_forget_object(int_of(&a[0]));
}
void fn_call_object(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc < 2) return;
  const std::string handler = text_of(&a[1]);
  plugin_services().script_call(r, argc - 2, 1, nullptr, handler.c_str(), int_of(&a[0]), a + 2);
}
void fn_call_parent_object(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc < 2) return;
  const std::string plux = text_of(&a[0]), handler = text_of(&a[1]);
  plugin_services().script_call(r, argc - 2, 2, plux.c_str(), handler.c_str(), 0, a + 2);
}

}  // namespace

void fn_object_install() {
  sysfn_set_handler(kSysFnFirst + 199, fn_new_object);
  sysfn_set_handler(kSysFnFirst + 200, fn_delete_object);
  sysfn_set_handler(kSysFnFirst + 201, fn_call_object);
  sysfn_set_handler(kSysFnFirst + 202, fn_call_parent_object);
}
