// Resuming from the user records: the restore takes the fields as they are stored. A module slot
// whose field is missing starts fresh and the rest of the run is resumed; a field of no module
// slot is a damaged file (5000). The run-word table is 4 bytes per icon number plus 4. What no
// module keeps (the Continue button of a pause) is shown again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build/piecebuild.h"
#include "engine/engine_init.h"
#include "engine/flow/piece.h"
#include "engine/icons/icons.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/timeout.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/timedtask.h"
#include "platform/file/host_path.h"
#include "script/script_init.h"
#include "script/vars/varstore.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"

namespace {

PieceIcon icon(int kind, const char* title) {
  PieceIcon i;
  i.type = kind;
  i.title = title;
  return i;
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

class ResumeRecords : public testing::Test {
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
    mkdir(dir.c_str(), 0755);
  }
  void TearDown() override {
    rec_files_close_all();
    world_term();
    timed_tasks_free();
    modules_reset_flags();
  }
  const std::string dir = testing::TempDir() + "resume_test_" + std::to_string(getpid()) + "/";
};

TEST_F(ResumeRecords, RestoreTakesTheStoredFields) {
  PieceDescription d;
  PieceIcon wait = icon(kKindWait, "W");
  std::string err;
  ASSERT_TRUE(piece_icon_set_field(&wait, "on_key", 1, &err)) << err;
  d.root = icon(kKindMap, "Main");
  d.root.children = {icon(kKindCalc, "A"), wait, icon(kKindCalc, "B")};
  ASSERT_TRUE(piece_icon_set_field(&d.root, "resume", 1, &err)) << err;
  ASSERT_EQ(piece_build(d, (dir + "p.q5r").c_str(), &err), 0) << err;
  FileSpec* piece = spec_of(dir + "p.q5r");
  FileSpec* records = spec_of(dir + "p.rec");
  ASSERT_EQ(open_piece(piece, records, 0), 0);
  for (int i = 0; i < 100 && !flow_step(); ++i) {
  }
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
TEST_F(ResumeRecords, APauseShowsItsContinueButtonAgain) {
  PieceDescription d;
  PieceIcon path = icon(kKindCalc, "Paused path");
  std::string err;
  ASSERT_TRUE(piece_icon_set_field(&path, "path_pause", 1, &err)) << err;
  PieceIcon decision = icon(kKindDecision, "Once");
  decision.children = {path};
  d.root = icon(kKindMap, "Main");
  d.root.children = {decision, icon(kKindCalc, "End")};
  ASSERT_TRUE(piece_icon_set_field(&d.root, "resume", 1, &err)) << err;
  ASSERT_EQ(piece_build(d, (dir + "pause.q5r").c_str(), &err), 0) << err;
  FileSpec* piece = spec_of(dir + "pause.q5r");
  FileSpec* records = spec_of(dir + "pause.rec");
  ASSERT_EQ(open_piece(piece, records, 0), 0);
  for (int i = 0; i < 100 && !flow_step(); ++i) {
  }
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
