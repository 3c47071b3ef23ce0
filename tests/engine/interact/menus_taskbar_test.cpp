// The task-bar option of the menu module: taken from the root at a fresh start, changed by
// ShowTaskBar, kept in the user records, and applied to the window whenever it is shown, activated
// or the engine resumes.
#include <gtest/gtest.h>

#include <vector>

#include "../open_piece.h"
#include "build/piecebuild.h"
#include "engine/interact/interact.h"
#include "foundation/services.h"
#include "script/functions/sysfn.h"
#include "script/lang/value.h"

namespace {

std::vector<int> g_calls;

void fake_taskbar(int on) { g_calls.push_back(on); }

PieceDescription piece(int taskbar) {
  PieceDescription d;
  d.root.type = kKindMap;
  d.root.title = "Main";
  std::string err;
  EXPECT_TRUE(piece_icon_set_field(&d.root, "taskbar", taskbar, &err)) << err;
  return d;
}

class Taskbar : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shell_services();
    ShellServices s = saved_;
    s.window_taskbar = fake_taskbar;
    services_install(s);
    g_calls.clear();
  }
  void TearDown() override { services_install(saved_); }
  ShellServices saved_;
};

void install() {
  interact_install();
  interact_reset();
}

void show_task_bar(int on) {
  sysfn_table_build();
  const int id = sysfn_lookup("ShowTaskBar");
  ASSERT_GT(id, 0);
  ExprValue arg, out;
  value_init(&arg);
  value_init(&out);
  value_set_int(on, &arg);
  sysfn_call_by_id(0, id, 1, &arg, &out);
  EXPECT_EQ(value_int(&out), 0);
  value_free(&out);
  value_free(&arg);
}

}  // namespace

TEST_F(Taskbar, RootOptionAppliedAtStartAndOnEveryShowActivateAndResume) {
  for (int root : {0, 1}) {
    g_calls.clear();
    OpenPiece p(piece(root), "menus_taskbar_", install, interact_reset);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(g_calls, (std::vector<int>{root})) << root;
    EXPECT_EQ(menu_taskbar_option(), root != 0);
    g_calls.clear();
    for (int code : {kModShown, kModActivated, kModResume}) ex_broadcast_code(code);
    EXPECT_EQ(g_calls, (std::vector<int>{root, root, root})) << root;
    // Deactivating and closing take the menu off; they leave the window as it is.
    g_calls.clear();
    for (int code : {kModDeactivated, kModClosing}) ex_broadcast_code(code);
    EXPECT_TRUE(g_calls.empty());
  }
}

TEST_F(Taskbar, ShowTaskBarChangesTheOptionThatLaterShowsFollowAndTheRecordsKeep) {
  OpenPiece p(piece(0), "menus_taskbar_", install, interact_reset);
  ASSERT_TRUE(p.ok());
  g_calls.clear();
  show_task_bar(7);  // any non-zero value is on
  EXPECT_EQ(g_calls, (std::vector<int>{1}));
  ex_broadcast_code(kModShown);
  EXPECT_EQ(g_calls, (std::vector<int>{1, 1}));

  // Saved with the run and applied again when the run is restored.
  uint8_t block[16] = {};
  ModuleRequest save;
  save.code = kModSave;
  save.tag = 10;
  save.resume = block;
  ASSERT_EQ(menus_module(&save), 0);
  show_task_bar(0);
  EXPECT_FALSE(menu_taskbar_option());
  g_calls.clear();
  ModuleRequest restore;
  restore.code = kModRestore;
  restore.tag = 10;
  restore.resume = block;
  ASSERT_EQ(menus_module(&restore), 0);
  EXPECT_TRUE(menu_taskbar_option());
  EXPECT_EQ(g_calls, (std::vector<int>{1}));
}
