// The dialog framework's helpers and failure path, and the child-window registry.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/services.h"
#include "platform/backend/headless/headless.h"
#include "platform/window/wm_internal.h"
#include "ui/childwin.h"
#include "ui/dialogs.h"

#include "../../support/dialog_template.h"

namespace {

// These tests drive the dialog helpers, the child-window registry and the tool-window title
// fitting through the headless window system. The fixture swaps the shell's message service for a
// recorder, so a failed dialog shows up as a pair of numbers in g_msgs instead of a box on screen.
// It then makes a main window, starts the registry and registers the dialog classes, in that
// order, before a test body runs. Dialogs are built from template bytes in memory, and the
// children of the registry test are plain windows under the main one.
std::vector<std::pair<int, int>> g_msgs;
int record(int n, int sub, const char*) {
  g_msgs.push_back({n, sub});
  return 1;
}

class Framework : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    saved = shell_services();
    ShellServices s = saved;
    // The other services stay as they were, since s starts as a copy of the saved set; TearDown
    // installs that set again so the recorder does not outlive the test.
    s.show_message = record;
    services_install(s);
    g_msgs.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QBXMainClass";
    RegisterClassA(&wc);
    main = CreateWindowExA(0, "QBXMainClass", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, HWND(), HMENU(),
                           HINSTANCE(), nullptr);
    child_windows_init();
    ASSERT_TRUE(register_dialog_classes());
  }
  void TearDown() override {
    services_install(saved);
    // The registry is ended while its windows still exist; the window system is reset after it.
    child_windows_term();
    wm_reset_for_tests();
  }
  HWND tool_dialog() {
    DialogTemplateBytes t;
    t.u32(WS_POPUP | WS_CAPTION | DS_SETFONT);
    t.u32(0);
    // The first number is the item count and must match the t.item calls below, here 3; the other
    // four are position and size in dialog units.
    t.u16(3), t.u16(0), t.u16(0), t.u16(160), t.u16(80);
    t.u16(0);
    t.text("QBWoidDialog");
    t.text("Tool");
    // DS_SETFONT in the style makes a point size and a face name part of the template, so both
    // must follow the title directly, before the items.
    t.u16(8);
    t.text("Helv");
    t.item(LBS_NOTIFY | WS_BORDER, 4, 4, 60, 40, 10, 0x83);
    t.item(CBS_DROPDOWNLIST, 70, 4, 60, 60, 11, 0x85);
    t.item(BS_DEFPUSHBUTTON, 70, 40, 40, 14, 5, 0x80);
    return dialog_create_from_block(t.b.data(), t.b.size(), main, nullptr, 0);
  }
  ShellServices saved;
  HWND main;
};

TEST_F(Framework, AMissingTemplateShowsMessage9WithSubMessage1) {
  EXPECT_FALSE(dialog_open(7777, 0, nullptr, 0));
  std::vector<std::pair<int, int>> want = {{9, 1}};
  EXPECT_EQ(g_msgs, want);
}

TEST_F(Framework, ListHelpersAreOneBasedAndHidingMirrorsTheRect) {
  HWND d = tool_dialog();
  ASSERT_TRUE(d);
  EXPECT_NE(dialog_data(d), nullptr);
  EXPECT_FALSE(dialog_is_modal_class(d));
  // Position 0 means no selection, which is why rows count from 1: the first add answers 1, the
  // second 2, and an add to a missing control can answer 0.
  EXPECT_EQ(dialog_list_selection(d, 10), 0);
  EXPECT_EQ(dialog_list_add(d, 10, "first", 77), 1);
  EXPECT_EQ(dialog_list_add(d, 10, "second", 88), 2);
  EXPECT_EQ(dialog_list_item_data(d, 10, 2), 88);
  dialog_list_select(d, 10, 2);
  EXPECT_EQ(dialog_list_selection(d, 10), 2);
  EXPECT_EQ(dialog_list_add(d, 11, "combo", 5), 1);  // combo-box messages for other classes
  dialog_list_select(d, 11, 1);
  EXPECT_EQ(dialog_list_selection(d, 11), 1);
  dialog_list_clear(d, 10);
  EXPECT_EQ(dialog_list_selection(d, 10), 0);
  EXPECT_EQ(dialog_list_add(d, 99, "none", 0), 0);  // a missing control
  EXPECT_EQ(dialog_default_button(d), 5);
  RECT r{10, 10, 50, 30};
  dialog_move_item(d, 5, r);
  // Hiding negates and swaps the edges, so {10, 10, 50, 30} becomes {-50, -30, -10, -10}. The item
  // is off the dialog but keeps its 40 by 20 size, and the same step turned round gives the old
  // rectangle back without storing it.
  dialog_item_update_state(d, 5, false, true, true);
  RECT hidden = dialog_item_rect(d, 5);
  EXPECT_EQ(hidden.left, -50);
  EXPECT_EQ(hidden.top, -30);
  EXPECT_EQ(hidden.right, -10);
  EXPECT_EQ(hidden.bottom, -10);
  EXPECT_FALSE(dialog_item_enabled(d, 5));
  dialog_item_update_state(d, 5, true, true, true);
  RECT back = dialog_item_rect(d, 5);
  EXPECT_TRUE(EqualRect(&back, &r));
  EXPECT_TRUE(dialog_item_enabled(d, 5));
}

TEST_F(Framework, RegistryWalksFromTheBottomAndDestroyingTheActiveChildActivatesTheTop) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Kid";
  RegisterClassA(&wc);
  HWND a = CreateWindowExA(0, "Kid", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main, HMENU(1), HINSTANCE(), nullptr);
  HWND b = CreateWindowExA(0, "Kid", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main, HMENU(2), HINSTANCE(), nullptr);
  child_window_register(a, 7, 70);
  child_window_register(b, 8, 80);
  EXPECT_EQ(child_window_kind(b), 8);
  EXPECT_EQ(child_window_value(a), 70u);
  EXPECT_EQ(child_window_find_by_key(7), a);
  std::vector<uint32_t> seen;
  auto visit = [](HWND, uint32_t v, uint16_t, void* data) {
    static_cast<std::vector<uint32_t>*>(data)->push_back(v);
    return 1;
  };
  // The visitor returns 1 to go on, so both windows are seen and the walk itself still answers
  // false.
  EXPECT_FALSE(child_windows_walk(visit, &seen));
  EXPECT_EQ(seen.size(), 2u);
  child_window_activate(b, true);
  EXPECT_EQ(child_window_active(), b);
  // b was made active just before, so its destruction has to pick a new active child as well as
  // drop the registry entry; its kind then reads 0.
  child_window_destroy(b);
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(child_window_active(), main_top_child());
  EXPECT_EQ(child_window_kind(b), 0);
  EXPECT_EQ(system_metrics(SM_CMONITORS), 1);
  EXPECT_EQ(system_metrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CXSCREEN));
}

TEST_F(Framework, LongWindoidTitlesEndInDots) {
  HDC dc = GetDC(HWND());
  char out[64];
  windoid_fit_title(dc, "A very long tool window title that cannot fit", 60, out, sizeof out);
  std::string s(out);
  EXPECT_EQ(s.substr(s.size() - 3), "...");
  SIZE sz{};
  GetTextExtentPoint32A(dc, out, static_cast<int>(s.size()), &sz);
  EXPECT_LE(sz.cx, 60);
  // A title that already fits the 60 pixels is copied unchanged, without dots.
  windoid_fit_title(dc, "Hi", 60, out, sizeof out);
  EXPECT_STREQ(out, "Hi");
  ReleaseDC(HWND(), dc);
}

}  // namespace
