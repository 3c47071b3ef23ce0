// The main window: its class "QBXMainClass", its creation, the main window procedure, the
// presentation window procedure that runs first while a piece is shown, the helpers that ask
// about and flush the queue, closing the presentation, and the cover window.
//
// Owns: `main_window_register`, `main_window_create`, `main_window_proc`,
// `presentation_window_proc`, `presentation_close`, `peek_message_pending`,
// `flush_input_messages`, `cover_window_create`, and the window's small state (minimise pending,
// first show, the last activation passed on, the last peeked message, the wizard target).
// Promises:
// - one main window at a time (creating it again destroys the old one first);
// - WM_CLOSE only sets the close-requested flag while a piece is shown, and otherwise destroys
//   the window; WM_DESTROY posts WM_QUIT and forgets the main window handle;
// - mouse input forwarded through WM_COPYDATA (1224) is taken only from the linked wizard target
//   window, and only as a whole, well-formed record of a mouse message; with no wizard link no
//   sender is accepted;
// - what a frame repaint touches of the client area is drawn again from the layers; the
//   input-method messages go to the display object that has the keyboard focus; the window's own
//   activation changes reach the engine modules once per change (not while the engine is
//   suspended); external code's private messages (0x6000-0x600D) are offered to the plug-in host
//   first;
// - SC_MAXIMIZE and SC_RESTORE do nothing unless the window is minimised; F10 never opens the
//   menu bar; another player asking about a file this one does not hold is answered 2.
#pragma once

#include "platform/win32/types.h"
#include "platform/win32/window.h"

inline constexpr char kMainClassName[] = "QBXMainClass";
inline constexpr char kCoverClassName[] = "QBX_COVER";
inline constexpr int kStrProductName = 10;
inline constexpr DWORD_PTR kCopyDataMouse = 1224;
inline constexpr UINT kMsgMouseForwarded = 0x4C9;  // 1225, to the sender of forwarded mouse input

bool main_window_register(int show_command);
bool main_window_create(int show_command);
LRESULT main_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The presentation window procedure: true when it handled the message (its answer in *result).
bool presentation_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// The close path of the main loop: closes what is shown and destroys the window.
void presentation_close(HWND hwnd);
// The presentation window is the active window.
bool presentation_is_active();

// A message waits (nothing removed); with the flag, a WM_TIMER right after a WM_TIMER that the
// previous call saw counts as none.
bool peek_message_pending(bool ignore_repeated_timer);
// Removes the presentation window's queued mouse (flag 1) and key (flag 2) messages.
void flush_input_messages(int flags);
// A pop-up over the window's rectangle (one pixel wider and taller) that hides redrawing until it
// is destroyed; null when its class cannot be registered.
HWND cover_window_create(HWND window);

// The window the wizard link is linked to (null: none, the only case until the link is built).
void wizard_target_set(HWND target);
HWND wizard_target();
