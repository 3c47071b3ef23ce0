// Course-management operations: the 56 operations a piece reports through (identity, status,
// scores, objectives, attempts, interactions), forwarded to the scripting plug-in that offers
// them as global handlers named "CMI" and the operation's name, else "KS" and the name.
//
// Owns: the two name tables, the cached attempts and objectives lists, the display switch of
// message 274.
// Promises: without a plug-in for an operation the user is told (message 274, until its second
// button) and the result stays empty; a handler that reports a failure gives the empty result
// too (the bridge has shown its message), never an answer taken as success. A text field of the
// lists keeps at most 199 characters of its answer. Nothing an operation
// is given is written to any log.
#pragma once

#include "script/lang/value.h"

namespace plux {

inline constexpr int kCmiOperations = 56;
enum : int { kCmiAttempts = 0, kCmiObjectives = 1 };

// The operation's name without prefix ("GetUserID"); "" outside 1..56.
const char* cmi_name(int operation);
// *out (uninitialised on entry) is the handler's answer, or the empty text.
void cmi_call(int operation, int argc, ExprValue* args, ExprValue* out);
// The attempts or objectives list, made on first use; *out is a view of it (the list stays the
// module's until `cmi_release_lists`).
void cmi_list(int which, ExprValue* out);
void cmi_release_lists();
// The display switch of message 274 back on (tests).
void cmi_errors_reset();

}  // namespace plux
