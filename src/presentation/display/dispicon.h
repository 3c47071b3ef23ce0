// The display icon: what showing one does in the presentation when the flow reaches it.
#pragma once

#include <cstdint>

#include "platform/win32/gdi.h"

// Shows the display icon's picture (its data reference, position expressions 1025 and 1026,
// layer expression 1044, erase-previous option and display transition) with a display sequence
// number, and carries the change to the screen. 1 when something was shown.
int display_icon_run(int32_t icon, uint16_t seq);
// The layer the next show of `icon` takes instead of its layer expression (one icon at a time;
// cleared at the end of every show).
void display_layer_override_set(int32_t icon, int32_t layer);
bool display_layer_override(int32_t icon, int32_t* layer);

// An icon's numeric expression property (a real is cut to a whole number); false when it has
// none or it is not a number, and then *out is left as it was.
bool display_icon_number(int32_t icon, int property, int32_t* out);

// The piece's background colour (the erase brush) is piece_background_color of the palettes.
#include "presentation/image/palette.h"
// The screen shows the engine's presentation window (with the piece's background) once there is one.
void screen_follow_presentation_window();
