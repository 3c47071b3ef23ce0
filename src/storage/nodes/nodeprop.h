// Node properties: the header properties addressed by 32-bit property ids, and the tagged
// properties of a node in its property block.
//
// Owns: the property-id classes (0 computed selectors, 1 and 2 bit fields of the subtype and
// type areas, 3 and 4 bytes or words of those areas), the property-block layout (a u32 offset
// table, then the nodes' tagged lists) and the operations on a node's tagged list.
// Promises: a read of an absent area, node or property gives 0; a write there does nothing;
// every area byte and every list is checked against the block that holds it.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"
#include "storage/nodes/nodetree.h"

inline constexpr uint16_t kPropDataChunk = 35;

constexpr uint32_t prop_id(uint32_t cls, uint32_t offset, uint32_t shift, uint32_t low) {
  return cls << 24 | offset << 16 | shift << 8 | low;
}

int32_t node_get_prop(NodeId node, uint32_t id);
void node_set_prop(NodeId node, uint32_t id, int32_t value);
int node_read_prop_raw(NodeId node, uint32_t id, void* destination);
int node_write_prop_raw(NodeId node, uint32_t id, const void* source);
struct NodeRect {
  int32_t left, top, right, bottom;
};
int node_get_rect(NodeId node, NodeRect* out);
int node_subtype_bit(NodeId node);
uint16_t node_data_ref(NodeId node);

MemHandle node_prop_block(NodeId node);
// The node's tagged list and its byte limit inside the block (an empty list when there is none).
const uint8_t* node_prop_list(NodeId node, uint32_t* limit = nullptr);
[[nodiscard]] MemHandle node_prop_copy(NodeId node);
[[nodiscard]] int32_t node_prop_store(NodeId node, MemHandle list);
// A new block with the property's data; null when absent, kTagNoMemory when memory runs out.
[[nodiscard]] MemHandle node_prop_to_handle(NodeId node, uint16_t tag);
[[nodiscard]] int32_t node_prop_set_data(NodeId node, uint16_t tag, const void* data, uint32_t length);
[[nodiscard]] int32_t node_prop_set_handle(NodeId node, uint16_t tag, MemHandle h, uint32_t length);
void* node_prop_lock(NodeId node, uint16_t tag, uint16_t* length);
void node_prop_unlock(NodeId node, uint16_t tag, int changed, void* data);
// A node property's data locked for a scope; unlocked (written back when marked changed) when
// the scope ends. Null data when the node has no such property.
class NodePropLock {
 public:
  NodePropLock(NodeId node, uint16_t tag) : node_(node), tag_(tag), data_(node_prop_lock(node, tag, &length_)) {}
  ~NodePropLock() { node_prop_unlock(node_, tag_, changed_, data_); }
  NodePropLock(const NodePropLock&) = delete;
  NodePropLock& operator=(const NodePropLock&) = delete;
  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* data() const { return static_cast<uint8_t*>(data_); }
  uint16_t length() const { return length_; }
  void mark_changed() { changed_ = 1; }

 private:
  NodeId node_;
  uint16_t tag_;
  uint16_t length_ = 0;
  void* data_;
  int changed_ = 0;
};
int node_prop_get_point(NodeId node, uint16_t tag, int32_t out[2]);
int node_prop_get_pair(NodeId node, uint16_t tag, int32_t out[2]);
int node_prop_get_rect(NodeId node, uint16_t tag, NodeRect* out);

// Item n (0-based) of an offset-indexed block (u32 start offsets, item n running to the next
// offset): a new block holding a copy, null when empty, out of range or without memory.
[[nodiscard]] MemHandle prop_block_item_copy(MemHandle block, uint32_t n);
// Replaces item n with `bytes`, moving the later items and adjusting their offsets; false when
// the block is malformed or memory runs out (the block is then unchanged).
[[nodiscard]] bool prop_block_item_replace(MemHandle block, uint32_t n, const uint8_t* bytes, uint32_t length);
// The used size of a property block (its last table entry), 0 when malformed.
uint32_t prop_block_used(MemHandle block);
