// OLE objects in displays without an OLE server: the stored block is read only when it holds
// together, is written back byte for byte, and the member answers clicks by its activation mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
#include "presentation/display/exwind.h"
#include "presentation/display/oleobj.h"

namespace {

// A 2 x 1 24-bit packed DIB.
std::vector<uint8_t> tiny_dib() {
  // A 40-byte header, then one row: 2 pixels of 3 bytes make 6, padded to 8 because DIB rows end
  // on a 4-byte boundary.
  std::vector<uint8_t> d(40 + 8, 0);
  le::put32(d.data(), 40);
  le::put32(d.data() + 4, 2);
  le::put32(d.data() + 8, 1);
  le::put16(d.data() + 12, 1);
  le::put16(d.data() + 14, 24);
  le::put32(d.data() + 20, 8);
  // Only the six pixel bytes are set; the two padding bytes at 46 and 47 stay zero.
  for (int i = 40; i < 46; ++i) d[size_t(i)] = 0x80;
  return d;
}

// The bounds are 32 x 32 at (10, 20), and the click and hit cases below rely on these edges. The
// storage bytes are only carried along and compared.
std::vector<uint8_t> good_block(uint16_t activation) {
  OleBlock f;
  f.bounds = RECT{10, 20, 42, 52};
  f.activation = activation;
  f.verb = 0;
  const std::vector<uint8_t> data{0xD0, 0xCF, 0x11, 0xE0, 1, 2, 3};
  const std::vector<uint8_t> pic = tiny_dib();
  return ole_block_write(f, data.data(), uint32_t(data.size()), pic.data(), uint32_t(pic.size()));
}

TEST(OleBlock, DamagedBlocksAreRefused) {
  const std::vector<uint8_t> good = good_block(1);
  // The untouched block has to be accepted first, otherwise the refusals below would prove nothing
  // about the damage.
  ASSERT_TRUE(ole_block_read(good.data(), uint32_t(good.size()), nullptr));
  struct Case {
    const char* what;
    // With -1, value is the new size of the block in bytes instead of a number written into it.
    int field;  // offset of the u32 changed (-1: the block cut short instead)
    uint32_t value;
  } cases[] = {
      {"length below the header", 0, 41},
      {"length beyond the bytes", 0, uint32_t(good.size() + 1)},
      {"storage beyond the block", 38, uint32_t(good.size())},
      {"storage inside the header", 34, 10},
      {"picture beyond the block", 30, 1000},
      {"picture offset past the end", 26, 0xFFFFFFF0u},
      {"cut inside the header", -1, 30},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    if (c.field < 0) b.resize(c.value);
    else le::put32(b.data() + c.field, c.value);
    EXPECT_FALSE(ole_block_read(b.data(), uint32_t(b.size()), nullptr)) << c.what;
    // Creation is tried with the same bytes, so the checks must hold on that path too and not only
    // in the reader.
    std::vector<uint8_t> member;
    EXPECT_FALSE(ole_obj_create(b.data(), uint32_t(b.size()), 1, 0, POINT{0, 0}, &member)) << c.what;
  }
}

TEST(OleBlock, KeptAndWrittenBackUnchanged) {
  // The count is compared with its value at the start, not with zero, so objects left by other
  // tests do not matter.
  const int before = ole_obj_live_count();
  const std::vector<uint8_t> block = good_block(2);
  std::vector<uint8_t> member;
  ASSERT_TRUE(ole_obj_create(block.data(), uint32_t(block.size()), 1, 0, POINT{0, 0}, &member));
  ASSERT_TRUE(is_ole_obj(member.data()));
  EXPECT_EQ(ole_obj_live_count(), before + 1);
  // The object's number is the u32 directly behind the common member header; the ole_obj functions
  // take this number, not the member record.
  const uint32_t number = le::u32(member.data() + kDmHeader);
  EXPECT_EQ(ole_obj_block(number), block);
  // No server: no verbs, nothing run, and the verb text is empty.
  EXPECT_EQ(ole_obj_verb_count(number), 0);
  EXPECT_FALSE(ole_obj_do_verb_by_name(number, "Edit"));
  EXPECT_EQ(ole_obj_verb_text(number), "");
  EXPECT_EQ(ole_obj_activation_mode(number), 2);
  DispMsgBlock b;
  (void)ole_display_proc(member.data(), DMSG_DESTROY, &b);
  // The member is a plain byte vector, so letting it go out of scope would not release the object;
  // the destroy message has to.
  EXPECT_EQ(ole_obj_live_count(), before);
}

// The point (20, 30) is inside the bounds 10..42 by 20..52. Mode 1 answers a single click there,
// mode 2 a double click and mode 0 neither. x = 5 lies left of the object, and x = 42 is already
// outside because the right edge is exclusive.
TEST(OleMember, ClicksTakenByActivationMode) {
  struct Case {
    uint16_t activation;
    uint16_t sub;  // 0 a single click, 1 a double click
    int x, y;
    int32_t answer;
  } cases[] = {
      {1, 0, 20, 30, 1}, {1, 1, 20, 30, 0}, {2, 0, 20, 30, 0}, {2, 1, 20, 30, 1},
      {0, 0, 20, 30, 0}, {1, 0, 5, 30, 0},  {1, 0, 42, 30, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> block = good_block(c.activation);
    std::vector<uint8_t> member;
    ASSERT_TRUE(ole_obj_create(block.data(), uint32_t(block.size()), 1, 0, POINT{0, 0}, &member));
    DispMsgBlock b;
    b.x = c.x;
    b.y = c.y;
    b.sub = c.sub;
    EXPECT_EQ(ole_display_proc(member.data(), DMSG_MOUSE_DOWN, &b), c.answer)
        << "mode " << c.activation << " sub " << c.sub << " at " << c.x;
    DispMsgBlock h;
    h.x = c.x;
    h.y = c.y;
    // The hit test does not depend on the activation mode. Every case has y = 30, within the
    // bounds, so x alone decides the expected answer.
    EXPECT_EQ(ole_display_proc(member.data(), DMSG_HIT_TEST, &h), c.x >= 10 && c.x < 42 ? -1 : 0);
    DispMsgBlock d;
    (void)ole_display_proc(member.data(), DMSG_DESTROY, &d);
  }
}

// The user records' side of saving and restoring a display: the bytes kept under the member.
std::vector<uint8_t> g_kept;
// Save callback: it copies the bytes out of the handle into g_kept, so the later comparison and
// restore do not need the handle any more.
int32_t keep(MemHandle h, int32_t, void*) {
  const auto* p = mem_addr_as<uint8_t>(h);
  g_kept.assign(p, p + mem_handle_size(h));
  return 0;
}
// Restore callback: each call builds a new handle from g_kept, which itself stays unchanged and
// can be compared afterwards.
MemHandle give(int32_t, void*) { return mem_handle_from_bytes(g_kept.data(), uint32_t(g_kept.size())); }

TEST(OleMember, SavedAndRestoredWithTheUserRecordsByteForByte) {
  const int before = ole_obj_live_count();
  const std::vector<uint8_t> block = good_block(1);
  std::vector<uint8_t> member;
  ASSERT_TRUE(ole_obj_create(block.data(), uint32_t(block.size()), 1, 0, POINT{0, 0}, &member));
  DispMsgBlock save;
  // io_fn is an untyped pointer, so the compiler cannot check that a save gets keep's signature
  // and a restore gets give's.
  save.io_fn = reinterpret_cast<void*>(&keep);
  // Set to a value other than 0 so that the 0 expected below shows the handler wrote its result
  // here.
  save.sub = 99;
  (void)ole_display_proc(member.data(), DMSG_SAVE_STATE, &save);
  EXPECT_EQ(save.sub, 0);
  EXPECT_EQ(g_kept, block) << "the storage and picture taken from the piece, unchanged";
  DispMsgBlock gone;
  (void)ole_display_proc(member.data(), DMSG_DESTROY, &gone);
  // The next run: the member record comes back with the display list and its object from the
  // kept bytes.
  const std::vector<uint8_t> saved_record = member;
  DispMsgBlock restore;
  restore.io_fn = reinterpret_cast<void*>(&give);
  (void)ole_display_proc(member.data(), DMSG_RESTORE_STATE, &restore);
  // The number is read again because restoring creates a new object and writes its number into the
  // record.
  const uint32_t number = le::u32(member.data() + kDmHeader);
  ASSERT_NE(number, 0u);
  EXPECT_EQ(ole_obj_block(number), block);
  (void)ole_display_proc(member.data(), DMSG_DESTROY, &gone);
  EXPECT_EQ(ole_obj_live_count(), before);
  // Kept bytes that do not hold together (cut, or a picture beyond the block) make no object.
  for (size_t cut : {size_t(30), block.size() - 1}) {
    // 30 bytes end inside the header; one byte less than the block leaves its stated length beyond
    // the bytes present.
    g_kept.assign(block.begin(), block.begin() + long(cut));
    // Each round works on its own copy, since restoring changes the record.
    std::vector<uint8_t> again = saved_record;
    (void)ole_display_proc(again.data(), DMSG_RESTORE_STATE, &restore);
    // Number 0 marks a member without an object. The member itself remains, so it must still take
    // a draw message, as checked below.
    EXPECT_EQ(le::u32(again.data() + kDmHeader), 0u) << cut;
    EXPECT_EQ(ole_obj_live_count(), before) << cut;
    DispMsgBlock draw;
    EXPECT_EQ(ole_display_proc(again.data(), DMSG_DRAW, &draw), 0) << "draws nothing";
  }
}

TEST(OleMember, ABlockWithoutAPictureRestoresWithNone) {
  const int before = ole_obj_live_count();
  OleBlock f;
  f.bounds = RECT{0, 0, 16, 16};
  const std::vector<uint8_t> data{0xD0, 0xCF, 0x11, 0xE0};
  g_kept = ole_block_write(f, data.data(), uint32_t(data.size()), nullptr, 0);
  // The member is first made from another block, with right edge 42. The right edge of 16 expected
  // after the restore can therefore only come from the kept bytes.
  const std::vector<uint8_t> made = good_block(1);
  std::vector<uint8_t> member;
  ASSERT_TRUE(ole_obj_create(made.data(), uint32_t(made.size()), 1, 0, POINT{0, 0}, &member));
  DispMsgBlock gone;
  (void)ole_display_proc(member.data(), DMSG_DESTROY, &gone);
  DispMsgBlock restore;
  restore.io_fn = reinterpret_cast<void*>(&give);
  (void)ole_display_proc(member.data(), DMSG_RESTORE_STATE, &restore);
  const uint32_t number = le::u32(member.data() + kDmHeader);
  ASSERT_NE(number, 0u) << "the object comes back";
  OleBlock back;
  const std::vector<uint8_t> now = ole_obj_block(number);
  // The block is parsed as well as compared, so the missing picture is confirmed by its stated
  // length of 0.
  ASSERT_TRUE(ole_block_read(now.data(), uint32_t(now.size()), &back));
  EXPECT_EQ(back.picture_length, 0u) << "and has no picture";
  EXPECT_EQ(now, g_kept);
  EXPECT_EQ(dm_bounds(member.data()).right, 16) << "in the bounds of the kept block";
  (void)ole_display_proc(member.data(), DMSG_DESTROY, &gone);
  EXPECT_EQ(ole_obj_live_count(), before);
}

}  // namespace
