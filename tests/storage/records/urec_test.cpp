// The user records file: creation, blocks and fields, replacing only damaged or foreign files
// (renamed aside), keeping newer ones, the memory-only store and naming after the piece.
#include <sys/stat.h>
#include <cstring>
#include <functional>

#include "fixture.h"
#include "foundation/le_bytes.h"
#include "foundation/taglist.h"
#include "storage/records/urec.h"

using namespace q5test;

namespace {

// Shares one records store between the tests through module-wide state: urec_open sets urec_slot,
// and the block and field calls take no handle and work on whatever is open. A test therefore has
// to open before it writes, and save before it closes if the data is to be read again.
class UserRecords : public RecordTest {
 protected:
  void TearDown() override {
    // The open store and the save target outlive the test object, so both are reset here, even
    // after an ASSERT has cut a test short.
    urec_close();
    urec_set_target(nullptr);
    RecordTest::TearDown();
  }
  // A valid records file holding block 2 with field 7 = "kept".
  std::vector<uint8_t> saved_file() {
    EXPECT_EQ(urec_open(spec("tmp.rec")), 0);
    const uint16_t b = rec_block_new();
    EXPECT_EQ(b, 2);
    // The length 5 counts the terminating zero of "kept".
    EXPECT_EQ(urec_set_field(b, 7, "kept", 5), 0);
    EXPECT_EQ(urec_save(), 0);
    urec_close();
    return read_bytes(host("tmp.rec"));
  }
};

TEST_F(UserRecords, CreatedWrittenSavedAndFoundAgain) {
  EXPECT_EQ(urec_open(spec("u.rec")), 0);
  EXPECT_EQ(urec_slot, 23);
  EXPECT_FALSE(urec_in_memory());
  const uint16_t b = rec_block_new();
  ASSERT_EQ(b, 2);
  ASSERT_EQ(urec_set_field(b, 3, "abc", 4), 0);
  // A field is bytes plus a length: these two are stored without a terminator.
  ASSERT_EQ(urec_set_field(b, 4, "\x01\x02", 2), 0);
  MemHandle raw = bytes_handle({9, 8, 7});
  ASSERT_EQ(rec_block_write(5, raw, 3), 0);
  // Block numbers are record numbers in slot 23, so block 5 is released as rec_id(23, 5).
  rec_release(rec_id(23, 5), 0);
  ASSERT_EQ(urec_save(), 0);
  urec_close();
  EXPECT_EQ(urec_slot, 0);
  ASSERT_EQ(urec_open(spec("u.rec")), 0);
  char buf[8] = {};
  // The result is the stored length, 4 for "abc" with its zero, not the buffer's 8.
  EXPECT_EQ(urec_get_field(2, 3, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "abc");
  int fields = 0;
  // The comma expression counts the field through a, then returns 1, which lets the walk go on:
  // fields 3 and 4 give 2.
  EXPECT_EQ(urec_for_each_field(2, [](uint16_t, void*, uint16_t, void* a, int*) { return ++*static_cast<int*>(a), 1; }, &fields), 0);
  EXPECT_EQ(fields, 2);
  MemHandle h = rec_block_read(5);
  ASSERT_TRUE(h);
  EXPECT_EQ(mem_addr_as<uint8_t>(h)[2], 7);
  rec_release(rec_id(23, 5), 0);
}

TEST_F(UserRecords, AFileTheOpenCreatedGoesAgainWhenClosedUnsaved) {
  struct stat st;
  // Looked for and closed without a save: nothing is left behind.
  ASSERT_EQ(urec_open(spec("n.rec")), 0);
  urec_close();
  EXPECT_NE(stat(host("n.rec").c_str(), &st), 0);
  // Saved once: the file stays.
  ASSERT_EQ(urec_open(spec("n.rec")), 0);
  ASSERT_EQ(urec_set_field(rec_block_new(), 7, "kept", 5), 0);
  ASSERT_EQ(urec_save(), 0);
  urec_close();
  EXPECT_FALSE(read_bytes(host("n.rec")).empty());
  // An empty file that was there before the open is not this module's to remove.
  write_bytes(host("e.rec"), {});
  ASSERT_EQ(urec_open(spec("e.rec")), 0);
  urec_close();
  EXPECT_EQ(stat(host("e.rec").c_str(), &st), 0);
}

TEST_F(UserRecords, OnlyDamagedOrForeignFilesAreReplacedAndThenRenamedAside) {
  const std::vector<uint8_t> good = saved_file();
  // Each change breaks one header rule. Bytes 4 to 7 hold the complement of bytes 0 to 3, so
  // flipping byte 4 counts as damage, while the piece case recomputes them and differs only in
  // kind. The format number at offset 12 falls as formats get newer: -5 is older, -7 newer.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    int32_t want;
    bool replaced;
  } cases[] = {
      {"damaged", [](auto& b) { b[4] ^= 0xFF; }, 0, true},
      {"copyright text", [](auto& b) { std::memcpy(&b[0], "Copyright", 9); }, 0, true},
      {"older format", [](auto& b) { le::put32(&b[12], uint32_t(-5)); }, 0, true},
      {"newer format", [](auto& b) { le::put32(&b[12], uint32_t(-7)); }, kErrFormatNew, false},
      {"a piece, not records", [](auto& b) { std::memcpy(&b[0], "PCRS", 4); le::put32(&b[4], ~le::u32(&b[0])); }, kErrWrongKind, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = good;
    c.change(b);
    write_bytes(host("u.rec"), b);
    (void)std::remove(host("u.rec.bad").c_str());
    EXPECT_EQ(urec_open(spec("u.rec")), c.want) << c.what;
    if (c.replaced) {
      EXPECT_EQ(read_bytes(host("u.rec.bad")), b) << c.what;
      EXPECT_EQ(urec_slot, 23) << c.what;
      char buf[8] = {1};
      // Block 2 with field 7 was in the good file, so a length of 0 shows that nothing was carried
      // over.
      EXPECT_EQ(urec_get_field(2, 7, buf, sizeof buf), 0) << c.what;  // a fresh file
    } else {
      EXPECT_EQ(read_bytes(host("u.rec")), b) << c.what;  // the learner's records are kept
      EXPECT_TRUE(read_bytes(host("u.rec.bad")).empty()) << c.what;
      EXPECT_EQ(urec_slot, 0) << c.what;
    }
    // Also runs after a refused open, when urec_slot is 0, so closing with nothing open has to be
    // harmless.
    urec_close();
  }
}

TEST_F(UserRecords, MemoryOnlyStore) {
  ASSERT_EQ(urec_open(nullptr), 0);
  EXPECT_TRUE(urec_in_memory());
  const uint16_t b = rec_block_new();
  ASSERT_EQ(b, 2);
  ASSERT_EQ(urec_set_field(b, 1, "m", 2), 0);
  char buf[4] = {};
  EXPECT_EQ(urec_get_field(b, 1, buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "m");
  EXPECT_EQ(urec_save(), 0);  // a store without a file is never saved
  // With a save target the records go into that file, which then opens with them.
  FileSpec* target = spec("x.rec");
  urec_set_target(target);
  EXPECT_EQ(urec_save(), 0);
  urec_set_target(nullptr);
  urec_close();
  ASSERT_EQ(urec_open(target), 0);
  EXPECT_FALSE(urec_in_memory());
  // Clears the "m" left from the first read, so the comparison below depends on what the file
  // returns.
  buf[0] = 0;
  EXPECT_EQ(urec_get_field(b, 1, buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "m");
  urec_close();
}

TEST_F(UserRecords, FailedSaveIntoAFileKeepsTheEarlierFile) {
  q5test::write_bytes(host("x.rec"), {'o', 'l', 'd'});
  // A directory occupies the name the save uses for its copy, so the save fails before x.rec is
  // touched.
  ASSERT_EQ(mkdir(host("x~.tmp").c_str(), 0755), 0);  // the copy cannot be written
  ASSERT_EQ(urec_open(nullptr), 0);
  const uint16_t b = rec_block_new();
  ASSERT_EQ(urec_set_field(b, 1, "m", 2), 0);
  urec_set_target(spec("x.rec"));
  EXPECT_NE(urec_save(), 0);
  urec_set_target(nullptr);
  urec_close();
  EXPECT_EQ(q5test::read_bytes(host("x.rec")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(UserRecords, ClosedRecordsLeaveTheBufferAlone) {
  char buf[4] = {'z', 'z', 'z', 0};
  EXPECT_EQ(urec_get_field(2, 1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "zzz");
  EXPECT_FALSE(rec_block_read(2));
}

TEST_F(UserRecords, NamedAfterThePiece) {
  FileSpec* s = spec("x.rec");
  EXPECT_EQ(urec_name_from_piece(s, ""), kErrBadName);
  ASSERT_EQ(urec_name_from_piece(s, "Lesson"), 0);
  char name[300];
  ASSERT_EQ(s->get_name(name, sizeof name), 0);
  EXPECT_STREQ(name, "Lesson.rec");
  const std::string longname(300, 'n');
  ASSERT_EQ(urec_name_from_piece(s, longname.c_str()), 0);
  char folder[300] = {};
  (void)s->get_folder(folder, sizeof folder);
  ASSERT_EQ(s->get_name(name, sizeof name), 0);
  // The 300 letters are cut to fit the folder, then ".rec" adds 4. With a folder of 20 characters,
  // 259 - 3 - 20 - 1 leaves 235 letters and a name of 239.
  EXPECT_EQ(std::strlen(name), 259 - 3 - std::strlen(folder) - 1 + 4);
}

}  // namespace

namespace {

TEST_F(UserRecords, AFileHeldForWritingIsInUse) {
  ASSERT_EQ(open("held.rec", 5, kOpenWritable, kKindUserRecords, 1), 0);
  EXPECT_EQ(rec_file_hold_of(rec_slot_open(5)->path.c_str()), 1);
  EXPECT_EQ(urec_open(spec("held.rec")), kErrAccessDenied);
  EXPECT_EQ(urec_slot, 0);
  (void)rec_file_close(5);
  // Once slot 5 lets go, the same file opens, so the refusal came from the hold and not from the
  // contents.
  EXPECT_EQ(urec_open(spec("held.rec")), 0);
}

}  // namespace
