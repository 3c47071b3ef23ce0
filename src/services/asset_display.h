// The asset display binding: a plug-in asset put on the screen by an imported-media display
// record (the media holders' display objects), with a sprite callback through which the asset
// reports its changes.
//
// Owns: nothing beyond the call; the record keeps the asset, its interface and its link.
// Promises: a record whose append fails holds no reference of the binding's; an asset whose
// capability bits have 0x20 hears event 14 once it is in the list.
#pragma once

#include <q5w/plux.h>

#include <cstdint>

#include "plugins/assets.h"
#include "presentation/display/dmlist.h"

// What an imported-media display record keeps of its asset.
struct AssetDisplayBinding {
  plux::AssetMediaObject* object = nullptr;  // the asset media object the record shows
  VuxAsset* iface = nullptr;                 // its plug-in interface (no reference of its own)
  VuxSprite* link = nullptr;                 // the record's callback link (one reference)
  VuxSpriteCallback* callback = nullptr;     // bound without a list: kept (one reference) until
                                             // the record's member id is known
  int32_t caps = 0;                          // the asset's capability bits (its Caps)
  int32_t layer_hints[2] = {};               // 2 in either: the front layer class
  uint32_t member = 0;                       // the record's id once appended
};

inline constexpr int32_t kAssetCapsCreatedEvent = 0x20;

// Binds the asset to the record (`record` holds the display member header; its flags become shown
// with the front or middle layer class) and, with a list, sends the record 7 and appends it. A
// record bound without a list is appended by its owner, which then tells the binding its member
// id (asset_bind_member).
VuxResult asset_bind_display(DisplayMemberList* list, uint8_t* record, AssetDisplayBinding* binding);
// The member id of a record bound without a list: the sprite callback is told it and let go, and
// an asset whose capability bits have 0x20 hears event 14. An id below 1 (the record did not go
// into a list) lets the callback go untold. Nothing when the binding keeps no callback.
void asset_bind_member(AssetDisplayBinding* binding, uint32_t member);
// What the binding holds is given back (the callback link and a kept callback); the asset object
// itself stays its owner's.
void asset_unbind_display(AssetDisplayBinding* binding);
// Attaches an asset interface to an asset media object with no capability bits.
VuxResult asset_attach_instance(plux::AssetMediaObject* object, VuxAsset* iface);
