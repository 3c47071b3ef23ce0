// Node tree: headers read in place from header-block records, navigation and walks.
//
// Invariants: every node number taken from a header is checked against the file's node count;
// every header and area read is checked against the size of the block that holds it; chains
// and walks stop after at most node-count steps and never visit a node twice; a walk up the
// parents stops at the root or after as many steps as the tree is deep (measured once for the
// loaded header blocks), so parent links that form a cycle cost no more than a deep tree.
#include "storage/nodes/nodetree.h"

#include <algorithm>
#include <vector>

#include "foundation/le_bytes.h"
#include "storage/records/recmgr.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/world.h"

namespace {

uint8_t g_zero_header[64];

// Loads of header blocks per slot: the tree's parent links can change only when this does.
uint32_t g_block_loads[26];

// The depth of each slot's tree, remembered for the header blocks loaded when it was measured.
struct DepthMemo {
  bool valid = false;
  uint32_t loads = 0;
  uint32_t count = 0;
  uint32_t depth = 0;
};
DepthMemo g_depth[26];


NodeHeaderView zero_view() {
  std::fill(std::begin(g_zero_header), std::end(g_zero_header), 0);
  return {g_zero_header, 0};
}

// The id of a node number of the same file, 0 when the number names no node there.
NodeId same_file(NodeId of, uint16_t number) {
  if (number == 0 || number >= node_count(node_slot(of))) return 0;
  return node_id(node_slot(of), number);
}

// The children of a node in list order (lists 2, 3, 4), bounded by the node count.
void children_of(NodeId node, std::vector<NodeId>* out) {
  out->clear();
  const uint32_t limit = node_count(node_slot(node));
  for (int list = 2; list <= 4; ++list) {
    uint32_t steps = 0;
    for (NodeId c = node_first_child_in_list(node, list); c && steps < limit; c = node_next_sibling(c), ++steps)
      out->push_back(c);
  }
}

}  // namespace

uint32_t node_count(int slot) { return world_index_word(slot, kIdxNodeCount); }

bool node_blocks_preload(NodeId node, int64_t* budget) {
  const int slot = node_slot(node);
  WorldEntry* w = world_entry(slot);
  if (!w || slot < 1 || slot > 25 || !w->header_blocks || !w->prop_blocks || node_number(node) == 0) return false;
  const int b = node_number(node) >> 8;
  // A block not in memory yet is paid for before it is loaded.
  const auto pay = [&](MemHandle table, int index_word, uint16_t* record) {
    *record = 0;
    if (world_block_table_get(table, b)) return true;
    *record = world_index_word(slot, index_word);
    if (!*record) return true;
    RecordRef ref;
    recref_set_any(&ref, rec_id(slot, *record));
    const int64_t size = recref_size(&ref, 1);
    if (size > *budget) return false;
    *budget -= size;
    return true;
  };
  uint16_t rec = 0;
  if (!pay(w->header_blocks, idx_header_block(b), &rec)) return false;
  if (rec && node_header_view(node).available == 0) return false;
  if (!pay(w->prop_blocks, idx_prop_block(b), &rec)) return false;
  return !rec || node_prop_block(node);
}

int node_header_loaded(NodeId node) {
  const int slot = node_slot(node);
  WorldEntry* w = world_entry(slot);
  if (!w || slot < 1 || slot > 25 || !w->header_blocks || node_number(node) == 0) return 0;
  return world_block_table_get(w->header_blocks, node_number(node) >> 8) != 0;
}

NodeHeaderBlockView g_node_header_views[26][kNodeBlocks];

namespace {

// Looks the node count and header block b up afresh, loading the block when it is not in
// memory; false when the world is not open or the block cannot be had.
bool header_block_take(int slot, int b, NodeHeaderBlockView* v) {
  *v = NodeHeaderBlockView{};
  uint32_t index_size = 0;
  const uint8_t* index = world_index_view(slot, &index_size);
  if (!index || index_size < 2) return false;
  uint32_t id = world_block_id(slot, kHeaderTable, b);
  if (!id) {
    WorldEntry* w = world_entry(slot);
    if (!w || !w->header_blocks) return false;
    const uint16_t rec = world_index_word(slot, idx_header_block(b));
    if (!rec) return false;
    const MemHandle block = rec_load(rec_id(slot, rec));
    if (!block) return false;
    world_block_table_put(w->header_blocks, b, block.id);
    ++g_block_loads[slot];
    id = block.id;
    index = world_index_view(slot, &index_size);  // loading may have moved what was viewed
    if (!index || index_size < 2) return false;
  }
  const uint32_t count = le::u16(index);  // index word 0
  uint32_t size = 0;
  auto* p = const_cast<uint8_t*>(world_block_view(slot, kHeaderTable, b, id, &size));
  if (!p) return false;
  *v = NodeHeaderBlockView{global_watch_epoch(), world_views_serial(), p, size, count};
  return true;
}

}  // namespace

NodeHeaderView node_header_view_afresh(NodeId node, uint32_t* count) {
  *count = 0;
  const int slot = node_slot(node);
  const uint16_t n = node_number(node);
  if (slot < 1 || slot > 25 || n == 0) return zero_view();
  const int b = n >> 8;
  if (b >= kNodeBlocks) return zero_view();  // past what the index record can name
  NodeHeaderBlockView* v = &g_node_header_views[slot][b];
  if ((v->epoch != global_watch_epoch() || v->serial != world_views_serial()) && !header_block_take(slot, b, v))
    return zero_view();
  if (n >= v->count) return zero_view();
  const uint32_t i = n & 0xFF;
  if (v->size < (i + 1) * 2) return zero_view();
  const uint32_t off = le::u16(v->p + i * 2);
  if (off < 2 || uint64_t(off) + kNodeHeaderFixed > v->size) return zero_view();
  *count = v->count;
  return {v->p + off, v->size - off};
}

uint8_t* node_header_ptr(NodeId node) { return node_header_view(node).p; }

int node_is_valid(NodeId node) {
  if (node <= 0x10000 || node >= 0x1A0000) return 0;
  uint32_t count;
  const NodeHeaderView v = node_header_read(node, &count);  // none past the node count
  if (!v.available) return 0;
  WorldEntry* w = world_entry(node_slot(node));
  if (!w || !w->header_blocks || !w->prop_blocks) return 0;
  const int16_t t = int16_t(le::u32(v.p) >> 28);
  return t >= 1 && t <= 15;
}

static uint16_t header_u16(NodeId node, uint32_t off) {
  const NodeHeaderView v = node_header_view(node);
  return v.available >= off + 2 ? le::u16(v.p + off) : 0;
}

NodeId node_first_child_in_list(NodeId node, int list) {
  if (list == 2) return node_first_child(node);
  if ((list != 3 && list != 4) || node_type(node) != 12) return 0;
  const uint32_t type_area = kNodeHeaderFixed + kSubtypeAreaLength[node_subtype(node)];
  return same_file(node, header_u16(node, type_area + (list == 3 ? 0 : 2)));
}

int node_in_child_list(NodeId parent, NodeId child, int list) {
  if (!child) return 0;
  const uint32_t limit = node_count(node_slot(parent));
  uint32_t steps = 0;
  for (NodeId c = node_first_child_in_list(parent, list); c && steps < limit; c = node_next_sibling(c), ++steps)
    if (c == child) return 1;
  return 0;
}

int node_child_list_of(NodeId parent, NodeId child) {
  if (node_type(parent) != 12) return 2;
  for (int list = 2; list <= 4; ++list)
    if (node_in_child_list(parent, child, list)) return list;
  return 0;
}

NodeId node_last_child(NodeId node) {
  const uint32_t limit = node_count(node_slot(node));
  NodeId last = 0;
  uint32_t steps = 0;
  for (NodeId c = node_first_child(node); c && steps < limit; c = node_next_sibling(c), ++steps) last = c;
  return last;
}

NodeId node_prev_sibling(NodeId node) {
  const NodeId parent = node_parent(node);
  if (!parent || !node) return 0;
  const uint32_t limit = node_count(node_slot(node));
  for (int list = 2; list <= 4; ++list) {
    NodeId c = node_first_child_in_list(parent, list);
    if (c == node) return 0;
    for (uint32_t steps = 0; c && steps < limit; c = node_next_sibling(c), ++steps)
      if (node_next_sibling(c) == node) return c;
  }
  return 0;
}

NodeId node_nth_child(int n, NodeId node, int list) {
  if (n < 1) return 0;
  const uint32_t limit = node_count(node_slot(node));
  uint32_t steps = 0;
  for (NodeId c = node_first_child_in_list(node, list); c && steps < limit; c = node_next_sibling(c), ++steps)
    if (--n == 0) return c;
  return 0;
}

int node_child_position(NodeId node) {
  const NodeId parent = node_parent(node);
  const int list = node_child_list_of(parent, node);
  if (!parent || !list) return 1;
  const uint32_t limit = node_count(node_slot(node));
  int pos = 1;
  uint32_t steps = 0;
  for (NodeId c = node_first_child_in_list(parent, list); c && steps < limit; c = node_next_sibling(c), ++steps, ++pos)
    if (c == node) return pos;
  return 1;
}

int node_child_count_in_list(NodeId node, int list) {
  const uint32_t limit = node_count(node_slot(node));
  int count = 0;
  uint32_t steps = 0;
  for (NodeId c = node_first_child_in_list(node, list); c && steps < limit; c = node_next_sibling(c), ++steps) ++count;
  return count;
}
int node_child_count(NodeId node) { return node_child_count_in_list(node, 2); }

uint32_t node_tree_depth(int slot) {
  if (slot < 1 || slot > 25) return 0;
  const uint32_t count = node_count(slot);
  DepthMemo& m = g_depth[slot];
  if (m.valid && m.loads == g_block_loads[slot] && m.count == count) return m.depth;
  // Each node's parent chain is followed until it reaches a node already measured, a node
  // without a parent, or a node of the chain itself (a cycle); every node is followed once.
  enum : uint8_t { kUnknown, kOnChain, kMeasured, kCyclic };
  std::vector<uint8_t> state(count, kUnknown);
  std::vector<uint32_t> depth(count, 0);
  std::vector<uint16_t> chain;
  uint32_t deepest = 0;
  for (uint32_t n = 1; n < count; ++n) {
    if (state[n] != kUnknown) continue;
    chain.clear();
    uint16_t c = uint16_t(n);
    while (c && state[c] == kUnknown) {
      state[c] = kOnChain;
      chain.push_back(c);
      c = node_number(node_parent(node_id(slot, c)));
    }
    const bool cyclic = c && state[c] != kMeasured;
    uint32_t d = c ? depth[c] + 1 : 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      state[*it] = cyclic ? kCyclic : kMeasured;
      if (cyclic) continue;
      depth[*it] = d;
      deepest = std::max(deepest, d);
      ++d;
    }
  }
  m = DepthMemo{true, g_block_loads[slot], count, deepest};
  return deepest;
}

int node_is_descendant(NodeId a, NodeId b) {
  if (node_slot(a) != node_slot(b) || !a) return 0;
  const uint32_t limit = node_tree_depth(node_slot(a));
  uint32_t steps = 0;
  for (NodeId n = a; n && steps <= limit; n = node_parent(n), ++steps)
    if (n == b) return 1;
  return 0;
}

int node_has_paths(NodeId node) {
  const int16_t t = node_type(node);
  return t == 4 || t == 5 || t == 12;
}
int node_parent_is_type4(NodeId node) { return node_type(node_parent(node)) == 4; }
int node_parent_is_type5(NodeId node) { return node_type(node_parent(node)) == 5; }
int node_in_type12_list2(NodeId node) {
  const NodeId p = node_parent(node);
  return node_type(p) == 12 && node_in_child_list(p, node, 2);
}
int node_is_path(NodeId node) {
  return node_parent_is_type4(node) || node_parent_is_type5(node) || node_in_type12_list2(node);
}
int node_is_type6_or_15(NodeId node) {
  const int16_t t = node_type(node);
  return t == 6 || t == 15;
}
NodeId node_path_holder(NodeId node) {
  const uint32_t limit = node_tree_depth(node_slot(node));
  uint32_t steps = 0;
  for (NodeId p = node_parent(node); p && steps < limit; p = node_parent(p), ++steps)
    if (node_has_paths(p)) return p;
  return 0;
}

NodeId node_walk(NodeId node, int mode, NodeWalkFn fn, void* arg) {
  const int slot = node_slot(node);
  const uint32_t count = node_count(slot);
  std::vector<NodeId> kids;
  auto chain = [&](NodeId first) -> NodeId {
    uint32_t steps = 0;
    for (NodeId c = first; c && steps < count; c = node_next_sibling(c), ++steps)
      if (!fn(c, arg)) return c;
    return 0;
  };
  switch (mode) {
    case 0:
      return chain(node_first_child(node));
    case 2:
      return chain(node_next_sibling(node));
    case 3: {
      const uint32_t limit = node_tree_depth(slot);
      uint32_t steps = 0;
      for (NodeId p = node_parent(node); p && steps < limit; p = node_parent(p), ++steps)
        if (!fn(p, arg)) return p;
      return 0;
    }
    case 5:
      for (uint32_t n = 1; n < count; ++n) {
        const NodeId id = node_id(slot, n);
        if (node_type(id) != 0 && !fn(id, arg)) return id;
      }
      return 0;
    case 6:
      return chain(node_first_child(same_file(node, 2)));
    case 1:
    case 7: {
      std::vector<bool> seen(count + 1, false);
      std::vector<NodeId> stack{node};
      while (!stack.empty()) {
        const NodeId n = stack.back();
        stack.pop_back();
        const uint16_t num = node_number(n);
        if (num < seen.size()) {
          if (seen[num]) continue;
          seen[num] = true;
        }
        if ((n != node || mode == 7) && !fn(n, arg)) return n;
        children_of(n, &kids);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
          if (!seen[node_number(*it)]) stack.push_back(*it);
      }
      return 0;
    }
    case 8:
    case 9: {
      std::vector<bool> seen(count + 1, false);
      std::vector<std::pair<NodeId, bool>> stack{{node, false}};
      if (node_number(node) < seen.size()) seen[node_number(node)] = true;
      while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
          if ((n != node || mode == 9) && !fn(n, arg)) return n;
          continue;
        }
        stack.push_back({n, true});
        children_of(n, &kids);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
          const uint16_t num = node_number(*it);
          if (seen[num]) continue;
          seen[num] = true;
          stack.push_back({*it, false});
        }
      }
      return 0;
    }
    default:
      return 0;
  }
}

void node_blocks_release(int slot) {
  WorldEntry* w = world_entry(slot);
  if (!w) return;
  if (slot >= 0 && slot < 26) ++g_block_loads[slot];
  for (int b = 0; b < kNodeBlocks; ++b) {
    if (w->header_blocks && world_block_table_get(w->header_blocks, b)) {
      rec_release(rec_id(slot, world_index_word(slot, idx_header_block(b))), 0);
      world_block_table_put(w->header_blocks, b, 0);
    }
    if (w->prop_blocks && world_block_table_get(w->prop_blocks, b)) {
      rec_release(rec_id(slot, world_index_word(slot, idx_prop_block(b))), 0);
      world_block_table_put(w->prop_blocks, b, 0);
    }
  }
}
