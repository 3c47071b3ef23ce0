// Opening, saving, saving into another file, closing, and the placement rules that keep the
// last saved image intact.
#include "foundation/le_bytes.h"
#include "fixture.h"
#include "storage/records/recspace.h"

using namespace q5test;

namespace {

class RecFile : public RecordTest {};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 3));
  return v;
}


TEST_F(RecFile, RoundTripCreatesWritesSavesAndReopens) {
  ASSERT_EQ(open("u.rec", 23, kOpenWritable, kKindUserRecords, 1), 0);
  const std::vector<uint8_t> a = pattern(300, 1), b(5000, 0x41), c;
  ASSERT_EQ(put(rec_id(23, 2), -2, a), 0);
  ASSERT_EQ(put(rec_id(23, 3), 2, b), 0);   // packed
  ASSERT_EQ(put(rec_id(23, 9), 2, c), 0);   // empty body
  ASSERT_EQ(rec_file_save(23), 0);
  ASSERT_EQ(rec_file_close(23), 0);
  const std::vector<uint8_t> disk = read_bytes(host("u.rec"));
  ASSERT_GE(disk.size(), 106u);
  EXPECT_EQ(std::string(disk.begin(), disk.begin() + 4), "WSTU");
  EXPECT_EQ(le::i32(&disk[12]), -6);
  EXPECT_EQ(le::i32(&disk[32]), 5);
  ASSERT_EQ(open("u.rec", 23, 0, kKindUserRecords), 0);
  EXPECT_EQ(get(rec_id(23, 2)), a);
  EXPECT_EQ(get(rec_id(23, 3)), b);
  EXPECT_LT(rec_dir_value(rec_id(23, 3), 0), 5000u);
  EXPECT_EQ(rec_dir_value(rec_id(23, 9), 1), 0u);
  RecordDirEntry e9;
  EXPECT_TRUE(rec_dir_lookup(rec_id(23, 9), &e9, nullptr));
  EXPECT_EQ(rec_file_count(23), 3);
}

TEST_F(RecFile, CloseWithoutSaveRestoresTheSavedLength) {
  ASSERT_EQ(open("u.rec", 23, kOpenWritable, kKindUserRecords, 1), 0);
  ASSERT_EQ(put(rec_id(23, 2), -2, pattern(200, 3)), 0);
  ASSERT_EQ(rec_file_save(23), 0);
  ASSERT_EQ(rec_file_close(23), 0);
  const std::vector<uint8_t> saved = read_bytes(host("u.rec"));
  ASSERT_EQ(open("u.rec", 23, kOpenWritable, kKindUserRecords, 1), 0);
  ASSERT_EQ(put(rec_id(23, 2), -2, pattern(9000, 4)), 0);
  ASSERT_EQ(put(rec_id(23, 5), -2, pattern(7000, 5)), 0);
  ASSERT_EQ(rec_file_close(23), 0);
  EXPECT_EQ(read_bytes(host("u.rec")), saved);
}

TEST_F(RecFile, MissingFileOpenedReadOnlyIsRefusedAndEmptyFileNeedsTheFlag) {
  EXPECT_NE(open("none.q5r", 1, 0, kKindPiece), 0);
  write_bytes(host("empty.rec"), {});
  EXPECT_EQ(open("empty.rec", 2, kOpenWritable, kKindUserRecords, 0), kErrDamaged);
  EXPECT_EQ(open("empty.rec", 2, kOpenWritable, kKindUserRecords, 1), 0);
}

TEST_F(RecFile, AFailedSaveLeavesThePreviousImageOpenable) {
  ASSERT_EQ(open("base.rec", 23, kOpenWritable, kKindUserRecords, 1), 0);
  const std::vector<uint8_t> old2 = pattern(400, 9), old3(3000, 0x22);
  ASSERT_EQ(put(rec_id(23, 2), -2, old2), 0);
  ASSERT_EQ(put(rec_id(23, 3), 2, old3), 0);
  ASSERT_EQ(rec_file_save(23), 0);
  ASSERT_EQ(rec_file_close(23), 0);
  const std::vector<uint8_t> base = read_bytes(host("base.rec"));
  const std::vector<uint8_t> new2 = pattern(400, 77), new4 = pattern(6000, 5);
  bool saw_failure = false, saw_success = false;
  for (int k = 0; k < 12; ++k) {
    write_bytes(host("t.rec"), base);
    ASSERT_EQ(open("t.rec", 23, kOpenWritable, kKindUserRecords, 1), 0) << k;
    ASSERT_EQ(put(rec_id(23, 2), -2, new2), 0);
    ASSERT_EQ(put(rec_id(23, 4), 2, new4), 0);
    rec_delete(rec_id(23, 3));
    rec_io_fail_writes_after(k);
    const int32_t r = rec_file_save(23);
    rec_io_fail_writes_after(-1);
    (void)rec_file_close(23);
    ASSERT_EQ(open("t.rec", 23, 0, kKindUserRecords), 0) << "after " << k << " writes";
    if (r != 0) {
      saw_failure = true;
      EXPECT_EQ(get(rec_id(23, 2)), old2) << k;
      EXPECT_EQ(get(rec_id(23, 3)), old3) << k;
      EXPECT_EQ(rec_dir_value(rec_id(23, 4), 1), 0u) << k;
    } else {
      saw_success = true;
      EXPECT_EQ(get(rec_id(23, 2)), new2) << k;
      EXPECT_EQ(get(rec_id(23, 4)), new4) << k;
      EXPECT_EQ(rec_dir_value(rec_id(23, 3), 1), 0u) << k;
    }
    ASSERT_EQ(rec_file_close(23), 0);
  }
  EXPECT_TRUE(saw_failure);
  EXPECT_TRUE(saw_success);
}

TEST_F(RecFile, SaveAsWritesRecordsContiguouslyWithTheDirectoryLast) {
  ASSERT_EQ(open_memory(5), 0);
  ASSERT_EQ(put(rec_id(5, 7), -1, pattern(33, 1)), 0);
  ASSERT_EQ(put(rec_id(5, 2), 2, std::vector<uint8_t>(1000, 0)), 0);
  ASSERT_EQ(put(rec_id(5, 4), 45, pattern(10, 2)), 0);
  ASSERT_EQ(put(rec_id(5, 3), 2, {}), 0);
  FileSpec* out = spec("copy.q5r");
  ASSERT_EQ(fs_create(out), 0);
  OpenFileHandle f = fs_open(out, kFsModeReadWrite);
  ASSERT_TRUE(f);
  ASSERT_EQ(rec_file_save_as(5, f), 0);
  fs_close(f);
  const std::vector<uint8_t> b = read_bytes(host("copy.q5r"));
  ASSERT_GE(b.size(), 106u + 4 * 30);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PCRS");
  const uint8_t* h = &b[32];
  EXPECT_EQ(le::i32(h + 0), 5);
  EXPECT_EQ(le::i32(h + 4), int32_t(b.size()));  // end
  EXPECT_EQ(le::i32(h + 16), 4);                 // entries
  EXPECT_EQ(le::i32(h + 12), 4 * 30);            // directory length
  EXPECT_EQ(le::i32(h + 20), int32_t(b.size()) - 120);
  EXPECT_EQ(le::i32(h + 24), 0);                 // free
  EXPECT_EQ(le::i32(h + 8), le::i32(h + 28));    // data == live
  int64_t pos = 106;
  uint32_t prev = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = &b[b.size() - 120 + size_t(i) * 30];
    EXPECT_GT(le::u32(e), prev);
    prev = le::u32(e);
    const uint32_t stored = le::u32(e + 8);
    if (stored) EXPECT_EQ(le::u32(e + 24), pos);
    else EXPECT_EQ(le::u32(e + 24), 0u);
    pos += stored;
  }
  EXPECT_EQ(pos, int64_t(b.size()) - 120);
  // A second save-as of the same records gives the same bytes.
  FileSpec* again = spec("again.q5r");
  ASSERT_EQ(fs_create(again), 0);
  f = fs_open(again, kFsModeReadWrite);
  ASSERT_EQ(rec_file_save_as(5, f), 0);
  fs_close(f);
  EXPECT_EQ(read_bytes(host("again.q5r")), b);
}

// ---- placement ----------------------------------------------------------------------------------
struct HoleCase {
  const char* what;
  std::vector<FreeExtent> holes;  // in list order
  int32_t take;
  int32_t want_offset;
  std::vector<FreeExtent> after;
};

TEST_F(RecFile, FreeExtentsServeTheSmallestThatFitsAndMerge) {
  const HoleCase cases[] = {
      {"split", {{1000, 100}}, 60, 1000, {{1060, 40}}},
      {"equal lengths: the one earlier in the list (added last)", {{500, 50}, {2000, 50}}, 50, 2000, {{500, 50}}},
      {"best fit", {{500, 20}, {900, 70}, {3000, 400}}, 60, 900, {{960, 10}, {500, 20}, {3000, 400}}},
      {"nothing fits", {{500, 20}}, 60, 0, {{500, 20}}},
  };
  RecordFileSlot s;
  for (const auto& c : cases) {
    rec_holes_reset(&s);
    for (const auto& h : c.holes) rec_hole_add(&s, h.offset, h.length);
    EXPECT_EQ(rec_hole_take(&s, c.take), c.want_offset) << c.what;
    ASSERT_EQ(s.holes.size(), c.after.size()) << c.what;
    int32_t sum = 0;
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(s.holes[i].offset, c.after[i].offset) << c.what;
      EXPECT_EQ(s.holes[i].length, c.after[i].length) << c.what;
      sum += s.holes[i].length;
    }
    EXPECT_EQ(s.header.free_bytes, sum) << c.what;
  }
  rec_holes_reset(&s);
  rec_hole_add(&s, 100, 10);
  rec_hole_add(&s, 120, 10);
  rec_hole_add(&s, 110, 10);  // joins both neighbours
  ASSERT_EQ(s.holes.size(), 1u);
  EXPECT_EQ(s.holes[0].offset, 100);
  EXPECT_EQ(s.holes[0].length, 30);
}

TEST_F(RecFile, BodiesOfTheSavedImageAlwaysMoveAndKeepTheirSpace) {
  ASSERT_EQ(open("p.rec", 23, kOpenWritable, kKindUserRecords, 1), 0);
  RecordFileSlot* s = rec_slot_open(23);
  EXPECT_EQ(s->dir_capacity, 0);
  ASSERT_EQ(put(rec_id(23, 2), -2, pattern(100, 1)), 0);
  EXPECT_EQ(s->dir_capacity, 990);  // the first insert makes room for 33 entries
  RecordDirEntry e;
  ASSERT_TRUE(rec_dir_lookup(rec_id(23, 2), &e, nullptr));
  const uint32_t first = e.offset;
  // Placed since the last save: rewritten in place when the length is the same.
  ASSERT_EQ(put(rec_id(23, 2), -2, pattern(100, 2)), 0);
  ASSERT_TRUE(rec_dir_lookup(rec_id(23, 2), &e, nullptr));
  EXPECT_EQ(e.offset, first);
  ASSERT_EQ(rec_file_save(23), 0);
  // Part of the saved image: the new body goes elsewhere, the old extent is not freed.
  ASSERT_EQ(put(rec_id(23, 2), -2, pattern(100, 3)), 0);
  ASSERT_TRUE(rec_dir_lookup(rec_id(23, 2), &e, nullptr));
  EXPECT_NE(e.offset, first);
  for (const auto& h : s->holes) EXPECT_FALSE(h.offset < int32_t(first + 100) && h.offset + h.length > int32_t(first));
  // Deleting a body placed since the save returns its extent.
  const uint32_t placed = e.offset;
  rec_delete(rec_id(23, 2));
  bool freed = false;
  for (const auto& h : s->holes) freed |= h.offset <= int32_t(placed) && h.offset + h.length >= int32_t(placed + 100);
  EXPECT_TRUE(freed);
}

TEST_F(RecFile, ReadOnlySlotKeepsStoredBodiesInMemory) {
  ASSERT_EQ(open("u.rec", 23, kOpenWritable, kKindUserRecords, 1), 0);
  ASSERT_EQ(put(rec_id(23, 2), -2, pattern(50, 1)), 0);
  ASSERT_EQ(rec_file_save(23), 0);
  ASSERT_EQ(rec_file_close(23), 0);
  const std::vector<uint8_t> before = read_bytes(host("u.rec"));
  ASSERT_EQ(open("u.rec", 23, 0, kKindUserRecords), 0);
  ASSERT_EQ(put(rec_id(23, 3), -2, pattern(80, 2)), 0);
  EXPECT_EQ(get(rec_id(23, 3)), pattern(80, 2));
  EXPECT_EQ(rec_file_save(23), 0);
  ASSERT_EQ(rec_file_close(23), 0);
  EXPECT_EQ(read_bytes(host("u.rec")), before);
}

}  // namespace
