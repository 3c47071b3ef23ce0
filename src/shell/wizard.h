// The wizard link: a piece run as a wizard for the authoring window of another running player
// (a main window of class "QBXMainClass") named on the command line. The player tells that window
// when it starts and when it closes, and keeps it directly behind its own window.
//
// Owns: the link's target icon (the target window is kept by the main window, `wizard_target`),
// `target_parse_options`, `cmdline_option_value`, `wizard_notify_target` and
// `wizard_window_hook`, the first and last look at every message of the main window.
// Promises:
// - the link is read once from the command line: -TARGETWINDOW and -TARGETICON, each a signed
//   decimal number of at most 10 characters; a target icon selects the wizard settings file;
// - no notification goes to the player's own window or to a window of another class; a refused
//   start notification shows message 259 with the reason and asks the engine to quit;
// - the hook keeps the target window directly below the main window as the main window's place
//   changes, and lets the message go on, so that the window's own size and move messages still
//   come;
// - a call block (WM_COPYDATA 1226) is taken only from the linked window: its function runs and
//   the result goes back in a reply block (1227); a reply is taken only while a call of this
//   player waits and only when it names that call; every field of a block is read within the
//   block's size (18 otherwise). Integers, reals, logicals and texts travel as they are, a symbol
//   as its name and a container in its text form (read back as a literal); other values give 52.
//   A function that reports in EvalStatus and EvalMessage, or in IOStatus, sends them back with
//   its result.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/types.h"
#include "platform/win32/window.h"

inline constexpr UINT kMsgWizardNotify = 0x4CC;  // 1228: player to target, wParam the player's window
inline constexpr DWORD_PTR kCopyDataCall = 1226, kCopyDataReply = 1227;

// Reads -TARGETWINDOW and -TARGETICON from the command line (upper-cased, at most 511
// characters); without -TARGETWINDOW the target is the main window at this time. True.
bool target_parse_options(const char* command_line);
// The value after `option` in `text` (blanks after the option skipped, up to the next blank, at
// most size - 1 characters); empty when the option is absent.
void cmdline_option_value(const char* option, const char* text, char* buffer, int size);
int32_t wizard_target_icon();
// The command line without the link's options and their values (matched in any case), so that
// what is left names the piece: "piece.q5r -TARGETWINDOW 77" gives "piece.q5r".
std::string cmdline_without_link_options(const char* command_line);
// Tells the target the player starts (flag 1) or closes (0); the target's answer, 0 when nothing
// was sent or the target did not answer within 10 s.
LRESULT wizard_notify_target(HWND own, int flag);
// The wizard link's look at a main-window message: true when it handled it (answer in *result).
bool wizard_window_hook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// True when the link names another player window (calls can go to it).
bool wizard_target_linked();
// Forgets the link (tests).
void wizard_link_reset();

struct ExprValue;
// Answers a call block from `sender` (which must be `linked`, another player window): the code
// of the reply's send, or the call's refusal (18, 29, 15).
LRESULT wizard_take_call(HWND own, HWND sender, HWND linked, const void* data, uint32_t size);
// Calls script function `id` with `n` values in the linked target and waits for its reply; the
// three results (the function's result, EvalMessage, IOStatus) go to `results`. The call's
// status, or the code of its failure (48 without a target window).
int wizard_target_call(int id, int n, const ExprValue* values, ExprValue results[3]);
