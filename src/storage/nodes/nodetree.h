// Node tree: node ids, node headers in header-block records, navigation and walks.
//
// Owns: `NodeId`, the `NodeHeader` layout, the subtype-area lengths, navigation over the three
// child lists, and the ten walk modes.
// Promises: a node id that names no node, a block that cannot be loaded or a header that does
// not fit its block reads as no node (type 0); sibling chains and walks are bounded by the
// file's node count and visit a node at most once, so a damaged tree never loops.
#pragma once

#include <cstdint>

#include "foundation/le_bytes.h"
#include "storage/nodes/world.h"

using NodeId = uint32_t;
constexpr NodeId node_id(int slot, uint32_t number) { return NodeId(uint32_t(slot) << 16 | (number & 0xFFFF)); }
constexpr int node_slot(NodeId n) { return int(n >> 16); }
constexpr uint16_t node_number(NodeId n) { return uint16_t(n & 0xFFFF); }

inline constexpr uint32_t kNodeHeaderFixed = 10;
// Bytes of the subtype area by subtype.
inline constexpr uint8_t kSubtypeAreaLength[16] = {0, 1, 2, 12, 10, 1, 1, 14, 2, 2, 1, 12, 2, 0, 0, 0};

// A node's header in its block: the address and the bytes of the block from there on.
struct NodeHeaderView {
  uint8_t* p;
  uint32_t available;
};

// What reading a node of header block b of a world needs, kept while neither a watched block
// changed (global_watch_epoch) nor the world's tables or index did (world_views_serial): the
// file's node count and the block's bytes. Reads go through it inline; whatever it cannot
// answer is read afresh out of line.
struct NodeHeaderBlockView {
  uint64_t epoch = 0;
  uint64_t serial = 0;
  uint8_t* p = nullptr;
  uint32_t size = 0;
  uint32_t count = 0;
};
extern NodeHeaderBlockView g_node_header_views[26][kNodeBlocks];
NodeHeaderView node_header_view_afresh(NodeId node, uint32_t* count);

// The header of a node (a zeroed header, reading as no node, when it cannot be had) and the
// node count of its file (0 with a zeroed header). The pointer stays valid while the world is
// open and the block is not resized.
inline NodeHeaderView node_header_read(NodeId node, uint32_t* count) {
  const uint32_t slot = node >> 16, n = node & 0xFFFF;
  if (slot - 1 < 25 && n != 0 && (n >> 8) < uint32_t(kNodeBlocks)) {
    const NodeHeaderBlockView& v = g_node_header_views[slot][n >> 8];
    if (v.epoch == global_watch_epoch() && v.serial == world_views_serial() && n < v.count) {
      const uint32_t i = n & 0xFF;
      if (v.size >= (i + 1) * 2) {
        const uint32_t off = le::u16(v.p + i * 2);
        if (off >= 2 && uint64_t(off) + kNodeHeaderFixed <= v.size) {
          *count = v.count;
          return {v.p + off, v.size - off};
        }
      }
    }
  }
  return node_header_view_afresh(node, count);
}
inline NodeHeaderView node_header_view(NodeId node) {
  uint32_t count;
  return node_header_read(node, &count);
}
uint8_t* node_header_ptr(NodeId node);
inline uint32_t node_header_word(NodeId node) {
  const NodeHeaderView v = node_header_view(node);
  return v.available ? le::u32(v.p) : 0;
}
inline int16_t node_type(NodeId node) {
  if (node_number(node) == 0) return 0;
  return int16_t(node_header_word(node) >> 28);
}
inline int node_subtype(NodeId node) { return int((node_header_word(node) >> 24) & 0xF); }
int node_is_valid(NodeId node);
int16_t node_type(NodeId node);
int node_subtype(NodeId node);
// The node count of a file (index word 0).
uint32_t node_count(int slot);

// A node number at `off` in the node's header, as a node of the same file (0 when none).
inline NodeId node_header_link(NodeId node, uint32_t off) {
  if (node_number(node) == 0) return 0;
  uint32_t count;
  const NodeHeaderView v = node_header_read(node, &count);
  if (v.available < off + 2) return 0;
  const uint16_t number = le::u16(v.p + off);
  return number == 0 || number >= count ? 0 : node_id(node_slot(node), number);
}
inline NodeId node_parent(NodeId node) { return node_header_link(node, 4); }
inline NodeId node_next_sibling(NodeId node) { return node_header_link(node, 6); }
inline NodeId node_first_child(NodeId node) { return node_header_link(node, 8); }
NodeId node_first_child_in_list(NodeId node, int list);
int node_in_child_list(NodeId parent, NodeId child, int list);
int node_child_list_of(NodeId parent, NodeId child);
NodeId node_last_child(NodeId node);
NodeId node_prev_sibling(NodeId node);
NodeId node_nth_child(int n, NodeId node, int list);
int node_child_position(NodeId node);
int node_child_count(NodeId node);
int node_child_count_in_list(NodeId node, int list);

// The children of a node (its first child list, in order), for range-for: at most as many as
// the file has nodes, so a damaged sibling chain that runs in a circle ends there.
class NodeChildren {
 public:
  explicit NodeChildren(NodeId parent) {
    // One header read gives the file's node count (0 when there is no such node) and the link.
    const NodeHeaderView v = node_header_read(parent, &limit_);
    if (limit_ && v.available >= 10) {
      const uint16_t number = le::u16(v.p + 8);
      first_ = number == 0 || number >= limit_ ? 0 : node_id(node_slot(parent), number);
    }
  }
  class iterator {
   public:
    iterator(NodeId c, uint32_t left) : c_(c), left_(left) {}
    NodeId operator*() const { return c_; }
    iterator& operator++() {
      c_ = --left_ ? node_next_sibling(c_) : 0;
      return *this;
    }
    bool operator!=(const iterator& o) const { return c_ != o.c_; }

   private:
    NodeId c_;
    uint32_t left_;
  };
  iterator begin() const { return {first_, limit_}; }
  iterator end() const { return {0, 0}; }
  bool empty() const { return first_ == 0; }

 private:
  uint32_t limit_ = 0;
  NodeId first_ = 0;
};

int node_is_descendant(NodeId a, NodeId b);
int node_has_paths(NodeId node);
int node_is_path(NodeId node);
int node_parent_is_type4(NodeId node);
int node_parent_is_type5(NodeId node);
int node_in_type12_list2(NodeId node);
int node_is_type6_or_15(NodeId node);
NodeId node_path_holder(NodeId node);
// The tree's depth: the most parent steps from any node of the file to a node without a parent,
// leaving out nodes whose parent links run into a cycle. Walks up the parents (mode 3, the
// descendant test, the path holder) take at most this many steps. Measured in one pass over
// the nodes and remembered until another header block is loaded or the world is released.
uint32_t node_tree_depth(int slot);

using NodeWalkFn = int (*)(NodeId node, void* arg);
NodeId node_walk(NodeId node, int mode, NodeWalkFn fn, void* arg);

// Releases the loaded header blocks of a world (part of releasing the world).
void node_blocks_release(int slot);
// Preloading: the node's header block and property block brought into memory, each only when it
// is not there yet and its unpacked size fits `budget`, which pays for it; false when one does
// not fit or cannot be loaded.
bool node_blocks_preload(NodeId node, int64_t* budget);
// Whether the block holding the node's header is in memory (nothing is loaded to find out).
int node_header_loaded(NodeId node);
