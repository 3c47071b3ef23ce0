// Opening pieces: user records that the piece cannot take (written by a changed piece) start a
// fresh run, and the old file is renamed aside, never deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build/piecebuild.h"
#include "../open_piece.h"
#include "engine/engine_init.h"
#include "engine/flow/piece.h"
#include "engine/icons/icons.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/timedtask.h"
#include "platform/file/host_path.h"
#include "script/script_init.h"
#include "script/vars/varstore.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"

namespace {

PieceDescription resuming(std::vector<PieceIcon> children) {
  PieceDescription d;
  d.root = icon(kKindMap, "Main", std::move(children));
  std::string err;
  EXPECT_TRUE(piece_icon_set_field(&d.root, "resume", 1, &err)) << err;
  return d;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

long size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

std::string read_bytes(const std::string& path) {
  std::string b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.append(buf, n);
    std::fclose(f);
  }
  return b;
}

void write_bytes(const std::string& path, const std::string& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

FileSpec* spec_of(const std::string& path) {
  FileSpec* s = nullptr;
  EXPECT_EQ(fsp_new_from_path(windows_path_for_host_argument(path).c_str(), &s), 0);
  return s;
}

// The engine over a fresh folder of pieces and records.
class OpenPieceRecords : public testing::Test {
 protected:
  void SetUp() override {
    if (!fsp_manager_exists()) ASSERT_TRUE(fsp_manager_create());
    record_tables_alloc();
    world_init();
    script_init();
    timed_tasks_init();
    varstore_functions_install();
    icons_register_builtin();
    engine_services_install();
    dir = testing::TempDir() + "piece_test_" + std::to_string(getpid()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    mkdir(dir.c_str(), 0755);
  }
  void TearDown() override {
    rec_files_close_all();
    world_term();
    timed_tasks_free();
    modules_reset_flags();
  }
  std::string dir;
};

TEST_F(OpenPieceRecords, RecordsOfAChangedPieceAreRenamedAside) {
  std::string error;
  ASSERT_EQ(piece_build(resuming({icon(kKindCalc, "A")}), (dir + "one.q5r").c_str(), &error), 0) << error;
  ASSERT_EQ(piece_build(resuming({icon(kKindCalc, "B"), icon(kKindCalc, "C")}), (dir + "two.q5r").c_str(), &error), 0)
      << error;
  FileSpec* one = spec_of(dir + "one.q5r");
  FileSpec* two = spec_of(dir + "two.q5r");
  FileSpec* records = spec_of(dir + "p.rec");
  // The first piece leaves its records in p.rec; its first run had no records to set aside.
  ASSERT_EQ(open_piece(one, records, 0), 0);
  EXPECT_FALSE(exists(dir + "p.rec.bad"));
  ASSERT_EQ(ex_save_resume(1), 0);
  close_piece(0);
  ASSERT_TRUE(exists(dir + "p.rec"));
  // Another piece opened with them starts afresh; the first piece's records are kept aside.
  ASSERT_EQ(open_piece(two, records, 0), 0);
  EXPECT_GT(size_of(dir + "p.rec.bad"), 0);
  close_piece(0);
  for (FileSpec* s : {one, two, records}) fsp_dispose(s);
}

// One damaged directory entry of the records (found only when a module restores, or when the
// record is read) never keeps the piece from opening: the file is set aside as it was and the run
// starts afresh, without a message box about the records.
TEST_F(OpenPieceRecords, DamagedRecordsAreSetAsideAndThePieceOpens) {
  struct Case {
    const char* what;
    int entry;       // directory entry of the records file (0: record 1)
    int field;       // byte offset in the 30-byte entry
    uint32_t value;  // stored little-endian (two bytes for the packing)
  };
  const Case cases[] = {
      {"a block that claims 16 MB more than its bytes", 1, 12, 1u << 24},
      {"the module block record claims 16 MB", 0, 12, 1u << 24},
      {"a plain block marked as packed", 1, 16, 2},
      {"a block whose extent runs past the file", 3, 8, 1u << 24},
      {"a block the modules read only when saving", 19, 12, 1u << 24},
  };
  std::string error;
  ASSERT_EQ(piece_build(resuming({icon(kKindCalc, "A"), icon(kKindCalc, "B")}), (dir + "p.q5r").c_str(), &error), 0)
      << error;
  FileSpec* piece = spec_of(dir + "p.q5r");
  FileSpec* records = spec_of(dir + "p.rec");
  for (const Case& c : cases) {
    (void)std::remove((dir + "p.rec").c_str());
    (void)std::remove((dir + "p.rec.bad").c_str());
    ASSERT_EQ(open_piece(piece, records, 0), 0) << c.what;
    ASSERT_EQ(ex_save_resume(1), 0) << c.what;
    close_piece(0);
    std::string b = read_bytes(dir + "p.rec");
    ASSERT_GT(b.size(), 56u) << c.what;
    const uint32_t at = le32(b, 52);  // the directory's offset in the record-file header
    const size_t pos = at + size_t(c.entry) * 30 + size_t(c.field);
    ASSERT_LE(pos + 4, b.size()) << c.what;
    for (int i = 0; i < (c.field == 16 ? 2 : 4); ++i) b[pos + size_t(i)] = char(c.value >> (8 * i));
    write_bytes(dir + "p.rec", b);

    EXPECT_EQ(open_piece(piece, records, 0), 0) << c.what;
    EXPECT_TRUE(ex_run_started()) << c.what;
    // Set aside as the learner had it: its headers and its directory (a restore may have placed
    // bodies in the file's free space before it met the damage; the directory never names them).
    const std::string bad = read_bytes(dir + "p.rec.bad");
    const uint32_t dir_bytes = le32(b, 44);
    ASSERT_EQ(bad.size(), b.size()) << c.what;
    EXPECT_TRUE(bad.compare(0, 106, b, 0, 106) == 0) << c.what;
    EXPECT_TRUE(bad.compare(at, dir_bytes, b, at, dir_bytes) == 0) << c.what;
    // The fresh records are the learner's from now on: they save again.
    EXPECT_EQ(ex_save_resume(1), 0) << c.what;
    close_piece(0);
    EXPECT_TRUE(exists(dir + "p.rec")) << c.what;
    EXPECT_TRUE(read_bytes(dir + "p.rec") != b) << c.what;
  }
  fsp_dispose(piece);
  fsp_dispose(records);
}

}  // namespace

namespace {

TEST(IconTitles, AConditionalIsTitledByItsConditionAndAPieceWithoutAFileIsUntitled) {
  PieceIcon cond = icon(kKindCalc, "stored title");
  cond.subtype = 8;
  PieceCode c;
  c.tag = 1011;
  c.source = "k = 1";
  cond.code.push_back(c);
  PieceDescription d;
  d.root = icon(kKindMap, "Main", {icon(kKindInteraction, "Ask", {cond}), icon(kKindCalc, "Plain")});
  PieceVariable k;
  k.name = "k";
  d.variables.push_back(k);
  OpenPiece p(d, "titles_test_", engine_services_install);
  ASSERT_TRUE(p.ok());
  const int32_t root = int32_t(node_id(1, 1));
  const int32_t ask = int32_t(node_first_child(NodeId(root)));
  const int32_t conditional = int32_t(node_first_child(NodeId(ask)));
  const int32_t plain = int32_t(node_next_sibling(NodeId(ask)));
  char t[64];
  icon_title_text(conditional, t, sizeof t);
  EXPECT_STREQ(t, "k = 1");
  icon_title_text(plain, t, sizeof t);
  EXPECT_STREQ(t, "Plain");
  // A piece that has no file of its own.
  world_entry(1)->flags |= 4;
  icon_title_text(root, t, sizeof t);
  EXPECT_STREQ(t, "[Untitled]");
  world_entry(1)->flags &= uint8_t(~4);
}

}  // namespace
