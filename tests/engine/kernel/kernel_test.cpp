// The kernel, the module table and the user records' module blocks, over pieces built in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../open_piece.h"
#include "build/piecebuild.h"
#include "engine/engine_init.h"
#include "engine/icons/icons.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "foundation/taglist.h"
#include "foundation/timedtask.h"
#include "platform/backend/backend.h"
#include "platform/file/host_path.h"
#include "platform/win32/system.h"
#include "script/script_init.h"
#include "script/vars/varstore.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"
#include "ui/scrollbar.h"

namespace {

PieceIcon with_field(PieceIcon i, const char* name, int value) {
  std::string err;
  EXPECT_TRUE(piece_icon_set_field(&i, name, value, &err)) << err;
  return i;
}

// A built piece opened in slot 1 with memory-only user records and a fresh run started.
class PieceRun : public OpenPiece {
 public:
  explicit PieceRun(const PieceDescription& d) : OpenPiece(d, "kernel_test_", engine_services_install) {}
  // Steps until the kernel is idle (at most `limit` steps); the icon numbers entered, in order.
  std::vector<int> steps(int limit = 500) {
    if (!icon_log_size()) icon_log_set_size(100);
    const IconLogState before = icon_log_state();
    for (int i = 0; i < limit && !flow_step(); ++i) {
    }
    // The log holds the entered icons, newest first.
    const IconLogState after = icon_log_state();
    int added = after.position - before.position;
    if (added < 0) added += 101;
    std::vector<int> entered;
    for (int n = added - 1; n >= 0; --n) entered.push_back(node_number(NodeId(icon_log_entry(n))));
    return entered;
  }
};

PieceDescription piece(std::vector<PieceIcon> children, bool resume = false) {
  PieceDescription d;
  d.root = icon(kKindMap, "Main", std::move(children));
  if (resume) d.root = with_field(d.root, "resume", 1);
  return d;
}

}  // namespace

TEST(Modules, EverySlotKeepsItsExactBlockSize) {
  PieceRun r(piece({icon(kKindCalc, "A")}));
  ASSERT_TRUE(r.ok());
  const uint16_t sizes[kModuleSlots] = {90, 38, 2, 14, 6, 6, 10, 48, 32, 12, 12, 4,
                                        22, 10, 1, 1, 20, 24, 16, 22, 22, 70, 50};
  for (int s = 1; s <= kModuleSlots; ++s)
    EXPECT_EQ(fg_get_size(rec_id(kUserRecordsSlot, 1), uint16_t(s)), sizes[s - 1]) << "slot " << s;
  // A block of another size (another build of the piece) is refused with 5001.
  uint8_t block[kModuleBufferBytes] = {};
  for (int s = 1; s <= kModuleSlots; ++s) {
    if (s == 15 || s == 16) continue;  // size 0: stored as one byte
    ModuleRequest req{kModRestore, int16_t(sizes[s - 1] + 2), block};
    EXPECT_EQ(ex_send_request(s, &req), 5001) << "slot " << s;
  }
  EXPECT_EQ(ex_send_request(24, nullptr), 5000);
}

namespace {
std::vector<std::pair<int, int>> g_calls;  // (slot, code)
template <int Slot>
int recording(ModuleRequest* req) {
  g_calls.emplace_back(Slot, req->code);
  if (Slot == 5 && req->code == kModFresh) return 8;
  req->tag = 4;
  return 0;
}
}  // namespace

TEST(Modules, AFailingFreshStartReleasesTheSlotsBeforeItInReverse) {
  PieceRun r(piece({icon(kKindCalc, "A")}));
  ASSERT_TRUE(r.ok());
  ex_release_modules();
  ModuleSlot saved[6];
  const ModuleHandler fakes[6] = {nullptr, recording<1>, recording<2>, recording<3>, recording<4>, recording<5>};
  for (int s = 1; s <= 5; ++s) {
    saved[s] = *module_slot(s);
    module_slot(s)->handler = fakes[s];
  }
  g_calls.clear();
  EXPECT_EQ(ex_start_records(nullptr), 8);
  for (int s = 1; s <= 5; ++s) *module_slot(s) = saved[s];
  const std::vector<std::pair<int, int>> want = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1},
                                                 {4, 4}, {3, 4}, {2, 4}, {1, 4}};
  EXPECT_EQ(g_calls, want);
  EXPECT_FALSE(ex_run_started());
}

TEST(Kernel, WalksMapsInOrderAndEndsAtTheRoot) {
  PieceRun r(piece({icon(kKindCalc, "A"), icon(kKindMap, "M", {icon(kKindCalc, "B"), icon(kKindMap, "Empty")}),
               icon(kKindCalc, "C")}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.steps(), (std::vector<int>{1, 7, 8, 9, 10, 11}));
  EXPECT_TRUE(flow_is_ended());
  EXPECT_EQ(flow_step(), 1);  // an ended run only idles
}

TEST(Kernel, TheFirstPendingRequestWinsAndRunsBeforeTheNextStep) {
  PieceRun r(piece({icon(kKindCalc, "A"), icon(kKindCalc, "B")}));
  ASSERT_TRUE(r.ok());
  static int ran = 0;
  ran = 0;
  flow_post_request(kReqCallback, 0, [](int32_t a) { ran = a; }, 1);
  flow_post_request(kReqCallback, 0, [](int32_t a) { ran = a; }, 2);
  const int32_t before = flow_regs().icon;
  EXPECT_EQ(flow_step(), 0);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(flow_regs().icon, before);  // the step ran the request and nothing else
  EXPECT_EQ(flow_pending_request().kind, 0);
}

TEST(Kernel, AJumpLeavesTheDecisionAndItsPath) {
  // Main: decision D (paths P1 = wait, P2), then calc X. The wait holds the flow inside P1.
  PieceIcon wait = with_field(icon(kKindWait, "W"), "on_key", 1);
  PieceIcon d = with_field(icon(kKindDecision, "D", {icon(kKindMap, "P1", {wait}), icon(kKindCalc, "P2")}), "repeat", 2);
  PieceRun r(piece({d, icon(kKindCalc, "X"), icon(kKindCalc, "Y")}));
  ASSERT_TRUE(r.ok());
  r.steps();
  ASSERT_EQ(flow_regs().state, kStWaiting);
  ASSERT_EQ(node_number(NodeId(flow_regs().icon)), 9);  // the wait
  const int32_t x = int32_t(node_id(1, 11));
  flow_jump(x, 1);
  EXPECT_EQ(flow_regs().icon, x);
  EXPECT_EQ(flow_regs().state, kStEnter);
  EXPECT_EQ(jumpop_count(), 0);
  const std::vector<int> after = r.steps();
  EXPECT_EQ(std::vector<int>(after.end() - 2, after.end()), (std::vector<int>{11, 12}));
}

TEST(Kernel, AJumpOutOfACalledPathUnwindsTheCall) {
  PieceRun r(piece({icon(kKindMap, "M", {with_field(icon(kKindWait, "W"), "on_key", 1)}), icon(kKindCalc, "X")}));
  ASSERT_TRUE(r.ok());
  r.steps();  // waits at W
  const int32_t m = int32_t(node_id(1, 7));
  flow_call_icon(m, 1);
  EXPECT_EQ(call_depth(), 1);
  flow_jump(int32_t(node_id(1, 9)), 1);
  EXPECT_EQ(call_depth(), 0);
  EXPECT_EQ(node_number(NodeId(flow_regs().icon)), 9);
}

TEST(Kernel, AWaitReleasedDuringACallTakesEffectAfterTheReturn) {
  PieceRun r(piece({with_field(icon(kKindWait, "W"), "on_key", 1), icon(kKindMap, "Called"), icon(kKindCalc, "X")}));
  ASSERT_TRUE(r.ok());
  r.steps();
  const int32_t w = flow_regs().icon;
  ASSERT_EQ(flow_regs().state, kStWaiting);
  const int32_t called = int32_t(node_id(1, 8));
  flow_push_call(called, int32_t(node_id(1, 1)));
  flow_make_current(called, kStExecute);
  EXPECT_EQ(wait_release(w), 1);  // the saved state of the call entry
  ASSERT_EQ(flow_return(called), 1);
  EXPECT_EQ(flow_regs().icon, w);
  EXPECT_EQ(flow_regs().state, kStLeave);
}

TEST(Sequence, RangesWidenOnlyWhenTheyOverlapAndNumbersNeverPass511) {
  PieceRun r(piece({icon(kKindCalc, "A")}));
  ASSERT_TRUE(r.ok());
  seq_erase_range(10, 20);
  seq_erase_range(15, 25);  // overlaps: widened
  seq_erase_range(26, 30);  // adjacent: separate
  ASSERT_EQ(seq_ranges().size(), 2u);
  EXPECT_EQ(seq_ranges()[0].first, 10);
  EXPECT_EQ(seq_ranges()[0].last, 25);
  EXPECT_TRUE(seq_is_erased(26));
  EXPECT_FALSE(seq_is_erased(31));
  EXPECT_TRUE(seq_is_erased(0));
}

namespace {
int objects_everywhere(int, int) { return 1; }
std::vector<std::string> g_boxes;
}  // namespace

TEST(Sequence, AGivenUpRenumberingTellsOnceAndKeepsHandingOut511) {
  std::vector<PieceIcon> many;
  for (int i = 0; i < 520; ++i) many.push_back(icon(kKindCalc, "C"));
  PieceRun r(piece(many));
  ASSERT_TRUE(r.ok());
  PresentationServices saved = presentation_services();
  PresentationServices p = saved;
  p.objects_in_seq_range = objects_everywhere;
  services_install(p);
  g_boxes.clear();
  backend_set_message_box_observer([](const char*, const char* text, UINT, int) { g_boxes.emplace_back(text); });
  seq_reset_program();
  for (int i = 0; i < 520; ++i) seq_set_bits(int32_t(node_id(1, uint32_t(7 + i))), 1 + i % 511);
  seq_set_counter(511);
  EXPECT_EQ(seq_next(), 511);
  EXPECT_EQ(seq_next(), 511);
  EXPECT_EQ(g_boxes.size(), 1u);
  if (!g_boxes.empty()) EXPECT_NE(g_boxes[0].find("about 500"), std::string::npos);
  backend_set_message_box_observer(nullptr);
  services_install(saved);
}

TEST(Records, RestoredJumpOperationsAndTasksAreChecked) {
  PieceRun r(piece({icon(kKindCalc, "A")}));
  ASSERT_TRUE(r.ok());
  // A jump queue whose stored operation is not one of the program's is refused.
  uint8_t block[kModuleBufferBytes] = {};
  ModuleRequest fresh{kModFresh, 0, block};
  ASSERT_EQ(jumpop_module(&fresh), 0);
  ModuleRequest save{kModSave, 22, block};
  ASSERT_EQ(jumpop_module(&save), 0);
  const uint16_t number = le::u16(block + 20);
  uint8_t op[kJumpOpBytes] = {};
  le::put32(op, 99);
  ASSERT_EQ(ublock_write(number, op, sizeof op), 0);
  le::put32(block + 8, 1);
  ModuleRequest restore{kModRestore, 22, block};
  EXPECT_EQ(jumpop_module(&restore), 5000);
  EXPECT_EQ(jumpop_count(), 0);

  // Stored tasks name their action by number: an unknown action or icon is dropped.
  uint8_t tblock[kModuleBufferBytes] = {};
  ModuleRequest tfresh{kModFresh, 0, tblock};
  ASSERT_EQ(tasks_module(&tfresh), 0);
  MemHandle h = mem_alloc_handle(taglist_empty_size(), kMemMoveZero);
  uint8_t good[40] = {}, bad_action[40] = {}, bad_icon[40] = {};
  le::put16(good, kTaskTimeLimit);
  le::put32(good + 4, node_id(1, 7));
  le::put32(good + 12, 1000);
  le::put16(bad_action, 9);
  le::put16(bad_icon, kTaskTimeLimit);
  le::put32(bad_icon + 4, node_id(1, 900));
  ASSERT_TRUE(taglist_put(&h, 1, good, 40, false));
  ASSERT_TRUE(taglist_put(&h, 2, bad_action, 40, false));
  ASSERT_TRUE(taglist_put(&h, 3, bad_icon, 40, false));
  ASSERT_EQ(ublock_write(le::u16(tblock), mem_addr(h), taglist_size(mem_addr(h), mem_handle_size(h))), 0);
  mem_free_handle(h);
  tasks_remove_all();
  timed_tasks_purge();
  ModuleRequest trestore{kModRestore, 2, tblock};
  EXPECT_EQ(tasks_module(&trestore), 0);
  EXPECT_EQ(tasks_count(), 1);
  EXPECT_TRUE(task_exists(kTaskTimeLimit, int32_t(node_id(1, 7)), 0));
}

TEST(Records, ASavedRunRestoresWhereItStoppedAndASyncWaitResumesAsExecute) {
  PieceRun r(piece({icon(kKindCalc, "A"), with_field(icon(kKindWait, "W"), "on_key", 1), icon(kKindCalc, "B")}, true));
  ASSERT_TRUE(r.ok());
  r.steps();
  ASSERT_EQ(flow_regs().state, kStWaiting);
  uint8_t block[kModuleBufferBytes] = {};
  const uint16_t n = fg_get_block(rec_id(kUserRecordsSlot, 1), 1, block, 90);
  ASSERT_EQ(n, 90);
  flow_regs().state = kStSyncWait;
  ModuleRequest save{kModSave, 90, block};
  ASSERT_EQ(kernel_module(&save), 0);
  flow_reset();
  ModuleRequest restore{kModRestore, 90, block};
  ASSERT_EQ(kernel_module(&restore), 0);
  EXPECT_EQ(node_number(NodeId(flow_regs().icon)), 8);
  EXPECT_EQ(flow_regs().state, kStExecute);
  EXPECT_TRUE(flow_suspended());
  flow_set_suspended(false);
  // A stored current icon that is not an icon of the piece is refused.
  le::put32(block + 66, node_id(1, 999));
  EXPECT_EQ(kernel_module(&restore), 5000);
}

TEST(Decisions, RepeatKindOneEndsAfterOnePath) {
  PieceIcon d = with_field(icon(kKindDecision, "D", {icon(kKindCalc, "P1"), icon(kKindCalc, "P2")}), "repeat", 1);
  PieceRun r(piece({d, icon(kKindCalc, "X")}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.steps(), (std::vector<int>{1, 7, 8, 10}));
  EXPECT_TRUE(flow_is_ended());
}

namespace {
std::vector<std::pair<int, int>> g_erased;
int32_t showing_display(const FlowMessage& m) {
  if (m.code == kMsgEnter) (void)seq_next();  // as a display that shows an object takes a number
  return 0;
}
}  // namespace

TEST(Erasing, APathIsErasedByItsModeAndModeThreeSurvivesItsContainer) {
  PieceIcon p1 = with_field(icon(kKindDisplay, "Erased"), "path_erase_mode", 0);
  PieceIcon p2 = with_field(icon(kKindDisplay, "Kept"), "path_erase_mode", 3);
  PieceIcon d = with_field(icon(kKindDecision, "D", {p1, p2}), "repeat", 2);
  PieceRun r(piece({d, icon(kKindCalc, "X")}));
  ASSERT_TRUE(r.ok());
  const PresentationServices saved = presentation_services();
  PresentationServices p = saved;
  p.erase_seq_range = [](int first, int last) { g_erased.emplace_back(first, last); };
  services_install(p);
  const FlowExecutor old = flow_register_executor(kKindDisplay, showing_display);
  g_erased.clear();
  EXPECT_EQ(r.steps(), (std::vector<int>{1, 7, 8, 9, 10}));
  // Entering the second path erased what the first showed (number 2, to the end); leaving the
  // decision kept the mode-3 path's display (number 3).
  EXPECT_EQ(g_erased, (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_TRUE(seq_is_erased(2));
  EXPECT_FALSE(seq_is_erased(3));
  flow_register_executor(kKindDisplay, old);
  services_install(saved);
}

TEST(IdleTimeOut, FiresOnceAfterTheLimitWithoutInputAndInputRestartsIt) {
  PieceRun r(piece({with_field(icon(kKindWait, "W"), "on_key", 1), icon(kKindCalc, "X"), icon(kKindCalc, "Target")}));
  ASSERT_TRUE(r.ok());
  r.steps();
  ASSERT_EQ(flow_regs().state, kStWaiting);
  presentation_window_set(HWND(1));
  const int32_t target = int32_t(node_id(1, 9));
  engine_services().timeout_set_limit(2);
  engine_services().timeout_set_target(target);
  EXPECT_DOUBLE_EQ(engine_services().timeout_limit(), 2);
  clock_advance_virtual(1500);
  timer_task_run(0x7FFF);
  engine_timeout_input();  // a key or a click: the two seconds start again
  clock_advance_virtual(1500);
  timer_task_run(0x7FFF);
  EXPECT_EQ(flow_regs().state, kStWaiting);
  clock_advance_virtual(600);
  timer_task_run(0x7FFF);
  EXPECT_EQ(flow_regs().icon, target);
  EXPECT_EQ(flow_regs().state, kStEnter);
  EXPECT_DOUBLE_EQ(engine_services().timeout_limit(), 0);  // it fired once
  presentation_window_set(HWND{});
}

namespace {
int failing_save(ModuleRequest* req) {
  if (req->code == kModSave) return 112;  // the disk is full
  return module_plain_block(5, req);
}
}  // namespace

TEST(Records, AFailedSaveOfTheUsersProgressIsAlwaysTold) {
  PieceRun r(piece({with_field(icon(kKindWait, "W"), "on_key", 1)}, true));
  ASSERT_TRUE(r.ok());
  r.steps();
  ModuleSlot saved = *module_slot(5);
  module_slot(5)->handler = failing_save;
  g_boxes.clear();
  backend_set_message_box_observer([](const char*, const char* text, UINT, int) { g_boxes.emplace_back(text); });
  // The ordinary save (force 0, the engine running) fails: the user is told and the caller gets it.
  EXPECT_EQ(ex_save_resume(0), 112);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_NE(g_boxes[0].find("saving the user records"), std::string::npos) << g_boxes[0];
  EXPECT_FALSE(flow_suspended());  // the modules run again afterwards
  backend_set_message_box_observer(nullptr);
  *module_slot(5) = saved;
}

TEST(Kernel, AJumpOutOfAFrameworkRunsItsExitPaneFirst) {
  PieceIcon f = icon(kKindFramework, "F", {icon(kKindMap, "Page", {with_field(icon(kKindWait, "W"), "on_key", 1)})});
  f.entry_pane.push_back(icon(kKindCalc, "In"));
  f.exit_pane.push_back(icon(kKindCalc, "Out"));
  PieceRun r(piece({f, icon(kKindCalc, "X")}));
  ASSERT_TRUE(r.ok());
  // Numbering: F 7, Page 8, W 9, In 10, Out 11, X 12.
  EXPECT_EQ(r.steps(), (std::vector<int>{1, 7, 10, 8, 9}));
  ASSERT_EQ(flow_regs().state, kStWaiting);
  flow_jump(int32_t(node_id(1, 12)), 1);
  EXPECT_EQ(node_number(NodeId(flow_regs().icon)), 11);  // the exit pane runs as a sub-flow
  EXPECT_GT(jumpop_count(), 0);                          // the rest of the jump waits for it
  EXPECT_EQ(r.steps(), (std::vector<int>{11, 12}));
  EXPECT_EQ(jumpop_count(), 0);
  EXPECT_TRUE(flow_is_ended());
}

TEST(Kernel, AJumpToAPageRunsTheEntryPaneOnceThenThatPage) {
  PieceIcon f = icon(kKindFramework, "F", {icon(kKindMap, "P1"), icon(kKindMap, "P2", {icon(kKindCalc, "Inside")})});
  f.entry_pane.push_back(icon(kKindCalc, "In"));
  PieceRun r(piece({with_field(icon(kKindWait, "W"), "on_key", 1), f, icon(kKindCalc, "X")}));
  ASSERT_TRUE(r.ok());
  // Numbering: W 7, F 8, P1 9, P2 10, Inside 11, In 12, X 13.
  EXPECT_EQ(r.steps(), (std::vector<int>{1, 7}));
  flow_jump(int32_t(node_id(1, 10)), 1);
  EXPECT_EQ(r.steps(), (std::vector<int>{12, 10, 11}));
  EXPECT_EQ(flow_regs().state, kStHalted);  // the page ended: the framework waits for navigation
  EXPECT_EQ(container_record(int32_t(node_id(1, 8))).matched, int32_t(node_id(1, 10)));
}

// OldStyleScrollBars holds for the run: a restart of the piece gives the scroll bars their
// ordinary style back.
TEST(Restart, TheOldScrollBarStyleEndsWithTheRun) {
  PieceRun r(piece({with_field(icon(kKindWait, "W"), "on_key", 1)}));
  ASSERT_TRUE(r.ok());
  const ShellServices saved = shell_services();
  ShellServices s = saved;
  s.scrollbar_old_style = scrollbar_set_old_style;
  services_install(s);
  shell_services().scrollbar_old_style(true);  // as OldStyleScrollBars does
  ASSERT_TRUE(scrollbar_old_style());
  ex_restart();
  EXPECT_FALSE(scrollbar_old_style());
  services_install(saved);
}

namespace {
std::vector<std::string> g_screen;
}  // namespace

// Going to another page erases the page left past the framework's kept entry pane with the
// framework's page transition (set before the erase), and the new page takes the transition too.
TEST(Erasing, AFrameworkErasesThePageLeftWithItsPageTransition) {
  PieceIcon f = icon(kKindFramework, "F", {icon(kKindMap, "P1", {icon(kKindDisplay, "D1"), with_field(icon(kKindWait, "W1"), "on_key", 1)}),
                                           icon(kKindMap, "P2", {with_field(icon(kKindWait, "W2"), "on_key", 1)})});
  f = with_field(f, "page_transition", 20);
  f.entry_pane.push_back(icon(kKindDisplay, "Cover"));
  PieceRun r(piece({f}));
  ASSERT_TRUE(r.ok());
  const PresentationServices saved = presentation_services();
  PresentationServices p = saved;
  p.erase_seq_range = [](int first, int last) { g_screen.push_back("erase " + std::to_string(first) + ".." + std::to_string(last)); };
  p.set_transition = [](int kind, int32_t icon, uint16_t option) {
    g_screen.push_back("transition " + std::to_string(kind) + " " + std::to_string(node_number(NodeId(icon))) + " " +
                       std::to_string(option));
    return 0;
  };
  services_install(p);
  const FlowExecutor old = flow_register_executor(kKindDisplay, showing_display);
  // Numbering: F 7, P1 8, D1 9, W1 10, P2 11, W2 12, Cover 13.
  EXPECT_EQ(r.steps(), (std::vector<int>{1, 7, 13, 8, 9, 10}));
  g_screen.clear();
  flow_jump(int32_t(node_id(1, 11)), 3);
  EXPECT_EQ(r.steps(), (std::vector<int>{11, 12}));
  ASSERT_GE(g_screen.size(), 3u);
  EXPECT_EQ(g_screen[0], "transition 20 7 63");
  EXPECT_EQ(g_screen[1].rfind("erase ", 0), 0u) << g_screen[1];
  EXPECT_EQ(g_screen[2], "transition 20 7 63");  // the page entered
  flow_register_executor(kKindDisplay, old);
  services_install(saved);
}
