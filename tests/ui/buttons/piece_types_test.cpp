// A piece's own button types and custom cursors, built by the piece builder and read back.
#include <gtest/gtest.h>

#include "../../storage/records/fixture.h"
#include "platform/win32/win32.h"
#include "script/script_init.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"
#include "ui/button_draw.h"
#include "ui/buttons.h"
#include "ui/cursors.h"

namespace {

// Writes piece files from descriptions, opens each in slot 1, attaches it as a world, and reads
// its button types, cursors and options back through the interface calls. The fixture brings up
// record storage before the button and cursor modules and takes them down in reverse order. The
// last test needs no file: it hands descriptions straight to the builder's check.
class PieceTypes : public q5test::RecordTest {
 protected:
  void SetUp() override {
    q5test::RecordTest::SetUp();
    button_init();
    cursors_init();
  }
  void TearDown() override {
    cursors_shutdown();
    button_term();
    q5test::RecordTest::TearDown();
  }
};

TEST_F(PieceTypes, FileTypesAndCursorsAreReadAtTheirOwnSize) {
  PieceDescription d;
  d.root.title = "Main";
  PieceButtonType t;
  t.number = 60;
  t.flags = 0x02;
  t.look = 3;
  t.states.push_back({0x22, 0, 0, {0, 0, 0, 0}, {0, 0}, 0});
  d.buttons.push_back(t);
  PieceCursor c;
  c.hot_x = 7;
  c.hot_y = 7;
  c.width = 16;
  c.height = 16;
  // Each mask has one bit per pixel: 16 pixels make 2 bytes a row, and 16 rows make 32 bytes.
  c.and_mask.assign(32, 0xFF);
  c.xor_mask.assign(32, 0x00);
  d.cursors.push_back(c);
  d.cursors.push_back(c);
  ASSERT_EQ(build(d, "p.q5r"), 0);
  ASSERT_EQ(open("p.q5r", 1, 0, kKindPiece), 0);
  ASSERT_EQ(world_attach(1), 0);
  // The slot goes in the high 16 bits and the type's number in the low 16, so type 60 of slot 1 is
  // 0x1003C.
  ButtonTypeId id = (1u << 16) | 60;
  EXPECT_TRUE(button_type_valid(id));
  EXPECT_FALSE(button_type_valid((1u << 16) | 61));
  EXPECT_EQ(button_group_version(1), 6);
  ButtonType* bt = button_type_lock(id);
  ASSERT_NE(bt, nullptr);
  EXPECT_EQ(bt->look, 3);
  EXPECT_EQ(bt->states[0].items, 0x22);
  button_type_release(id, bt, false);
  cursors_load_world(1);
  EXPECT_EQ(cursors_world_count(1), 2);
  CursorRef r = cursor_id_decode(1, 52);
  cursor_set_ref(r);
  EXPECT_TRUE(cursor_ref_equal(cursor_current_ref(), r));
  cursors_free_world(1);
  EXPECT_EQ(cursors_world_count(1), 0);
}

// The piece's option for system button colours: off, the buttons keep their fixed colours; on,
// they take the system's (here a changed button face).
TEST_F(PieceTypes, SystemButtonColoursFollowThePieceOption) {
  PieceDescription d;
  d.root.title = "Main";
  ASSERT_EQ(build(d, "c.q5r"), 0);
  ASSERT_EQ(open("c.q5r", 1, 0, kKindPiece), 0);
  ASSERT_EQ(world_attach(1), 0);
  script_services_install();
  vars_set_current_piece_slot(1);
  const int face = COLOR_BTNFACE;
  // The changed colour is system-wide, so it is saved here and put back at the end. The checks
  // between are EXPECTs, which do not return early, so a mismatch cannot skip the restore.
  const COLORREF saved = GetSysColor(face), changed = 0x00336699;
  SetSysColors(1, &face, &changed);
  COLORREF c[kBcCount];
  button_face_colors(HDC(), c);
  EXPECT_EQ(c[2], COLORREF(0xC0C0C0)) << "option off: the fixed face";
  // The piece stays open and attached: the next call must pick up the new property value by
  // itself.
  node_set_prop(node_id(1, 1), 0x20A0520, 1);
  button_face_colors(HDC(), c);
  EXPECT_EQ(c[2], changed) << "option on: the system's face";
  SetSysColors(1, &face, &saved);
  vars_set_current_piece_slot(0);
}

TEST_F(PieceTypes, BadDescriptionsAreRefused) {
  // An empty result means accepted. This type differs from the accepted one below only in its
  // number, 51 against 52.
  PieceButtonType low;
  low.number = 51;
  EXPECT_FALSE(piece_check_buttons({low}, {}).empty());
  PieceButtonType a;
  a.number = 52;
  EXPECT_FALSE(piece_check_buttons({a, a}, {}).empty());
  PieceCursor c;
  c.and_mask.assign(31, 0);
  c.xor_mask.assign(32, 0);
  EXPECT_FALSE(piece_check_buttons({}, {c}).empty());
  c.and_mask.assign(32, 0);
  EXPECT_TRUE(piece_check_buttons({a}, {c}).empty());
  EXPECT_EQ(piece_button_record(a).size(), 154u);
}

}  // namespace
