// Sprite icons: the icon's asset shown as a display object that draws through the asset's sprite
// interface and hears the pointer, the keys and the display's changes as event records; the
// sprite callback and sprite-draw classes of the plug-in host; the sprite icon's executor and the
// engine module that keeps the sprites' asset state with the user records.
//
// Owns: the state of every sprite display object (its asset object, its sprite interface with one
// reference, the flags block the sprite gave, the rectangle to erase once), keyed by the display
// member's id; the one sprite-draw object that the position updates hand to the sprites.
// Promises: a display object whose sprite is gone draws nothing and answers as a plain object; a
// sprite callback naming an object that is not a sprite answers 0x800407D2; a saved sprite state
// shorter than its length word is refused (5000) and restores nothing; an object whose sprite
// cannot be had again shows as an erased object.
#pragma once

#include <cstdint>

#include "presentation/display/dmlist.h"
#include "q5w/plux.h"

// Adds the sprite callback and sprite-draw classes to the built-in library, the sprite display
// class to the saved classes and the sprite icon's executor and state module to the engine.
void sprite_register();
// Serves only the host's sprite callback class (the imported-media displays give it to their
// assets); sprite_register serves it too.
void sprite_callback_serve();

// Gives back every sprite's link (before the plug-ins stop; the objects draw nothing after).
void sprite_forget_all();

// Shows a sprite icon (display mode 6) with a display sequence number: 1 when shown.
int sprite_icon_run(int32_t icon, uint16_t seq);
// The display object id of a new sprite object, 0 when the asset cannot be had (reported).
uint32_t sprite_create(int32_t icon, uint16_t seq);
int32_t sprite_handler(uint8_t* m, int message, DispMsgBlock* b);
// The sprite's picture or flags changed (the sprite callback's operations).
int32_t sprite_changed(uint32_t member);
int32_t sprite_update_flags(uint32_t member);
// The asset draw record of a sprite object: its rectangle, draw flags 2 in the front layer (else
// 1), the icon's ink and its foreground and background colours.
VuxAssetDrawRecord sprite_draw_record(uint8_t* m);

// Tests: sprite objects alive, and the flags block of one.
int sprite_object_count();
bool sprite_flags(uint32_t member, uint8_t out[16]);
