// The program's skeleton: the entry routine, the three start-up chains, the message loop with the
// engine's time between messages, the close request, keyboard pre-translation and the shutdown
// chain.
//
// Owns: the instance handle, the main window handle, the close-requested flag, the shutdown-done
// flag, the dead-key state of the key pre-translation, and the step tables of the chains.
// Promises:
//  - the chains run their steps in their fixed order; a step whose subsystem is not built yet
//    holds its place with no function: it is skipped and not counted as done
//    (`chain_not_built` lists them);
//  - a failing step of the early chain ends the program with exit code 0 and no message; a failing
//    required step of the command-line or show-command chain is the fatal internal error
//    "main2_w, 241" or "main2_w, 279";
//  - after a fatal internal error, and after WM_QUIT, the shutdown chain runs once (a second call
//    returns at once) and the exit code is 0 (after WM_QUIT: its wParam);
//  - WM_CLOSE is the only way to ask for the end: `quit_post_close` posts it to the main window
//    (when there is no main window, the loop is told to quit instead, so a run always ends).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "platform/win32/window.h"

// ---- the entry ----------------------------------------------------------------------------------
// Returns the exit code.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show_command);

HINSTANCE program_instance();
HWND main_window();
void main_window_set(HWND hwnd);

// ---- chains -------------------------------------------------------------------------------------
struct ChainArgs {
  const char* command_line;
  int show_command;
};
// A step's function; false is failure. Null: the step's subsystem is not built yet.
using ChainStepFn = bool (*)(const ChainArgs& args);
struct ChainStep {
  const char* name;
  ChainStepFn run;
  bool required;  // a failure of a required step ends the chain with failure
};

enum class ChainId { Early, CommandLine, ShowCommand, Shutdown };

struct ChainSet {
  std::span<const ChainStep> early;
  std::span<const ChainStep> command_line;
  std::span<const ChainStep> show_command;
  std::span<const ChainStep> shutdown;
};
// The program's own chains.
ChainSet chains_default();
// Replaces the chains (tests); null restores the program's own.
void chains_override(const ChainSet* chains);
std::span<const ChainStep> chain_steps(ChainId id);
// Names of the steps of a chain that are not built.
std::vector<std::string> chain_not_built(ChainId id);
// Steps of a chain that ran to success in its last run.
int chain_steps_done(ChainId id);

bool init_early();
bool init_with_command_line(const char* command_line);
bool init_with_show_command(int show_command);
void quit_shutdown();

// ---- the loop -----------------------------------------------------------------------------------
void open_startup_piece(const char* command_line);
// The program's exit code: the loop's, or 1 when a piece was asked for (packaged in the program
// or named on the command line) and none opened during the run.
int startup_exit_code(int loop_code);
void dispatch_message(const MSG& msg);
// False: the message is not dispatched. `translate` is cleared when the translation was done here.
bool key_pretranslate(const MSG& msg, bool& translate);
// Reset of the dead-key state (tests).
void key_pretranslate_reset();
// While a script function waits: 0 no message, 1 a message was handled (or SC_MAXIMIZE waits),
// 2 the wait must end: SC_CLOSE waits, the main window was asked to close, or the quit message
// waits (it stays for the main loop).
int yield_messages();

void close_request_set();
bool close_request_get();
void quit_post_close();
