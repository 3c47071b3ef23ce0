// Drawing a button of a button type in one of its eight states: the graphic (a look drawn by the
// program, a symbol frame or a picture-strip frame), then the label, in the looks of the old
// Windows, the Macintosh and the 3D new-shell buttons, check boxes and radio buttons.
#pragma once
#include <cstdint>

#include "platform/win32/gdi.h"
#include "ui/buttons.h"

// Face colours by role.
enum ButtonColour { kBcWindow, kBcFrame, kBcFace, kBcHighlight, kBcShadow, kBcButtonText, kBcWindowText, kBcCount };
// The fixed colours on an 8-bit screen whose palette is in no-static use, or when the piece does
// not ask for system button colours; the system colours otherwise.
void button_face_colors(HDC dc, COLORREF out[kBcCount]);

// Lays the state out and draws graphic then label; nothing when the type cannot be locked.
void button_draw(HDC dc, ButtonTypeId id, const char* text, int state, const RECT& rect, int options, void* context);
// The common step: the graphic unless none is present, then the label when present, in its text
// style of `world` (world 0: in interface font `ui_font`). `ui_font` non-zero selects the
// square-cornered variant of look 1 (the button windows). Options 0x20 (through the caller's
// drawing context) draws into `dc` like any other draw.
void button_draw_items(const ButtonType* type, HDC dc, int options, int state, const ButtonLayout& layout,
                       const char* text, int ui_font, int world = 0);
// One look drawn into a rect by state (tests and the button windows).
void button_draw_look(HDC dc, int effective_look, int state, const RECT& rect, bool is_default, int ui_font);
