// Hostile pieces: a record that unpacks beyond what its type can hold loads as damaged, a piece
// whose index record or header blocks are damaged opens with the damaged-file error, and parent
// links that form a cycle cost no more than the tree's depth in every walk up the parents.
#include "fixture.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recpack.h"

using namespace q5test;

namespace {

class Hostile : public RecordTest {};

PieceIcon node(int type, uint16_t number, std::vector<PieceIcon> kids = {}) {
  PieceIcon i;
  i.type = type;
  i.number = number;
  i.children = std::move(kids);
  return i;
}

TEST_F(Hostile, ARecordBeyondTheCapOfItsTypeIsDamaged) {
  // Zeros pack about a thousandfold, so each packed bomb is small in the file.
  const int16_t types[] = {1, 2, 4, 5, 8, 28, 36, 37, 41};
  PieceDescription d;
  d.root = node(6, 0);
  uint16_t number = 1000;
  for (int16_t t : types) {
    const uint32_t cap = rec_unpacked_cap(kKindPiece, t);
    ASSERT_GT(cap, 0u) << t;
    d.records.push_back({number++, t, std::vector<uint8_t>(cap, 0)});      // at the cap: loads
    d.records.push_back({number++, t, std::vector<uint8_t>(cap + 1, 0)});  // one more: damaged
  }
  ASSERT_EQ(build(d, "bombs.q5r"), 0);
  ASSERT_EQ(open("bombs.q5r", 1, 0, kKindPiece), 0);
  number = 1000;
  for (int16_t t : types) {
    const uint32_t cap = rec_unpacked_cap(kKindPiece, t);
    const RecordId ok = rec_id(1, number++), bomb = rec_id(1, number++);
    EXPECT_EQ(get(ok).size(), cap) << t;
    EXPECT_FALSE(rec_load(bomb)) << t;
    EXPECT_EQ(rec_last_error, kErrDamaged) << t;
  }
  // Every type with a layout has a cap; the others and untyped records have none of their own.
  for (int t = -3; t <= 70; ++t) {
    const bool typed = (t >= 1 && t <= 42) || (t >= 50 && t <= 62);
    EXPECT_EQ(rec_unpacked_cap(kKindPiece, int16_t(t)) > 0, typed) << t;
  }
  // The user records file types its records by sections of its own: no caps there.
  EXPECT_EQ(rec_unpacked_cap(kKindUserRecords, 37), 0u);
}

TEST_F(Hostile, DamagedIndexOrHeadersOpenAsDamaged) {
  PieceDescription bomb;
  bomb.root = node(6, 0);
  ASSERT_EQ(build(bomb, "index.q5r"), 0);
  // The index record replaced by one that unpacks far beyond an index record's size.
  ASSERT_EQ(open("index.q5r", 2, kOpenWritable, kKindPiece), 0);
  ASSERT_EQ(put(rec_id(2, 1), 1, std::vector<uint8_t>(1 << 20, 0)), 0);
  ASSERT_EQ(rec_file_save(2), 0);
  ASSERT_EQ(rec_file_close(2), 0);
  ASSERT_EQ(open("index.q5r", 2, 0, kKindPiece), 0);
  EXPECT_EQ(world_attach(2), kErrDamaged);
  ASSERT_EQ(rec_file_close(2), 0);

  // No header block for node 1: the file is damaged, not out of memory.
  PieceDescription headless;
  headless.root = node(6, 0);
  headless.index_words = {{idx_header_block(0), 0}};
  ASSERT_EQ(build(headless, "headless.q5r"), 0);
  ASSERT_EQ(open("headless.q5r", 3, 0, kKindPiece), 0);
  EXPECT_EQ(world_attach(3), kErrDamaged);

  // A piece cut inside its record-file header.
  std::vector<uint8_t> b = read_bytes(host("headless.q5r"));
  b.resize(64);
  write_bytes(host("cut.q5r"), b);
  EXPECT_EQ(open("cut.q5r", 4, 0, kKindPiece), kErrDamaged);
}

int count_visit(NodeId, void* n) {
  ++*static_cast<int*>(n);
  return 1;
}

TEST_F(Hostile, ParentLinksThatFormACycleAreWalkedNoFurtherThanTheTreeIsDeep) {
  // 1 map: 7 map (8 map (9 calc)), then 600 calcs 10.. whose parent links are rewritten into
  // one cycle through all of them.
  PieceDescription d;
  d.root = node(6, 0, {node(6, 7, {node(6, 8, {node(8, 9)})})});
  constexpr int kRing = 600;
  for (int i = 0; i < kRing; ++i) d.root.children.push_back(node(8, uint16_t(10 + i)));
  ASSERT_EQ(build(d, "ring.q5r"), 0);
  ASSERT_EQ(open("ring.q5r", 1, 0, kKindPiece), 0);
  ASSERT_EQ(world_attach(1), 0);
  for (int i = 0; i < kRing; ++i) {
    uint8_t* h = node_header_ptr(node_id(1, 10 + i));
    ASSERT_NE(h, nullptr);
    const uint16_t parent = uint16_t(10 + (i + 1) % kRing);
    h[4] = uint8_t(parent);
    h[5] = uint8_t(parent >> 8);
  }
  EXPECT_EQ(node_tree_depth(1), 3u);
  int visits = 0;
  node_walk(node_id(1, 9), 3, count_visit, &visits);
  EXPECT_EQ(visits, 3);  // 8, 7, 1: a sound chain is walked to the root
  visits = 0;
  node_walk(node_id(1, 10), 3, count_visit, &visits);
  EXPECT_EQ(visits, 3);  // the cycle is left after as many steps as the tree is deep
  EXPECT_EQ(node_is_descendant(node_id(1, 10), node_id(1, 1)), 0);
  EXPECT_EQ(node_is_descendant(node_id(1, 9), node_id(1, 1)), 1);
  EXPECT_EQ(node_path_holder(node_id(1, 10)), 0u);
  world_release(1);
}

}  // namespace
