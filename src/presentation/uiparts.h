// What the program's own interface (button types, button windows, the scroll bar, the menus)
// draws through the presentation: labels in a world's text styles or in the interface fonts,
// symbol pictures, frames of a world's picture records with their pixel test, and the screen's
// origin and context.
//
// Owns: nothing but the functions it puts into the presentation services table.
// Promises: a picture record is loaded only for the one operation and released on every path;
// drawing a part never paints outside its destination rectangle.
#pragma once

#include "foundation/services.h"

void ui_parts_services_fill(PresentationServices* s);
