// Dialog manager, standard controls and menus, driven by scripted keys and clicks on the headless
// backend, with golden captures (tests/platform/window/golden/; a missing golden is written and
// the test reports it; Q5W_UPDATE_GOLDEN=1 rewrites them after an intended change).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend/headless/headless.h"
#include "platform/win32/dialog.h"
#include "platform/win32/menu.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "platform/window/input.h"
#include "platform/window/wm_internal.h"

#include "../../support/dialog_template.h"
#include "../../support/png_golden.h"

namespace {
namespace fs = std::filesystem;

// ---- a template builder ----------------------------------------------------------------------
struct Ctl {
  DWORD style;
  // Position and size are in dialog units, which the dialog manager scales by the dialog's font,
  // not in pixels.
  short x, y, cx, cy;
  WORD id;
  WORD cls;  // 0x80 button, 0x81 edit, 0x82 static, 0x83 listbox, 0x85 combobox
  const char* text;
};

// Writes a dialog template in memory order: the fixed header, menu, class, title, font, then one
// item per control. The count in the header is taken from ctls, so it agrees with the items that
// follow.
std::vector<uint8_t> dialog_template(DWORD style, const char* title, short cx, short cy, const std::vector<Ctl>& ctls) {
  DialogTemplateBytes t;
  // The point size and face name below are part of a template only when DS_SETFONT is set. Without
  // the bit a reader would take them for the first control.
  t.u32(style | DS_SETFONT);
  t.u32(0);
  t.u16(static_cast<uint32_t>(ctls.size()));
  t.u16(10);
  t.u16(10);
  t.u16(static_cast<uint16_t>(cx));
  t.u16(static_cast<uint16_t>(cy));
  // Two zero words stand for no menu and the default dialog class.
  t.u16(0);
  t.u16(0);
  t.text(title);
  t.u16(8);
  t.text("MS Sans Serif");
  for (const Ctl& c : ctls) t.item(c.style, c.x, c.y, c.cx, c.cy, c.id, c.cls, nullptr, c.text);
  return t.b;
}

// ---- goldens -----------------------------------------------------------------------------------
void expect_png_golden(const fs::path& actual, const char* name) {
  // The golden directory is found from this source file's path, so the result does not depend on
  // the working directory.
  q5test::expect_png_golden(actual, fs::path(__FILE__).parent_path() / "golden" / name);
}

fs::path temp_png(const char* name) { return fs::path(testing::TempDir()) / (std::string("actual_") + name); }

void expect_window_golden(HWND h, const char* name) {
  fs::path actual = temp_png(name);
  // A failed assertion here ends only this helper, which skips the comparison, and the calling
  // test goes on.
  ASSERT_TRUE(headless_capture_window_png(h, actual.string()));
  expect_png_golden(actual, name);
}

// ---- fixtures ----------------------------------------------------------------------------------
struct Seen {
  std::vector<std::pair<UINT, WPARAM>> commands;  // WM_COMMAND / WM_SYSCOMMAND with wParam
  // The high word of lParam for each pop-up about to open, which is 1 for the system menu and 0
  // for others.
  std::vector<UINT> init_popups;
};
Seen g_seen;

// Records the commands a menu or accelerator sends to the host. Commands it records are answered
// here with 0, so a recorded close does not destroy the host window.
LRESULT host_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COMMAND: g_seen.commands.push_back({m, wp}); return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off
      // before comparing with SC_CLOSE.
      if ((wp & 0xFFF0) == SC_CLOSE || wp == 30002) {
        g_seen.commands.push_back({m, wp});
        return 0;
      }
      return DefWindowProcA(h, m, wp, lp);
    case WM_INITMENUPOPUP: g_seen.init_popups.push_back(HIWORD(lp)); return 0;
    default: return DefWindowProcA(h, m, wp, lp);
  }
}

class Ui : public ::testing::Test {
 protected:
  // Gives each test a clean window manager, a US layout, empty records and a new host window. The
  // reset comes first because registering the class again succeeds only once the earlier
  // registration is gone.
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    input_set_keyboard_layout("us");
    g_seen = Seen{};
    WNDCLASSA wc{};
    wc.lpfnWndProc = host_proc;
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = "QBXMainClass";
    ASSERT_NE(RegisterClassA(&wc), 0);
    host = CreateWindowExA(0, "QBXMainClass", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, HWND(), HMENU(),
                           HINSTANCE(), nullptr);
    ASSERT_TRUE(host);
    input_set_main_window(host);  // scripted points are relative to it
  }
  void TearDown() override {
    // The input side lets go of the host before the reset takes its window away.
    input_set_main_window(HWND());
    wm_reset_for_tests();
    headless_reset();
  }
  // Parses the script and hands it to the headless backend. A parse error fails the test with the
  // first message, and no script is set.
  static void script(const char* text) {
    InputScript s;
    std::vector<std::string> errors;
    parse_input_script(text, &s, &errors);
    ASSERT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    headless_set_script(s, ".");
  }
  // Runs the loop until the script has been delivered and the queue is empty.
  static void pump() {
    MSG m;
    // The loop is bounded so that a script that never finishes ends the pump instead of hanging
    // the test.
    for (int i = 0; i < 100000; ++i) {
      if (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      } else if (headless_script_done()) {
        break;
      }
    }
  }
  HWND host;
};

// ---- dialogs -----------------------------------------------------------------------------------
struct DialogResult {
  std::string text;
  // form_proc stores the state of check box 102 here, while the radio button test stores a bit
  // mask of three buttons.
  UINT checked = 0;
  int commands = 0;
};
DialogResult g_result;

// Keeps the dialog's final contents in g_result, read while the controls still exist. It ends with
// 7 or 8 rather than IDOK or IDCANCEL, so a caller can tell that the value given to EndDialog is
// what comes back.
INT_PTR form_proc(HWND h, UINT m, WPARAM wp, LPARAM) {
  // TRUE lets the dialog manager set the focus itself, to the first tab stop, which is edit 101.
  if (m == WM_INITDIALOG) return TRUE;
  if (m == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    char buf[64];
    GetDlgItemTextA(h, 101, buf, sizeof buf);
    g_result.text = buf;
    g_result.checked = IsDlgButtonChecked(h, 102);
    EndDialog(h, LOWORD(wp) == IDOK ? 7 : 8);
    return TRUE;
  }
  if (m == WM_COMMAND) ++g_result.commands;
  return FALSE;
}

// WS_GROUP on 103 starts the radio group and WS_GROUP on OK ends it, so arrow keys and automatic
// unchecking stay between 103 and 104. The label stands just before the edit because its mnemonic
// leads to the next control.
std::vector<uint8_t> form() {
  return dialog_template(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "Form", 160, 90,
                         {{SS_LEFT, 6, 8, 30, 8, 100, 0x82, "&Name:"},
                          {WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 40, 6, 110, 12, 101, 0x81, ""},
                          {BS_AUTOCHECKBOX | WS_TABSTOP, 40, 24, 100, 10, 102, 0x80, "&Remember"},
                          {BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 40, 38, 50, 10, 103, 0x80, "&One"},
                          {BS_AUTORADIOBUTTON, 95, 38, 50, 10, 104, 0x80, "&Two"},
                          {BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 40, 66, 50, 14, IDOK, 0x80, "OK"},
                          {BS_PUSHBUTTON | WS_TABSTOP, 100, 66, 50, 14, IDCANCEL, 0x80, "Cancel"}});
}

TEST_F(Ui, ModalDialogTakesTypedTextTabSpaceAndEnter) {
  g_result = {};
  std::vector<uint8_t> t = form();
  // Typing goes into edit 101, Tab moves to the check box, Space checks it and Return presses the
  // default button. The script is set first because the dialog call runs its own message loop and
  // returns only when the dialog ends.
  script("at 10 text \"Ada\"\nat 20 key Tab\nat 30 key Space\nat 40 key Return\n");
  INT_PTR r = DialogBoxIndirectParamA(HINSTANCE(), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), host, form_proc, 0);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(g_result.text, "Ada");
  EXPECT_EQ(g_result.checked, 1u);
  EXPECT_TRUE(IsWindowEnabled(host));  // the owner is enabled again
}

// A window of the owner that had the focus before a modal box or dialog gets the keys typed after
// it as plain keys (not as the system keys an owner without focus would get).
std::vector<std::string> g_keys;
// Logs plain and system keys under different names, so a key that arrives by the wrong route shows
// up in the comparison.
LRESULT key_child_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_KEYDOWN: g_keys.push_back("keydown " + std::to_string(wp)); return 0;
    case WM_CHAR: g_keys.push_back(std::string("char ") + static_cast<char>(wp)); return 0;
    case WM_SYSKEYDOWN: g_keys.push_back("syskeydown " + std::to_string(wp)); return 0;
    case WM_SYSCHAR: g_keys.push_back(std::string("syschar ") + static_cast<char>(wp)); return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

TEST_F(Ui, FocusGoesBackAfterAModalBoxOrDialog) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = key_child_proc;
  wc.lpszClassName = "KeyChild";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND child = CreateWindowExA(0, "KeyChild", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 40, host, HMENU(), HINSTANCE(),
                               nullptr);
  ASSERT_TRUE(child);
  std::vector<uint8_t> t = form();
  struct Case {
    const char* what;
    HWND focus;  // the window with focus before the box
    // The lambdas capture by reference, so child and the template bytes have to stay alive until
    // the loop below is done.
    std::function<void()> show;
  };
  const Case cases[] = {
      {"message box", child, [&] { MessageBoxA(host, "Saved.", "Note", MB_OK); }},
      {"task-modal box", child, [&] { MessageBoxA(HWND(), "Saved.", "Note", MB_OKCANCEL | MB_TASKMODAL); }},
      {"box over the focus itself", child, [&] { MessageBoxA(child, "Saved.", "Note", MB_OK); }},
      {"dialog closed by a key", child,
       [&] {
         script("at 10 key Return\n");
         EXPECT_EQ(DialogBoxIndirectParamA(HINSTANCE(), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), host, form_proc, 0),
                   7);
       }},
      {"box with the focus on the owner", host, [&] { MessageBoxA(host, "Saved.", "Note", MB_OK); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The focus is set and confirmed before each box, so the check after it tests a restored focus
    // and not one left over from the previous case.
    SetFocus(c.focus);
    ASSERT_EQ(GetFocus(), c.focus);
    c.show();
    EXPECT_EQ(GetActiveWindow(), host);
    EXPECT_EQ(GetFocus(), c.focus);
    g_keys.clear();
    script("at 10 key A\n");
    pump();
    // Key A without Shift gives virtual key 65 and the character a. When the host had the focus
    // its own procedure gets them, so the child's log stays empty.
    if (c.focus == child) EXPECT_EQ(g_keys, (std::vector<std::string>{"keydown 65", "char a"}));
    else EXPECT_TRUE(g_keys.empty());
  }
}

TEST_F(Ui, EscapeCancelsAndAltMnemonicsAndArrowsMoveInGroups) {
  g_result = {};
  std::vector<uint8_t> t = form();
  // Alt+R checks "Remember"; Alt+O checks "One"; Down moves to "Two" and checks it; Escape ends.
  script("at 10 key down Alt\nat 11 key R\nat 12 key O\nat 13 key up Alt\nat 20 key down Down\nat 21 key up Down\nat 30 key Escape\n");
  struct Radios {
    // Handles cancel before form_proc can, because form_proc would store the state of 102 alone.
    // Everything else is passed on.
    static INT_PTR proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
      if (m == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
        // Bit 0 is Remember, bit 1 is One and bit 2 is Two, so Remember with Two gives 1 + 4 = 5.
        g_result.checked = IsDlgButtonChecked(h, 102) | IsDlgButtonChecked(h, 103) << 1 | IsDlgButtonChecked(h, 104) << 2;
        EndDialog(h, 8);
        return TRUE;
      }
      return form_proc(h, m, wp, lp);
    }
  };
  INT_PTR r = DialogBoxIndirectParamA(HINSTANCE(), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), host, Radios::proc, 0);
  EXPECT_EQ(r, 8);
  EXPECT_EQ(g_result.checked, 1u | 4u);  // Remember and Two (One was unchecked by the group)
}

TEST_F(Ui, DamagedTemplatesFailCleanly) {
  std::vector<uint8_t> t = form();
  // Every cut of the template either fails or makes a dialog; none reads past its block.
  for (size_t n : {size_t(4), size_t(17), t.size() / 2, t.size() - 3}) {
    std::vector<uint8_t> cut(t.begin(), t.begin() + static_cast<long>(n));
    EXPECT_FALSE(dialog_create_from_block(cut.data(), cut.size(), host, form_proc, 0)) << n;
  }
  // The uncut bytes have to work, or the failures above would prove nothing about the cuts.
  HWND whole = dialog_create_from_block(t.data(), t.size(), host, form_proc, 0);
  EXPECT_TRUE(whole);
  EXPECT_EQ(GetWindow(whole, GW_CHILD), GetDlgItem(whole, 100));  // controls in template order
}

TEST_F(Ui, ModelessDialogLooksAsGolden) {
  std::vector<uint8_t> t = form();
  HWND d = CreateDialogIndirectParamA(HINSTANCE(), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), host, form_proc, 0);
  ASSERT_TRUE(d);
  ShowWindow(d, SW_SHOW);
  SetDlgItemTextA(d, 101, "Quill");
  CheckDlgButton(d, 102, BST_CHECKED);
  CheckRadioButton(d, 103, 104, 104);
  EnableWindow(GetDlgItem(d, IDCANCEL), FALSE);
  // Lets the waiting paint messages run, so the capture shows the changed text, checks and
  // disabled button.
  pump();
  expect_window_golden(d, "dialog_form.png");
}

// ---- controls ----------------------------------------------------------------------------------
std::vector<std::pair<int, int>> g_notes;  // (control id, code)
// Notes every control notification as id and code, then still passes the message to the default
// procedure.
LRESULT parent_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND) g_notes.push_back({LOWORD(wp), HIWORD(wp)});
  return DefWindowProcA(h, m, wp, lp);
}

class Controls : public Ui {
 protected:
  // The base set-up has to run first: it resets the window manager and creates the host that the
  // parent window is a child of.
  void SetUp() override {
    Ui::SetUp();
    g_notes.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = parent_proc;
    wc.lpszClassName = "Parent";
    RegisterClassA(&wc);
    parent = CreateWindowExA(0, "Parent", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, host, HMENU(), HINSTANCE(), nullptr);
  }
  // For a child window the menu argument carries the control id. For a combo box the height h
  // includes the dropped list, which is why that test passes 120.
  HWND make(const char* cls, DWORD style, int id, int h = 20) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, 10, 10, 150, h, parent, HMENU(id), HINSTANCE(),
                           nullptr);
  }
  static std::string text(HWND h) {
    char buf[256];
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
  }
  HWND parent;
};

TEST_F(Controls, EditSelectionClipboardUndoAndLimit) {
  HWND e = make("edit", ES_AUTOHSCROLL, 5);
  SetWindowTextA(e, "abcdef");
  // A selection runs from its start up to, not including, its end, so 1 to 3 is "bc". The cut
  // leaves it on the clipboard for the paste below.
  SendMessageA(e, EM_SETSEL, 1, 3);
  SendMessageA(e, WM_CUT, 0, 0);
  EXPECT_EQ(text(e), "adef");
  SendMessageA(e, EM_SETSEL, 4, 4);
  SendMessageA(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text(e), "adefbc");
  EXPECT_TRUE(SendMessageA(e, EM_CANUNDO, 0, 0));
  // Undo takes back only the last change, the paste. The earlier cut stays in effect.
  SendMessageA(e, WM_UNDO, 0, 0);
  EXPECT_EQ(text(e), "adef");
  DWORD a = 0, b = 0;
  // An end of -1 selects to the end of the text, which EM_GETSEL reports as 0 to 4.
  SendMessageA(e, EM_SETSEL, 0, -1);
  SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 4u);
  SendMessageA(e, EM_SETSEL, 4, 4);
  // With four characters present there is room for one more: x goes in and sends EN_CHANGE, y is
  // refused and sends EN_MAXTEXT.
  SendMessageA(e, EM_LIMITTEXT, 5, 0);
  g_notes.clear();
  SendMessageA(e, WM_CHAR, 'x', 0);
  SendMessageA(e, WM_CHAR, 'y', 0);
  EXPECT_EQ(text(e), "adefx");
  bool changed = false, full = false;
  for (auto& n : g_notes) changed |= n == std::pair<int, int>{5, EN_CHANGE}, full |= n == std::pair<int, int>{5, EN_MAXTEXT};
  EXPECT_TRUE(changed);
  EXPECT_TRUE(full);
  // The limit only stops insertion, so deleting still works in a full edit.
  SendMessageA(e, WM_CHAR, 0x08, 0);  // backspace
  EXPECT_EQ(text(e), "adef");
}

TEST_F(Controls, EditKeysFromTheScript) {
  HWND e = make("edit", ES_AUTOHSCROLL, 5);
  // Scripted keys go to the window with the focus, so the edit needs it before the script runs.
  SetFocus(e);
  script("at 10 text \"hello world\"\nat 20 key down Shift\nat 21 key Home\nat 22 key up Shift\nat 30 key Right\n"
         "at 31 key Right\nat 40 key Delete\nat 50 text \"J\"\n");
  pump();
  // Shift+Home selects all; Right collapses the selection to its end; Delete there does nothing.
  EXPECT_EQ(text(e), "hello worldJ");
  script("at 60 key Home\nat 61 key Delete\nat 62 text \"J\"\n");
  pump();
  // Home puts the caret before the h, Delete removes it and J takes its place.
  EXPECT_EQ(text(e), "Jello worldJ");
}

// Sorted order is apple, date, fig, kiwi, lime, pear, plum, at indexes 0 to 6. The indexes
// expected below refer to this order, not to the order of adding.
TEST_F(Controls, ListBoxSortsSelectsAndNotifies) {
  HWND l = make("listbox", LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER, 6, 60);
  for (const char* s : {"pear", "apple", "fig", "kiwi", "plum", "date", "lime"}) SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  char buf[32];
  SendMessageA(l, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
  EXPECT_STREQ(buf, "apple");
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), LB_ERR);
  SetFocus(l);
  g_notes.clear();
  SendMessageA(l, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), 0);
  SendMessageA(l, WM_CHAR, 'p', 0);
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), 5);  // "pear"
  SendMessageA(l, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), 6);
  EXPECT_GT(SendMessageA(l, LB_GETTOPINDEX, 0, 0), 0);  // scrolled to show the last item
  int sel = 0;
  for (auto& n : g_notes) sel += n == std::pair<int, int>{6, LBN_SELCHANGE};
  // One notification for each selection made by key: Down, the letter p and End.
  EXPECT_EQ(sel, 3);
  // A start of -1 searches from the top. The match takes the whole string but ignores case, so
  // "FIG" finds fig at 2.
  EXPECT_EQ(SendMessageA(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("FIG")), 2);
  EXPECT_EQ(SendMessageA(l, LB_DELETESTRING, 9, 0), LB_ERR);
}

TEST_F(Controls, ComboDropsByClickAndPicksAnItem) {
  HWND c = make("combobox", CBS_DROPDOWNLIST, 7, 120);
  for (const char* s : {"Packaged files", "All files"}) SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessageA(c, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(text(c), "Packaged files");
  RECT wr;
  GetWindowRect(c, &wr);
  POINT o{0, 0};
  // Script points are relative to the host's client area, so its screen origin is subtracted from
  // the combo's screen rectangle.
  ClientToScreen(host, &o);
  int x = wr.left - o.x + 20, y = wr.top - o.y + 5;
  int ih = static_cast<int>(SendMessageA(c, CB_GETITEMHEIGHT, 0, 0));
  // Below the closed box come one pixel of border and the whole first item, then half an item to
  // reach the middle of the second. With items 16 pixels high that is 1 + 16 + 8 = 25 below the
  // box.
  int item2 = wr.bottom - o.y + 1 + ih + ih / 2;  // the second item of the dropped list
  std::string s = "at 10 click " + std::to_string(x) + " " + std::to_string(y) + "\nat 30 click " +
                  std::to_string(x) + " " + std::to_string(item2) + "\n";
  script(s.c_str());
  pump();
  std::vector<int> codes;
  for (auto& n : g_notes)
    if (n.first == 7) codes.push_back(n.second);
  // Dropped by the first click, chosen by the second.
  std::vector<int> want = {CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE};
  // The exact order is checked. CB_SETCURSEL above adds nothing to it, because a selection made by
  // message sends no notification.
  EXPECT_EQ(codes, want);
  EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1);
}

// ---- menus -------------------------------------------------------------------------------------
HMENU make_bar() {
  // The pop-ups belong to the bar once they are appended, so destroying the bar, or deleting an
  // item, destroys them too. A caller frees only the bar.
  HMENU file = CreatePopupMenu(), help = CreatePopupMenu(), bar = CreateMenu();
  AppendMenuA(file, MF_STRING, 101, "&Open...\tCtrl+O");
  AppendMenuA(file, MF_STRING | MF_CHECKED, 103, "&Sound");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING | MF_GRAYED, 102, "E&xit");
  AppendMenuA(help, MF_STRING, 201, "&About");
  AppendMenuA(bar, MF_POPUP, handle_value(file), "&File");
  AppendMenuA(bar, MF_POPUP, handle_value(help), "&Help");
  AppendMenuA(bar, MF_STRING, 301, "&Go");
  return bar;
}

TEST_F(Ui, MenuItemsEditAndQuery) {
  HMENU bar = make_bar();
  EXPECT_EQ(GetMenuItemCount(bar), 3);
  HMENU file = GetSubMenu(bar, 0);
  EXPECT_EQ(GetMenuItemID(file, 1), 103u);
  EXPECT_EQ(GetMenuState(bar, 103, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));  // found in the sub-menu
  // CheckMenuItem returns the state before the call, so the answer is still MF_CHECKED.
  EXPECT_EQ(CheckMenuItem(bar, 103, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  // The separator counts as position 2, which puts Exit at 3. The return value is again the
  // earlier state.
  EXPECT_EQ(EnableMenuItem(file, 3, MF_BYPOSITION | MF_ENABLED), MF_GRAYED);
  char buf[8];
  // An 8-byte buffer holds seven characters and the terminating zero, and the returned length
  // leaves the zero out.
  EXPECT_EQ(GetMenuStringA(bar, 101, buf, sizeof buf, MF_BYCOMMAND), 7);  // cut to the buffer
  EXPECT_STREQ(buf, "&Open..");
  EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(file));  // deleted with its item
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_TRUE(DestroyMenu(bar));
  // A destroyed menu is no longer valid, and counting its items gives -1 rather than 0.
  EXPECT_EQ(GetMenuItemCount(bar), -1);
}

TEST_F(Ui, MenuBarByKeyboard) {
  ASSERT_TRUE(SetMenu(host, make_bar()));
  RECT cr;
  GetClientRect(host, &cr);
  // What is left of the window's 240 pixels once the caption, one menu row and the top and bottom
  // frames are taken off.
  EXPECT_EQ(cr.bottom, 240 - GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYMENU) - 2 * GetSystemMetrics(SM_CYFRAME));
  SetFocus(host);
  // Alt alone selects the bar; Down opens File on its first item; Return chooses it.
  // Alt+H opens Help; Return chooses About. Alt+G chooses the bar's own command. Alt+Space, C: close.
  script("at 10 key Alt\nat 20 key down Down\nat 21 key up Down\nat 30 key Return\n"
         "at 40 key down Alt\nat 41 key H\nat 42 key up Alt\nat 50 key Return\n"
         "at 60 key down Alt\nat 61 key G\nat 62 key up Alt\n"
         "at 70 key Alt\nat 71 key Right\nat 72 key down Down\nat 73 key up Down\nat 74 key down Up\nat 75 key up Up\nat 76 key Return\n"
         "at 80 key down Alt\nat 81 key Space\nat 82 key up Alt\nat 90 key C\n");
  pump();
  // The second 201 comes from the steps at 70 to 76: Alt selects File, Right moves to Help, Down
  // opens it on About, and Up wraps round to the same single item before Return.
  std::vector<std::pair<UINT, WPARAM>> want = {
      {WM_COMMAND, 101}, {WM_COMMAND, 201}, {WM_COMMAND, 301}, {WM_COMMAND, 201}, {WM_SYSCOMMAND, SC_CLOSE}};
  EXPECT_EQ(g_seen.commands, want);
  EXPECT_FALSE(menu_loop_active());
  // The system menu's pop-up was marked as such.
  EXPECT_FALSE(g_seen.init_popups.empty());
  // The last pop-up opened was the one under Alt+Space, so the final entry has to be 1.
  EXPECT_EQ(g_seen.init_popups.back(), 1u);
}

TEST_F(Ui, PulledDownMenuLooksAsGoldenAndClickChooses) {
  ASSERT_TRUE(SetMenu(host, make_bar()));
  // The menu bar lies above the client area, so its middle has a negative y in client coordinates.
  int bar_y = -GetSystemMetrics(SM_CYMENU) / 2;
  fs::path shot = temp_png("menu_pulled_down.png");
  // Removes a capture left by an earlier run. Otherwise a script that failed to capture could
  // still pass by comparing the old picture.
  fs::remove(shot);
  // Press on "File", hover its second item, capture, then click the first item.
  std::string s = "at 10 click 12 " + std::to_string(bar_y) + "\nat 20 move 30 30\nat 40 capture " + shot.string() +
                  " window\nat 50 click 30 12\n";
  script(s.c_str());
  pump();
  std::vector<std::pair<UINT, WPARAM>> want = {{WM_COMMAND, 101}};
  // The hover on the second item must not choose it. Only the click at y = 12, on the first item,
  // sends a command.
  EXPECT_EQ(g_seen.commands, want);
  expect_png_golden(shot, "menu_pulled_down.png");
}

TEST_F(Ui, AcceleratorsBecomeCommands) {
  // The first entry matches the virtual key O with Ctrl held, the second the character q. The
  // plain O in the script matches neither and sends no command.
  ACCEL a[] = {{FVIRTKEY | FCONTROL, 'O', 101}, {0, 'q', 102}};
  HACCEL t = CreateAcceleratorTableA(a, 2);
  SetFocus(host);
  script("at 10 key down Ctrl\nat 11 key O\nat 12 key up Ctrl\nat 20 key O\nat 30 text \"q\"\n");
  MSG m;
  // This repeats the loop of pump because the accelerator table has to see each message before it
  // is translated and dispatched. A message it takes goes no further.
  for (int i = 0; i < 100000; ++i) {
    if (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) {
      if (!TranslateAcceleratorA(host, t, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    } else if (headless_script_done()) {
      break;
    }
  }
  // A high word of 1 in wParam marks a command from an accelerator, where one chosen from a menu
  // has 0.
  std::vector<std::pair<UINT, WPARAM>> want = {{WM_COMMAND, MAKEWPARAM(101, 1)}, {WM_COMMAND, MAKEWPARAM(102, 1)}};
  EXPECT_EQ(g_seen.commands, want);
  DestroyAcceleratorTable(t);
}

}  // namespace
