// Preload, NetPreload and Unload: loading the records an icon (and the icons below it) will need
// into the record cache ahead of use, within the memory the cache has to spare, and dropping
// them again.
//
// What is loaded: every icon's node blocks, and a display or interaction icon's picture (through
// its library link) prepared by the presentation (its imported media too: a picture named by a
// Web address is fetched into the downloaded-file list), its cached bitmaps too when the full
// flag is set; a sound or movie icon's data records and its media the same way; a sprite icon's
// plug-in asset made and prepared; everything paid from the budget.
#include <cstdint>

#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recmgr.h"

namespace {

constexpr int kFull = 1;
constexpr int kBelow = 0x1000;
constexpr int kMaxVisits = 65536;
constexpr uint16_t kTagExternalMovie = 33;

bool node_has_prop(NodeId icon, uint16_t tag) {
  uint16_t len = 0;
  void* d = node_prop_lock(icon, tag, &len);
  node_prop_unlock(icon, tag, 0, d);
  return d != nullptr;
}

struct Walk {
  int64_t budget = 0;
  int count = 0;
  int visits = 0;
};

// The record of a display or interaction icon's data (its library icon's when linked); 0 none.
RecordId data_record(NodeId icon) {
  int slot = 0;
  const uint16_t number = resolve_linked_icon_data(int32_t(icon), &slot);
  return number ? rec_id(slot, number) : 0;
}

// A display or interaction icon's picture prepared within the budget (mode 3 with the full flag:
// its cached bitmaps too, else mode 1); false when it does not fit or fails.
bool picture_within(NodeId icon, int flags, Walk* w) {
  const RecordId id = data_record(icon);
  if (!id) return true;
  return presentation_services().picture_preload(rec_id_slot(id), rec_id_number(id), (flags & kFull) ? 3 : 1,
                                                 int32_t(icon), &w->budget) == 0;
}

bool preload(NodeId icon, int flags, Walk* w);

bool children(NodeId icon, int list, int flags, Walk* w) {
  NodeId c = node_first_child_in_list(icon, list);
  for (int guard = 0; node_number(c) && guard < kMaxVisits; ++guard, c = node_next_sibling(c))
    if (!preload(c, flags, w)) return false;
  return true;
}

bool preload(NodeId icon, int flags, Walk* w) {
  if (++w->visits > kMaxVisits || !node_is_valid(icon)) return false;
  media_services().sound_idle();  // the playing sound goes on
  // The icon's header and property blocks first, paid from the budget.
  if (!node_blocks_preload(icon, &w->budget)) return false;
  switch (node_type(icon)) {
    case 1:
      if (!picture_within(icon, flags, w)) return false;
      ++w->count;
      return true;
    case 4:
      if (!picture_within(icon, flags, w)) return false;
      ++w->count;
      return !(flags & kBelow) || children(icon, 2, flags, w);
    case 5:
      ++w->count;
      return !(flags & kBelow) || children(icon, 2, flags, w);
    case 6:
    case 15:
      ++w->count;
      return children(icon, 2, flags | kBelow, w);
    case 9:
      // A movie with an external file is opened ahead of play by its driver; any other has its
      // data records and stored media loaded as a sound's are.
      if (node_has_prop(icon, kTagExternalMovie)) {
        if (!presentation_services().movie_preload(int32_t(icon))) return false;
        ++w->count;
        return true;
      }
      [[fallthrough]];
    case 10:
      if (!media_services().icon_media_preload(int32_t(icon), flags & kFull, &w->budget)) return false;
      ++w->count;
      return true;
    case 14:
      if (!plugin_services().asset_preload(int32_t(icon), &w->budget)) return false;
      ++w->count;
      return true;
    case 12:
      if (!children(icon, 3, flags | kBelow, w) || !children(icon, 4, flags | kBelow, w)) return false;
      if ((flags & kBelow) && !children(icon, 2, flags | kBelow, w)) return false;
      ++w->count;
      return true;
    default:
      ++w->count;
      return true;
  }
}

void release(NodeId icon, int below, int* visits) {
  // An icon whose header block is not in memory holds nothing to release; it is not read back.
  if (++*visits > kMaxVisits || !node_header_loaded(icon) || !node_is_valid(icon)) return;
  media_services().sound_idle();
  const auto kids = [&](int list) {
    NodeId c = node_first_child_in_list(icon, list);
    for (int guard = 0; node_number(c) && guard < kMaxVisits; ++guard, c = node_next_sibling(c)) release(c, 1, visits);
  };
  switch (node_type(icon)) {
    case 1:
    case 4:
      // The picture released with its cached bitmaps, then its record when unused.
      if (const RecordId id = data_record(icon)) {
        (void)presentation_services().picture_preload(rec_id_slot(id), rec_id_number(id), 4, int32_t(icon), nullptr);
        (void)rec_discard(id);
      }
      if (node_type(icon) == 4 && below) kids(2);
      return;
    case 5:
      if (below) kids(2);
      return;
    case 9:
      if (node_has_prop(icon, kTagExternalMovie))
        presentation_services().movie_unload(int32_t(icon));
      else
        node_chunk_discard(NodeId(resolve_linked_icon(int32_t(icon))));
      return;
    case 10: media_services().icon_media_release(int32_t(icon)); return;
    case 14: plugin_services().asset_release(int32_t(icon)); return;
    case 6:
    case 15: kids(2); return;
    case 12:
      kids(3);
      kids(4);
      if (below) kids(2);
      return;
    default: return;
  }
}

void fn_preload(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  const NodeId icon = argc > 0 && value_type(&a[0]) == VT_INT ? NodeId(uint32_t(value_int(&a[0]))) : NodeId(0);
  if (!node_is_valid(icon)) return;
  const bool full = argc < 2 || (value_type(&a[1]) == VT_INT && value_int(&a[1]) == 1);
  // Cached bitmaps that can no longer be used go first.
  presentation_services().bitmap_cache_drop(0);
  Walk w;
  w.budget = int64_t(MemoryBudget) - rec_cache_bytes() + rec_lru_bytes() - plugin_services().assets_loaded_bytes() - 65536;
  const bool ok = preload(icon, full ? kFull : 0, &w);
  value_set_int(ok ? w.count : -w.count, r);
}

void fn_unload(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc < 1 || value_type(&a[0]) != VT_INT) return;
  if (value_int(&a[0]) == -1) {
    plugin_services().sprite_assets_drop_unused();
    presentation_services().movie_unload(-1);
    presentation_services().bitmap_cache_drop(1);
    (void)rec_purge_lru_all();
    return;
  }
  const NodeId icon = NodeId(uint32_t(value_int(&a[0])));
  int visits = 0;
  release(icon, 0, &visits);
}

}  // namespace

void fn_preload_install() {
  sysfn_set_handler(kSysFnFirst + 74, fn_preload);
  sysfn_set_handler(kSysFnFirst + 195, fn_preload);
  sysfn_set_handler(kSysFnFirst + 180, fn_unload);
}
