// Input delivery from the backends into the window manager.
//
// Owns: the translation of raw key and mouse events into queued window messages: target window
// (capture, focus, window under the pointer), key-message lParam bits (repeat count 1, scan code,
// extended bit, Alt context bit 29, previous state bit 30, transition bit 31), WM_SYSKEY* while Alt
// is held, hit testing, activation by click, double clicks for CS_DBLCLKS classes, and the
// asynchronous key state (GetAsyncKeyState) which changes the moment an event is delivered.
// Also the keyboard layout TranslateMessage uses ("us" by default, or "us-intl" with dead keys
// ' " ` ~ ^; Q5W_KEYBOARD selects it at start).
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/window.h"

// A key went down or up. `vk` is the generic code (VK_SHIFT, not VK_LSHIFT); right-hand Shift is
// told by its scan code 0x36, right Ctrl and Alt by the extended flag. A down while the key is
// already down is an auto-repeat.
void input_key(UINT vk, UINT scan, bool extended, bool down);
// The same with the scan code and extended flag of the standard keyboard.
void input_key_vk(UINT vk, bool down);
// Backends whose text arrives apart from the keys (SDL, Backend::text_apart): printable
// characters come only from input_key_text, which attaches them to the key-down just delivered
// (or queues WM_CHAR).
void input_key_text(std::string_view ansi);
// One WM_CHAR to the focus window, as if typed.
void input_char(BYTE ch);
// Text typed on the keyboard: each character one key of the layout in force makes gets that
// key's down and up (with Shift around it as needed; on a dead key of the layout, the dead key
// and Space), so that TranslateMessage gives its character; any other character comes as a
// WM_CHAR alone (input_char).
void input_type_text(std::string_view ansi);
// Text finished in an input method: WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION (wParam the first
// character, a lead and trail byte as one code; lParam GCS_RESULTSTR), WM_IME_ENDCOMPOSITION, then
// the text's characters as WM_CHAR, all to the focus window.
void input_ime_text(std::string_view ansi);
// Pointer events in virtual-screen coordinates; button 0 left, 1 right, 2 middle.
void input_mouse_move(int x, int y);
void input_mouse_button(int button, bool down, int x, int y);
// The host window gained or lost the focus: the program's active window is deactivated and
// reactivated with it.
void input_app_activate(bool active);

// The window scripted pointer events refer to: the program's main window (as the program named
// it) while it is visible, else the first visible top-level window; null when there is none.
HWND input_main_window();
// Names the program's main window (null: none).
void input_set_main_window(HWND hwnd);
// The headless capture of what a window covers (headless_capture_area_png); false when the
// window does not exist or the file cannot be written.
bool headless_capture_window_png(HWND hwnd, const std::string& path);

// Keyboard tables.
bool input_key_from_name(std::string_view name, UINT* vk, UINT* scan, bool* extended);
bool input_set_keyboard_layout(std::string_view name);  // "us" or "us-intl"
