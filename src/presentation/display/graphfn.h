// The graphics system functions (style setters, RGB, Line, Box, Circle, SetLayer, the mouse
// forms DrawLine, DrawBox, DrawCircle, and ZoomRect), installed into the system-function table by
// the presentation.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/gdi.h"

struct GraphicStyle;

void graphics_functions_install();
// Program start: the default style with the fill off, layer 0.
void graphics_functions_reset();
const GraphicStyle& graphics_current_style();
// The style as the user records keep it (48 bytes); restoring it clears the rest of the drawing
// state (a shape being drawn, the saved style, the layer).
void graphics_style_save(uint8_t out[48]);
void graphics_style_restore(const uint8_t in[48]);
// The zoom rectangle of ZoomRect: 23 steps of at least 16 ms each, growing from a point to the
// target (screen coordinates), drawn and taken away again in the inverting pen on the display.
void zoom_rect_run(POINT from, const RECT& target);
// A shape member moved by (dx, dy) with the object that holds it: a line's end points move with
// its rectangle. False for a member that is not a shape (its rectangles are the caller's to move).
bool graphics_member_offset(uint8_t* member, int dx, int dy);
// Adds a member record to the function picture of `icon` as the graphics functions add their
// shapes: the pending window transition is dropped first and shown afterwards; the member is
// erased with what the icon showed (its display sequence number). `layer_bits` (0: as the layer
// implies) is the picture's layer class; without `show` the caller shows the pending transition
// (exwind_flush_transition) once the member is ready to draw. The new member's id, 0 when it could
// not be added.
uint32_t function_picture_add(int32_t icon, std::vector<uint8_t> member, int32_t layer, uint16_t layer_bits = 0,
                              bool show = true);
