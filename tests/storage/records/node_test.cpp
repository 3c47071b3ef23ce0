// The node database of a built piece: world opening, navigation and walk modes over a small
// tree with a framework, property ids of every class, tagged properties, titles and names, and
// field groups.
#include <cstring>
#include <functional>

#include "storage/records/fieldgrp.h"
#include "fixture.h"
#include "foundation/idset.h"
#include "foundation/le_bytes.h"
#include "foundation/taglist.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recspace.h"

using namespace q5test;

namespace {

PieceIcon icon(int type, const char* title, uint16_t number, std::vector<PieceIcon> kids = {}) {
  PieceIcon i;
  i.type = type;
  i.title = title;
  i.number = number;
  i.children = std::move(kids);
  return i;
}

// 1 map "Root"
//   10 display "Intro"  (subtype 3, rectangle in its subtype area, props 5 and 35)
//   11 framework "Frame": entry pane 20 calc "In", pages 21 map "Page1" (22 calc "Inner"),
//        23 map "page1", exit pane 24 calc "Out"
//   12 interaction "Ask": 30 (subtype 7) "Yes", 31 "No"
//   13 navigate (no title)
PieceDescription tree() {
  PieceDescription d;
  d.root = icon(6, "Root", 0);
  PieceIcon intro = icon(1, "Intro", 10);
  intro.subtype = 3;
  intro.subtype_area = {0x00, 0x78, 0xEC, 0x00, 0x00, 0x50, 0x00, 0x10, 0x00, 0x04, 0x00, 0x00};
  intro.type_area = {0x00, 0x00, 0x00, 0x10, 0x2A, 0x00, 0x00, 0x00};
  intro.props = {{5, {0x03, 0x00, 0xFE, 0xFF}}, {35, {3, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 41, 0, 0, 0}}};
  intro.name = "intro-name";
  PieceIcon frame = icon(12, "Frame", 11, {icon(6, "Page1", 21, {icon(8, "Inner", 22)}), icon(6, "page1", 23)});
  frame.entry_pane = {icon(8, "In", 20)};
  frame.exit_pane = {icon(8, "Out", 24)};
  PieceIcon ask = icon(4, "Ask", 12, {icon(8, "Yes", 30), icon(8, "No", 31)});
  ask.children[0].subtype = 7;
  ask.type_area = {0, 0, 0, 0, 0, 0, 0, 0, 0x40};
  d.root.children = {intro, frame, ask, icon(13, "", 13)};
  return d;
}

class Nodes : public RecordTest {
 protected:
  void open_tree(bool hashes) {
    PieceDescription d = tree();
    d.title_hashes = hashes;
    ASSERT_EQ(build(d, "t.q5r"), 0);
    ASSERT_EQ(open("t.q5r", 1, 0, kKindPiece), 0);
    ASSERT_EQ(world_attach(1), 0);
  }
  static NodeId n(uint16_t number) { return node_id(1, number); }
  static std::vector<uint16_t> walk(NodeId from, int mode) {
    std::vector<uint16_t> seen;
    node_walk(from, mode, [](NodeId x, void* a) {
      static_cast<std::vector<uint16_t>*>(a)->push_back(node_number(x));
      return 1;
    }, &seen);
    return seen;
  }
};

TEST_F(Nodes, WalkModesOverATreeWithAFramework) {
  open_tree(true);
  using V = std::vector<uint16_t>;
  struct Case {
    uint16_t from;
    int mode;
    V want;
  } cases[] = {
      {1, 0, V{10, 11, 12, 13}},
      {1, 1, V{10, 11, 21, 22, 23, 20, 24, 12, 30, 31, 13}},
      {11, 1, V{21, 22, 23, 20, 24}},
      {11, 2, V{12, 13}},
      {22, 3, V{21, 11, 1}},
      {1, 3, V{}},
      {1, 4, V{}},
      {1, 5, V{1, 10, 11, 12, 13, 20, 21, 22, 23, 24, 30, 31}},
      {11, 7, V{11, 21, 22, 23, 20, 24}},
      {11, 8, V{22, 21, 23, 20, 24}},
      {11, 9, V{22, 21, 23, 20, 24, 11}},
      {31, 9, V{31}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(n(c.from), c.mode), c.want) << c.from << " mode " << c.mode;
  // A stop inside a subtree ends the whole walk with that node.
  EXPECT_EQ(node_walk(n(1), 1, [](NodeId x, void*) { return node_number(x) == 22 ? 0 : 1; }, nullptr), n(22));
}

TEST_F(Nodes, NavigationAndPlaceTests) {
  open_tree(true);
  EXPECT_EQ(node_parent(n(1)), 0u);
  EXPECT_EQ(node_parent(n(20)), n(11));
  EXPECT_EQ(node_first_child_in_list(n(11), 3), n(20));
  EXPECT_EQ(node_first_child_in_list(n(11), 4), n(24));
  EXPECT_EQ(node_first_child_in_list(n(12), 3), 0u);
  EXPECT_EQ(node_child_list_of(n(11), n(24)), 4);
  EXPECT_EQ(node_child_list_of(n(11), n(30)), 0);
  EXPECT_EQ(node_child_list_of(n(12), n(30)), 2);
  EXPECT_EQ(node_prev_sibling(n(23)), n(21));
  EXPECT_EQ(node_prev_sibling(n(20)), 0u);
  EXPECT_EQ(node_last_child(n(1)), n(13));
  EXPECT_EQ(node_nth_child(3, n(1), 2), n(12));
  EXPECT_EQ(node_nth_child(5, n(1), 2), 0u);
  EXPECT_EQ(node_child_position(n(12)), 3);
  EXPECT_EQ(node_child_count(n(1)), 4);
  EXPECT_EQ(node_child_count_in_list(n(11), 3), 1);
  EXPECT_TRUE(node_is_descendant(n(22), n(11)));
  EXPECT_TRUE(node_is_descendant(n(11), n(11)));
  EXPECT_FALSE(node_is_descendant(n(11), n(22)));
  EXPECT_TRUE(node_is_path(n(30)));
  EXPECT_TRUE(node_is_path(n(21)));
  EXPECT_FALSE(node_is_path(n(20)));
  EXPECT_EQ(node_path_holder(n(22)), n(11));
  struct Valid {
    NodeId id;
    int want;
  } valid[] = {{n(10), 1}, {n(0), 0}, {n(32), 0}, {node_id(0, 10), 0}, {node_id(26, 10), 0}, {n(14), 0}};
  for (const auto& v : valid) EXPECT_EQ(node_is_valid(v.id), v.want) << std::hex << v.id;
  EXPECT_EQ(node_count(1), 32u);
}

TEST_F(Nodes, PropertyIdsOfEveryClass) {
  open_tree(true);
  struct Case {
    uint16_t node;
    uint32_t id;
    int32_t want;
  } cases[] = {
      {10, 0x00000000, 3},           // selector 0: the subtype
      {10, 0x03010002, 0xEC78},      // class 3: u16 of the subtype area at 1
      {10, 0x03010001, 0x78},        // class 3: byte
      {10, 0x03010004, 0},           // size 4 reads 0
      {10, 0x02030410, 1},           // class 2: bit 4 of type-area byte 3
      {10, 0x04040002, 0x2A},        // class 4: u16 at type-area offset 4
      {10, 0x00000009, 1},           // selector 9 on a display redirects to 0x2030410
      {13, 0x00000009, 0},           // elsewhere: header bit 21
      {12, 0x00000004, 1},           // selector 4 on an interaction: bit 6 of type-area byte 8
      {22, 0x00000004, 0},
      {30, 0x00000000, 7},
      {10, 0x00000002, 1},
      {10, 0x00000003, 0},
      {10, 0x05000000, 0},           // class above 4
      {21, 0x01000101, 0},           // class 1 on subtype 0
      {10, 0x040400FF, 0},           // size 255 reads 0
  };
  for (const auto& c : cases) EXPECT_EQ(node_get_prop(n(c.node), c.id), c.want) << c.node << " " << std::hex << c.id;
  node_set_prop(n(13), 0x00000009, 1);
  EXPECT_EQ(node_get_prop(n(13), 0x00000009), 1);
  node_set_prop(n(21), 0x01000101, 1);  // subtype 0: nothing
  EXPECT_EQ(node_get_prop(n(21), 0x01000101), 0);
  node_set_prop(n(10), 0x02030410, 0);
  EXPECT_EQ(node_get_prop(n(10), 0x02030410), 0);
  node_set_prop(n(10), 0x04040002, 0x1234);
  EXPECT_EQ(node_data_ref(n(10)), 0x1234);
  NodeRect r{};
  EXPECT_TRUE(node_get_rect(n(10), &r));
  EXPECT_EQ(r.left, -1000);  // 0xEC78 = -5000
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 80);
  EXPECT_EQ(r.bottom, 16);
  node_set_prop(n(1), 0x00000001, 1);
  EXPECT_EQ(node_get_prop(n(1), 0x00000001), 1);
}

TEST_F(Nodes, TaggedProperties) {
  open_tree(true);
  int32_t pt[2];
  EXPECT_TRUE(node_prop_get_point(n(10), 5, pt));
  EXPECT_EQ(pt[0], 3);
  EXPECT_EQ(pt[1], -2);
  EXPECT_FALSE(node_prop_get_point(n(10), 35, pt));
  EXPECT_EQ(pt[0], 0);
  EXPECT_EQ(node_prop_to_handle(n(10), 99), MemHandle{});
  const char text[] = "hello";
  ASSERT_EQ(node_prop_set_data(n(22), 7, text, sizeof text), 0);
  MemHandle h = node_prop_to_handle(n(22), 7);
  ASSERT_TRUE(h);
  EXPECT_STREQ(mem_addr_as<char>(h), "hello");
  mem_free_handle(h);
  EXPECT_TRUE(node_prop_get_point(n(10), 5, pt));  // other nodes' lists moved intact
  ASSERT_EQ(node_prop_set_data(n(22), 7, nullptr, 0), 0);
  EXPECT_EQ(node_prop_to_handle(n(22), 7), MemHandle{});
  uint16_t len = 0;
  auto* p = static_cast<uint8_t*>(node_prop_lock(n(10), 5, &len));
  ASSERT_TRUE(p);
  EXPECT_EQ(len, 4);
  p[0] = 9;
  node_prop_unlock(n(10), 5, 1, p);
  EXPECT_TRUE(node_prop_get_point(n(10), 5, pt));
  EXPECT_EQ(pt[0], 9);
  RecordChunk c = node_chunk_get(n(10));
  ASSERT_TRUE(c);
  EXPECT_EQ(chunk_world_key(c), int32_t(n(10)));
  EXPECT_EQ(chunk_count(c), 2);
  EXPECT_EQ(chunk_total_size(c, 1), 0u);
  node_chunk_free(c);
}

TEST_F(Nodes, TitlesNamesAndFindingByTitle) {
  for (bool hashes : {true, false}) {
    SCOPED_TRACE(hashes ? "with hashes" : "by walking");
    open_tree(hashes);
    char buf[64];
    EXPECT_GT(node_get_title(n(21), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Page1");
    EXPECT_GT(node_get_title(n(1), buf, sizeof buf), 0);  // below 7: the offset, no text
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(node_get_title(n(13), buf, sizeof buf), 0);  // untitled navigate
    node_get_name(n(10), buf, sizeof buf);
    EXPECT_STREQ(buf, "intro-name");
    node_get_name(n(11), buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    int unique = -1;
    EXPECT_EQ(node_find_by_title(1, "PAGE1", 0, &unique), n(21));
    EXPECT_EQ(unique, 0);
    EXPECT_EQ(node_find_by_title(1, "page1", 21, &unique), n(23));
    EXPECT_EQ(unique, 1);
    EXPECT_EQ(node_find_by_title(1, "Inner", 22, &unique), 0u);
    EXPECT_EQ(node_find_by_title(1, "ask", 0, nullptr), n(12));
    EXPECT_EQ(node_find_by_title(1, "Root", 0, nullptr), 0u);
    world_release(1);
    world_release(1);  // a second release does nothing
    (void)rec_file_close(1);
  }
}

TEST_F(Nodes, TitleHashIsByteExact) {
  struct Case {
    const char* text;
    int16_t want;
  } cases[] = {
      {"", 1}, {"a", 97}, {"A", 97}, {"ab", 97 * 4 + 98}, {"\xC9t\xE9", 0},
  };
  for (const auto& c : cases) {
    if (c.want == 0) {
      // "Ét\xE9" lowers to "ét\xE9": three signed bytes.
      int16_t h = 0;
      for (int ch : {int(int8_t(0xE9)), int('t'), int(int8_t(0xE9))}) h = int16_t(ch + 4 * h + (h >> 14));
      EXPECT_EQ(title_hash(c.text), h);
    } else {
      EXPECT_EQ(title_hash(c.text), c.want) << c.text;
    }
  }
  const std::string long_a(500, 'a'), cut(410, 'a');
  EXPECT_EQ(title_hash(long_a.c_str()), title_hash(cut.c_str()));
}

// Nodes are read in place from the blocks that hold them; every read keeps up with those blocks
// when they move, grow, are released and loaded again, or belong to another file opened in the
// same slot. (Under the address sanitizer a read through an address kept too long is reported.)
TEST_F(Nodes, ReadsFollowTheirBlocksWhenTheyMoveOrGo) {
  open_tree(true);
  struct Seen {
    int16_t type;
    NodeId parent, next;
    bool operator==(const Seen&) const = default;
  };
  const auto seen = [] {
    std::vector<Seen> all;
    for (uint16_t i = 0; i <= 33; ++i) all.push_back({node_type(n(i)), node_parent(n(i)), node_next_sibling(n(i))});
    return all;
  };
  const std::vector<Seen> before = seen();
  EXPECT_EQ(before[20].parent, n(11));
  int32_t pt[2];
  // The header block grown far past its room (so moved) and its bytes kept.
  MemHandle header(world_block_id(1, kHeaderTable, 0));
  ASSERT_TRUE(header);
  const uint8_t* was = mem_addr_as<uint8_t>(header);
  ASSERT_TRUE(mem_resize_handle(header, mem_handle_size(header) + 30000, 0));
  EXPECT_NE(mem_addr_as<uint8_t>(header), was);
  EXPECT_EQ(seen(), before) << "after the header block moved";
  // A property list stored longer: the property block grows and the other lists move with it.
  const std::string text(3000, 'x');
  ASSERT_EQ(node_prop_set_data(n(10), 7, text.c_str(), uint32_t(text.size() + 1)), 0);
  ASSERT_TRUE(node_prop_get_point(n(10), 5, pt));
  EXPECT_EQ(pt[1], -2);
  MemHandle h = node_prop_to_handle(n(10), 7);
  ASSERT_TRUE(h);
  EXPECT_EQ(mem_addr_as<char>(h), text);
  mem_free_handle(h);
  // The blocks released and loaded again.
  node_blocks_release(1);
  EXPECT_EQ(world_block_id(1, kHeaderTable, 0), 0u);
  EXPECT_EQ(seen(), before) << "after the blocks were loaded again";
  ASSERT_TRUE(node_prop_get_point(n(10), 5, pt));
  EXPECT_EQ(pt[0], 3);
  // Another file in the same slot: its own, smaller tree.
  ASSERT_EQ(world_close(1), 0);
  EXPECT_EQ(node_type(n(10)), 0) << "closed";
  PieceDescription other;
  other.root = icon(6, "Other", 0, {icon(8, "X", 5), icon(8, "Y", 6)});
  ASSERT_EQ(build(other, "u.q5r"), 0);
  ASSERT_EQ(open("u.q5r", 1, 0, kKindPiece), 0);
  ASSERT_EQ(world_attach(1), 0);
  EXPECT_EQ(node_count(1), 7u);
  EXPECT_EQ(node_type(n(5)), 8);
  EXPECT_EQ(node_parent(n(6)), n(1));
  EXPECT_EQ(node_type(n(10)), 0) << "past the new file's nodes";
  EXPECT_EQ(node_type(n(20)), 0);
  EXPECT_FALSE(node_prop_get_point(n(10), 5, pt));
}

// A node's children read at once, in order; a sibling chain a damaged file runs in a circle is
// cut at the file's node count instead of running on.
TEST_F(Nodes, ChildrenInOrderAndBoundedByTheNodeCount) {
  open_tree(true);
  const auto numbers = [](NodeId parent) {
    std::vector<uint16_t> out;
    for (int32_t c : NodeChildren(parent)) out.push_back(node_number(NodeId(c)));
    return out;
  };
  EXPECT_EQ(numbers(n(1)), (std::vector<uint16_t>{10, 11, 12, 13}));
  EXPECT_EQ(numbers(n(12)), (std::vector<uint16_t>{30, 31}));
  EXPECT_TRUE(numbers(n(30)).empty());
  EXPECT_TRUE(numbers(n(0)).empty());
  // The last child's next sibling made the first: 10, 11, 12, 13, 10, ...
  uint8_t* last = node_header_ptr(n(13));
  ASSERT_EQ(le::u16(last + 6), 0);
  le::put16(last + 6, 10);
  const std::vector<uint16_t> looping = numbers(n(1));
  ASSERT_EQ(looping.size(), node_count(1));
  EXPECT_EQ(looping[4], 10);
  EXPECT_EQ(looping.back(), 10 + (node_count(1) - 1) % 4);
  le::put16(last + 6, 0);
}

TEST_F(Nodes, WorldOpenFailuresReleaseWhatTheyLoaded) {
  ASSERT_EQ(open_memory(2), 0);
  EXPECT_EQ(world_open(2), kErrMissingRecord);
  std::vector<uint8_t> index(600, 0);  // short index record, no node 1
  index[0] = 2;
  ASSERT_EQ(put(rec_id(2, 1), 1, index), 0);
  EXPECT_EQ(world_open(2), kErrDamaged);
  RecordCacheEntry* e;
  ASSERT_TRUE(rec_cache_find(rec_id(2, 1), &e));
  EXPECT_EQ(e->uses, 0u);
  EXPECT_FALSE(world_is_open(2));
  EXPECT_FALSE(world_is_open(0));
  EXPECT_FALSE(world_is_open(26));
}

// ---- field groups -------------------------------------------------------------------------------
TEST_F(Nodes, FieldGroupArithmetic) {
  ASSERT_EQ(open_memory(3), 0);
  const RecordId id = rec_id(3, 4);
  char buf[8];
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(fg_get_block(id, 1, buf, sizeof buf), 0);
  for (char ch : buf) EXPECT_EQ(ch, 0);
  struct Step {
    uint16_t tag;
    std::vector<uint8_t> data;
    uint32_t size_after;
  } steps[] = {
      {5, {1, 2, 3}, 2 + 4 + 4},        // odd length: one fill byte
      {6, {7, 7}, 10 + 4 + 2},
      {5, {1}, 16 - 4 + 2},             // shrink
      {5, {}, 14 - 6},                  // length 0 deletes
      {6, {}, 0},                       // the last field: the record goes
  };
  for (const auto& s : steps) {
    ASSERT_EQ(fg_set_block(id, 2, s.tag, s.data.data(), uint32_t(s.data.size())), 0) << s.tag;
    EXPECT_EQ(rec_dir_value(id, 1), s.size_after) << s.tag << " " << s.data.size();
    EXPECT_EQ(fg_get_size(id, s.tag), s.data.size());
  }
  ASSERT_EQ(fg_set_block(id, 2, 9, "abc", 4), 0);
  EXPECT_EQ(fg_get_str(id, 9, buf, 3), 2);
  EXPECT_STREQ(buf, "ab");
  ASSERT_EQ(fg_set_block(id, 2, 10, "\x01\x02\x03\x04", 4), 0);
  std::vector<std::pair<uint16_t, uint16_t>> seen;
  rgroup_for_each(id, [](uint16_t tag, void*, uint16_t len, void* a, int*) {
    static_cast<std::vector<std::pair<uint16_t, uint16_t>>*>(a)->push_back({tag, len});
    return 1;
  }, &seen);
  EXPECT_EQ(seen, (std::vector<std::pair<uint16_t, uint16_t>>{{9, 2}, {10, 2}}));
  // A record without fields gets a type when a field of it is deleted with one.
  ASSERT_EQ(put(rec_id(3, 7), -1, {}), 0);
  EXPECT_EQ(fg_delete_field_typed(rec_id(3, 7), 1, 2), 0);
  RecordDirEntry e;
  ASSERT_TRUE(rec_dir_lookup(rec_id(3, 7), &e, nullptr));
  EXPECT_EQ(e.type, 2);
}

TEST_F(Nodes, ChunksWithoutAnOwnerLoadNothing) {
  MemHandle c = set_new();
  ASSERT_TRUE(c);
  ASSERT_TRUE(lset_add(c, 0));
  ASSERT_TRUE(lset_add(c, 5));
  EXPECT_EQ(chunk_count(c), 1);
  EXPECT_EQ(chunk_total_size(c, 0), 0u);
  EXPECT_FALSE(chunk_load_record(c, 1));
  EXPECT_EQ(chunk_record_available(c, 1), 1);
  chunk_free(c);
}

}  // namespace
