// The headless backend's input script: parsing and the parsed form.
//
// The format (docs/input-script.md): one event per line, `#` comments, times in milliseconds of
// the virtual clock:
//   at MS key NAME | at MS key down NAME | at MS key up NAME | at MS text STRING
//   at MS click X Y | at MS down X Y | at MS up X Y | at MS move X Y | at MS dblclick X Y
//   at MS close | at MS capture FILE.png [window] [cursor] | at MS ime STRING
//   at MS activate | at MS deactivate | at MS event SENDER NAME [[ARG=]VALUE ...] [reply N]
//   answer N | file PATH | file cancel | tail MS
// Events are kept in time order (lines with equal times in file order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/win32/types.h"

enum class ScriptOp {
  KeyPress, KeyDown, KeyUp, Text, Click, Down, Up, Move, DblClick, Close, Capture, Ime, Activate, Deactivate,
  PluginEvent,
};

struct ScriptEvent {
  uint32_t at = 0;
  ScriptOp op = ScriptOp::Close;
  UINT vk = 0;
  UINT scan = 0;
  bool extended = false;
  int x = 0;
  int y = 0;
  std::string text;  // Text, Ime: UTF-8 characters; Capture: the file name
  bool window = false;  // Capture: only the main window
  bool cursor = false;  // Capture: with the cursor and caret as they are shown
  ScriptPluginEvent event;  // PluginEvent
  int line = 0;
};

struct InputScript {
  std::vector<ScriptEvent> events;
  std::vector<int> answers;   // button numbers, 1 = the first button
  // Answers of the open-file dialogs in order: a path (as written; relative to the script's
  // folder), or empty for a cancelled dialog.
  std::vector<std::string> files;
  uint32_t tail_ms = 10000;   // how long timers may still run once the script has run out
};

// Parses a whole script. Bad lines are skipped; each gives one message "line N: ..." in errors.
void parse_input_script(std::string_view text, InputScript* out, std::vector<std::string>* errors);
