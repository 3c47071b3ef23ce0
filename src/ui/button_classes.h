// The button window classes: "BmpButt" (a bitmap push button, toggle or radio button) and
// "custbutt" (a control showing a built-in button type with its label, following the mouse and
// the keyboard). Both notify their parent with WM_COMMAND.
#pragma once
#include <cstdint>

#include "platform/win32/window.h"

// BmpButt messages.
#define BMPBUTT_SETCHECK (WM_USER + 200)
#define BMPBUTT_GETCHECK (WM_USER + 202)
#define BMPBUTT_SETBITMAPS (WM_USER + 204)
// BmpButt styles (the low byte is the first bitmap number).
#define BMPBUTT_THIN 0x0800
#define BMPBUTT_RADIO 0x1000
#define BMPBUTT_SHADOW 0x2000
#define BMPBUTT_TRANSPARENT 0x4000
#define BMPBUTT_GROUP 0x8000
// custbutt messages.
#define CUSTBUTT_SETTYPE (WM_USER + 1)
#define CUSTBUTT_SETCHECK (WM_USER + 2)
#define CUSTBUTT_GETTYPE (WM_USER + 3)
#define CUSTBUTT_GETCHECK (WM_USER + 4)
#define CUSTBUTT_RESET (WM_USER + 5)
#define CUSTBUTT_SETSTATE (WM_USER + 6)
#define CUSTBUTT_SETFONT (WM_USER + 7)
#define CUSTBUTT_GETFONT (WM_USER + 8)

bool register_bmpbutt_class(HINSTANCE instance);
bool register_custbutt_class(HINSTANCE instance);
// The state a button window shows: checked maps 0-3 to 4-7, unchecked 4-7 to 0-3, disabled 3 or 7.
int button_window_state(int state, bool enabled, bool checked);
// Pointer tracking: code 0x01 move, 0x02 press (0 a release), plus 0x04 when checked; the result
// carries the new state in its low bits and 0x08 when the point lies in the rect.
int button_track_pointer(int code, const RECT& rect, POINT pt);
