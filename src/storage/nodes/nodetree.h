// Node tree: node ids, node headers in header-block records, navigation and walks.
//
// Owns: `NodeId`, the `NodeHeader` layout, the subtype-area lengths, navigation over the three
// child lists, and the ten walk modes.
// Promises: a node id that names no node, a block that cannot be loaded or a header that does
// not fit its block reads as no node (type 0); sibling chains and walks are bounded by the
// file's node count and visit a node at most once, so a damaged tree never loops.
#pragma once

#include <cstdint>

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

// The header of a node (a zeroed header, reading as no node, when it cannot be had). The
// pointer stays valid while the world is open and the block is not resized.
uint8_t* node_header_ptr(NodeId node);
NodeHeaderView node_header_view(NodeId node);
uint32_t node_header_word(NodeId node);
int node_is_valid(NodeId node);
int16_t node_type(NodeId node);
int node_subtype(NodeId node);
// The node count of a file (index word 0).
uint32_t node_count(int slot);

NodeId node_parent(NodeId node);
NodeId node_next_sibling(NodeId node);
NodeId node_first_child(NodeId node);
NodeId node_first_child_in_list(NodeId node, int list);
int node_in_child_list(NodeId parent, NodeId child, int list);
int node_child_list_of(NodeId parent, NodeId child);
NodeId node_last_child(NodeId node);
NodeId node_prev_sibling(NodeId node);
NodeId node_nth_child(int n, NodeId node, int list);
int node_child_position(NodeId node);
int node_child_count(NodeId node);
int node_child_count_in_list(NodeId node, int list);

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
