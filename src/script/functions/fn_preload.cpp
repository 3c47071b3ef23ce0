// Preload, NetPreload and Unload: loading the records an icon (and the icons below it) will need
// into the record cache ahead of use, within the memory the cache has to spare, and dropping
// them again.
//
// What is loaded here is what the storage layer holds: an icon's node blocks and the record of
// its display data (through its library link); media, pictures and plug-in assets are prepared
// by their own subsystems when those are built, so those icons are counted as processed.
#include <cstdint>

#include "foundation/memhandle.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"

namespace {

constexpr uint32_t kPropData = 0x4040002;
constexpr int kFull = 1;
constexpr int kBelow = 0x1000;
constexpr int kMaxVisits = 65536;

struct Walk {
  int64_t budget = 0;
  int count = 0;
  int visits = 0;
};

// The record of a display or interaction icon's data (its library icon's when linked); 0 none.
RecordId data_record(NodeId icon) {
  const int32_t source = resolve_linked_icon(int32_t(icon));
  if (!source) return 0;
  const uint32_t number = uint32_t(node_get_prop(NodeId(uint32_t(source)), kPropData)) & 0xFFFF;
  return number ? rec_id(node_slot(NodeId(uint32_t(source))), uint16_t(number)) : 0;
}

// Loads a record into the cache within the budget; false when it does not fit or fails.
bool load_within(RecordId id, Walk* w) {
  if (!id || rec_peek(id)) return true;
  RecordRef ref;
  recref_set_any(&ref, id);
  const int64_t size = recref_size(&ref, 1);
  if (size > w->budget) return false;
  MemHandle h = rec_load(id);
  if (!h) return false;
  rec_release(id, 0);  // kept in the cache's idle list
  w->budget -= size;
  return true;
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
  switch (node_type(icon)) {
    case 1:
      if (!load_within(data_record(icon), w)) return false;
      ++w->count;
      return true;
    case 4:
      if (!load_within(data_record(icon), w)) return false;
      ++w->count;
      return !(flags & kBelow) || children(icon, 2, flags, w);
    case 5:
      ++w->count;
      return !(flags & kBelow) || children(icon, 2, flags, w);
    case 6:
    case 15:
      ++w->count;
      return children(icon, 2, flags | kBelow, w);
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
  if (++*visits > kMaxVisits || !node_is_valid(icon)) return;
  const auto kids = [&](int list) {
    NodeId c = node_first_child_in_list(icon, list);
    for (int guard = 0; node_number(c) && guard < kMaxVisits; ++guard, c = node_next_sibling(c)) release(c, 1, visits);
  };
  switch (node_type(icon)) {
    case 1:
    case 4:
      if (const RecordId id = data_record(icon)) (void)rec_discard(id);
      if (node_type(icon) == 4 && below) kids(2);
      return;
    case 5:
      if (below) kids(2);
      return;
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
  Walk w;
  w.budget = int64_t(MemoryBudget) - rec_cache_bytes() + rec_lru_bytes() - 65536;
  const bool ok = preload(icon, full ? kFull : 0, &w);
  value_set_int(ok ? w.count : -w.count, r);
}

void fn_unload(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (argc < 1 || value_type(&a[0]) != VT_INT) return;
  if (value_int(&a[0]) == -1) {
    (void)rec_purge_lru_all();
    return;
  }
  const NodeId icon = NodeId(uint32_t(value_int(&a[0])));
  int visits = 0;
  if (node_is_valid(icon)) release(icon, 0, &visits);
}

}  // namespace

void fn_preload_install() {
  sysfn_set_handler(kSysFnFirst + 74, fn_preload);
  sysfn_set_handler(kSysFnFirst + 195, fn_preload);
  sysfn_set_handler(kSysFnFirst + 180, fn_unload);
}
