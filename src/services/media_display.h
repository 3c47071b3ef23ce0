// Imported media on the screen through their assets: a stored media holder record opened into the
// viewer's asset of its media, held by an asset media object for as long as the display object
// that shows it lives; each paint asks the asset to draw, each press or pointer test asks its hit
// test.
//
// Owns: the live asset media objects of imported-media display objects, by number.
// Promises: a paint hands the asset a 32-bit context holding what the screen shows under the part
// drawn, so that its alpha and the transparent display mode compose over what lies behind; an
// asset that refuses to draw leaves the screen as it was; a holder without element is 8006, media
// that cannot be found is 2 (no asset), a picture of no size 5000, one too large 8.
#pragma once

#include <cstdint>

// The display mode's ink in an asset's draw record (0 -> 8, 1 -> 36, 2 -> 1000, 3 -> 3, 7 -> 9,
// 100 -> 1001, 101 -> 1002, any other 0).
int32_t media_display_ink(int32_t display_mode);
// Installs the media_asset_* entries of the plug-in services.
void media_display_install();
// The number of live assets of imported-media display objects, and of the display objects in the
// sound's private list.
int media_display_live_count();
int media_display_sound_count();
