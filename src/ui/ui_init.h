// Start-up and shutdown steps of the program's own user interface, for the shell's chains.
#pragma once
#include "platform/win32/window.h"

// The child-window registry, built-in cursors and button types, the BmpButt, dialog and progress
// classes (custbutt and QBAbout register when first used); installs what the
// lower layers ask of this layer (a world's cursors and button types as it opens and closes).
bool ui_init(HINSTANCE instance);
void ui_term();
// What the lower layers ask of this layer: a world's cursors and button types as it opens and
// closes.
void ui_install_world_services();
