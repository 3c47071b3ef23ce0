// The system-function families that need no engine: lists and value types, mathematics,
// characters, dates, Eval, the diagnostic selector and the scripted-object adapters.
//
// Owns: `sysfn_install_families`, which installs every handler of these families in the
// system-function table, and the few helpers the family modules share (text results, status
// reporting into the system variables of the calling icon). Promises:
//  - every handler gives the neutral result of its row (the empty text, 0) when its arguments do
//    not fit, and never reads outside the arguments it was given;
//  - a handler that cannot allocate its text result gives the empty text;
//  - status reporting goes through `fn_report_eval` and `fn_report_io` only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/memhandle.h"
#include "script/lang/value.h"

// Installs the handlers of all families (called once the table is built).
void sysfn_install_families();

// The installers of the single families.
void fn_list_install();
void fn_math_install();
void fn_char_install();
void fn_time_install();
void fn_eval_install();
void fn_diag_install();
void fn_object_install();
void fn_cmi_install();
void fn_jump_install();
void fn_icon_install();
void fn_preload_install();
void fn_general_install();
void fn_ole_install();
void fn_file_install();

// The time of day in the locale's form (WIN.INI [intl] iTime, iTLZero, sTime, s1159, s2359):
// hours, minutes and, when asked, seconds, with the designator on the 12-hour clock.
std::string format_time_of_day(int hour, int minute, int second, bool with_seconds);
void fn_page_install();

// Seeds the 15-bit generator of `Random` (the engine seeds it with the tick count when it starts).
void fn_random_seed(uint32_t seed);

// SyncPoint, SyncWait and TimeOutGoTo hand their work to the engine's synchronisation and
// time-out operations (engine_services()); until the engine runs, no synchronisation clock runs,
// so SyncWait returns at once, and SyncPoint and TimeOutGoTo have nothing to record in (they
// give 0).

// ---- shared helpers ------------------------------------------------------------------------------
inline constexpr int kSysVarEvalStatus = 0x2060;
inline constexpr int kSysVarEvalMessage = 0x2061;
inline constexpr int kSysVarIOStatus = 0x207C;

// The characters of a text value (a copy; any other type gives its text conversion).
std::string fn_text(const ExprValue* v);
// Sets a text result; the empty text when the block cannot be made.
void fn_set_text(ExprValue* result, std::string_view text);
// EvalStatus := status and EvalMessage := the message (a text block, taken over; null: the empty
// text), both for the calling icon.
void fn_report_eval(int32_t context, int status, MemHandle message);
// IOStatus := status for the calling icon.
void fn_report_io(int32_t context, int32_t status);
// Whether argument i exists and holds an integer value.
inline bool fn_arg_is_int(int argc, const ExprValue* args, int i) { return i < argc && value_type(&args[i]) == VT_INT; }
