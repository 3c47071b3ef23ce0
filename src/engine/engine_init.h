// The engine's start-up and what the shell calls in it beyond the idle wait.
//
// Owns: the installation of the engine's services table and executors, the program-start
// broadcast, the key filter and the mouse entry of the presentation window.
#pragma once

#include <cstdint>

#include "engine/engine_services.h"

// Installs the engine's services table (start-up, before anything reads it).
void engine_services_install();
// Installs the engine's byte-order converters alone (the stored motion path); the services
// table above includes them.
void engine_converters_install();
// Installs the handlers of the engine's own system functions alone (SendEventReply,
// FlushEventQueue), so that a builder compiles code that calls them; the start-up step includes
// them.
void engine_functions_install();
// The program-start step: executors, trace, start tick, records location, module request 0.
bool engine_start();
// Closes the trace (shutdown).
void engine_stop();

// Offers a key-down to the engine: the key is queued for the kernel; true when the engine claims
// the key as its own (the message is then dispatched as it is).
bool key_event_filter(const KeyEvent& ev);
// The idle time-out around the main loop's dispatch: user input restarts it; after a dispatched
// message it starts when it is set and not running.
void engine_timeout_input();
void engine_timeout_after_dispatch();

// A left button press in the presentation window (client coordinates).
void engine_mouse_down(int x, int y);
// The right and middle buttons: the mouse message and its client point.
void engine_mouse_other(int message, int x, int y);
// The second press of a double click, the release and the moves of the left button.
void engine_mouse_double(int x, int y);
void engine_mouse_up(int x, int y);
void engine_mouse_move(int x, int y);
// A mouse message of the presentation window (WM_MOUSEMOVE to WM_MBUTTONDBLCLK) to the handler
// above that takes it.
void engine_mouse_message(int message, int32_t x, int32_t y);
// A command of the presentation window's menu; true when the engine handled it.
bool engine_menu_command(int id);
