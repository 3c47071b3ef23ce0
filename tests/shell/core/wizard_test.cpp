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
#include "../../script/support/value_text.h"
#include "../script_calls.h"
#include "build/mempiece.h"
#include "foundation/locale.h"
#include "foundation/message.h"
#include "script/functions/fn_families.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/vars/uservar.h"
#include "script/vars/vars.h"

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
// How the authoring side answers a call besides running it: first a reply naming no call of the
// caller's (its answer kept), or only a reply of its own with this status.
bool g_forge_reply = false;
int32_t g_reply_status = -1;
int g_busy = 0;  // calls answered "busy" (57) before one is taken
int g_calls_seen = 0;
LRESULT g_forged_answer = 0;
// A reply block of three integers with the call's address fields.
std::vector<uint8_t> int_reply_block(int32_t status, const uint8_t* call, uint32_t token_xor) {
  std::vector<uint8_t> b(24 + 48, 0);
  le::put32(b.data(), uint32_t(status));
  le::put32(b.data() + 4, uint32_t(b.size()));
  le::put32(b.data() + 8, 3);
  for (int i = 0; i < 3; ++i) le::put32(b.data() + 12 + 4 * i, le::u32(call + 12 + 4 * i) ^ token_xor);
  for (int i = 0; i < 3; ++i) b[24 + 16 * size_t(i) + 1] = VT_INT;
  return b;
}
LRESULT target_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kMsgWizardNotify) {
    g_notices.emplace_back(wp, lp);
    return g_answer;
  }
  if (m == WM_COPYDATA && g_target_link) {
    const auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (cd && cd->dwData == kCopyDataCall) {
      const auto* call = static_cast<const uint8_t*>(cd->lpData);
      ++g_calls_seen;
      if (g_busy > 0) {
        --g_busy;
        return 57;
      }
      const auto reply = [&](int32_t status, uint32_t token_xor) {
        std::vector<uint8_t> b = int_reply_block(status, call, token_xor);
        COPYDATASTRUCT r{kCopyDataReply, DWORD(b.size()), b.data()};
        return SendMessageA(HWND(uint32_t(wp)), WM_COPYDATA, WPARAM(handle_value(h)), reinterpret_cast<LPARAM>(&r));
      };
      if (g_reply_status >= 0) return reply(g_reply_status, 0);
      if (g_forge_reply) g_forged_answer = reply(0, 0x1111);
      return wizard_take_call(h, HWND(uint32_t(wp)), g_target_link, cd->lpData, cd->cbData);
    }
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

// The wizard calling into the authoring window as a piece's CallTarget does, with a piece of
// variables in memory for the functions that report in system variables.
int g_quits = 0;
class WizardCalls : public WizardLink {
 protected:
  void SetUp() override {
    WizardLink::SetUp();
    script_calls_begin();
    saved_engine_ = engine_services();
    EngineServices e = saved_engine_;
    e.request_quit = [](int, int) { ++g_quits; };
    services_install(e);
    saved_shell_ = shell_services();
    ShellServices sh = saved_shell_;
    sh.target_link_call = wizard_target_call;
    sh.target_linked = wizard_target_linked;
    sh.show_message = [](int number, int sub, const char* text) { return show_message(number, sub, text ? text : ""); };
    services_install(sh);
    g_quits = 0;
    wizard_ = CreateWindowExA(0, kMainClassName, "", WS_CAPTION | WS_VISIBLE, 40, 40, 300, 200, HWND{}, HMENU{},
                              platform_program_instance(), nullptr);
    ASSERT_TRUE(wizard_);
    SetWindowLongPtrA(wizard_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&main_window_proc));
    saved_main_ = main_window();
    main_window_set(wizard_);
    link(target_, 5);
    g_target_link = wizard_;
  }
  void TearDown() override {
    g_target_link = HWND{};
    g_forge_reply = false;
    g_reply_status = -1;
    main_window_set(saved_main_);
    DestroyWindow(wizard_);
    services_install(saved_engine_);
    services_install(saved_shell_);
    memvars_reset();
    EXPECT_EQ(list_registry_live_count(), 0) << "containers leaked";
    list_registry_free();
    symdict_term();
    WizardLink::TearDown();
  }
  // A value from its source text (a literal).
  static ExprValue value_of(const char* src) {
    ExprValue v;
    EXPECT_EQ(expr_eval_text(kMemPieceContext | 1, src, 1, &v, nullptr, nullptr, 1), 0) << src;
    return v;
  }
  static std::string var_text(int id) {
    ExprValue v;
    value_init(&v);
    if (!var_get(kMemPieceContext | 1, id, 0, &v)) return "";
    return value_text_form(&v);
  }
  struct Answer {
    int status;
    std::string result, message, io;
    int result_type;
  };
  // Calls `name` with the values of `args` (source texts) in the authoring window.
  Answer call(const char* name, std::vector<const char*> args) {
    std::vector<ExprValue> values;
    for (const char* a : args) values.push_back(value_of(a));
    ExprValue results[3];
    for (ExprValue& r : results) value_init(&r);
    Answer a;
    a.status = wizard_target_call(sysfn_lookup(name), int(values.size()), values.data(), results);
    a.result = value_text_form(&results[0]);
    a.result_type = value_type(&results[0]);
    a.message = value_text_form(&results[1]);
    a.io = value_text_form(&results[2]);
    for (ExprValue& r : results) value_free(&r);
    for (ExprValue& v : values) value_free(&v);
    return a;
  }
  HWND wizard_{}, saved_main_{};
  EngineServices saved_engine_;
  ShellServices saved_shell_;
};

TEST_F(WizardCalls, ValuesOfEveryKindTravelBothWays) {
  const struct {
    const char* function;
    std::vector<const char*> args;
    std::string result;
    int type;
  } cases[] = {
      {"List", {"[1, \"two\", #three, [4.5]]"}, "[1, \"two\", #three, [4.5]]", VT_LIST},  // a list each way
      {"List", {"[#a: 1, #b: \"a text of some length\"]"}, "[[#a:1, #b:\"a text of some length\"]]", VT_LIST},
      {"Symbol", {"\"north\""}, "#north", VT_SYMBOL},                     // a symbol back
      {"TypeOf", {"#a_rather_long_symbol"}, "#symbol", VT_SYMBOL},  // a symbol there
      {"TypeOf", {"[#a: 1]"}, "#propList", VT_SYMBOL},
      {"CharCount", {"\"short\""}, "5", VT_INT},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.function, c.args);
    EXPECT_EQ(a.status, 0) << c.function << " " << c.args[0];
    EXPECT_EQ(a.result, c.result) << c.function << " " << c.args[0];
    EXPECT_EQ(a.result_type, c.type) << c.function << " " << c.args[0];
  }
  // A variable reference cannot travel: 52, and nothing is sent.
  ExprValue ref;
  value_init(&ref);
  value_set_type(&ref, VT_VARREF);
  ExprValue results[3];
  for (ExprValue& r : results) value_init(&r);
  EXPECT_EQ(wizard_target_call(sysfn_lookup("String"), 1, &ref, results), 52);
}

TEST_F(WizardCalls, TheTargetsStatusMessageAndIOStatusComeBack) {
  // A function that reports in EvalStatus and EvalMessage: its status is the call's, its message
  // comes with the result.
  const Answer fine = call("List", {"\"[1, 2]\""});
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.result, "[1, 2]");
  EXPECT_EQ(fine.message, "");
  const Answer bad = call("List", {"\"[1, \""});
  EXPECT_GT(bad.status, 0);
  EXPECT_NE(bad.message, "");
  EXPECT_EQ(bad.message, var_text(kSysVarEvalMessage)) << "the target's own EvalMessage";
  // A function that reports in IOStatus: the target's IOStatus comes back.
  const Answer io = call("DeleteFile", {"\"/no/such/folder/file.txt\""});
  EXPECT_EQ(io.status, 0);
  EXPECT_NE(io.io, "0");
  EXPECT_EQ(io.io, var_text(kSysVarIOStatus));
}

TEST_F(WizardCalls, OnlyTheReplyToTheWaitingCallIsTaken) {
  // A reply that names another call is refused while the call waits; the call gets its own.
  g_forge_reply = true;
  g_forged_answer = 0;
  const Answer a = call("CharCount", {"\"four\""});
  EXPECT_EQ(g_forged_answer, 18);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.result, "4");
  // A reply when no call waits is refused.
  const std::vector<uint8_t> late = int_reply_block(0, std::vector<uint8_t>(24, 0).data(), 0);
  COPYDATASTRUCT cd{kCopyDataReply, DWORD(late.size()), const_cast<uint8_t*>(late.data())};
  EXPECT_EQ(SendMessageA(wizard_, WM_COPYDATA, WPARAM(handle_value(target_)), reinterpret_cast<LPARAM>(&cd)), 18);
}

TEST_F(WizardCalls, ABusyTargetIsAskedAgain) {
  g_busy = 2;
  g_calls_seen = 0;
  const Answer a = call("UpperCase", {"\"quiet\""});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.result, "QUIET");
  EXPECT_EQ(g_calls_seen, 3);
}

TEST_F(WizardCalls, CallTargetReportsWhatTheTargetAnswered) {
  const int call_target = sysfn_lookup("CallTarget");
  const auto run = [&](std::vector<const char*> args) {
    std::vector<ExprValue> values;
    for (const char* a : args) values.push_back(value_of(a));
    ExprValue r;
    value_init(&r);
    sysfn_call_by_id(kMemPieceContext | 1, call_target, int(values.size()), values.data(), &r);
    const std::string s = value_text_form(&r);
    value_free(&r);
    for (ExprValue& v : values) value_free(&v);
    return s;
  };
  EXPECT_EQ(run({"\"List\"", "\"[3, #x]\""}), "[3, #x]");
  EXPECT_EQ(var_text(kSysVarEvalStatus), "0");
  // The target's own message is CallTarget's.
  EXPECT_EQ(run({"\"List\"", "\"[1, \""}), "");
  const std::string target_message = var_text(kSysVarEvalMessage);
  EXPECT_NE(target_message, "");
  EXPECT_NE(var_text(kSysVarEvalStatus), "0");
  // A target that cannot take calls (its file is running): message 259 and the wizard quits.
  g_reply_status = 50;
  EXPECT_EQ(run({"\"CharCount\"", "\"abc\""}), "0");
  EXPECT_EQ(var_text(kSysVarEvalStatus), "50");
  EXPECT_EQ(var_text(kSysVarEvalMessage), "Target file is running.");
  ASSERT_EQ(headless_message_boxes().size(), 1u);
  EXPECT_EQ(headless_message_boxes()[0].text, "The target file is running. The wizard will quit.");
  EXPECT_EQ(g_quits, 1);
  // Not linked: 48 and no message.
  g_reply_status = -1;
  link(other_, 5);
  EXPECT_EQ(run({"\"CharCount\"", "\"abc\""}), "");
  EXPECT_EQ(var_text(kSysVarEvalStatus), "48");
  EXPECT_EQ(headless_message_boxes().size(), 1u);
  EXPECT_EQ(g_quits, 1);
}

}  // namespace
