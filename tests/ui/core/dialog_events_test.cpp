// The dialog framework's event protocol as the owner of a dialog kind (the engine, through its
// services) sees it: placement, Enter and the default button, the close box, tabs, other windows
// kept enabled or not.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/services.h"
#include "platform/backend/headless/headless.h"
#include "platform/window/wm_internal.h"
#include "ui/childwin.h"
#include "ui/dialogs.h"

#include "../../support/dialog_template.h"

namespace {

struct Seen {
  int event, control, notification, argument;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;
int32_t g_answer_26 = 0;
bool g_own_tabs = false;
int32_t owner(int event, DialogEvent* e) {
  // Moves, sizes, activation and the focus moving between controls are left out of the record.
  const bool focus = event == 10 && (e->notification == 5 || e->notification == 6);
  if (event != 65 && event != 25 && event != 23 && event != 30 && event != 24 && event != 52 && !focus)
    g_seen.push_back({event, e->control, e->notification, e->argument});
  if (event == 26) return g_answer_26;
  if (event == 60 && g_own_tabs) return 1;
  return INT32_MIN;  // the framework's default
}

std::vector<std::pair<WPARAM, LPARAM>> g_tab_msgs;
int g_tab_current = 0;
LRESULT tab_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m >= kTabAdd && m <= kTabSelect) {
    g_tab_msgs.push_back({m, lp});
    if (m == kTabAdd) return wp != 9;  // tab 9 is refused
    if (m == kTabGetCurrent) return g_tab_current;
    if (m == kTabSelect) g_tab_current = int(wp);
    return 1;
  }
  return DefWindowProcA(h, m, wp, lp);
}

class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    saved_e = engine_services();
    saved_s = shell_services();
    EngineServices e = saved_e;
    e.dialog_event = owner;
    services_install(e);
    ShellServices s = saved_s;
    s.show_message = [](int, int, const char*) { return 1; };
    services_install(s);
    g_seen.clear();
    g_answer_26 = 0;
    g_tab_msgs.clear();
    g_tab_current = 0;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QBXMainClass";
    RegisterClassA(&wc);
    WNDCLASSA tc{};
    tc.lpfnWndProc = tab_proc;
    tc.lpszClassName = "custtab";
    RegisterClassA(&tc);
    main = CreateWindowExA(0, "QBXMainClass", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, HWND(), HMENU(),
                           HINSTANCE(), nullptr);
    child_windows_init();
    ASSERT_TRUE(register_dialog_classes());
  }
  void TearDown() override {
    services_install(saved_e);
    services_install(saved_s);
    child_windows_term();
    wm_reset_for_tests();
  }
  // A tool dialog of kind 100: an edit field, OK (1, disabled when asked), Cancel (2), a default
  // push button 5 and, when asked, a tab control 500.
  HWND open_tool(bool ok_disabled, bool with_tab, const POINT* at = nullptr) {
    DialogTemplateBytes t;
    t.u32(WS_POPUP | WS_CAPTION | DS_SETFONT);
    t.u32(0);
    t.u16(with_tab ? 5 : 4), t.u16(0), t.u16(0), t.u16(160), t.u16(80);
    t.u16(0);
    t.text("QBWoidDialog");
    t.text("Find");
    t.u16(8);
    t.text("Helv");
    t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 4, 4, 80, 12, 10, 0x81);
    t.item(BS_PUSHBUTTON | (ok_disabled ? WS_DISABLED : 0), 4, 40, 40, 14, 1, 0x80);
    t.item(BS_PUSHBUTTON, 50, 40, 40, 14, 2, 0x80);
    t.item(BS_DEFPUSHBUTTON, 100, 40, 40, 14, 5, 0x80);
    if (with_tab) t.item(0, 4, 60, 150, 14, 500, 0, "custtab");
    return dialog_create_from_template(100, t.b.data(), t.b.size(), 7, at, 0, HWND());
  }
  std::vector<int> events() const {
    std::vector<int> v;
    for (const Seen& s : g_seen) v.push_back(s.event);
    return v;
  }
  EngineServices saved_e;
  ShellServices saved_s;
  HWND main;
};

TEST_F(Events, SetUpRunsItsEventsAndPlacesTheDialogTopRight) {
  HWND d = open_tool(false, false);
  ASSERT_TRUE(d);
  // Events 48 and 54 at creation, 26, 73 to every dialog, 1 (choose a place), 0, 2, 60, 5, 67, 22, 64.
  std::vector<int> want = {54, 48, 26, 73, 1, 0, 2, 60, 5, 67, 22, 64};
  EXPECT_EQ(events(), want);
  RECT client, wr;
  GetClientRect(main, &client);
  MapWindowPoints(main, HWND(), reinterpret_cast<POINT*>(&client), 2);
  GetWindowRect(d, &wr);
  EXPECT_EQ(wr.top, client.top + 4);
  EXPECT_EQ(wr.right, client.right - 4);
  EXPECT_FALSE(IsWindowEnabled(main)) << "an owner answering 0 to event 26 disables the windows below";
  dialog_close_destroy(d, IDCANCEL, true);
  EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(Events, AnOwnerAnswering2KeepsOtherWindowsEnabled) {
  g_answer_26 = 2;
  HWND d = open_tool(false, false);
  ASSERT_TRUE(d);
  EXPECT_TRUE(IsWindowEnabled(main));
  dialog_close_destroy(d, IDCANCEL, true);
}

TEST_F(Events, EnterGoesToTheDefaultButtonAfterTheOwnerAgrees) {
  HWND d = open_tool(false, false);
  ASSERT_TRUE(d);
  g_seen.clear();
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);  // Enter: no control
  std::vector<Seen> want = {{27, 5, 2, 0}, {10, 5, 2, 0}};
  EXPECT_EQ(g_seen, want);
  EXPECT_TRUE(IsWindow(d));
  dialog_close_destroy(d, IDCANCEL, true);
}

TEST_F(Events, TheCloseBoxWithOkDisabledCancels) {
  HWND d = open_tool(true, false);
  ASSERT_TRUE(d);
  g_seen.clear();
  SendMessageA(d, WM_CLOSE, 0, 0);
  std::vector<int> want = {32, 10, 3, 9, 4, 26};
  EXPECT_EQ(events(), want);
  EXPECT_EQ(g_seen[1].control, 2);
  EXPECT_EQ(g_seen[1].notification, 2);
  EXPECT_FALSE(IsWindow(d));
}

TEST_F(Events, TabsComeFromTheirListAndAChosenTabIsTold) {
  // Without its tab list among the program's resources a dialog with a tab control is not made.
  EXPECT_FALSE(open_tool(false, true));
  g_own_tabs = true;  // the owner fills the tabs itself: set-up goes on
  HWND d = open_tool(false, true);
  ASSERT_TRUE(d);
  g_seen.clear();
  g_tab_msgs.clear();
  // Default tab 3; tabs 2, 3 and a disabled 4.
  const uint8_t list[] = {3, 0, 3, 0, 2, 0, 3, 0, 0xFC, 0xFF};
  EXPECT_EQ(dialog_fill_tabs(d, list, sizeof list, 0), 1);
  std::vector<std::pair<WPARAM, LPARAM>> want_msgs = {
      {kTabAdd, 1}, {kTabAdd, 1}, {kTabAdd, 0}, {kTabDone, 0}, {kTabGetCurrent, 0}, {kTabSelect, 0}};
  EXPECT_EQ(g_tab_msgs, want_msgs);
  EXPECT_EQ(g_tab_current, 3);
  // The first choice needs no veto; a later one asks event 27 first, then tells event 58.
  std::vector<Seen> want = {{58, 500, 2, 3}};
  EXPECT_EQ(g_seen, want);
  g_seen.clear();
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(2, 1), static_cast<LPARAM>(GetDlgItem(d, 500).id));
  want = {{27, 500, 2, 0}, {58, 500, 2, (3 << 16) | 2}};
  EXPECT_EQ(g_seen, want);
  EXPECT_EQ(g_tab_current, 2);
  g_seen.clear();
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(2, 1), static_cast<LPARAM>(GetDlgItem(d, 500).id));
  EXPECT_TRUE(g_seen.empty()) << "the tab shown already";
  // A refused tab, a damaged list.
  const uint8_t refused[] = {0, 0, 2, 0, 9, 0, 2, 0};
  EXPECT_EQ(dialog_fill_tabs(d, refused, sizeof refused, 0), 0);
  const uint8_t short_list[] = {0, 0, 5, 0, 1, 0};
  EXPECT_EQ(dialog_fill_tabs(d, short_list, sizeof short_list, 0), 0);
  dialog_close_destroy(d, IDCANCEL, true);
}

}  // namespace
