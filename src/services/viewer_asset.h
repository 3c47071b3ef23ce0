// The viewer service's own assets: an imported picture as a plug-in asset (its bounds, its drawing
// into a graphics context, its hit test), made by the viewer's built-in readers.
//
// Owns: the picture's pixels, for as long as the asset lives.
// Promises: drawn with the copy mode into a 32-bit DIB context, the asset writes its pixels as they
// are (alpha kept); into any other context it draws through the context's own transfer modes.
#pragma once

#include <q5w/plux.h>

#include "services/viewer_image.h"

// A new picture asset holding the decoded image (one reference for the caller).
VuxResult image_asset_new(DecodedImage image, VuxAsset** out);
// Adds the asset's class to the built-in library.
void image_asset_register();
