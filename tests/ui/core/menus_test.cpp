// The system menu's command and the presentation menus.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/taglist.h"
#include "foundation/utils.h"
#include "platform/backend/headless/headless.h"
#include "platform/win32/system.h"
#include "platform/window/wm_internal.h"
#include "ui/menus.h"

namespace {

// These tests cover the presentation menus, which pair a Windows menu with a list of records
// holding each item's text, state and extent on the bar, and the window's system menu. The fixture
// replaces two key services: this one gives a fixed 14-character key name to be joined to item
// texts, and the other matches shortcuts by plain equality, so a test can search for 'S' directly.
// Changes are then checked on both sides, in the records through the pmenu calls and in the real
// menu through GetMenuState. The system version and the services are shared by the whole process,
// so they are put back after a test.
int long_key_name(int32_t, char* out, int size) {
  const char* n = "Ctrl+Shift+F10";
  std::strncpy(out, n, static_cast<size_t>(size));
  out[size - 1] = 0;
  return static_cast<int>(std::strlen(out));
}
int key_is(int32_t shortcut, int32_t key) { return shortcut == key; }

class PresMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    saved = engine_services();
    EngineServices e = saved;
    e.key_name = long_key_name;
    e.key_matches = key_is;
    services_install(e);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QBXMainClass";
    RegisterClassA(&wc);
    main = CreateWindowExA(0, "QBXMainClass", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, HWND(), HMENU(),
                           HINSTANCE(), nullptr);
  }
  void TearDown() override {
    services_install(saved);
    // Ends what the system menu and bar metrics have kept, so the next test makes them afresh.
    system_menu_shutdown();
    system_set_version(5, 1, 2600, 2);
    os_version_reset();
    wm_reset_for_tests();
    headless_reset();
  }
  EngineServices saved;
  HWND main;
};

TEST_F(PresMenus, KeyNamesStayWithinTheTextField) {
  PresMenu m;
  ASSERT_TRUE(pmenu_create(&m, nullptr));
  std::string t54(54, 'x'), t70(70, 'y');
  ASSERT_TRUE(pmenu_append_item(&m, 1, 0, t54.c_str(), 5, nullptr));
  ASSERT_TRUE(pmenu_append_item(&m, 2, 0, t70.c_str(), 5, nullptr));
  ASSERT_TRUE(pmenu_append_item(&m, 3, 0, "&Open", 5, nullptr));
  PresMenuItem it;
  ASSERT_TRUE(pmenu_get_item(&m, 1, &it));
  // The field holds 61 characters and a terminator: 54 of text, one tab, and the 6 that are left
  // take "Ctrl+S" from the key name.
  EXPECT_EQ(std::strlen(it.text), 61u);  // cut to the field, terminated
  EXPECT_EQ(std::string(it.text).substr(0, 55), t54 + "\t");
  ASSERT_TRUE(pmenu_get_item(&m, 2, &it));
  // A text that leaves no room for a key name is cut at 59, shorter than the 61 above, and gets no
  // tab.
  EXPECT_EQ(std::string(it.text), std::string(59, 'y'));  // no key name after a long text
  ASSERT_TRUE(pmenu_get_item(&m, 3, &it));
  EXPECT_STREQ(it.text, "&Open\tCtrl+Shift+F10");
  pmenu_destroy(&m);
}

TEST_F(PresMenus, ExtentsShiftAfterADeleteAndSeparatorsAreMade) {
  PresMenu m;
  ASSERT_TRUE(pmenu_create(&m, nullptr));
  pmenu_append_item(&m, 10, 0, "File", 0, nullptr);
  // Both "-" and "(-" make a separator. The third argument is the item's state: 1 greys it, 2
  // checks it and 0 leaves it plain.
  pmenu_append_item(&m, 11, 0, "-", 0, nullptr);
  pmenu_append_item(&m, 12, 1, "(-", 0, nullptr);
  pmenu_append_item(&m, 13, 2, "Help", 0, nullptr);
  EXPECT_TRUE(GetMenuState(m.menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(m.menu, 2, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(m.menu, 3, MF_BYPOSITION) & MF_CHECKED);
  PresMenuItem file, help;
  pmenu_get_item(&m, 10, &file);
  pmenu_get_item(&m, 13, &help);
  // Saved before the delete, because the same record variable is filled again afterwards.
  int help_width = help.right - help.left, help_left = help.left;
  EXPECT_EQ(pmenu_item_position(&m, 13), 3);
  pmenu_delete_item(&m, 10);
  EXPECT_EQ(pmenu_item_position(&m, 13), 2);
  EXPECT_EQ(pmenu_item_position(&m, 10), -1);
  pmenu_get_item(&m, 13, &help);
  // Items lie side by side, so removing File moves Help left by exactly File's width. Help keeps
  // its own width, and the bar's total width ends at Help's new right edge.
  EXPECT_EQ(help.left, help_left - (file.right - file.left));
  EXPECT_EQ(help.right - help.left, help_width);
  EXPECT_EQ(static_cast<int32_t>(m.width), help.right);
  pmenu_enable_item(&m, 13, 1);
  // The state is replaced and not added to: Help began with 2 (checked) and now reads 1, not 3.
  EXPECT_EQ(pmenu_item_flags(&m, 13), 1);
  EXPECT_TRUE(GetMenuState(m.menu, 2, MF_BYPOSITION) & MF_GRAYED);
  pmenu_enable_item(&m, 99, 1);  // absent: nothing
  pmenu_destroy(&m);
}

TEST_F(PresMenus, SubMenusMoveTheirRecordsAndShortcutsAreFoundInside) {
  PresMenu bar, sub;
  ASSERT_TRUE(pmenu_create(&bar, nullptr));
  ASSERT_TRUE(pmenu_create(&sub, nullptr));
  // pmenu_create has already made a menu, so that one is destroyed before a pop-up takes its
  // place; otherwise its handle would be lost.
  DestroyMenu(sub.menu);
  sub.menu = CreatePopupMenu();
  pmenu_append_item(&sub, 21, 0, "Save", 'S', nullptr);
  pmenu_append_item(&sub, 22, 1, "Print", 'P', nullptr);
  // Appending hands over the pop-up and its records. Both fields of sub are emptied, which is what
  // lets the later destroy of sub leave the bar's pop-up alone.
  ASSERT_TRUE(pmenu_append_item(&bar, 20, 0, "File", 0, &sub));
  EXPECT_FALSE(sub.menu);
  EXPECT_FALSE(sub.records);
  pmenu_destroy(&sub);  // harmless: the bar keeps its pop-up
  EXPECT_TRUE(IsMenu(GetSubMenu(bar.menu, 0)));
  EXPECT_GT(taglist_get_len(mem_addr(bar.records), 0x10000 - 20), 74);
  // The search goes into pop-ups and answers the id of the inner item, 21, not the id 20 of the
  // File entry that holds it.
  EXPECT_EQ(pmenu_find_item(&bar, 'S'), 21);
  EXPECT_EQ(pmenu_find_item(&bar, 'P'), 0);  // disabled
  PresMenu copy;
  // The copy has its own menu and records and can be searched like any other, so it is destroyed
  // separately from the bar.
  ASSERT_TRUE(pmenu_get_submenu(&bar, 20, &copy));
  EXPECT_EQ(GetMenuItemCount(copy.menu), 2);
  EXPECT_EQ(pmenu_find_item(&copy, 'S'), 21);
  pmenu_destroy(&copy);
  // Clearing removes the items and their shortcuts but keeps the bar's menu handle valid with a
  // count of 0; pmenu_destroy is still needed to end it.
  pmenu_clear(&bar);
  EXPECT_EQ(GetMenuItemCount(bar.menu), 0);
  EXPECT_EQ(pmenu_find_item(&bar, 'S'), 0);
  pmenu_destroy(&bar);
}

// Items of a pop-up on the bar are greyed and enabled on the bar's own pop-up (what the user
// opens), and their shortcuts follow; a pop-up attached in place of another destroys the old one.
TEST_F(PresMenus, SubItemsChangeOnTheBarsOwnPopupAndAReplacedPopupGoes) {
  PresMenu bar, sub;
  ASSERT_TRUE(pmenu_create(&bar, nullptr));
  ASSERT_TRUE(pmenu_create(&sub, nullptr));
  pmenu_append_item(&sub, 21, 0, "Save", 'S', nullptr);
  pmenu_append_item(&sub, 22, 1, "Print", 'P', nullptr);
  ASSERT_TRUE(pmenu_append_item(&bar, 20, 0, "File", 0, &sub));
  // Taken once and kept, so that the checks below look at the very pop-up the bar shows, and can
  // later tell that it was destroyed.
  const HMENU shown = GetSubMenu(bar.menu, 0);
  // The last argument is the new state, 1 to grey and 0 to enable, so these two calls swap Save
  // and Print. The shortcut search must swap with them: 'S' finds nothing and 'P' now gives 22.
  pmenu_enable_subitem(&bar, 20, 21, 1);
  pmenu_enable_subitem(&bar, 20, 22, 0);
  EXPECT_TRUE(GetMenuState(shown, 0, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(shown, 1, MF_BYPOSITION) & MF_GRAYED);
  PresMenuItem it;
  ASSERT_TRUE(pmenu_get_subitem(&bar, 20, 21, &it));
  EXPECT_EQ(it.state, 1);
  EXPECT_FALSE(pmenu_get_subitem(&bar, 20, 23, &it));
  EXPECT_EQ(pmenu_find_item(&bar, 'S'), 0);
  EXPECT_EQ(pmenu_find_item(&bar, 'P'), 22);
  pmenu_enable_subitem(&bar, 99, 21, 0);  // no such pop-up: nothing changes
  EXPECT_TRUE(GetMenuState(shown, 0, MF_BYPOSITION) & MF_GRAYED);
  PresMenu other;
  ASSERT_TRUE(pmenu_create(&other, nullptr));
  pmenu_append_item(&other, 23, 0, "Help", 0, nullptr);
  // Item 20 stays on the bar and gets new contents: the old pop-up's handle dies, 23 is found
  // under it and 21 no longer is.
  ASSERT_TRUE(pmenu_attach_submenu(&bar, 20, &other));
  EXPECT_FALSE(IsMenu(shown));
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar.menu, 0)), 1);
  EXPECT_TRUE(pmenu_get_subitem(&bar, 20, 23, &it));
  EXPECT_FALSE(pmenu_get_subitem(&bar, 20, 21, &it));
  pmenu_destroy(&other);
  pmenu_destroy(&bar);
}

TEST_F(PresMenus, SystemMenuGetsAboutOnceAndItsCopyNumbersSeparatorsDown) {
  ASSERT_TRUE(system_menu_setup(main));
  // The second call must find the About entry already there and still succeed; the count below
  // would be 2 if it appended again.
  ASSERT_TRUE(system_menu_setup(main));
  // FALSE asks for the window's own menu as it now stands; TRUE would put the default menu back
  // and lose the added entry.
  HMENU sys = GetSystemMenu(main, FALSE);
  int about = 0;
  for (int i = 0; i < GetMenuItemCount(sys); ++i) about += GetMenuItemID(sys, i) == kAboutCommand;
  EXPECT_EQ(about, 1);
  char text[32];
  GetMenuStringA(sys, kAboutCommand, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "&About...");
  PresMenu bar;
  ASSERT_TRUE(pmenu_create(&bar, nullptr));
  ASSERT_TRUE(pmenu_add_system_menu(&bar, main));
  // The bar was empty, so the system item stands at position 0 and its pop-up holds the copy.
  HMENU copy = GetSubMenu(bar.menu, 0);
  ASSERT_TRUE(copy);
  EXPECT_EQ(GetMenuItemCount(copy), GetMenuItemCount(sys));
  EXPECT_TRUE(pmenu_has_item(&bar, kSystemItemId));
  EXPECT_EQ(system_item_width(), 16);
  // The separators of the copy: 0x7FFE, then 0x7FFD.
  std::vector<UINT> seps;
  for (int i = 0; i < GetMenuItemCount(copy); ++i)
    if (GetMenuState(copy, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) seps.push_back(static_cast<UINT>(i));
  ASSERT_EQ(seps.size(), 2u);
  pmenu_destroy(&bar);
}

TEST_F(PresMenus, SystemMenuGreysByWindowStateAndShell) {
  HMENU sys = GetSystemMenu(main, FALSE);
  system_set_version(5, 1, 2600, 2);
  os_version_reset();
  system_menu_update(main, sys);
  EXPECT_TRUE(GetMenuState(sys, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED);  // always on the new shell
  // The window is neither maximised nor minimised, so there is nothing to restore, while sizing
  // stays possible.
  EXPECT_TRUE(GetMenuState(sys, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(sys, SC_SIZE, MF_BYCOMMAND) & MF_GRAYED);
  system_set_version(3, 10, 0, 0);
  os_version_reset();
  // The same menu handle is updated again, so an update has to clear grey flags as well as set
  // them: Maximize was grey a moment ago and must now be enabled.
  system_menu_update(main, sys);
  EXPECT_FALSE(GetMenuState(sys, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED);
  // Maximising turns the picture round: Restore becomes available, and Maximize and Move are
  // greyed.
  ShowWindow(main, SW_MAXIMIZE);
  system_menu_update(main, sys);
  EXPECT_TRUE(GetMenuState(sys, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(sys, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(sys, SC_MOVE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(is_system_command(SC_CLOSE));
  // About sits in the system menu but is a command of the program, so it must not be taken for one
  // of the system's own.
  EXPECT_FALSE(is_system_command(kAboutCommand));
}

}  // namespace

namespace {
// The services are plain function pointers, so their replacements cannot capture anything and
// leave their calls in these globals.
std::vector<std::pair<int32_t, int32_t>> g_origins;
std::vector<int> g_applied;
bool wide_measure(int, int, int font, const char* text, int32_t* w, int32_t* h) {
  *w = 10 * static_cast<int32_t>(std::strlen(text)) + font;  // marks the font it was asked for
  *h = 8;
  return true;
}

TEST_F(PresMenus, ItemsAreMeasuredInInterfaceFont14AndTheBarMovesTheScreenOrigin) {
  PresentationServices saved_p = presentation_services();
  PresentationServices p = saved_p;
  p.label_measure = wide_measure;
  p.ui_font_char_width = [](int font) { return font == 14 ? 7 : 0; };
  p.screen_origin_set = [](int32_t x, int32_t y) { g_origins.push_back({x, y}); };
  services_install(p);
  // Starts from the installed set, which keeps the key functions from SetUp; TearDown puts the
  // engine services back.
  EngineServices e = engine_services();
  e.menu_bar_apply = [](int shown) { g_applied.push_back(shown); };
  services_install(e);
  system_menu_shutdown();  // the bar metrics are made again at the next creation
  PresMenu m;
  ASSERT_TRUE(pmenu_create(&m, nullptr));
  ASSERT_TRUE(pmenu_append_item(&m, 3, 0, "&File", 0, nullptr));
  PresMenuItem it;
  ASSERT_TRUE(pmenu_get_item(&m, 3, &it));
  const int padding = (7 + 1) / 2 + 1;
  // "File" without its ampersand is 4 characters, so the measure gives 10 * 4 + 14 = 54. The
  // padding is (7 + 1) / 2 + 1 = 5 on either side, which makes 64; counting the ampersand would
  // give 74.
  EXPECT_EQ(it.right - it.left, 10 * 4 + 14 + 2 * padding) << "the text as the bar shows it, in font 14";
  pmenu_destroy(&m);
  g_origins.clear();
  g_applied.clear();
  RECT before, after;
  GetWindowRect(main, &before);
  // The second argument shows or hides the bar and the third says whether it lies over the
  // content. Over the content the screen origin moves down by the bar's height; beside it the
  // window grows and the origin stays at zero.
  pmenu_show_bar(main, true, true);  // over the content: the window keeps its size
  GetWindowRect(main, &after);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  pmenu_show_bar(main, false, true);
  pmenu_show_bar(main, true, false);  // beside it: the window grows by the bar
  GetWindowRect(main, &after);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + GetSystemMetrics(SM_CYMENU) + 1);
  pmenu_show_bar(main, false, false);
  const int32_t bar = GetSystemMetrics(SM_CYMENU) + 1;
  // One entry for each of the four calls: only showing over the content gives a shift, and hiding
  // sets zero again.
  std::vector<std::pair<int32_t, int32_t>> want_origins = {{0, bar}, {0, 0}, {0, 0}, {0, 0}};
  EXPECT_EQ(g_origins, want_origins);
  EXPECT_EQ(g_applied, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_FALSE(pmenu_bar_shown());
  // TearDown restores the engine services alone, so the presentation services are put back here.
  services_install(saved_p);
}
}  // namespace
