// Sprite assets prepared ahead of use and released (see asset_preload.h).
#include "plugins/asset_preload.h"

#include "plugins/assets.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"

namespace plux {

namespace {
// The record of the asset's data (its prepared form); 0 when it has none.
RecordId data_record(int32_t icon) {
  const uint16_t number = uint16_t(node_get_prop(NodeId(icon), kIconDataRecordProp));
  return number ? rec_id(node_slot(NodeId(icon)), number) : 0;
}
}  // namespace

bool asset_preload_icon(int32_t icon, int64_t* budget) {
  if (AssetIconObject* o = asset_index_find(icon); o && o->prepared) return true;
  if (const RecordId id = data_record(icon)) {
    const int64_t size = rec_dir_value(id, 1);
    if (budget && size > *budget) return false;
    if (budget) *budget -= size;
  }
  AssetIconObject* o = nullptr;
  VuxResult r = asset_index_get(icon, 0, &o);
  if (r == VUX_OK && o) r = asset_object_prepare(o);
  return r != VUX_E_NO_MEMORY;
}

void asset_release_icon(int32_t icon) {
  AssetIconObject* o = asset_index_find(icon);
  if (o && !o->links && o->use_count <= 0) {
    asset_index_remove(icon);
    o->destroy();
  }
  if (const RecordId id = data_record(icon)) (void)rec_discard(id);
}

}  // namespace plux
