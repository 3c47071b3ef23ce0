// The wizard link: the command-line options, the start and close notices to the authoring window
// and its refusals, keeping that window behind the player's, and the call blocks it cannot take.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_services.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/backend/headless/headless.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "shell/main2_w.h"
#include "shell/mainwin.h"
#include "shell/wizard.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/lang/value.h"
#include "storage/files/inifile.h"

namespace {

TEST(WizardOptions, ValuesAfterTheirOptions) {
  const struct {
    const char* text;
    const char* option;
    int size;
    const char* want;
  } table[] = {
      {"-TARGETWINDOW   123 -TARGETICON 5", "-TARGETWINDOW", 11, "123"},  // blanks skipped
      {"-TARGETWINDOW 123 -TARGETICON 5", "-TARGETICON", 11, "5"},
      {"PIECE.Q5R", "-TARGETICON", 11, ""},                           // absent
      {"-TARGETICON 123456789012345", "-TARGETICON", 11, "1234567890"},  // at most size - 1
      {"-TARGETICON", "-TARGETICON", 11, ""},
  };
  for (const auto& t : table) {
    char value[32];
    cmdline_option_value(t.option, t.text, value, t.size);
    EXPECT_STREQ(value, t.want) << t.text;
  }
}

TEST(WizardOptions, TheLinkOptionsAreNotPartOfThePieceName) {
  const struct {
    const char* text;
    const char* want;
  } table[] = {
      {"piece.q5r -TARGETWINDOW 77 -TARGETICON 5", "piece.q5r  "},
      {"-targetwindow   77 \"my piece.q5r\"", " \"my piece.q5r\""},
      {"-TARGETICON", ""},
      {"piece.q5r", "piece.q5r"},
  };
  for (const auto& t : table) EXPECT_EQ(cmdline_without_link_options(t.text), t.want) << t.text;
}

TEST(WizardOptions, TheLinkComesFromTheCommandLine) {
  ASSERT_TRUE(target_parse_options("-targetwindow 77 -targeticon -65539 piece.q5r"));
  EXPECT_EQ(handle_value(wizard_target()), 77u);
  EXPECT_EQ(wizard_target_icon(), -65539);
  ASSERT_TRUE(target_parse_options("piece.q5r"));
  EXPECT_EQ(wizard_target(), main_window()) << "no target window named: the main window at this time";
  EXPECT_EQ(wizard_target_icon(), 0);
  wizard_link_reset();
  ini_set_wizard_target(false);
}

// The authoring window: a player main window that answers the link notification as told and
// records what it was sent.
LRESULT g_answer = 1;
std::vector<std::pair<WPARAM, LPARAM>> g_notices;
HWND g_target_link{};  // the window the authoring side answers calls from
LRESULT target_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kMsgWizardNotify) {
    g_notices.emplace_back(wp, lp);
    return g_answer;
  }
  if (m == WM_COPYDATA && g_target_link) {
    const auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (cd && cd->dwData == kCopyDataCall) return wizard_take_call(h, HWND(uint32_t(wp)), g_target_link, cd->lpData, cd->cbData);
  }
  return DefWindowProcA(h, m, wp, lp);
}

class WizardLink : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_reset();
    WNDCLASSA main_class{};
    main_class.lpfnWndProc = main_window_proc;
    main_class.hInstance = platform_program_instance();
    main_class.lpszClassName = "WizardTestMain";
    RegisterClassA(&main_class);
    WNDCLASSA player{};
    player.lpfnWndProc = DefWindowProcA;
    player.hInstance = platform_program_instance();
    player.lpszClassName = kMainClassName;
    RegisterClassA(&player);  // may be there already: the window's procedure is set below
    main_ = CreateWindowExA(0, "WizardTestMain", "", WS_CAPTION | WS_VISIBLE, 10, 10, 300, 200, HWND{}, HMENU{},
                            platform_program_instance(), nullptr);
    target_ = CreateWindowExA(0, kMainClassName, "", WS_CAPTION | WS_VISIBLE, 20, 20, 300, 200, HWND{}, HMENU{},
                              platform_program_instance(), nullptr);
    other_ = CreateWindowExA(0, "WizardTestMain", "", WS_CAPTION, 30, 30, 100, 100, HWND{}, HMENU{},
                             platform_program_instance(), nullptr);
    ASSERT_TRUE(main_ && target_ && other_);
    SetWindowLongPtrA(target_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&target_proc));
    g_answer = 1;
    g_notices.clear();
  }
  void TearDown() override {
    wizard_link_reset();
    ini_set_wizard_target(false);
    presentation_window_set(HWND{});
    DestroyWindow(other_);
    DestroyWindow(target_);
    DestroyWindow(main_);
    MSG m;
    while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    headless_reset();
  }
  void link(HWND target, int icon) {
    const std::string cmd = "-TARGETWINDOW " + std::to_string(handle_value(target)) + " -TARGETICON " +
                            std::to_string(icon);
    target_parse_options(cmd.c_str());
  }
  HWND main_{}, target_{}, other_{};
};

TEST_F(WizardLink, NoticesGoOnlyToAnotherPlayerWindowAndARefusalQuits) {
  // Not linked, linked to itself or to a window of another class: nothing is sent.
  EXPECT_EQ(wizard_notify_target(main_, 1), 0);
  link(main_, 0);
  EXPECT_EQ(wizard_notify_target(main_, 1), 0);
  link(other_, 0);
  EXPECT_EQ(wizard_notify_target(main_, 1), 0);
  EXPECT_TRUE(g_notices.empty());
  EXPECT_TRUE(headless_message_boxes().empty());
  link(target_, 0);
  EXPECT_EQ(wizard_notify_target(main_, 1), 1);
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0], std::make_pair(WPARAM(handle_value(main_)), LPARAM(1)));
  // A refused close notice is not told.
  g_answer = 0x04;
  EXPECT_EQ(wizard_notify_target(main_, 0), 0x04);
  EXPECT_TRUE(headless_message_boxes().empty());
  // A refused start: message 259 with the reason for the answer's bits, and the engine quits.
  const struct {
    LRESULT answer;
    const char* reason;
  } refusals[] = {
      {0, "CallTarget cannot locate the target file."}, {0x06, "CallTarget cannot locate the target file."},
      {0x04, "The target file is running."},             {0x18, "Using toolbox on target."},
      {0x08, "A modal dialog is changing the target file."}, {0x20, "CallTarget cannot locate the target file."},
  };
  for (const auto& r : refusals) {
    headless_reset();
    g_answer = r.answer;
    modules_reset_flags();
    EXPECT_EQ(wizard_notify_target(main_, 1), r.answer);
    ASSERT_EQ(headless_message_boxes().size(), 1u) << r.answer;
    EXPECT_EQ(headless_message_boxes()[0].text, std::string(r.reason) + " The wizard will quit.") << r.answer;
    EXPECT_EQ(ex_last_quit_kind(), 0);
  }
  modules_reset_flags();
}

TEST_F(WizardLink, TheTargetStaysBehindTheMainWindowAndTheWindowStillHearsItsSize) {
  static int sizes = 0;
  sizes = 0;
  const PluginServices saved = plugin_services();
  PluginServices p = saved;
  p.ole_deactivate_in_place = [] { ++sizes; };  // the main window procedure's WM_SIZE
  services_install(p);
  const UINT kKeepZ = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  const auto resize = [&](int w) {
    const int before = sizes;
    SetWindowPos(main_, HWND_TOP, 0, 0, w, 150, SWP_NOMOVE);
    return sizes - before;
  };
  // The order: the main window, another window, the target.
  ShowWindow(other_, SW_SHOWNA);
  SetWindowPos(main_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(other_, main_, 0, 0, 0, 0, kKeepZ);
  SetWindowPos(target_, other_, 0, 0, 0, 0, kKeepZ);
  ASSERT_EQ(GetWindow(main_, GW_HWNDNEXT), other_);
  // Without a target icon the link does not order the windows.
  link(target_, 0);
  EXPECT_EQ(resize(250), 1);
  EXPECT_EQ(GetWindow(main_, GW_HWNDNEXT), other_);
  // With one, the target is put directly below the main window whenever its place changes, and
  // the window still hears its own size.
  link(target_, 5);
  EXPECT_EQ(resize(260), 1);
  EXPECT_EQ(GetWindow(main_, GW_HWNDNEXT), target_);
  // A hidden target is left where it is.
  SetWindowPos(other_, main_, 0, 0, 0, 0, kKeepZ);
  ShowWindow(target_, SW_HIDE);
  EXPECT_EQ(resize(270), 1);
  EXPECT_EQ(GetWindow(main_, GW_HWNDNEXT), other_);
  services_install(saved);
}

TEST_F(WizardLink, CallAndReplyBlocksAreRefusedWhileCallsAreNotTaken) {
  link(target_, 5);
  presentation_window_set(main_);
  uint8_t block[64] = {};
  for (DWORD_PTR code : {kCopyDataCall, kCopyDataReply}) {
    COPYDATASTRUCT cd{code, sizeof block, block};
    EXPECT_EQ(SendMessageA(main_, WM_COPYDATA, WPARAM(handle_value(target_)), reinterpret_cast<LPARAM>(&cd)), 18)
        << code;
  }
}

// A call block by hand: function `id`, one text value copied into the text area.
std::vector<uint8_t> text_call_block(int id, const std::string& text) {
  std::vector<uint8_t> b(40, 0);
  le::put32(b.data(), uint32_t(id));
  le::put32(b.data() + 8, 1);
  b[24 + 1] = VT_TEXT;
  b[24 + 2] = 5;
  le::put32(b.data() + 24 + 4, uint32_t(text.size() + 1));
  le::put32(b.data() + 24 + 8, 40);
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  le::put32(b.data() + 4, uint32_t(b.size()));
  return b;
}

TEST_F(WizardLink, ScriptCallsTravelBothWaysOnlyWithTheLinkedWindow) {
  const int char_count = sysfn_lookup("CharCount");
  ASSERT_GT(char_count, 0);
  if (!sysfn_has_handler(char_count)) sysfn_install_families();
  ASSERT_TRUE(sysfn_has_handler(char_count));
  // The wizard: a player main window of its own, with the program's window procedure.
  const HWND wizard = CreateWindowExA(0, kMainClassName, "", WS_CAPTION | WS_VISIBLE, 40, 40, 300, 200, HWND{},
                                      HMENU{}, platform_program_instance(), nullptr);
  ASSERT_TRUE(wizard);
  SetWindowLongPtrA(wizard, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&main_window_proc));
  const HWND saved_main = main_window();
  main_window_set(wizard);
  ExprValue text;
  value_init(&text);
  value_set_text(&text, "a text longer than eight");
  ExprValue results[3];
  for (ExprValue& r : results) value_init(&r);
  // No linked window of the player's class: 48.
  link(other_, 0);
  EXPECT_EQ(wizard_target_call(char_count, 1, &text, results), 48);
  // The authoring window runs the function and its reply brings the result back.
  link(target_, 5);
  g_target_link = wizard;
  EXPECT_EQ(wizard_target_call(char_count, 1, &text, results), 0);
  EXPECT_EQ(fn_text(&results[0]), "24");
  EXPECT_EQ(value_type(&results[0]), VT_INT);
  EXPECT_EQ(value_int(&results[0]), 24);
  // One argument too few is refused before the function runs.
  EXPECT_EQ(wizard_target_call(char_count, 0, &text, results), 29);
  // Calls into this player: only from the linked window, and only blocks that hold together.
  const std::vector<uint8_t> good = text_call_block(char_count, "abc");
  struct Case {
    const char* what;
    HWND from;
    int field;  // offset of the u32 changed (-1: none)
    uint32_t value;
    LRESULT want;
  } cases[] = {
      {"a window it is not linked with", other_, -1, 0, 18},
      {"size beyond the bytes sent", target_, 4, 1000, 18},
      {"more values than the block holds", target_, 8, 3, 15},
      {"text outside the block", target_, 24 + 8, 4000, 18},
      {"text inside the values", target_, 24 + 8, 24, 18},
      {"a function that does not exist", target_, 0, 30999, 18},
  };
  g_target_link = HWND{};  // the authoring side takes no replies here: a good call answers 18 too
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    if (c.field >= 0) le::put32(b.data() + c.field, c.value);
    COPYDATASTRUCT cd{kCopyDataCall, DWORD(b.size()), b.data()};
    EXPECT_EQ(SendMessageA(wizard, WM_COPYDATA, WPARAM(handle_value(c.from)), reinterpret_cast<LPARAM>(&cd)), c.want)
        << c.what;
  }
  // A text not ended inside the block.
  std::vector<uint8_t> cut = good;
  cut.pop_back();
  le::put32(cut.data() + 4, uint32_t(cut.size()));
  COPYDATASTRUCT cd{kCopyDataCall, DWORD(cut.size()), cut.data()};
  EXPECT_EQ(SendMessageA(wizard, WM_COPYDATA, WPARAM(handle_value(target_)), reinterpret_cast<LPARAM>(&cd)), 18);
  for (ExprValue& r : results) value_free(&r);
  value_free(&text);
  main_window_set(saved_main);
  g_target_link = HWND{};
  DestroyWindow(wizard);
}

}  // namespace
