// The about box: a small splash window with the product bitmap and the version text, opened from
// the system menu's "&About..." command. It closes itself at the first tick of its 3-second timer
// (with the minimum-time flag, at the first tick once 6 seconds have passed), or at a key, a
// command or a mouse press.
#pragma once
#include "platform/win32/window.h"

// The about box's window class "QBAbout" (registered by show_about_box when missing).
bool about_register_class();
// Runs the about box modally over `owner` (null: the main window). A missing resource or a
// failing dialog only beeps.
void show_about_box(HWND owner, bool minimum_time);
LRESULT about_wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
