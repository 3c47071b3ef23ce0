// The viewer service's own assets, made by the viewer's built-in readers: an imported picture as a
// plug-in asset (its bounds, its drawing into a graphics context, its hit test), and a sound as
// one that describes it (its properties "size", "channelCount", "sampleSize", "sampleRate",
// "dataRate" and "format"; "playRate" and "playCount" are taken).
//
// Owns: the picture's pixels, for as long as the asset lives.
// Promises: drawn with ink 0 into a 32-bit DIB context, the asset writes its pixels as they are
// (alpha kept); with any other ink into such a context it composes them over what the DIB holds
// (alpha blended; ink 36, the transparent display mode's, leaves out white); into any other
// context it draws through the context's own transfer modes.
#pragma once

#include <q5w/plux.h>

#include <string>

#include "services/viewer_image.h"

// A new picture asset holding the decoded image (one reference for the caller).
VuxResult image_asset_new(DecodedImage image, VuxAsset** out);
// Whether `asset`, drawn with `ink` into a 32-bit DIB context, writes every pixel of its
// destination without reading what the DIB holds there: one of these pictures copied (ink 0), or
// with no pixel short of opaque in any ink but the transparent one (whose white leaves the DIB's
// pixels).
bool image_asset_covers(const VuxAsset* asset, int32_t ink);
// What a sound asset tells of its sound.
struct SoundFacts {
  int32_t samples = 0;    // frames the data holds
  int32_t bytes = 0;      // the media's size
  int32_t channels = 0, bits = 0, rate = 0;
  int32_t data_rate = 0;  // bytes per second
  std::string format;     // at most 39 characters
};
// A new sound asset (one reference for the caller).
VuxResult sound_asset_new(SoundFacts facts, VuxAsset** out);
// Adds the assets' classes to the built-in library.
void image_asset_register();
