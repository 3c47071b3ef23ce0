// A sprite icon's plug-in asset made and prepared ahead of use (Preload, NetPreload), and
// destroyed again (Unload).
//
// Promises: preloading pays the size of the asset's data record from the budget before it
// prepares the asset; only a budget that does not hold it, or memory that runs out, fails; an
// asset that a display links to or that is in use is never destroyed.
#pragma once

#include <cstdint>

namespace plux {

bool asset_preload_icon(int32_t icon, int64_t* budget);
void asset_release_icon(int32_t icon);

}  // namespace plux
