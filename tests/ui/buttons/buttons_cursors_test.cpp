// Button types (inheritance, layout, validity, byte order) and cursors (ids, hiding, SetCursor,
// custom cursor records).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/services.h"
#include "foundation/utils.h"
#include "platform/backend/headless/headless.h"
#include "platform/win32/system.h"
#include "platform/window/wm_internal.h"
#include "script/functions/sysfn.h"
#include "script/lang/value.h"
#include "storage/records/swap.h"
#include "ui/buttons.h"
#include "ui/cursors.h"

namespace {

// The (number, sub) pairs of the messages shown during a test, in order. The replacement handler
// below fills it, and SetUp empties it.
std::vector<std::pair<int, int>> g_shown;
int record_message(int number, int sub, const char*) {
  g_shown.push_back({number, sub});
  return 1;
}

// Starts each test with a fresh window manager and headless screen, and with buttons and cursors
// initialised. Messages are recorded in g_shown instead of being shown.
class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    saved = shell_services();
    // Works on a copy with one entry replaced, so the other services go on as before and TearDown
    // can put the saved set back whole.
    ShellServices s = saved;
    s.show_message = record_message;
    services_install(s);
    g_shown.clear();
    ASSERT_TRUE(button_init());
    ASSERT_TRUE(cursors_init());
  }
  void TearDown() override {
    cursors_shutdown();
    button_term();
    services_install(saved);
    // One test changes the system version, which is global, so every test ends by restoring 5.1.
    // os_version_reset follows each change so that the new version is seen.
    system_set_version(5, 1, 2600, 2);
    os_version_reset();
    wm_reset_for_tests();
  }
  ShellServices saved;
};

TEST_F(Buttons, StatesInheritThroughTheMatchingUncheckedStateThenCheckedNormalThenNormal) {
  const ButtonType* push = button_builtin(0);
  EXPECT_EQ(button_resolve_state(push, 5, kItemGraphic), 4);  // 5 -> 1 inherits, 4 has its own
  EXPECT_EQ(button_resolve_state(push, 1, kItemGraphic), 0);
  // Items resolve one by one: state 6 has a graphic of its own but takes its label from state 0.
  EXPECT_EQ(button_resolve_state(push, 6, kItemGraphic), 6);
  EXPECT_EQ(button_resolve_state(push, 6, kItemLabel), 0);
  const ButtonType* check = button_builtin(2);
  // With true the inherited items are filled in; with false, as in raw below, only what state 5
  // itself holds comes back, so its label is missing.
  ButtonItems it = button_state_items(check, 5, true);
  EXPECT_TRUE(it.label);
  EXPECT_EQ(it.align, 1);  // state 0's left-aligned label
  EXPECT_EQ(it.frame, 5);
  ButtonItems raw = button_state_items(check, 5, false);
  EXPECT_FALSE(raw.label);
  const ButtonType* symbol = button_builtin(15);
  EXPECT_EQ(symbol->look, 215);
  EXPECT_EQ(button_state_items(symbol, 4, true).frame, 2);
  EXPECT_EQ(button_state_items(symbol, 7, true).frame, 3);  // 7 takes state 3's own graphic
  EXPECT_EQ(button_resolve_state(symbol, 7, kItemGraphic), 3);
  EXPECT_TRUE(button_state_inherits(symbol, 1, kItemGraphic));
  EXPECT_FALSE(button_state_has_own(symbol, 1, kItemGraphic));
}

TEST_F(Buttons, LookButtonsSizeFromTheirLabel) {
  // A copy, because the labels are stripped below and the built-in table must stay as it is for
  // other tests.
  ButtonType t = *button_builtin(6);  // 3D push
  RECT b{0, 0, 200, 100}, b2{0, 0, 200, 100};
  // Clears bits 4 and 5 of the items and keeps the rest, so 0x3F would become 0x0F. The cast is
  // needed because ~ works on int.
  for (auto& s : t.states) s.items &= static_cast<uint8_t>(~0x30);  // no label anywhere
  ButtonLayout l;
  ASSERT_TRUE(button_layout(&t, 0, b, "", kDrawResolve | kDrawSizeFromLabel, 0, &l));
  // Without a label the button falls back to a least size that depends on its type: 32 x 20 here,
  // 40 x 28 for type 1 below, although the given area is 200 x 100.
  EXPECT_EQ(l.graphic_rect.right - l.graphic_rect.left, 32);
  EXPECT_EQ(l.graphic_rect.bottom - l.graphic_rect.top, 20);
  ButtonType mac = *button_builtin(1);
  for (auto& s : mac.states) s.items &= static_cast<uint8_t>(~0x30);
  ASSERT_TRUE(button_layout(&mac, 0, b2, "", kDrawResolve | kDrawSizeFromLabel, 0, &l));
  EXPECT_EQ(l.graphic_rect.right - l.graphic_rect.left, 40);
  EXPECT_EQ(l.graphic_rect.bottom - l.graphic_rect.top, 28);
  // With a label the button grows with it and the text is centred in it.
  ASSERT_TRUE(button_layout(button_builtin(6), 0, b, "A rather long label", kDrawResolve | kDrawSizeFromLabel, 0, &l));
  EXPECT_GT(l.graphic_rect.right - l.graphic_rect.left, 32);
  // The area runs from 0 to 200, so centred text has its middle at 100 however wide it is.
  EXPECT_EQ((l.text_rect.left + l.text_rect.right) / 2, 100);
  // An empty built-in slot has nothing to lay out.
  EXPECT_FALSE(button_layout(button_builtin(30), 0, b, "x", kDrawResolve, 0, &l));
}

TEST_F(Buttons, TypeNumbersOutsideTheTableNeverIndexIt) {
  EXPECT_TRUE(button_type_valid(51));
  EXPECT_FALSE(button_type_valid(52));     // a file type, and no file is open
  EXPECT_FALSE(button_type_valid(0x8000));  // 32768 reads as negative
  EXPECT_FALSE(button_type_valid(0xFFFF));
  EXPECT_EQ(button_type_lock(0x8000), nullptr);
  // Numbers above 16 bits must be refused as well, not cut down to their low word.
  EXPECT_EQ(button_type_lock(0x1FFFF), nullptr);
  EXPECT_NE(button_type_lock(7), nullptr);
  RECT r{0, 0, 10, 10};
  EXPECT_TRUE(button_hit_test(3, 0, r, POINT{5, 5}));
  EXPECT_FALSE(button_hit_test(3, 0, r, POINT{15, 5}));
}

TEST_F(Buttons, FramesUseOneStride) {
  // Frame v of an h-high strip starts at v * (h + 1).
  for (int v : {0, 1, 2, 5}) {
    RECT f = button_frame_rect(v, 30, 20);
    // Each frame is followed by one spare row, so 20-high frames start 21 apart: frame 5 begins at
    // 105. Stepping by 20 would drift one row further off with each frame.
    EXPECT_EQ(f.top, v * 21);
    EXPECT_EQ(f.bottom - f.top, 20);
  }
}

TEST_F(Buttons, EffectiveLooksFollowTheShell) {
  system_set_version(5, 1, 2600, 2);
  // Without this reset, looks could still follow the version asked for earlier; the same holds
  // after the change to 3.10 below.
  os_version_reset();
  EXPECT_EQ(button_effective_look(6), 3);
  EXPECT_EQ(button_effective_look(11), 4);
  EXPECT_EQ(button_default_builtin(), 6);
  system_set_version(3, 10, 0, 0);
  os_version_reset();
  EXPECT_EQ(button_effective_look(6), 1);
  EXPECT_EQ(button_effective_look(12), 8);
  EXPECT_EQ(button_default_builtin(), 0);
  EXPECT_EQ(button_effective_look(9), 9);
}

TEST_F(Buttons, StoredRecordsSwapBothWaysAndWrongSizesAreRefusedWithAMessage) {
  // Swapping is a global switch, turned off again on the last line so that later tests are not
  // affected.
  swap_set_on(1);
  ButtonType t = *button_builtin(2);
  // The two bytes of each value differ, so a field that was skipped or swapped twice would show:
  // 0x0102 has to become 0x0201.
  t.states[3].label[0] = 0x0102;
  t.states[3].gx = 0x0304;
  t.states[3].style = 0x0506;
  ButtonType u = t;
  auto* d = reinterpret_cast<uint8_t*>(&u);
  // The fourth argument gives the direction: 0 turns the record into the other byte order, and 1
  // below turns it back.
  ASSERT_EQ(button_rec_swap(60, d, sizeof u, 0, 1), 0);
  EXPECT_NE(std::memcmp(&u, &t, sizeof t), 0);
  EXPECT_EQ(d[2], 0);  // width 13 now big-endian
  EXPECT_EQ(d[3], 13);
  ASSERT_EQ(button_rec_swap(60, d, sizeof u, 1, 1), 0);
  EXPECT_EQ(std::memcmp(&u, &t, sizeof t), 0);
  EXPECT_TRUE(g_shown.empty());
  // 150 is not the size of a button type, so the record is refused, which accounts for the first
  // pair expected in g_shown.
  EXPECT_NE(button_rec_swap(60, d, 150, 1, 1), 0);
  uint8_t header[4] = {0, 6, 0, 0};  // version 6 in the other byte order
  EXPECT_EQ(button_rec_swap(1, header, 4, 1, 1), 0);
  EXPECT_EQ(header[0], 6);
  uint8_t bad[4] = {0, 5, 0, 0};
  EXPECT_NE(button_rec_swap(1, bad, 4, 1, 1), 0);
  EXPECT_NE(button_rec_swap(1, bad, 2, 1, 1), 0);
  // One message for each refusal so far, in call order: the wrong length, the unknown version 5,
  // the header of only 2 bytes. The accepted version 6 header adds none.
  std::vector<std::pair<int, int>> want = {{117, 11}, {117, 12}, {117, 12}};
  EXPECT_EQ(g_shown, want);
  std::vector<uint8_t> r2(168, 0);
  // A lone 1 in the first byte of a 16-bit field must move to the second, which proves that the
  // bytes were swapped.
  r2[2] = 1;
  EXPECT_EQ(button_rec_swap2(5, r2.data(), 168, 1, 1), 0);
  EXPECT_EQ(r2[3], 1);
  EXPECT_NE(button_rec_swap2(5, r2.data(), 100, 1, 1), 0);
  swap_set_on(0);
}

// ---- cursors -------------------------------------------------------------------------------------
TEST_F(Buttons, CursorIdsDecodeAndEncode) {
  // Ids above 50 stand for custom cursors numbered from 1, so 51 is number 1 of world 3. Ids 7 and
  // 50 belong to neither range and decode to the empty reference.
  CursorRef r = cursor_id_decode(3, 51);
  EXPECT_EQ(r.kind, 1u);
  EXPECT_EQ(r.number, 1);
  EXPECT_EQ(r.world, 3);
  r = cursor_id_decode(3, 7);
  EXPECT_TRUE(cursor_ref_equal(r, CursorRef{}));
  r = cursor_id_decode(3, 50);
  EXPECT_TRUE(cursor_ref_equal(r, CursorRef{}));
  EXPECT_EQ(cursor_id_decode(3, 5).number, 5);
  EXPECT_EQ(cursor_id_encode(1, 1), 51);
  EXPECT_EQ(cursor_id_encode(0, 4), 4);
}

TEST_F(Buttons, HidingCountsAndSetCursorWaitsForATemporaryCursor) {
  cursor_hide();
  cursor_hide();
  // Two hides give -1, not -2, so the single cursor_show below is enough to bring the arrow back.
  EXPECT_EQ(cursor_hide_count(), -1);
  EXPECT_FALSE(GetCursor());
  cursor_show();
  EXPECT_EQ(cursor_hide_count(), 0);
  EXPECT_EQ(GetCursor(), LoadCursorA(HINSTANCE(), IDC_ARROW));
  // The wait cursor shows for a moment; SetCursor(1) only changes the saved cursor.
  set_cursor_by_id(5);
  ExprValue arg{}, result{};
  value_set_int(1, &arg);
  ASSERT_TRUE(sysfn_has_handler(31016));
  sysfn_table_build();
  sysfn_call_by_id(0, 31016, 1, &arg, &result);
  EXPECT_EQ(cursor_current_ref().number, 5);
  // The script call leaves the wait cursor on screen and changes only what cursor_restore will
  // bring back.
  EXPECT_EQ(cursor_saved_ref().number, 1);
  cursor_restore();
  EXPECT_EQ(cursor_current_ref().number, 1);
  EXPECT_EQ(GetCursor(), LoadCursorA(HINSTANCE(), IDC_IBEAM));
  // Hidden: restoring leaves the screen without a cursor.
  cursor_hide();
  cursor_restore();
  EXPECT_FALSE(GetCursor());
}

TEST_F(Buttons, ProgramCursorsComeFromTheResources) {
  HCURSOR arrow = LoadCursorA(HINSTANCE(), IDC_ARROW);
  for (uint16_t id : {2, 3, 4, 6}) {
    set_cursor_by_id(id);
    EXPECT_EQ(cursor_current_ref().number, id);
    EXPECT_TRUE(GetCursor());
    // A handle equal to the arrow would mean that the program's own cursor was not found and the
    // default stood in for it.
    EXPECT_NE(GetCursor(), arrow) << id;
  }
  set_cursor_by_id(0);
  EXPECT_EQ(GetCursor(), arrow);
}

TEST_F(Buttons, CustomCursorRecordsAreCheckedAgainstTheirLength) {
  // A 10-byte header and two masks of 32 rows, each row 32 bits or 4 bytes, make 266 bytes.
  std::vector<uint8_t> rec(10 + 2 * 32 * 4, 0xFF);
  // Writes a 16-bit number low byte first; a negative one keeps its two's complement, so -4
  // becomes FC FF.
  auto put = [&](int off, int v) {
    rec[off] = static_cast<uint8_t>(v);
    rec[off + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(0, 3), put(2, 4), put(4, 32), put(6, 32), put(8, 0);
  HCURSOR ok = cursor_from_record(rec.data(), static_cast<uint32_t>(rec.size()));
  EXPECT_TRUE(cursor_handle_valid(ok));
  DestroyCursor(ok);
  // One byte short of the 266 that the header promises is enough for a refusal.
  EXPECT_FALSE(cursor_handle_valid(cursor_from_record(rec.data(), static_cast<uint32_t>(rec.size() - 1))));
  put(6, 30000);  // masks far beyond the record
  EXPECT_FALSE(cursor_handle_valid(cursor_from_record(rec.data(), static_cast<uint32_t>(rec.size()))));
  // A negative height would give a needed size of -32 bytes, which a plain comparison with the
  // length would let through.
  put(6, -4);
  EXPECT_FALSE(cursor_handle_valid(cursor_from_record(rec.data(), static_cast<uint32_t>(rec.size()))));
  // 6 bytes do not even hold the header, so the height at offset 6 must not be read.
  EXPECT_FALSE(cursor_handle_valid(cursor_from_record(rec.data(), 6)));
  // Rows of one byte (8 wide) are padded as the platform wants them, never read beyond.
  std::vector<uint8_t> narrow(10 + 2 * 4, 0x0F);
  // The fill of 0x0F covers the header too, so width 8 and height 4 are set by hand. Each mask is
  // then 4 rows of one byte, which gives the 18 bytes of the record.
  narrow[4] = 8, narrow[5] = 0, narrow[6] = 4, narrow[7] = 0;
  HCURSOR n = cursor_from_record(narrow.data(), static_cast<uint32_t>(narrow.size()));
  EXPECT_TRUE(cursor_handle_valid(n));
  DestroyCursor(n);
}

}  // namespace
