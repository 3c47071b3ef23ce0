// The OLE system functions: verbs, iconizing, link updating and the activation setting of the OLE
// object an icon's display shows. The object itself lives with the display (presentation); an
// icon argument that is not an integer naming a display or interaction icon, or an icon whose
// display holds no OLE object, gives 0 (the empty text for the text functions).
#include <string>

#include "foundation/services.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "storage/nodes/nodetree.h"

namespace {

constexpr int kFnDoVerb = 159, kFnIconize = 160, kFnSetAutoUpdate = 161, kFnUpdateNow = 162, kFnSetTrigger = 163,
              kFnGetTrigger = 164, kFnSetTriggerVerb = 165, kFnGetTriggerVerb = 166, kFnGetObjectVerbs = 167;
constexpr int kKindDisplay = 1, kKindInteraction = 4;

// The icon argument (OLEGetObjectVerbs without one: the calling icon); 0 when it does not name a
// display or interaction icon.
int32_t ole_icon(int function, int argc, ExprValue* a) {
  const bool calling = argc == 0 && function == kFnGetObjectVerbs;
  if (!calling && !fn_arg_is_int(argc, a, 0)) return 0;
  const uint32_t id = calling ? uint32_t(sysfn_context()) : uint32_t(value_int(&a[0]));
  if ((id >> 16) >= 26 || (id & 0xFFFF) == 0) return 0;
  const NodeId n = NodeId(id);
  if (!node_is_valid(n)) return 0;
  const int kind = node_type(n);
  return kind == kKindDisplay || kind == kKindInteraction ? int32_t(id) : 0;
}

// A flag argument: true unless the second argument is an integer 0.
int32_t flag_arg(int argc, ExprValue* a) { return fn_arg_is_int(argc, a, 1) && value_int(&a[1]) == 0 ? 0 : 1; }

int32_t call(int function, int argc, ExprValue* a, const std::string& text, int32_t value, std::string* out) {
  const int32_t icon = ole_icon(function, argc, a);
  if (!icon) return 0;
  char buffer[1024] = {};
  const int32_t r = presentation_services().ole_function(icon, function, text.c_str(), value, buffer, int(sizeof buffer));
  if (out) *out = buffer;
  return r;
}

template <int F>
void int_fn(int argc, ExprValue* a, ExprValue* r) {
  std::string text;
  int32_t value = 0;
  if (F == kFnDoVerb || F == kFnSetTriggerVerb) {
    if (argc > 1 && value_type(&a[1]) == VT_TEXT) text = fn_text(&a[1]);
  } else if (F == kFnSetTrigger) {
    value = fn_arg_is_int(argc, a, 1) ? value_int(&a[1]) : 0;
  } else if (F == kFnIconize || F == kFnSetAutoUpdate) {
    value = flag_arg(argc, a);
  }
  const int32_t result = call(F, argc, a, text, value, nullptr);
  value_set_int(F == kFnGetTrigger ? result : 0, r);
}

template <int F>
void text_fn(int argc, ExprValue* a, ExprValue* r) {
  std::string out;
  (void)call(F, argc, a, std::string(), 0, &out);
  fn_set_text(r, out);
}

}  // namespace

void fn_ole_install() {
  sysfn_set_handler(kSysFnFirst + kFnDoVerb, int_fn<kFnDoVerb>);
  sysfn_set_handler(kSysFnFirst + kFnIconize, int_fn<kFnIconize>);
  sysfn_set_handler(kSysFnFirst + kFnSetAutoUpdate, int_fn<kFnSetAutoUpdate>);
  sysfn_set_handler(kSysFnFirst + kFnUpdateNow, int_fn<kFnUpdateNow>);
  sysfn_set_handler(kSysFnFirst + kFnSetTrigger, int_fn<kFnSetTrigger>);
  sysfn_set_handler(kSysFnFirst + kFnGetTrigger, int_fn<kFnGetTrigger>);
  sysfn_set_handler(kSysFnFirst + kFnSetTriggerVerb, int_fn<kFnSetTriggerVerb>);
  sysfn_set_handler(kSysFnFirst + kFnGetTriggerVerb, text_fn<kFnGetTriggerVerb>);
  sysfn_set_handler(kSysFnFirst + kFnGetObjectVerbs, text_fn<kFnGetObjectVerbs>);
}
