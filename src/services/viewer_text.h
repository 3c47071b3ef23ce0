// The viewer service's text renderer: styled text (a packed text record) drawn into a plug-in
// graphics context by the program's own text layout, as display texts are drawn.
//
// Owns: nothing between calls.
// Promises: a record that cannot be read draws nothing and answers VUX_E_BAD_STATE; a context
// without a device context (a DIB) answers VUX_E_UNSUPPORTED and is left as it was.
#pragma once

#include <q5w/plux.h>

// A new renderer (one reference for the caller).
VuxResult text_renderer_new(VuxTextRenderer** out);
// Adds the renderer's class to the built-in library.
void text_renderer_register();
