// The window-state module: the display list, object data, palette and next member id saved into
// the user records and restored; damaged saved blocks; the keyboard focus among objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "platform/backend/headless/headless.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "platform/window/wm_internal.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/dispvars.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/rlist.h"
#include "presentation/display/screen.h"
#include "presentation/image/palette.h"
#include "presentation/text/textfield.h"
#include "storage/records/recmgr.h"
#include "storage/records/urec.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/track.h"
#include "storage/files/fsp.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"
#include "../test_window.h"

namespace gdi {
HWND caret_owner();  // the window that owns the program's caret, null when there is none
}

namespace {

constexpr int32_t kKeyA = 0x41, kKeyB = 0x42;
std::map<uint32_t, std::vector<uint8_t>> g_read;  // member id -> what 67 read under kKeyA
std::vector<std::pair<int32_t, int>> g_focus;    // (icon, sub) of every 62
int g_accept = 1;

// A class that stores its icon number as text under key A (and nothing under B) and answers the
// focus as told.
int32_t note_class(uint8_t* m, int msg, DispMsgBlock* b) {
  if (msg == DMSG_SAVE_STATE) {
    std::string s = "icon" + std::to_string(icon_obj_icon(m));
    MemHandle h = mem_handle_from_bytes(s.data(), uint32_t(s.size()));
    b->sub = uint16_t(reinterpret_cast<ObjDataWrite>(b->io_fn)(h, kKeyA, b->ptr));
    mem_free_handle(h);
    return 0;
  }
  if (msg == DMSG_RESTORE_STATE) {
    MemHandle h = reinterpret_cast<ObjDataRead>(b->io_fn)(kKeyA, b->ptr);
    MemHandle none = reinterpret_cast<ObjDataRead>(b->io_fn)(kKeyB, b->ptr);
    EXPECT_FALSE(none);
    if (h) {
      const auto* p = mem_addr_as<uint8_t>(h);
      g_read[dm_id(m)] = std::vector<uint8_t>(p, p + mem_handle_size(h));
      mem_free_handle(h);
    }
    return 0;
  }
  if (msg == DMSG_FOCUS) {
    g_focus.emplace_back(icon_obj_icon(m), b->sub);
    return b->sub ? g_accept : 0;
  }
  return dispobj_default_handler(m, msg, b);
}

struct Member {
  uint32_t id;
  int32_t icon;
  RECT bounds;
  uint16_t flags;
};
std::vector<Member> members() {
  std::vector<Member> out;
  DisplayMemberList* l = dmlist_global();
  if (!dmlist_lock(l)) return out;
  for (uint8_t* m = dmlist_first(l); m; m = dmlist_next(l, m))
    out.push_back(Member{dm_id(m), is_icon_obj(m) ? icon_obj_icon(m) : 0, dm_bounds(m), dm_flags(m)});
  dmlist_unlock(l);
  return out;
}

class WindowState : public ::testing::Test {
 protected:
  HWND w{};
  uint8_t block[384] = {};
  void SetUp() override {
    w = presentation_test_window("WinStateTest", 64, 48);
    screen_window_set(w);
    dispobj_register_saved_class(5, note_class);
    if (!fsp_manager_exists()) ASSERT_TRUE(fsp_manager_create());
    record_tables_alloc();
    world_init();
    ASSERT_EQ(urec_open(nullptr), 0);
    g_read.clear();
    g_focus.clear();
    g_accept = 1;
    ASSERT_EQ(request(kModFresh, 0), 0);
  }
  void TearDown() override {
    request(kModRelease, 0);
    urec_close();
    rec_files_close_all();
    world_term();
    exwind_reset();
    palette_state_reset();
    screen_window_clear();
    rlist_free_pool();
    wm_reset_for_tests();
    headless_reset();
  }
  int request(int32_t code, int16_t tag) {
    ModuleRequest r;
    r.code = code;
    r.tag = tag;
    r.resume = block;
    int rc = exwind_module_request(&r);
    last_tag = r.tag;
    return rc;
  }
  uint32_t make(int32_t icon, RECT r) {
    std::vector<uint8_t> rec(size_t(kDmHeader), 0);
    dm_set_bounds(rec.data(), r);
    return icon_obj_create(rec, note_class, icon, 0, kDmBack, 0);
  }
  int16_t last_tag = 0;
};

TEST_F(WindowState, SaveThenRestoreKeepsTheListAndEachObjectsData) {
  const uint32_t a = make(101, RECT{0, 0, 10, 10});
  const uint32_t b = make(102, RECT{5, 5, 30, 20});
  // A member that is not an icon object comes back erased.
  std::vector<uint8_t> plain(size_t(kDmHeader), 0);
  le::put16(plain.data(), kDmHeader);
  dm_set_handler(plain.data(), dispobj_default_handler);
  dm_set_flags(plain.data(), kDmBack | kDmShown);
  ASSERT_TRUE(dmlist_append(dmlist_global(), plain.data()));
  const std::vector<Member> before = members();
  const uint32_t next = dmlist_peek_next_id();

  ASSERT_EQ(request(kModSave, 0), 0);
  EXPECT_EQ(last_tag, kExwindModuleTag);
  ASSERT_EQ(request(kModRelease, 0), 0);
  EXPECT_TRUE(members().empty());
  dmlist_set_next_id(1);

  ASSERT_EQ(request(kModRestore, kExwindModuleTag), 0);
  EXPECT_EQ(dmlist_peek_next_id(), next);
  const std::vector<Member> after = members();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].id, before[i].id);
    EXPECT_EQ(after[i].icon, before[i].icon);
    EXPECT_EQ(after[i].bounds.right, before[i].bounds.right);
  }
  EXPECT_FALSE(after[0].flags & kDmErased);
  EXPECT_TRUE(after[2].flags & kDmErased);
  // Each object read back its own blob; the key never written read back as none.
  ASSERT_EQ(g_read.size(), 2u);
  EXPECT_EQ(std::string(g_read[a].begin(), g_read[a].end()), "icon101");
  EXPECT_EQ(std::string(g_read[b].begin(), g_read[b].end()), "icon102");
  // The objects answer their class again.
  EXPECT_TRUE(focus_set(102, 0));
  EXPECT_EQ(g_focus.back(), std::make_pair(int32_t(102), 1));
}

TEST_F(WindowState, ForeignOrDamagedBlocksAreRefused) {
  make(101, RECT{0, 0, 10, 10});
  ASSERT_EQ(request(kModSave, 0), 0);
  EXPECT_EQ(request(kModRestore, 21), 5001);
  // A record length that does not hold: the list is not adopted.
  const uint16_t list = le::u16(block);
  MemHandle h = rec_block_read(list);
  ASSERT_TRUE(h);
  std::vector<uint8_t> bytes(mem_addr_as<uint8_t>(h), mem_addr_as<uint8_t>(h) + mem_handle_size(h));
  rec_release(rec_id(kUserRecordsSlot, list), 0);
  std::vector<uint8_t> bad = bytes;
  le::put16(bad.data() + 2, uint16_t(le::u16(bad.data() + 2) + 40));
  MemHandle nb = mem_handle_from_bytes(bad.data(), uint32_t(bad.size()));
  ASSERT_EQ(rec_block_write(list, nb, uint32_t(bad.size())), 0);
  rec_release(rec_id(kUserRecordsSlot, list), 0);
  EXPECT_EQ(request(kModRestore, kExwindModuleTag), 5001);
  EXPECT_TRUE(members().empty());
  // An index entry that points past the data block: nothing is read, every object is erased.
  MemHandle good = mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size()));
  ASSERT_EQ(rec_block_write(list, good, uint32_t(bytes.size())), 0);
  rec_release(rec_id(kUserRecordsSlot, list), 0);
  const uint16_t index = le::u16(block + 4);
  uint8_t entry[16] = {};
  le::put32(entry, 1);
  le::put32(entry + 4, kKeyA);
  le::put32(entry + 8, 0);
  le::put32(entry + 12, 1000);
  MemHandle ih = mem_handle_from_bytes(entry, 16);
  ASSERT_EQ(rec_block_write(index, ih, 16), 0);
  rec_release(rec_id(kUserRecordsSlot, index), 0);
  g_read.clear();
  EXPECT_EQ(request(kModRestore, kExwindModuleTag), 5001);
  EXPECT_TRUE(g_read.empty());
  for (const Member& m : members()) EXPECT_TRUE(m.flags & kDmErased);
}

TEST_F(WindowState, FocusMovesOnceAndNotifiesActivationOnce) {
  make(101, RECT{0, 0, 10, 10});
  make(102, RECT{0, 0, 10, 10});
  SetActiveWindow(w);
  ASSERT_TRUE(focus_set(101, 0));
  ASSERT_TRUE(focus_set(102, 0));
  // Gained by 102, then lost by 101.
  ASSERT_EQ(g_focus.size(), 3u);
  EXPECT_EQ(g_focus[1], std::make_pair(int32_t(102), 1));
  EXPECT_EQ(g_focus[2], std::make_pair(int32_t(101), 0));
  g_focus.clear();
  EXPECT_TRUE(focus_set(102, 0));  // already there: no message
  EXPECT_TRUE(g_focus.empty());
  // A refusing object keeps the focus where it was.
  g_accept = 0;
  EXPECT_FALSE(focus_set(101, 0));
  int32_t icon = 0;
  uint16_t kind = 0;
  ASSERT_TRUE(focus_get(&icon, &kind));
  EXPECT_EQ(icon, 102);
  g_focus.clear();
  ASSERT_EQ(request(11, 0), 0);  // deactivated: told once
  ASSERT_EQ(request(11, 0), 0);
  ASSERT_EQ(g_focus.size(), 1u);
  EXPECT_EQ(g_focus[0], std::make_pair(int32_t(102), 0));
  // Erasing everything clears the focus.
  erase_all_objects();
  EXPECT_FALSE(focus_get(&icon, &kind));
}

// Text-entry fields answer the focus message: an active field takes the focus when it is made or
// pressed and shows its caret only while it holds the focus and the window is active; an inactive
// field refuses it; an erased field gives it up.
TEST_F(WindowState, EntryFieldsTakeTheFocusAndShowTheCaretWhileTheyHoldIt) {
  SetActiveWindow(w);
  auto make_field = [](int32_t inter, int top, bool active) {
    EntryFieldSpec s;
    s.interaction = inter;
    s.rect[0] = 2, s.rect[1] = top, s.rect[2] = 60, s.rect[3] = top + 12;
    s.active = active ? 1 : 0;
    return entry_field_create(&s);
  };
  auto focused = [] {
    int32_t icon = 0;
    uint16_t kind = 0;
    focus_get(&icon, &kind);
    return std::make_pair(icon, int(kind));
  };
  auto caret_y = [] {
    POINT p{-1, -1};
    if (!gdi::caret_owner()) return -1;
    GetCaretPos(&p);
    return int(p.y);
  };
  constexpr int32_t kA = 0x10009, kB = 0x1000A, kC = 0x1000B;
  ASSERT_EQ(make_field(kA, 2, true), 1);
  EXPECT_EQ(focused(), std::make_pair(kA, 2));  // a new field gets the focus
  EXPECT_EQ(caret_y(), 2);
  ASSERT_EQ(make_field(kB, 20, true), 1);
  EXPECT_EQ(focused(), std::make_pair(kB, 2));
  EXPECT_EQ(caret_y(), 20);  // A lost it: the caret is B's
  // The window's deactivation hides the caret, its activation brings it back.
  ASSERT_EQ(request(11, 0), 0);
  EXPECT_EQ(caret_y(), -1);
  ASSERT_EQ(request(10, 0), 0);
  EXPECT_EQ(caret_y(), 20);
  // A press in A gives A the focus.
  EXPECT_EQ(entry_field_op(kA, kFieldMouseDown, 0, 10, 5), 1);
  entry_field_op(kA, kFieldMouseUp, 0, 10, 5);
  EXPECT_EQ(focused(), std::make_pair(kA, 2));
  EXPECT_EQ(caret_y(), 2);
  // An inactive field refuses the focus and shows no caret; activated again while another holds
  // the focus, it leaves the focus where it is.
  ASSERT_EQ(make_field(kC, 40, false), 1);
  EXPECT_EQ(focused(), std::make_pair(kA, 2));
  EXPECT_FALSE(focus_set(kC, 2));
  entry_field_op(kB, kFieldActivate, 0, 0, 0);
  EXPECT_FALSE(focus_set(kB, 2));
  entry_field_op(kB, kFieldActivate, 1, 0, 0);
  EXPECT_EQ(focused(), std::make_pair(kA, 2));
  // The focused field erased: the focus is free, and the next field activated takes it.
  EXPECT_EQ(entry_field_op(kA, kFieldErase, 0, 0, 0), 1);
  EXPECT_EQ(focused(), std::make_pair(int32_t(0), 0));
  EXPECT_EQ(caret_y(), -1);
  entry_field_op(kC, kFieldActivate, 1, 0, 0);
  EXPECT_EQ(focused(), std::make_pair(kC, 2));
  EXPECT_EQ(caret_y(), 40);
  entry_fields_reset();
}

TEST_F(WindowState, DisplayVariablesAreAnswered) {
  ASSERT_NE(sysvar_table_build(), 0);
  display_variables_install();
  // Every display-object row has its rule (the icon-scoped ones need a piece's icon to be read).
  const std::vector<int> unbuilt = sysvar_unbuilt(kSysVarRead);
  for (const char* name : {"DisplayX", "DisplayY", "DisplayLeft", "DisplayTop", "DisplayWidth", "DisplayHeight",
                           "Layer", "KeyboardFocus", "DirectToScreen"}) {
    const int id = sysvar_find(name);
    ASSERT_GT(id, 0) << name;
    EXPECT_EQ(std::count(unbuilt.begin(), unbuilt.end(), id), 0) << name;
  }
  const std::vector<int> unassigned = sysvar_unbuilt(kSysVarAssign);
  EXPECT_EQ(std::count(unassigned.begin(), unassigned.end(), sysvar_find("DirectToScreen")), 0);
  make(101, RECT{10, 20, 50, 80});
  SetActiveWindow(w);
  ASSERT_TRUE(focus_set(101, 0));
  ExprValue v;
  value_init(&v);
  sysvar_get(0, sysvar_find("KeyboardFocus"), 0, &v);
  EXPECT_EQ(value_int(&v), 101);
  value_free(&v);
}

}  // namespace

// ---- what the module asks of the engine and the plug-ins ---------------------------------------
namespace {

std::vector<std::string> g_calls;  // what the engine and plug-in fakes were asked, in order
int g_eval = 0;                    // the value a watched expression gives (it changes per read)
std::vector<int> g_fired_watch;

class WindowStateHooks : public WindowState {
 protected:
  EngineServices saved_engine = engine_services();
  PluginServices saved_plugins = plugin_services();
  void SetUp() override {
    WindowState::SetUp();
    g_calls.clear();
    g_fired_watch.clear();
    EngineServices e = engine_services();
    e.motion_task_run = [](int on) { g_calls.push_back(on ? "motion on" : "motion off"); };
    e.button_forget = [] { g_calls.push_back("button forgotten"); };
    e.responses_none_active = [] { g_calls.push_back("no responses"); };
    e.mouse_message = [](int m, int32_t x, int32_t y) {
      g_calls.push_back("mouse " + std::to_string(m) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    e.icon_expr_eval = [](int32_t, int, ExprValue* out) {
      value_init(out);
      value_set_int(++g_eval, out);
      return 0;
    };
    e.watch_actions[0] = [](int32_t, int property, ExprValue*, int32_t) { g_fired_watch.push_back(property); };
    services_install(e);
    PluginServices p = plugin_services();
    p.sprite_assets_destroy = [] { g_calls.push_back("sprites destroyed"); };
    p.sprite_assets_forget = [] { g_calls.push_back("sprite index emptied"); };
    services_install(p);
    g_calls.clear();
  }
  void TearDown() override {
    ModuleRequest t{kModPurge, 0, nullptr};
    track_module_handler(&t);
    track_reset();
    services_install(saved_plugins);
    services_install(saved_engine);
    WindowState::TearDown();
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(g_calls);
    return out;
  }
};

using Calls = std::vector<std::string>;

TEST_F(WindowStateHooks, RequestsStartAndStopTheMotionTaskAndForgetWhatTheObjectsHeld) {
  struct Case {
    int32_t code;
    bool suspended;
    Calls calls;
  } cases[] = {
      {6, false, {"motion off"}},
      {7, false, {"motion on"}},
      {13, false, {"motion on"}},
      {13, true, {}},  // shown while suspended: the resume starts it
      {14, false, {"motion off"}},
      {4, false, {"button forgotten", "sprites destroyed"}},
      {5, false, {"no responses", "button forgotten", "sprite index emptied"}},
      {10, false, {}},
  };
  EngineRegisters* regs = engine_services().registers;
  for (const Case& c : cases) {
    if (c.code == 5) {
      ASSERT_EQ(request(kModFresh, 0), 0);
      take();
    }
    regs->suspended = c.suspended;
    EXPECT_EQ(request(c.code, 0), 0);
    regs->suspended = 0;
    EXPECT_EQ(take(), c.calls) << "request " << c.code;
  }
  // Without a window the resume leaves the motion task stopped.
  screen_window_clear();
  EXPECT_EQ(request(7, 0), 0);
  EXPECT_EQ(take(), Calls{});
}

TEST_F(WindowStateHooks, EraseAllTellsTheResponsesAndTheFreshStartErasesEverything) {
  make(101, RECT{0, 0, 10, 10});
  SetActiveWindow(w);
  ASSERT_TRUE(focus_set(101, 0));
  take();
  erase_all_objects();
  EXPECT_EQ(take(), Calls{"no responses"});
  ASSERT_EQ(request(kModFresh, 0), 0);
  EXPECT_EQ(take(), Calls{"no responses"});
}

TEST_F(WindowStateHooks, MouseMessagesReachTheEngineAndTellTheWatches) {
  // Two watches: one on the mouse button event, one on the cursor event.
  EngineServices e = engine_services();
  e.dependency_property = [](int32_t, int property, MemHandle* out) {
    const int kind = property == 3001 ? 6 : 7;
    uint8_t dep[22] = {};
    le::put32(dep + 8, 1u << kind);
    le::put16(dep + 12, uint16_t(kind));
    *out = mem_handle_from_bytes(dep, sizeof dep);
    return 1;
  };
  services_install(e);
  uint8_t track_block[kTrackResumeSize] = {};
  ModuleRequest t{kModFresh, 0, track_block};
  ASSERT_EQ(track_module_handler(&t), 0);
  ASSERT_EQ(track_watch_property(2, 0x10005, 1001, 0, 0), 1);
  ASSERT_EQ(track_watch_property(2, 0x10005, 1002, 0, 0), 1);
  track_settle();
  g_fired_watch.clear();
  struct Case {
    UINT message;
    const char* engine;
    std::vector<int> fired;  // the watched properties that fire at the next settle
  } cases[] = {
      {WM_MOUSEMOVE, "mouse 512 3,4", {1002}},
      {WM_LBUTTONDOWN, "mouse 513 3,4", {1001}},
      {WM_LBUTTONUP, "mouse 514 3,4", {1001}},
      {WM_LBUTTONDBLCLK, "mouse 515 3,4", {}},
      {WM_RBUTTONDOWN, "mouse 516 3,4", {1001}},
      {WM_RBUTTONDBLCLK, "mouse 518 3,4", {}},
      {WM_MBUTTONUP, "mouse 520 3,4", {1001}},
      {WM_MOUSEMOVE - 1, nullptr, {}},
      {WM_MBUTTONDBLCLK + 1, nullptr, {}},
  };
  for (const Case& c : cases) {
    exwind_mouse_message(c.message, 3, 4);
    EXPECT_EQ(take(), c.engine ? Calls{c.engine} : Calls{}) << c.message;
    track_settle();
    EXPECT_EQ(g_fired_watch, c.fired) << c.message;
    g_fired_watch.clear();
  }
}

// A class that records the input-method messages it gets.
std::vector<std::array<int32_t, 3>> g_ime;
int32_t ime_class(uint8_t* m, int msg, DispMsgBlock* b) {
  if (msg == DMSG_IME) {
    g_ime.push_back({b->value, b->x, b->y});
    EXPECT_TRUE(b->dc);
    return 0;
  }
  if (msg == DMSG_FOCUS) return b->sub ? 1 : 0;
  return dispobj_default_handler(m, msg, b);
}

TEST_F(WindowStateHooks, InputMethodMessagesGoToTheFocusedObjectOnly) {
  g_ime.clear();
  EXPECT_FALSE(exwind_ime_message(WM_IME_COMPOSITION, 1, 2)) << "no focus: nobody takes it";
  std::vector<uint8_t> rec(size_t(kDmHeader), 0);
  dm_set_bounds(rec.data(), RECT{0, 0, 8, 8});
  ASSERT_TRUE(icon_obj_create(rec, ime_class, 201, 2, kDmBack, 0));
  SetActiveWindow(w);
  ASSERT_TRUE(focus_set(201, 2));
  EXPECT_FALSE(exwind_ime_message(WM_KEYDOWN, 1, 2));
  EXPECT_TRUE(exwind_ime_message(WM_IME_STARTCOMPOSITION, 0, 0));
  EXPECT_TRUE(exwind_ime_message(WM_IME_COMPOSITION, 0xB0A1, 0x80));
  EXPECT_TRUE(exwind_ime_message(WM_IME_ENDCOMPOSITION, 0, 0));
  ASSERT_EQ(g_ime.size(), 3u);
  EXPECT_EQ(g_ime[0][0], WM_IME_STARTCOMPOSITION);
  EXPECT_EQ(g_ime[1], (std::array<int32_t, 3>{WM_IME_COMPOSITION, 0xB0A1, 0x80}));
  EXPECT_EQ(g_ime[2][0], WM_IME_ENDCOMPOSITION);
}

TEST_F(WindowStateHooks, WithoutAWindowTheClientRectIsTheWorkArea) {
  screen_window_clear();
  RECT r{};
  wind_get_client_rect(&r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
}

}  // namespace

namespace {

std::vector<int32_t> g_idle;
int32_t idle_class(uint8_t* m, int msg, DispMsgBlock* b) {
  if (msg == DMSG_IDLE) g_idle.push_back(icon_obj_icon(m));
  return dispobj_default_handler(m, msg, b);
}

TEST_F(WindowState, TheIdleMessageGoesToEveryIconObjectNewestFirst) {
  for (int32_t icon : {301, 302, 303}) {
    std::vector<uint8_t> rec(size_t(kDmHeader), 0);
    dm_set_bounds(rec.data(), RECT{0, 0, 4, 4});
    ASSERT_TRUE(icon_obj_create(rec, idle_class, icon, 0, kDmBack, 0));
  }
  g_idle.clear();
  exwind_send_idle();
  EXPECT_EQ(g_idle, (std::vector<int32_t>{303, 302, 301}));
}

}  // namespace
