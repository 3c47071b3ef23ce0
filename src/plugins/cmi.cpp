// Course-management operations (see cmi.h).
#include "plugins/cmi.h"

#include <string>

#include "foundation/message.h"
#include "foundation/services.h"
#include "plugins/scripting.h"
#include "script/lang/listval.h"
#include "script/lang/symbols_bridge.h"

namespace plux {

namespace {

// Runs numbered course-management operations by calling global script handlers. Everything goes
// through cmi_call, which makes the handler's name from a prefix and the operation's name; ask and
// count_of wrap it to get answers of a known type. From those, build makes the attempts and
// objectives lists, which cmi_list creates on first request and keeps until cmi_release_lists.
// When no handler exists, a message is shown until the user's answer turns it off.
constexpr int kMessage = 274;
// The longest text a field of the attempts and objectives lists keeps.
constexpr uint32_t kListTextMax = 199;

// The position is the operation number, so the order must not change; entry 0 fills the unused
// number 0. The numbers in build rely on it: 6 is GetAttempt, 24 is GetObjCount and 32 is
// GetAttemptScore.
constexpr const char* kNames[kCmiOperations + 1] = {
    "",
    "GetUserID",        "GetUserName",        "GetLocation",       "GetStatus",         "GetScore",
    "GetAttempt",       "GetData",            "GetConfig",         "GetPath",           "GetTime",
    "IsCompleted",      "IsStarted",          "SetLocation",       "SetStatus",         "SetScore",
    "SetData",          "SetTime",            "SetCompleted",      "SetStarted",        "ReadComplete",
    "IsPassed",         "IsFailed",           "GetCourseID",       "GetObjCount",       "GetObjID",
    "GetObjScore",      "GetObjStatus",       "IsObjCompleted",    "IsObjStarted",      "IsObjPassed",
    "IsObjFailed",      "GetAttemptScore",    "GetAttemptStatus",  "IsAttemptCompleted", "IsAttemptStarted",
    "IsAttemptPassed",  "IsAttemptFailed",    "GetMasteryScore",   "GetCustomField",    "GetDemographics",
    "SetPassed",        "SetFailed",          "SetTimedOut",       "SetLoggedOut",      "SetObj",
    "AddComment",       "AddInteraction",     "AddInteractionEx",  "SetCustomField",    "NewLesson",
    "Initialize",       "Finish",             "Flush",             "Login",             "Logout",
    "GetLastError",
};

bool g_errors_on = true;
// An element holds a list only while its g_made flag is set.
ExprValue g_lists[2];
bool g_made[2] = {false, false};

// An operation of one number argument, its answer as an integer or a text value.
ExprValue ask(int operation, int32_t n, bool text) {
  ExprValue arg, out;
  value_init(&arg);
  value_set_int(n, &arg);
  cmi_call(operation, 1, &arg, &out);
  value_convert(&out, text ? VT_TEXT : VT_INT);
  if (text) value_text_cut(&out, kListTextMax);
  // An answer that will not convert to an integer, such as the empty one after a failed handler,
  // becomes 0.
  if (!text && value_type(&out) != VT_INT) {
    value_free(&out);
    value_set_int(0, &out);
  }
  return out;
}

// Gives 0 when there is no usable number, so the list built from it is empty.
int32_t count_of(int operation) {
  ExprValue out;
  cmi_call(operation, 0, nullptr, &out);
  value_convert(&out, VT_INT);
  const int32_t n = value_type(&out) == VT_INT ? value_int(&out) : 0;
  value_free(&out);
  return n;
}

// One property of a list item: its symbol's name, the operation that supplies it for an item
// number, and whether it is text or an integer.
struct Field {
  const char* name;
  int operation;
  bool text;
};

void build(int which, ExprValue* list) {
  static constexpr Field kAttempt[] = {{"Score", 32, false},    {"Status", 33, true},  {"Completed", 34, false},
                                       {"Failed", 37, false},   {"Passed", 36, false}, {"Started", 35, false}};
  static constexpr Field kObjective[] = {{"ID", 25, true},         {"Score", 26, false},  {"Status", 27, true},
                                         {"Completed", 28, false}, {"Failed", 31, false}, {"Passed", 30, false},
                                         {"Started", 29, false}};
  // The count is asked once, then each field of each item: two attempts take 1 + 2 * 6 = 13 calls.
  const int32_t count = count_of(which == kCmiAttempts ? 6 : 24);
  if (!list_value_new(VT_LIST, 0, nullptr, list)) {
    value_init(list);
    return;
  }
  // Items are numbered from 1 in the handlers' argument. A count of 0 or less leaves the list
  // empty.
  for (int32_t i = 1; i <= count; ++i) {
    ExprValue item;
    if (!list_value_new(VT_PROPLIST, 0, nullptr, &item)) break;
    bool ok = true;
    auto add = [&](const Field& f) {
      // The field is asked for even after an earlier one failed; ok only stops further adding.
      ExprValue prop, v = ask(f.operation, i, f.text);
      value_set_symbol(symbol_from_name(f.name, 0), &prop);
      ok = ok && proplist_value_add(&item, &prop, &v) == 0;
      value_free(&v);
    };
    if (which == kCmiAttempts)
      for (const Field& f : kAttempt) add(f);
    else
      for (const Field& f : kObjective) add(f);
    // An item missing a property is not appended. The list then ends with the items before it.
    ok = ok && list_value_append(list, &item) == 0;
    value_free(&item);
    if (!ok) break;
  }
}

}  // namespace

const char* cmi_name(int operation) { return operation >= 1 && operation <= kCmiOperations ? kNames[operation] : ""; }

// The result is initialized before anything can fail, so the caller can read and free it in every
// case. An operation out of range returns without a message.
void cmi_call(int operation, int argc, ExprValue* args, ExprValue* out) {
  value_init(out);
  if (operation < 1 || operation > kCmiOperations) return;
  // Operation 1 looks for CMIGetUserID, then KSGetUserID. The first that exists is the one called,
  // and its failure does not lead on to the other prefix.
  for (const char* prefix : {"CMI", "KS"}) {
    const std::string name = std::string(prefix) + kNames[operation];
    if (!vrbo_handler_exists(name.c_str())) continue;
    engine_services().trace_cmi(kNames[operation]);
    ExprValue answer;
    value_init(&answer);
    if (vrbo_call_handler(&answer, argc, kScriptGlobal, nullptr, name.c_str(), 0, args) == 0) {
      *out = answer;
    } else {
      value_free(&answer);  // the failure was shown; the operation gives nothing
    }
    return;
  }
  // Reached only when neither handler exists. An answer of 2 silences the message for all
  // operations until cmi_errors_reset.
  if (g_errors_on && show_message(kMessage, int32_t(1)) == 2) g_errors_on = false;
}

// An unknown list number leaves the output untouched.
void cmi_list(int which, ExprValue* out) {
  if (which != kCmiAttempts && which != kCmiObjectives) return;
  if (!g_made[which]) {
    build(which, &g_lists[which]);
    // Set even if build had to give up, so a short or empty result is kept too and not built again
    // on each request.
    g_made[which] = true;
  }
  *out = g_lists[which];
}

// After this the next cmi_list asks the handlers anew, which is how changed course data gets into
// the lists.
void cmi_release_lists() {
  for (int k = 0; k < 2; ++k)
    if (g_made[k]) {
      value_free(&g_lists[k]);
      value_init(&g_lists[k]);
      g_made[k] = false;
    }
}

void cmi_errors_reset() { g_errors_on = true; }

}  // namespace plux
