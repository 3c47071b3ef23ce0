// The message catalogue: every message the program shows, formatted with what its callers pass,
// and the message dialog as the user meets it (its row of buttons, Escape, Return, the scripted
// answers, the missing-message report).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "foundation/message.h"
#include "foundation/services.h"
#include "platform/backend/headless/headless.h"
#include "platform/backend/headless/script.h"
#include "platform/win32/win32.h"
#include "platform/window/wm_internal.h"
#include "ui/childwin.h"
#include "ui/ui_init.h"

namespace {

std::string text_of(int number, const std::vector<FmtArg>& args) {
  char out[kMessageTextMax] = "";
  if (!message_text(number, std::span<const FmtArg>(args.data(), args.size()), out, sizeof out)) return "<missing>";
  return out;
}

std::string row_of(int number) {
  MessageEntryView v;
  return message_entry(number, &v) ? message_button_row(v) : "<missing>";
}

// Each row: a message as one of its callers shows it, with the arguments that caller passes (the
// sub-message numbers first), and the text and buttons the user sees.
struct Shown {
  int number;
  std::vector<FmtArg> args;
  const char* text;
  const char* buttons;
};

TEST(MessageCatalogue, EveryMessageShownReadsAsItsCallerMeansIt) {
  const std::vector<Shown> table = {
      // The program's own dialogs (number, sub-message, text).
      {9, {1, ""}, "The dialog could not be shown.  Its window could not be created.", "OK"},
      {9, {2, ""}, "The dialog could not be shown.  There is not enough memory to set it up.", "OK"},
      {91, {12291, ""}, "Couldn't get file name.  CommDlgExtendedError() = 12291.", "OK"},
      {117, {11, ""}, "The button data of this file is damaged.  A button type record has the wrong size.", "OK"},
      {117, {12, ""}, "The button data of this file is damaged.  The button data header is wrong.", "OK"},
      {122, {1, ""}, "This file contains an old version of the button data. Please convert and repackage.", "Continue"},
      {239, {2, "the filename format is incorrect"}, "The file cannot be used: the filename format is incorrect.", "OK"},
      {207, {122}, "A serious error has occurred: Could not load message resource #122.  ", "Continue | Quit"},
      // Opening a piece, jumps, the wizard link.
      {15, {1, "piece.q5r", "no such file or directory"},
       "The file \"piece.q5r\" cannot be opened because the following error has occurred: no such file or directory.",
       "OK"},
      {28, {1}, "JumpFile function cancelled.  No filename is specified.", "Continue"},
      {28, {5}, "JumpFile function cancelled.  The jump stack is full.", "Continue"},
      {28, {6},
       "JumpFile function cancelled.  Not enough memory to jump. Please quit and try again, or allocate more memory to "
       "Quillarbor.",
       "Continue"},
      {226, {31}, "Unable to execute due to shell error: 31.", "OK"},
      {259, {3}, "The target file is running. The wizard will quit.", "OK"},
      // The engine's error boxes: Continue stands left of Quit.
      {45, {"Damaged", "file is damaged or not an Quillarbor file"},
       "An error occurred in the icon \"Damaged\": file is damaged or not an Quillarbor file.", "Continue | Quit"},
      {55, {"disk is full"},
       "A problem occurred with the user records: disk is full. The records of this session will not be saved.",
       "Continue | Quit"},
      {56, {1, "Big picture"}, "The icon \"Big picture\" cannot be shown because memory is full.", "Continue | Quit"},
      {56, {3, "Bad bitmap"}, "The icon \"Bad bitmap\" cannot be shown because an unknown error occurred.",
       "Continue | Quit"},
      {57, {"disk is full"},
       "A system problem occurred while saving the user records: disk is full. The records of this session will not "
       "be saved, and the next session begins at the same point as this one.",
       "OK"},
      {58, {500}, "Too many display objects on the screen. The maximum is about 500. Some objects may not be erased "
                  "properly.", "OK"},
      // Text, transitions, find.
      {22, {}, "There is not enough memory to lay out this text. Part of it may not be shown.", "OK"},
      {24, {"Barn Doors"}, "The transition Plux (\"Barn Doors\") specified by this icon is not available.", "OK"},
      {232, {1, ""}, "Search Failed - missing right parenthesis.", "OK"},
      {232, {4, ""}, "Search Failed - problems with end of search criteria", "OK"},
      {232, {6, ""}, "Search Failed - missing left parenthesis.", "OK"},
      // Media, plug-ins and user code, with the arguments their reports pass.
      {90, {1, 2, "Chime", "operation failed"},
       "A problem was encountered while trying to play the sound in icon \"Chime\".  The internal sound driver "
       "reports the following error:  \"operation failed\".",
       "Continue | Don't Show Further Errors"},
      {115, {3, "C:\\LIB.DLL", 126},
       "Unable to load a component needed by this file (C:\\LIB.DLL). [LoadLibrary reports error 126.]",
       "Continue | Don't Show Further Errors"},
      {248, {4, "Sum", 2, 3}, "Wrong number of parameters passed to Scripting Plux function \"Sum\".  Got 2 but wanted 3.",
       "Continue | Don't Show Further Errors"},
      {274, {1},
       "Cannot complete CMI operation because the CMI Scripting Plux was not found or could not be initialized.",
       "Continue | Don't Show Further Errors"},
      {18, {1}, "Unable to communicate with the current player device.", "Setup Video | Continue Without Video"},
      {203, {"OLE32.DLL"}, "Cannot load a DLL needed for OLE: \"OLE32.DLL\".", "Browse | Continue Without OLE"},
  };
  for (const Shown& s : table) {
    const std::string text = text_of(s.number, s.args);
    EXPECT_EQ(text, s.text) << "message " << s.number;
    EXPECT_EQ(text.find("<invalid>"), std::string::npos) << "message " << s.number;
    std::string row = row_of(s.number);
    row.erase(std::remove(row.begin(), row.end(), '&'), row.end());
    EXPECT_EQ(row, s.buttons) << "message " << s.number;
  }
  // Every message of the catalogue is there, with at least one button.
  for (int n : {15,  17,  18,  19,  22,  23,  24,  28,  29,  30,  33,  36,  40,  45,  47,  48,  52,
                53,  55,  56,  57,  58,  60,  90,  91,  95,  96,  97,  101, 112, 115, 122, 200, 203,
                207, 208, 210, 220, 226, 232, 235, 239, 248, 251, 252, 253, 259, 274, 278})
    EXPECT_NE(row_of(n), "") << "message " << n;
}

// ---- the dialog ---------------------------------------------------------------------------------
// What the user saw of the open dialog: its caption, text, buttons from left to right, icon.
struct Seen {
  std::string caption, text, row;
  bool icon = false;
  int looks = 0;
  int kind = 0;  // its kind in the child-window registry
};
Seen g_seen;

void look(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(HWND(), id);
  HWND d = GetActiveWindow();
  ++g_seen.looks;
  char buf[300] = "";
  GetWindowTextA(d, buf, sizeof buf);
  g_seen.caption = buf;
  g_seen.kind = child_window_kind(d);
  GetDlgItemTextA(d, 100, buf, sizeof buf);
  g_seen.text = buf;
  g_seen.icon = SendDlgItemMessageA(d, 101, STM_GETICON, 0, 0) != 0;
  std::vector<std::pair<LONG, std::string>> shown;
  for (int i = 1; i <= 3; ++i) {
    HWND b = GetDlgItem(d, i);
    if (!b || !IsWindowVisible(b)) continue;
    RECT r;
    GetWindowRect(b, &r);
    GetWindowTextA(b, buf, sizeof buf);
    shown.emplace_back(r.left, buf);
  }
  std::sort(shown.begin(), shown.end());
  g_seen.row.clear();
  for (const auto& [x, label] : shown) g_seen.row += (g_seen.row.empty() ? "" : " | ") + label;
}

class MessageDialog : public testing::Test {
 protected:
  void SetUp() override {
    headless_reset();
    g_seen = {};
    saved_ = shell_services();
    child_windows_init();
    ui_install_world_services();  // the dialog framework's hook
  }
  void TearDown() override {
    child_windows_term();
    services_install(saved_);
    wm_reset_for_tests();
    headless_reset();
  }
  ShellServices saved_;
  // The script for this dialog, and a look at it 5 ms after it opens.
  static void script(const char* text) {
    InputScript s;
    std::vector<std::string> errors;
    parse_input_script(text, &s, &errors);
    ASSERT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    headless_set_script(s, ".");
    SetTimer(HWND(), 0, 5, look);
  }
};

TEST_F(MessageDialog, ContinueStandsLeftOfQuitAndEscapeContinues) {
  script("at 50 key Escape\n");
  EXPECT_EQ(show_message(45, "Damaged", "missing record"), 2);  // Continue
  EXPECT_EQ(g_seen.caption, "Quillarbor");
  EXPECT_EQ(g_seen.text, "An error occurred in the icon \"Damaged\": missing record.");
  EXPECT_EQ(g_seen.row, "Continue | &Quit");
  EXPECT_TRUE(g_seen.icon);
  EXPECT_EQ(g_seen.kind, kMessageDialog);
  ASSERT_EQ(headless_message_boxes().size(), 1u);
  EXPECT_EQ(headless_message_boxes()[0].text, g_seen.text);
  EXPECT_EQ(headless_message_boxes()[0].answer, 2);
}

// The focus starts on the leftmost button and Tab follows the row, so Return continues too.
TEST_F(MessageDialog, TheFocusFollowsTheRow) {
  script("at 50 key Return\n");
  EXPECT_EQ(show_message(45, "Damaged", "missing record"), 2);  // Continue
  script("at 50 key Tab\nat 60 key Space\n");
  EXPECT_EQ(show_message(45, "Damaged", "missing record"), 1);  // the next button in the row is Quit
}

TEST_F(MessageDialog, EscapeDoesNothingWithoutASecondButton) {
  script("at 50 key Escape\nat 80 key Return\n");
  EXPECT_EQ(show_message(28, 1), 1);
  EXPECT_EQ(g_seen.row, "Continue");
  EXPECT_EQ(g_seen.text, "JumpFile function cancelled.  No filename is specified.");
  EXPECT_EQ(headless_message_boxes().size(), 1u) << "Escape left the box open";
}

TEST_F(MessageDialog, ScriptedAnswersAreLabelNumbers) {
  script("answer 2\nanswer 1\nanswer 3\n");
  EXPECT_EQ(show_message(45, "A", "b"), 2);
  EXPECT_EQ(show_message(45, "A", "b"), 1);
  EXPECT_EQ(show_message(45, "A", "b"), 2) << "no button 3: the leftmost button";
  EXPECT_EQ(g_seen.looks, 0) << "an answered message is never left open";
  // Nothing left in the script: the leftmost button, at once.
  EXPECT_EQ(show_message(55, "disk is full"), 2);
  ASSERT_EQ(headless_message_boxes().size(), 4u);
  EXPECT_EQ(headless_message_boxes()[3].answer, 2);
}

TEST_F(MessageDialog, SubMessagesAndTheirArguments) {
  script("answer 2\nanswer 2\nanswer 1\n");
  // %m with 0 takes the first sub-message, with 3 the third; a %s after it takes its argument
  // after the sub-message numbers.
  show_message(56, 0, "Zero");
  show_message(56, 3, "Three");
  show_message(15, 1, "a.q5r", "disk is full");
  ASSERT_EQ(headless_message_boxes().size(), 3u);
  EXPECT_EQ(headless_message_boxes()[0].text, "The icon \"Zero\" cannot be shown because memory is full.");
  EXPECT_EQ(headless_message_boxes()[1].text, "The icon \"Three\" cannot be shown because an unknown error occurred.");
  EXPECT_EQ(headless_message_boxes()[2].text,
            "The file \"a.q5r\" cannot be opened because the following error has occurred: disk is full.");
}

TEST_F(MessageDialog, AMissingMessageIsNamedAndItsQuitIsFatal) {
  script("answer 1\nanswer 2\n");
  EXPECT_EQ(show_message(999, "x"), 1);  // Continue
  try {
    show_message(999, "x");  // Quit
    ADD_FAILURE() << "Quit of message 207 returned";
  } catch (const FatalInternalError& e) {
    EXPECT_STREQ(e.text, "message, 284");
  }
  ASSERT_GE(headless_message_boxes().size(), 2u);
  EXPECT_EQ(headless_message_boxes()[0].text, "A serious error has occurred: Could not load message resource #999.  ");
}

// The button row's arithmetic with fixed units (u = 6: pad 18, gap 9, minimum width 54).
TEST(MessageLayout, CentresOneButtonAndWidensForLongLabels) {
  const RECT tmpl[3] = {{44, 102, 107, 125}, {129, 102, 192, 125}, {215, 102, 278, 125}};
  MessageButtonLayout one;
  std::copy(tmpl, tmpl + 3, one.rect);
  one.shown[0] = true;
  one.text_width[0] = 30;
  one.client_width = 322;
  one.base_unit = 6;
  message_layout_buttons(&one);
  EXPECT_EQ(one.rect[0].left, (322 - 64) / 2);
  EXPECT_EQ(one.rect[0].right - one.rect[0].left, 63);
  EXPECT_EQ(one.widen, 0);

  // Two labels too long for the row: one row as wide as they need, wider than the dialog, which
  // grows on both sides.
  MessageButtonLayout two;
  std::copy(tmpl, tmpl + 3, two.rect);
  two.shown[0] = two.shown[1] = true;
  two.position[0] = 1, two.position[1] = 0;  // as message 45
  two.text_width[0] = 200, two.text_width[1] = 150;
  two.client_width = 322;
  two.base_unit = 6;
  message_layout_buttons(&two);
  // total 350, 3 gaps of 9, 3 pads of 18: start (322 - 431) / 2 = -54.
  EXPECT_EQ(two.widen, 108);
  EXPECT_EQ(two.rect[1].left, 9);  // position 1 first, after one gap
  EXPECT_EQ(two.rect[1].right - two.rect[1].left, 168);
  EXPECT_EQ(two.rect[0].left, 9 + 168 + 9);
  EXPECT_EQ(two.rect[0].right - two.rect[0].left, 218);
  EXPECT_EQ(two.rect[0].top, tmpl[1].top);
}

}  // namespace
