// Library links: a piece's links to the icons of a library file, registered as the piece's world
// opens, resolved when the library opens (by number, or by type and name when the icon moved),
// and a library that cannot be found.
#include <unistd.h>

#include <cstring>

#include "../records/fixture.h"
#include "foundation/le_bytes.h"
#include "storage/files/fsp.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodetree.h"

namespace {

using q5test::RecordTest;

PieceIcon icon(int type, const char* title, const char* name = "", uint16_t link = 0) {
  PieceIcon i;
  i.type = type;
  i.title = title;
  i.name = name;
  i.type_area.assign(12, 0);
  le::put16(i.type_area.data(), link);
  return i;
}

std::vector<uint8_t> link(uint16_t flags, int16_t library, int16_t number, int16_t type, uint32_t name) {
  std::vector<uint8_t> b(16, 0);
  le::put16(b.data(), flags);
  le::put16(b.data() + 4, uint16_t(library));
  le::put16(b.data() + 6, uint16_t(number));
  le::put16(b.data() + 8, uint16_t(type));
  le::put32(b.data() + 12, name);
  return b;
}

void append(std::vector<uint8_t>* to, const std::vector<uint8_t>& b) { to->insert(to->end(), b.begin(), b.end()); }

// A piece whose calculation (7) links to library icon 7 and whose display (8) links to library
// icon 99, which the library has moved to 8 under the same name; links match by name.
PieceDescription linking_piece(const char* library_file) {
  PieceDescription d;
  d.root = icon(6, "Main");
  d.root.type_area[1] = 0x10;  // links are also matched by name
  d.root.children = {icon(8, "Calc", "", 1), icon(1, "Picture", "", 2), icon(8, "Own")};
  std::vector<uint8_t> table;
  append(&table, link(0x8000, 0, 0, 0, 0));
  le::put32(table.data() + 6, 2);
  append(&table, link(1, 1, 7, 8, 8));
  append(&table, link(1, 1, 99, 1, 20));
  std::vector<uint8_t> names = {0, 0, 0, 0, 0, 0, 0, 0};
  for (const char* n : {"shared-calc", "pic"}) names.insert(names.end(), n, n + std::strlen(n) + 1);
  le::put32(names.data() + 4, uint32_t(names.size()));
  std::vector<uint8_t> list(1024, 0);
  le::put16(list.data(), 0x8000);
  le::put32(list.data() + 6, 1);
  le::put16(list.data() + 512, 1);      // in use
  le::put16(list.data() + 512 + 2, 1);  // its reference is field 1
  le::put16(list.data() + 512 + 22, 9); // a slot stored by another run means nothing here
  std::vector<uint8_t> ref = {1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<uint8_t> size(4, 0);
  le::put32(size.data(), uint32_t(std::strlen(library_file) + 1));
  append(&ref, size);
  ref.insert(ref.end(), library_file, library_file + std::strlen(library_file) + 1);
  std::vector<uint8_t> refs(4, 0);
  le::put16(refs.data(), 1);
  le::put16(refs.data() + 2, uint16_t(ref.size()));
  append(&refs, ref);
  if (ref.size() & 1) refs.push_back(0);
  refs.push_back(0);
  refs.push_back(0);
  d.records = {{200, -1, table}, {201, -1, names}, {202, -1, list}, {203, -1, refs}};
  d.index_words = {{5, 200}, {6, 201}, {7, 202}, {36, 203}};
  return d;
}

PieceDescription library() {
  PieceDescription d;
  d.library = true;
  d.root = icon(6, "Library");
  PieceIcon c = icon(8, "Library calc", "shared-calc");
  c.number = 7;
  PieceIcon p = icon(1, "Library picture", "pic");
  p.number = 8;
  d.root.children = {c, p};
  return d;
}

class Libraries : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    library_links_init();
  }
  void TearDown() override {
    libraries_close_all();
    RecordTest::TearDown();
  }
  void open_piece() {
    fsp_set_current_piece_folder(q5test::win_path(dir_).c_str());
    ASSERT_EQ(open("piece.q5r", 1, 0, kKindPiece), 0);
    ASSERT_EQ(world_attach(1), 0);
  }
};

TEST_F(Libraries, LinksResolveByNumberAndMovedIconsByName) {
  ASSERT_EQ(build(library(), "lib.q5e"), 0);
  ASSERT_EQ(build(linking_piece("lib.q5e"), "piece.q5r"), 0);
  open_piece();
  EXPECT_EQ(library_open_all(1), 0);
  OpenLibraryInfo info;
  ASSERT_TRUE(library_entry(1, &info));
  EXPECT_EQ(info.slot, 2);  // library 1 opens in slot 2
  EXPECT_TRUE(world_is_library(2));
  EXPECT_EQ(resolve_linked_icon(int32_t(node_id(1, 7))), int32_t(node_id(2, 7)));
  EXPECT_EQ(resolve_linked_icon(int32_t(node_id(1, 8))), int32_t(node_id(2, 8)));  // found by name
  EXPECT_EQ(linked_icon_of(int32_t(node_id(1, 9))), 0);                            // not linked
  EXPECT_EQ(resolve_linked_icon(int32_t(node_id(1, 9))), int32_t(node_id(1, 9)));
  EXPECT_EQ(resolve_linked_icon_for_prop(int32_t(node_id(1, 7)), 1650), int32_t(node_id(2, 7)));
  EXPECT_EQ(resolve_linked_icon_for_prop(int32_t(node_id(1, 7)), 2999), int32_t(node_id(1, 7)));
  char name[64];
  library_name(1, name, sizeof name);
  EXPECT_STREQ(name, "lib.q5e");
  libraries_close_all();
  EXPECT_FALSE(library_entry(1, nullptr));
  EXPECT_FALSE(world_is_open(2));
}

TEST_F(Libraries, MissingLibraryStaysRegisteredAndUnresolved) {
  ASSERT_EQ(build(linking_piece("gone.q5e"), "piece.q5r"), 0);
  open_piece();
  EXPECT_EQ(library_open_all(1), 1);  // asked, and the question was cancelled
  OpenLibraryInfo info;
  ASSERT_TRUE(library_entry(1, &info));
  EXPECT_EQ(info.slot, 0);
  EXPECT_TRUE(info.flags & kLibDeclined);
  EXPECT_EQ(resolve_linked_icon(int32_t(node_id(1, 7))), 0);
  EXPECT_EQ(resolve_linked_icon_for_prop(int32_t(node_id(1, 7)), 1650), 0);
  EXPECT_EQ(resolve_linked_icon_for_prop(int32_t(node_id(1, 7)), 2999), int32_t(node_id(1, 7)));
  EXPECT_EQ(library_open_all(1), 0);  // not asked again while declined
}

TEST_F(Libraries, DamagedLinkTableLeavesEveryLinkUnresolved) {
  ASSERT_EQ(build(library(), "lib.q5e"), 0);
  PieceDescription d = linking_piece("lib.q5e");
  d.records[0].body[0] = 0;  // the header's flags are not negative
  d.records[0].body[1] = 0;
  ASSERT_EQ(build(d, "piece.q5r"), 0);
  open_piece();
  (void)library_open_all(1);
  EXPECT_EQ(resolve_linked_icon(int32_t(node_id(1, 7))), 0);
  // A link table claiming more links than its record holds is cut to the record.
  d = linking_piece("lib.q5e");
  le::put32(d.records[0].body.data() + 6, 5000);
  libraries_close_all();
  world_release(1);
  (void)rec_file_close(1);
  ASSERT_EQ(build(d, "piece.q5r"), 0);
  open_piece();
  (void)library_open_all(1);
  EXPECT_EQ(resolve_linked_icon(int32_t(node_id(1, 7))), int32_t(node_id(2, 7)));
  EXPECT_EQ(lib_link_lookup(1, 3), 0);
}

}  // namespace
