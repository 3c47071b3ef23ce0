// The headless backend: virtual clock, scripted input, screen captures and recorded message boxes.
//
// Promises:
// - The clock starts at 0 and moves only through Sleep, clock_set_virtual/clock_advance_virtual,
//   idle waits (GetMessage/WaitMessage with nothing to do jump to the next due script event or
//   timer), 1 ms for every PeekMessage that finds nothing, and 1 ms per read once the program has
//   read the clock 1000 times without it moving (so polling loops end). Runs are exact.
// - Script events are delivered when the clock reaches their time, on every look at the queue and
//   on GetAsyncKeyState; a capture is taken at the first idle moment after its time (at the latest
//   100 ms after it).
// - Once the script has run out and the program is idle, timers still run for the script's tail
//   (10 s by default); then the main window gets WM_CLOSE; 200 idle rounds later WM_QUIT is
//   posted; 1000 rounds after that the process exits with status 3 and a message on stderr.
// - Every message box is recorded and answered from the script's `answer` lines in order (the
//   first button when none is left or the number is out of range). The program's message dialog
//   takes the same lines as label numbers (take_box_answer) and is recorded with its label.
#pragma once

#include "platform/win32/types.h"

#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/headless/script.h"
#include "platform/gdi/icon.h"

struct MessageBoxRecord {
  std::string caption;
  std::string text;
  UINT type = 0;
  int answer = 0;
};

Backend* headless_backend_create();

// Test hooks (they act on the running headless backend; no effect on another backend).
void headless_reset();  // clock 0, no script, no records, idle counters cleared
void headless_set_script(const InputScript& script, const std::string& folder);
bool headless_load_script_file(const std::string& path);  // bad lines are reported on stderr
const std::vector<MessageBoxRecord>& headless_message_boxes();
int headless_beep_count();
// The host window's icon as the window manager last set it (the main window's class icon); null
// when none was set. Kept across headless_reset, as the window is.
const IconPixels* headless_window_icon();
bool headless_script_done();  // every event delivered
// Writes the virtual screen (without caret and cursor, unless `with_overlays`) as an 8-bit RGB PNG.
bool headless_capture_png(const std::string& path, bool with_overlays = false);
// The same for the part of the screen a window covers (its whole window rectangle, clipped to the
// screen); false when the window does not exist or lies off the screen.
// What lies in a rectangle of the screen (the window layer's headless_capture_window_png uses it).
bool headless_capture_area_png(const RECT& area, const std::string& path, bool with_overlays = false);
