// Node properties: header properties by property id and tagged properties in property blocks.
//
// Invariants: header bytes are read and written only inside the header's block; a property
// block's table is trusted only when its offsets rise and stay inside the block.
#include "storage/nodes/nodeprop.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/le_bytes.h"
#include "foundation/taglist.h"
#include "storage/nodes/nodetitle.h"
#include "storage/records/recmgr.h"
#include "storage/nodes/world.h"

namespace {

// An empty tag list. Its address also serves as a mark: callers compare with it to learn that a
// node has no list of its own.
const uint8_t kEmptyList[2] = {0, 0};

struct Area {
  uint8_t* p = nullptr;
  uint32_t available = 0;
};

// The subtype area (which 1) or type area (which 2) of a node; empty when its condition fails.
// Inline: every property read of an area goes through it.
[[gnu::always_inline]] inline Area area_of(NodeId node, int which) {
  const NodeHeaderView v = node_header_view(node);
  if (!v.available) return {};
  // Bits 24 to 27 of the header word hold the subtype and bits 28 to 31 the type; 0 means that the
  // node has no such area.
  const uint32_t word = le::u32(v.p);
  const int subtype = int((word >> 24) & 0xF), type = int(word >> 28);
  uint32_t start = kNodeHeaderFixed;
  if (which == 1) {
    if (subtype == 0) return {};
  } else {
    if (type == 0) return {};
    // The type area lies behind the subtype area, so its start depends on the length listed for
    // the node's subtype.
    start += kSubtypeAreaLength[subtype];
  }
  // `available` counts the bytes from the start of the area to the end of the view; the readers
  // and writers below check their offsets against it.
  if (start > v.available) return {};
  return {v.p + start, v.available - start};
}


// The bounds of item n of an offset-indexed block; false when the table does not hold it.
bool item_bounds(const uint8_t* p, uint32_t size, uint32_t n, uint32_t* start, uint32_t* end) {
  if (!p || size < 4) return false;
  // The first offset is also the length of the table, as the first item starts right behind it. A
  // value of 16 means four offsets and thus items 0 to 2.
  const uint32_t table = le::u32(p);
  if (table < 8 || table % 4 != 0 || table > size) return false;
  const uint32_t entries = table / 4;
  // An item needs the next offset as its end, so the last offset starts no item. The sum is made
  // in 64 bits so that a very large `n` cannot wrap to 0.
  if (uint64_t(n) + 1 >= entries) return false;
  *start = le::u32(p + n * 4);
  *end = le::u32(p + (n + 1) * 4);
  return *start >= table && *start <= *end && *end <= size;
}

// A property block serves 256 node numbers: node 515 is in block 2 (515 >> 8) and is item 3 there
// (515 & 0xFF).
RecordId prop_record(NodeId node) {
  return rec_id(node_slot(node), world_index_word(node_slot(node), idx_prop_block(node_number(node) >> 8)));
}

// `word` is the node's header word, read once by the caller (0 when the node has no header).
int32_t class0_redirect(NodeId node, int selector, uint32_t word) {
  // Gives the id of the property that holds a class 0 selector for this type of node, or 0 for
  // none. The ids returned are of class 1 or 2, so the call made with them does not redirect
  // again.
  const int t = int(word >> 28);
  switch (selector) {
    case 4:
      if (t == 4) return 0x2080640;
      if (node_type(node_parent(node)) == 5) return 0x1000520;
      return 0;
    case 5:
      if (t == 1 || t == 14) return 0x20604F0;
      if (t == 2) return 0x20004F0;
      if (t == 4) return 0x20704F0;
      if (t == 9) return 0x20404F0;
      return 0;
    case 7:
      if (t == 4) return 0x2080430;
      if (((word >> 24) & 0xF) != 0) return 0x10006C0;
      return 0;
    case 9:
      if (t == 1 || t == 4 || t == 9 || t == 14) return 0x2030410;
      return 0;
    case 10:
      if (t == 1 || t == 14) return 0x2060204;
      if (t == 4) return 0x2080102;
      if (t == 9) return 0x2050204;
      return 0;
    default:
      return 0;
  }
}

uint8_t* name_table_word(NodeId node) {
  WorldEntry* w = world_entry(node_slot(node));
  if (!w || !w->name_table) return nullptr;
  uint8_t* p = mem_addr_as<uint8_t>(w->name_table);
  // The table has four bytes per node number, so node 10 uses bytes 40 to 43. The result is null
  // when the table is not loaded or too short.
  const uint32_t off = uint32_t(node_number(node)) * 4;
  if (!p || uint64_t(off) + 4 > mem_handle_size(w->name_table)) return nullptr;
  return p + off;
}

void header_bit(NodeId node, int bit, int32_t value) {
  const NodeHeaderView v = node_header_view(node);
  if (!v.available) return;
  uint32_t word = le::u32(v.p);
  // Only the lowest bit of `value` counts: 1 and 3 set the bit, 0 and 2 clear it.
  word = (word & ~(1u << bit)) | (uint32_t(value & 1) << bit);
  le::put32(v.p, word);
}

}  // namespace

int32_t node_get_prop(NodeId node, uint32_t id) {
  if (node_number(node) == 0) return 0;
  // An id packs class, byte offset, shift and mask. 0x2080640 is class 2, offset 8, shift 6, mask
  // 0x40: bit 6 of byte 8 of the type area.
  const uint32_t cls = id >> 24, off = (id >> 16) & 0xFF, shift = (id >> 8) & 0xFF, low = id & 0xFF;
  if (cls == 0) {
    const uint32_t word = node_header_word(node);
    switch (low) {
      case 0: return int32_t((word >> 24) & 0xF);
      case 1: return int32_t((word >> 20) & 1);
      case 2: return 1;
      case 3: return 0;
      case 6: {
        const uint8_t* p = name_table_word(node);
        return p ? int32_t(le::u32(p) & 1) : 0;
      }
      case 8: return 0;
      case 9:
        // Selector 9 is in the type area for some types; for the rest it is bit 21 of the header
        // word.
        if (const int32_t r = class0_redirect(node, 9, word)) return node_get_prop(node, uint32_t(r));
        return int32_t((word >> 21) & 1);
      case 4: case 5: case 7: case 10: {
        const int32_t r = class0_redirect(node, int(low), word);
        return r ? node_get_prop(node, uint32_t(r)) : 0;
      }
      default: return 0;
    }
  }
  if (cls > 4) return 0;
  // Classes 1 and 3 read the subtype area, classes 2 and 4 the type area. Classes 1 and 2 pick
  // bits out of a byte; 3 and 4 take whole values.
  const Area a = area_of(node, (cls == 1 || cls == 3) ? 1 : 2);
  if (!a.p) return 0;
  if (cls <= 2) {
    // A shift above 31 is refused because shifting a 32-bit value that far is undefined.
    if (off >= a.available || shift > 31) return 0;
    return int32_t((a.p[off] & low) >> shift);
  }
  // For classes 3 and 4 the low byte of the id is a length. Just 1 and 2 are read as numbers;
  // longer values go through `node_read_prop_raw`.
  if (low == 1 && off < a.available) return a.p[off];
  if (low == 2 && off + 2 <= a.available) return le::u16(a.p + off);
  return 0;
}

void node_set_prop(NodeId node, uint32_t id, int32_t value) {
  if (node_number(node) == 0) return;
  const uint32_t cls = id >> 24, off = (id >> 16) & 0xFF, shift = (id >> 8) & 0xFF, low = id & 0xFF;
  if (cls == 0) {
    switch (low) {
      case 1: header_bit(node, 20, value); return;
      case 6: {
        // The name table is loaded only to set the bit. Without a table the bit already reads as
        // 0, so there is nothing to clear.
        if (value) world_load_name_table(node_slot(node));
        if (uint8_t* p = name_table_word(node)) le::put32(p, (le::u32(p) & ~1u) | uint32_t(value & 1));
        return;
      }
      case 9:
        if (const int32_t r = class0_redirect(node, 9, node_header_word(node))) node_set_prop(node, uint32_t(r), value);
        else header_bit(node, 21, value);
        return;
      case 4: case 5: case 7: case 10:
        if (const int32_t r = class0_redirect(node, int(low), node_header_word(node))) node_set_prop(node, uint32_t(r), value);
        return;
      default: return;
    }
  }
  if (cls > 4) return;
  const Area a = area_of(node, (cls == 1 || cls == 3) ? 1 : 2);
  if (!a.p) return;
  if (cls <= 2) {
    if (off >= a.available || shift > 31) return;
    // The value is shifted into place and cut to the mask, and the other bits stay. With shift 6
    // and mask 0x40, writing 1 over 0x05 gives 0x45.
    a.p[off] = uint8_t((a.p[off] & ~low) | (low & (uint32_t(value) << shift)));
    return;
  }
  if (low == 1 && off < a.available) a.p[off] = uint8_t(value);
  else if (low == 2 && off + 2 <= a.available) le::put16(a.p + off, uint16_t(value));
}

int node_read_prop_raw(NodeId node, uint32_t id, void* dst) {
  const uint32_t cls = id >> 24, off = (id >> 16) & 0xFF, size = id & 0xFF;
  if (cls != 3 && cls != 4) return 0;
  const Area a = area_of(node, cls == 3 ? 1 : 2);
  // The whole length must fit in the area, otherwise `dst` is left untouched. For example,
  // 0x3010008 asks for eight bytes from offset 1 of the subtype area.
  if (!a.p || off + size > a.available) return 0;
  std::memcpy(dst, a.p + off, size);
  return 1;
}

int node_write_prop_raw(NodeId node, uint32_t id, const void* src) {
  const uint32_t cls = id >> 24, off = (id >> 16) & 0xFF, size = id & 0xFF;
  if (cls != 3 && cls != 4) return 0;
  const Area a = area_of(node, cls == 3 ? 1 : 2);
  // Checked before the copy, so a value that does not fit is not written in part.
  if (!a.p || off + size > a.available) return 0;
  std::memcpy(a.p + off, src, size);
  return 1;
}

int node_get_rect(NodeId node, NodeRect* out) {
  const int st = node_subtype(node);
  // Subtypes other than these four have no rectangle here, and `out` is then not written.
  if (st != 3 && st != 4 && st != 7 && st != 11) return 0;
  uint8_t raw[8];
  if (!node_read_prop_raw(node, 0x3010008, raw)) return 0;
  // Coordinates are held between -1000 and 2000: -1200 becomes -1000 and 2500 becomes 2000.
  auto clamp = [](int16_t v) { return std::clamp<int32_t>(v < -999 ? -1000 : v, -1000, 2000); };
  out->left = clamp(le::i16(raw));
  out->top = clamp(le::i16(raw + 2));
  // Right and bottom are raised to left and top where they are smaller, so width and height are
  // never negative.
  out->right = std::max(clamp(le::i16(raw + 4)), out->left);
  out->bottom = std::max(clamp(le::i16(raw + 6)), out->top);
  // A rectangle of four zeros is reported as 0, the same as none, although `out` has been filled.
  return out->left || out->top || out->right || out->bottom;
}

int node_subtype_bit(NodeId node) {
  switch (node_subtype(node)) {
    case 3: return node_get_prop(node, 0x10B0204) ? 1 : 0;
    case 4: return node_get_prop(node, 0x1090410) ? 1 : 0;
    case 7: return node_get_prop(node, 0x10B0520) ? 1 : 0;
    default: return 0;
  }
}

uint16_t node_data_ref(NodeId node) {
  const int t = node_type(node);
  if (t != 1 && t != 4 && t != 14) return 0;
  return uint16_t(node_get_prop(node, 0x4040002));
}

// ---- property blocks ----------------------------------------------------------------------------
uint32_t prop_block_used(MemHandle block) {
  const uint8_t* p = mem_addr_as<uint8_t>(block);
  const uint32_t size = p ? mem_handle_size(block) : 0;
  if (size < 8) return 0;
  const uint32_t table = le::u32(p);
  if (table < 8 || table % 4 || table > size) return 0;
  // The last offset of the table is the end of the last item, and so the length in use. With a
  // table of 16 bytes it is read from bytes 12 to 15.
  const uint32_t used = le::u32(p + table - 4);
  return used <= size ? used : 0;
}

MemHandle prop_block_item_copy(MemHandle block, uint32_t n) {
  const uint8_t* p = mem_addr_as<uint8_t>(block);
  uint32_t s, e;
  // An item of no length gives a null handle, just like an item the table does not hold.
  if (!item_bounds(p, p ? mem_handle_size(block) : 0, n, &s, &e) || s == e) return MemHandle{};
  return mem_handle_from_bytes(p + s, e - s);
}

bool prop_block_item_replace(MemHandle block, uint32_t n, const uint8_t* bytes, uint32_t length) {
  const uint8_t* p = mem_addr_as<uint8_t>(block);
  const uint32_t size = p ? mem_handle_size(block) : 0;
  uint32_t s, e;
  if (!item_bounds(p, size, n, &s, &e)) return false;
  const uint32_t table = le::u32(p);
  const uint32_t entries = table / 4;
  // Every later offset must rise too, so the moved bytes stay inside the block.
  uint32_t prev = e;
  // Starts at n + 2 because offset n + 1 is `e`, which `item_bounds` has already checked.
  for (uint32_t k = n + 2; k < entries; ++k) {
    const uint32_t v = le::u32(p + k * 4);
    if (v < prev || v > size) return false;
    prev = v;
  }
  const uint32_t used = prev;
  // Putting 14 bytes in place of 10 gives a delta of 4: the offsets after item n grow by 4, and a
  // used length of 100 becomes 104. The sums are signed because an item may also shrink.
  const int64_t delta = int64_t(length) - (e - s);
  const int64_t new_used = int64_t(used) + delta;
  // The new size is passed to `mem_realloc_handle` as a signed 32-bit number, so it must not
  // exceed that range.
  if (new_used > INT32_MAX) return false;
  std::vector<uint8_t> out(size_t(std::max<int64_t>(new_used, table)));
  // The result is built in a separate buffer before the handle is resized, because `p` points into
  // the old block and `bytes` may do so too. Until then the block is unchanged.
  std::memcpy(out.data(), p, s);
  std::memcpy(out.data() + s, bytes, length);
  std::memcpy(out.data() + s + length, p + e, used - e);
  for (uint32_t k = n + 1; k < entries; ++k) le::put32(out.data() + k * 4, uint32_t(int64_t(le::u32(p + k * 4)) + delta));
  // The block takes the size of the new contents, so spare bytes behind the last item are dropped.
  if (!mem_realloc_handle(block, int32_t(out.size()), kMemMoveable)) return false;
  std::memcpy(mem_addr(block), out.data(), out.size());
  return true;
}

MemHandle node_prop_block(NodeId node) {
  const int slot = node_slot(node);
  if (node_number(node) == 0) return MemHandle{};
  const int b = node_number(node) >> 8;
  // A block already in memory is used as it is, so callers share its unsaved changes; only
  // otherwise is the record loaded.
  if (const uint32_t id = world_block_id(slot, kPropTable, b)) return MemHandle(id);
  WorldEntry* w = world_entry(slot);
  if (!w || !w->prop_blocks) return MemHandle{};
  const uint16_t rec = world_index_word(slot, idx_prop_block(b));
  if (!rec) return MemHandle{};
  MemHandle block = rec_load(rec_id(slot, rec));
  // Entering the handle in the world's table lets the next call find this block instead of loading
  // another copy.
  if (block) world_block_table_put(w->prop_blocks, b, block.id);
  return block;
}

namespace {

// Property block b of a world as last viewed, kept while neither a watched block changed nor
// the world's tables did (null: the world has no such block in memory).
struct PropBlockView {
  uint64_t epoch = 0;
  uint64_t serial = 0;
  const uint8_t* p = nullptr;
  uint32_t size = 0;
};
// One view per slot and block number. `node_prop_list` checks both indexes before using it.
PropBlockView g_prop_views[26][kNodeBlocks];

}  // namespace

const uint8_t* node_prop_list(NodeId node, uint32_t* limit) {
  // The limit is set for the empty list at the start, so it is right on the path that finds no
  // list.
  if (limit) *limit = sizeof kEmptyList;
  const int slot = node_slot(node);
  const int b = node_number(node) >> 8;
  const uint8_t* p = nullptr;
  uint32_t size = 0;
  PropBlockView* v = slot >= 0 && slot < 26 && b < kNodeBlocks ? &g_prop_views[slot][b] : nullptr;
  // The kept view holds only while both counters are unchanged; a change to either sends the call
  // through `node_prop_block` again.
  if (v && node_number(node) && v->epoch == global_watch_epoch() && v->serial == world_views_serial()) {
    p = v->p;
    size = v->size;
  } else if (const MemHandle block = node_prop_block(node)) {
    p = world_block_view(slot, kPropTable, b, block.id, &size);
    // A failed view is not kept, so the next call tries again.
    if (v && p) *v = PropBlockView{global_watch_epoch(), world_views_serial(), p, size};
  }
  uint32_t s, e;
  // A list needs at least two bytes, so a shorter item counts as empty.
  if (!item_bounds(p, size, node_number(node) & 0xFF, &s, &e) || e - s < 2)
    return kEmptyList;
  if (limit) *limit = e - s;
  // The pointer goes into the block itself and must not be used after the block is resized, as
  // `node_prop_store` does.
  return p + s;
}

MemHandle node_prop_copy(NodeId node) {
  // Cleared first, so that an error found by a later `node_prop_store` comes from this operation
  // and not from an earlier one.
  rec_last_error = 0;
  MemHandle block = node_prop_block(node);
  if (!block) return MemHandle{};
  uint32_t limit;
  const uint8_t* list = node_prop_list(node, &limit);
  const uint32_t size = taglist_size(list, limit);
  // A list of two bytes has no entries, so it gives a null handle as well; the setters below then
  // start from a new list.
  if (list == kEmptyList || size <= 2) return MemHandle{};
  MemHandle copy = mem_handle_from_bytes(list, limit);
  return copy;
}

int32_t node_prop_store(NodeId node, MemHandle list) {
  MemHandle block = node_prop_block(node);
  if (!block) return rec_last_error ? rec_last_error : kErrMissingRecord;
  MemHandle own{};
  if (!list) {
    // A null `list` means that the node's properties are to be emptied, so a new empty list is
    // stored. It is owned here and freed on success and failure alike.
    own = taglist_new();
    if (!own) return kErrOutOfMemory;
    list = own;
  }
  const uint8_t* bytes = mem_addr_as<uint8_t>(list);
  // The length comes from the list's contents and is held to the handle's size, so spare bytes of
  // the handle are not stored.
  const uint32_t len = bytes ? std::min(taglist_size(bytes, mem_handle_size(list)), mem_handle_size(list)) : 0;
  const bool ok = bytes && len >= 2 && prop_block_item_replace(block, node_number(node) & 0xFF, bytes, len);
  if (own) taglist_free(own);
  if (!ok) return kErrOutOfMemory;
  // The record is written as a whole block, up to its used length, because the offsets of the
  // nodes behind this one may have moved.
  return rec_write(prop_record(node), 37, block, prop_block_used(block));
}

MemHandle node_prop_to_handle(NodeId node, uint16_t tag) {
  uint32_t limit;
  const uint8_t* list = node_prop_list(node, &limit);
  return taglist_entry_to_handle(list, tag, limit);
}

int32_t node_prop_set_data(NodeId node, uint16_t tag, const void* data, uint32_t length) {
  // Works on a copy of the node's list: the tag is put into the copy, and the copy then replaces
  // the item. If the put fails, the stored list is untouched.
  MemHandle copy = node_prop_copy(node);
  if (!copy) copy = taglist_new();
  if (!copy) return kErrOutOfMemory;
  if (!taglist_put(&copy, tag, data, length, false)) {
    taglist_free(copy);
    return kErrOutOfMemory;
  }
  const int32_t r = node_prop_store(node, copy);
  taglist_free(copy);
  return r;
}

int32_t node_prop_set_handle(NodeId node, uint16_t tag, MemHandle h, uint32_t length) {
  // Takes the same steps as `node_prop_set_data`, with the value coming from a memory handle.
  MemHandle copy = node_prop_copy(node);
  if (!copy) copy = taglist_new();
  if (!copy) return kErrOutOfMemory;
  if (!taglist_put_handle(&copy, tag, h, length, false)) {
    taglist_free(copy);
    return kErrOutOfMemory;
  }
  const int32_t r = node_prop_store(node, copy);
  taglist_free(copy);
  return r;
}

void* node_prop_lock(NodeId node, uint16_t tag, uint16_t* length) {
  MemHandle block = node_prop_block(node);
  if (!block) return nullptr;
  // Locked before the pointer into the list is taken. On success the lock stays until
  // `node_prop_unlock`; when the tag is not found it is released here.
  GlobalLock(block);
  uint32_t limit;
  uint8_t* list = const_cast<uint8_t*>(node_prop_list(node, &limit));
  void* data = list == kEmptyList ? nullptr : taglist_entry_data(list, tag, length, limit);
  if (!data) GlobalUnlock(block);
  return data;
}

void node_prop_unlock(NodeId node, uint16_t, int changed, void* data) {
  // Null data means that `node_prop_lock` kept no lock, so unlocking here would release one that
  // was never taken.
  if (!data) return;
  MemHandle block = node_prop_block(node);
  if (!block) return;
  GlobalUnlock(block);
  // The caller has changed the bytes in place, so the length is the same and the block can be
  // written without moving items.
  if (changed) (void)rec_write(prop_record(node), 37, block, prop_block_used(block));
}

static int prop_i16s(NodeId node, uint16_t tag, int16_t* out, uint16_t count) {
  uint32_t limit;
  const uint8_t* list = node_prop_list(node, &limit);
  uint16_t len = 0;
  const uint8_t* d = static_cast<const uint8_t*>(taglist_entry_data(const_cast<uint8_t*>(list), tag, &len, limit));
  // The stored length must match exactly: a point needs 4 bytes and a rectangle 8. Anything else
  // counts as missing.
  if (!d || len != count * 2) return 0;
  for (uint16_t i = 0; i < count; ++i) out[i] = le::i16(d + i * 2);
  return 1;
}

int node_prop_get_point(NodeId node, uint16_t tag, int32_t out[2]) {
  int16_t v[2] = {};
  const int ok = prop_i16s(node, tag, v, 2);
  // The output is filled with zeros when the tag is missing, so the return value is what tells a
  // missing point from a stored (0, 0).
  out[0] = ok ? v[0] : 0;
  out[1] = ok ? v[1] : 0;
  return ok;
}
int node_prop_get_pair(NodeId node, uint16_t tag, int32_t out[2]) { return node_prop_get_point(node, tag, out); }
int node_prop_get_rect(NodeId node, uint16_t tag, NodeRect* out) {
  int16_t v[4] = {};
  // The four numbers are taken as stored; unlike in `node_get_rect`, they are not clamped or put
  // in order.
  const int ok = prop_i16s(node, tag, v, 4);
  *out = ok ? NodeRect{v[0], v[1], v[2], v[3]} : NodeRect{0, 0, 0, 0};
  return ok;
}
