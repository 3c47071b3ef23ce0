// Opening pieces: user records that the piece cannot take (written by a changed piece) start a
// fresh run, and the old file is renamed aside, never deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "build/piecebuild.h"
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

PieceIcon icon(int kind, const char* title, std::vector<PieceIcon> children = {}) {
  PieceIcon i;
  i.type = kind;
  i.title = title;
  i.children = std::move(children);
  return i;
}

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

TEST(OpenPieceRecords, RecordsOfAChangedPieceAreRenamedAside) {
  if (!fsp_manager_exists()) ASSERT_TRUE(fsp_manager_create());
  record_tables_alloc();
  world_init();
  script_init();
  timed_tasks_init();
  varstore_functions_install();
  icons_register_builtin();
  engine_services_install();
  const std::string dir = testing::TempDir() + "piece_test_" + std::to_string(getpid()) + "/";
  mkdir(dir.c_str(), 0755);
  std::string error;
  ASSERT_EQ(piece_build(resuming({icon(kKindCalc, "A")}), (dir + "one.q5r").c_str(), &error), 0) << error;
  ASSERT_EQ(piece_build(resuming({icon(kKindCalc, "B"), icon(kKindCalc, "C")}), (dir + "two.q5r").c_str(), &error), 0)
      << error;
  FileSpec *one = nullptr, *two = nullptr, *records = nullptr;
  ASSERT_EQ(fsp_new_from_path(windows_path_for_host_argument(dir + "one.q5r").c_str(), &one), 0);
  ASSERT_EQ(fsp_new_from_path(windows_path_for_host_argument(dir + "two.q5r").c_str(), &two), 0);
  ASSERT_EQ(fsp_new_from_path(windows_path_for_host_argument(dir + "p.rec").c_str(), &records), 0);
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
  rec_files_close_all();
  world_term();
  timed_tasks_free();
  modules_reset_flags();
}

}  // namespace
