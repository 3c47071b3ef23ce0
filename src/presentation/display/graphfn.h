// The graphics system functions (style setters, RGB, Line, Box, Circle, SetLayer), installed
// into the system-function table by the presentation.
#pragma once

struct GraphicStyle;

void graphics_functions_install();
// Program start: the default style with the fill off, layer 0.
void graphics_functions_reset();
const GraphicStyle& graphics_current_style();
