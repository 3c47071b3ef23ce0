// Opening pieces: user records that the piece cannot take (written by a changed piece) start a
// fresh run, and the old file is renamed aside, never deleted; resuming takes the stored fields
// and shows again what no module keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "build/piecebuild.h"
#include "../open_piece.h"
#include "engine/engine_init.h"
#include "engine/flow/piece.h"
#include "engine/icons/icons.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/timeout.h"
#include "engine/interact/interact.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/timedtask.h"
#include "platform/file/host_path.h"
#include "script/script_init.h"
#include "script/vars/varstore.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"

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

// The stored fields of record 1 changed in a copy of the records file.
void tamper(const std::string& path, int drop, int add) {
  FileSpec* s = spec_of(path);
  ASSERT_EQ(urec_open(s), 0);
  if (drop) fg_delete_field(rec_id(kUserRecordsSlot, 1), uint16_t(drop));
  const uint8_t two[2] = {1, 2};
  if (add) ASSERT_EQ(urec_set_field(1, uint16_t(add), two, 2), 0);
  ASSERT_EQ(urec_save(), 0);
  urec_close();
  fsp_dispose(s);
}

// The engine over a fresh folder of pieces and records.
class OpenPieceRecords : public testing::Test {
 protected:
  void SetUp() override {
    engine_test_start();
    ASSERT_TRUE(fsp_manager_exists());
    engine_services_install();
    dir = testing::TempDir() + "piece_test_" + std::to_string(getpid()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    mkdir(dir.c_str(), 0755);
  }
  // A resuming piece NAME.q5r with these icons opened with its records NAME.rec and stepped until
  // its flow is idle.
  void open_stepped(const std::string& name, std::vector<PieceIcon> icons, FileSpec** piece, FileSpec** records) {
    std::string err;
    ASSERT_EQ(piece_build(resuming(std::move(icons)), (dir + name + ".q5r").c_str(), &err), 0) << err;
    *piece = spec_of(dir + name + ".q5r");
    *records = spec_of(dir + name + ".rec");
    ASSERT_EQ(open_piece(*piece, *records, 0), 0);
    for (int i = 0; i < 100 && !flow_step(); ++i) {
    }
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

// Resuming takes the fields of record 1 as they are stored: a module slot whose field is missing
// starts fresh and the rest of the run is resumed; a field of no module slot is a damaged file
// (5000). The run-word table is 4 bytes per icon number plus 4.
TEST_F(OpenPieceRecords, RestoreTakesTheStoredFields) {
  PieceIcon wait = icon(kKindWait, "W");
  std::string err;
  ASSERT_TRUE(piece_icon_set_field(&wait, "on_key", 1, &err)) << err;
  FileSpec *piece = nullptr, *records = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_stepped("p", {icon(kKindCalc, "A"), wait, icon(kKindCalc, "B")}, &piece, &records));
  const int32_t w = int32_t(node_id(1, 8));
  ASSERT_EQ(flow_regs().icon, w);
  timeout_set_limit(5);
  timeout_set_target(int32_t(node_id(1, 9)));
  ASSERT_EQ(ex_save_resume(1), 0);

  // Slot 7's block names the run-word table: a version word and one word per icon number below
  // the node count (the map, the three icons and the numbers before them).
  uint8_t words_field[16] = {};
  ASSERT_EQ(urec_get_field(1, 7, words_field, sizeof words_field), 10);
  std::vector<uint8_t> words;
  ASSERT_TRUE(ublock_read(le::u16(words_field), &words));
  EXPECT_EQ(words.size(), 4 * node_count(1) + 4);
  EXPECT_EQ(le::u32(words.data()), 1u);
  ex_release_modules();

  struct Case {
    const char* what;
    int drop, add;
    int32_t result;
    double limit;  // TimeOutLimit after the restore
  };
  const Case cases[] = {
      {"all fields", 0, 0, 0, 5},
      {"no time-out field: that slot starts fresh", 19, 0, 0, 0},
      {"no hot-key field", 11, 0, 0, 5},
      {"a field of no module slot", 0, 50, kErrDamaged, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = dir + "copy" + std::to_string(++n) + ".rec";
    std::filesystem::copy_file(dir + "p.rec", copy, std::filesystem::copy_options::overwrite_existing);
    tamper(copy, c.drop, c.add);
    FileSpec* s = spec_of(copy);
    EXPECT_EQ(ex_restore_records(0, s, 1), c.result);
    if (c.result == 0) {
      EXPECT_EQ(flow_regs().icon, w);  // resumed where the run was left
      EXPECT_EQ(timeout_limit(), c.limit);
      // A slot that started fresh has its field again: the next save finds every slot.
      EXPECT_EQ(ex_save_resume(1), 0);
      EXPECT_GT(urec_get_field(1, 19, words_field, sizeof words_field), 0);
      ex_release_modules();
    }
    fsp_dispose(s);
  }
  close_piece(0);
  for (FileSpec* s : {piece, records}) fsp_dispose(s);
}

// The Continue button of a pause is no module's state: a restored run that pauses shows it again.
TEST_F(OpenPieceRecords, APauseShowsItsContinueButtonAgain) {
  PieceIcon path = icon(kKindCalc, "Paused path");
  std::string err;
  ASSERT_TRUE(piece_icon_set_field(&path, "path_pause", 1, &err)) << err;
  FileSpec *piece = nullptr, *records = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_stepped("pause", {icon(kKindDecision, "Once", {path}), icon(kKindCalc, "End")}, &piece, &records));
  const int32_t paused = int32_t(node_id(1, 8));
  ASSERT_EQ(flow_regs().state, kStPause);
  ASSERT_TRUE(button_exists(paused, kButtonContinue));
  ASSERT_EQ(ex_save_resume(1), 0);
  ex_release_modules();
  button_erase(paused, kButtonContinue);
  ASSERT_EQ(ex_restore_records(0, records, 1), 0);
  EXPECT_EQ(flow_regs().state, kStPause);
  EXPECT_TRUE(button_exists(paused, kButtonContinue));
  close_piece(0);
  for (FileSpec* s : {piece, records}) fsp_dispose(s);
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
