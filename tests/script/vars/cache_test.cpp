// Remembered positions in the variable store never outlive a change of the array: entries
// inserted before a remembered one, deleted entries, a restored store, a released and purged
// store, and a library opening between two reads all still read the right values.
#include <cstring>

#include "vars_fixture.h"

using namespace vtest;

namespace {

class CacheTest : public VarsTest {
 protected:
  int request(int code, int16_t tag) {
    ModuleRequest r{code, tag, var_resume};
    return var_module_handler(&r);
  }
  int set_number(int id, int32_t n, int32_t context = kPiece) { return var_set_number(context, id, 0, n); }
  std::string get_in(int32_t context, int id) {
    ExprValue v;
    var_get(context, id, 0, &v);
    return text_of(&v);
  }
};

TEST_F(CacheTest, InsertsBeforeARememberedEntryMoveIt) {
  ASSERT_EQ(set_number(kSym, 60), 1);
  EXPECT_EQ(get(kSym), "60");
  // Each first read of a lower id inserts its initial value in front of kSym's entry.
  EXPECT_EQ(get(kScore), "0");
  EXPECT_EQ(get(kSym), "60");
  EXPECT_EQ(get(kName), "ab");
  ASSERT_EQ(set_number(kSym, 61), 1);
  EXPECT_EQ(get(kSym), "61");
  EXPECT_EQ(get(kScore), "0") << "the write went to kSym's entry, not to the one now at its old place";
  EXPECT_EQ(get(kName), "ab");
  // Run-time entries of the piece and an icon's entry land around the others.
  int a = dynvar_declare("first", kPiece);
  ASSERT_EQ(set_number(a, 1), 1);
  ASSERT_EQ(var_set_number(kPiece, kScore, kPiece | 10, 9), 1);
  EXPECT_EQ(get(kScore, kPiece | 10), "9");
  EXPECT_EQ(get(kSym), "61");
  EXPECT_EQ(get(a), "1");
  EXPECT_EQ(varstore_count(), 5u);
}

TEST_F(CacheTest, DeletedEntriesAreNotReadThroughOldPositions) {
  int a = dynvar_declare("a", kPiece), b = dynvar_declare("b", kPiece), c = dynvar_declare("c", kPiece);
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(set_number(a, 1), 1);
  ASSERT_EQ(set_number(b, 2), 1);
  ASSERT_EQ(set_number(c, 3), 1);
  EXPECT_EQ(get(c), "3");
  EXPECT_EQ(get(b), "2");
  dynvar_release(kPiece, b);
  EXPECT_EQ(get(b), "") << "a released run-time variable has no entry";
  EXPECT_EQ(get(c), "3");
  ASSERT_EQ(set_number(c, 30), 1);
  EXPECT_EQ(get(a), "1");
  EXPECT_EQ(get(c), "30");
  dynvar_release(kPiece, a);
  EXPECT_EQ(set_number(a, 5), 0) << "no write through a position of a deleted entry";
  EXPECT_EQ(get(c), "30");
  EXPECT_EQ(varstore_count(), 1u);
}

TEST_F(CacheTest, RestoreReleaseAndPurgeForgetPositions) {
  ASSERT_EQ(set_text(kName, "a text long enough for a block"), 1);
  ASSERT_EQ(set_number(kSym, 6), 1);
  int r = dynvar_declare("counter", kPiece);
  ASSERT_EQ(set_number(r, 42), 1);
  ASSERT_EQ(request(kModSave, kVarModuleTag), 0);
  // Change the live store so that positions differ from the saved ones.
  EXPECT_EQ(get(kScore), "0");
  ASSERT_EQ(set_number(kSym, 7), 1);
  dynvar_release(kPiece, r);
  EXPECT_EQ(get(kSym), "7");
  ASSERT_EQ(request(kModRestore, kVarModuleTag), 0);
  EXPECT_EQ(get(kSym), "6");
  EXPECT_EQ(get(r), "42");
  EXPECT_EQ(get(kName), "a text long enough for a block");
  ASSERT_EQ(request(kModRelease, 0), 0);
  EXPECT_EQ(get(kSym), "") << "a released store reads nothing";
  EXPECT_EQ(set_number(kSym, 1), 0);
  fresh();
  EXPECT_EQ(get(kSym), "#done") << "a fresh store starts from the initial values";
  ModuleRequest p{kModPurge, 0, nullptr};
  var_module_handler(&p);
  EXPECT_EQ(get(kSym), "");
  fresh();
  EXPECT_EQ(get(kSym), "#done");
}

// A file in slot 2 declaring "Score"; it becomes a library only when the test says so.
class LibraryCacheTest : public CacheTest {
 protected:
  static constexpr int32_t kLib = 0x20000;
  void SetUp() override {
    CacheTest::SetUp();
    RecordOpenRequest r;
    r.slot = 2;
    r.flags = kOpenWritable;
    r.kind = kKindLibrary;
    ASSERT_EQ(rec_file_open(r), 0);
    PieceDescription d;
    d.library = true;
    d.root.type = 6;
    d.root.title = "Lib";
    d.records = {{2, 63, tag_body({{1, str("Score")}})}, {3, 63, tag_body({{1, stored_int(4)}})}};
    d.index_words = {{kIdxVarNames, 2}, {kIdxVarInitials, 3}};
    std::string err;
    ASSERT_EQ(piece_write_records(d, 2, &err), 0) << err;
  }
  void TearDown() override {
    world_release(2);
    (void)rec_file_close(2);
    CacheTest::TearDown();
  }
};

TEST_F(LibraryCacheTest, ALibraryOpeningBetweenTwoReadsBindsByName) {
  ASSERT_EQ(set_number(kScore, 5), 1);
  EXPECT_EQ(get_in(kLib, 1), "") << "no world in slot 2 yet: nothing to read";
  ASSERT_EQ(world_open(2), 0);
  EXPECT_EQ(get_in(kLib, 1), "4") << "an open file that is no library keeps its own variable";
  ASSERT_EQ(set_number(1, 8, kLib), 1);
  world_set_library(2, 1);
  EXPECT_EQ(get_in(kLib, 1), "5") << "as a library its Score is the piece's score";
  ASSERT_EQ(set_number(1, 9, kLib), 1);
  EXPECT_EQ(get(kScore), "9");
  world_set_library(2, 0);
  EXPECT_EQ(get_in(kLib, 1), "8") << "no longer a library: its own entry again";
  world_set_library(2, 1);
  world_release(2);
  EXPECT_EQ(get_in(kLib, 1), "8") << "a released world's own entries stay in the store";
  ASSERT_EQ(world_open(2), 0);
  world_set_library(2, 1);
  EXPECT_EQ(get_in(kLib, 1), "9");
}

}  // namespace
