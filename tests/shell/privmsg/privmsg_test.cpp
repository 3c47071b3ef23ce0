// The private messages of code inside the program, sent to the main window as such code sends
// them: expressions compiled and evaluated (a code handle it was not given is refused), variables
// read and written in each kind, the palette asked for, the sound stopped, the library display
// objects refused without loading anything, and nothing taken while no piece is shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../engine/open_piece.h"
#include "engine/engine_services.h"
#include "foundation/services.h"
#include "platform/win32/memory.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "q5w/winmsg.h"
#include "script/script_init.h"
#include "shell/mainwin.h"
#include "shell/private_msg.h"
#include "storage/files/fsp.h"
#include "storage/nodes/world.h"
#include "storage/records/recmgr.h"

namespace {

class PrivateMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      if (!fsp_manager_exists()) ASSERT_TRUE(fsp_manager_create());
      record_tables_alloc();
      world_init();
      script_init();
      WNDCLASSA wc{};
      wc.lpfnWndProc = main_window_proc;
      wc.hInstance = platform_program_instance();
      wc.lpszClassName = "PrivMsgTestClass";
      registered = RegisterClassA(&wc) != 0;
    }
    main_ = CreateWindowExA(0, "PrivMsgTestClass", "", WS_CAPTION | WS_VISIBLE, 10, 10, 300, 200, HWND{}, HMENU{},
                            platform_program_instance(), nullptr);
    ASSERT_TRUE(main_);
    presentation_window_set(main_);
  }
  void TearDown() override {
    private_messages_forget();
    presentation_window_set(HWND{});
    DestroyWindow(main_);
  }
  LRESULT send(UINT message, void* record, WPARAM wp = 0) {
    return SendMessageA(main_, message, wp, reinterpret_cast<LPARAM>(record));
  }
  static std::string text_of(uintptr_t handle) {
    HGLOBAL h{uint32_t(handle)};
    const char* p = static_cast<const char*>(GlobalLock(h));
    std::string s = p ? p : "(no text)";
    GlobalUnlock(h);
    GlobalFree(h);
    return s;
  }
  static double real_of(const Q5wTransfer& t) {
    const uint64_t bits = uint64_t(uint32_t(t.first)) | uint64_t(uint32_t(t.second)) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  HWND main_{};
};

TEST_F(PrivateMessages, ExpressionsCompileAndEvaluateInEachKind) {
  struct Case {
    const char* text;
    int kind;
    int error;
    const char* want;  // the value as text
  } cases[] = {
      {"2 + 3", 1, 0, "5"},       {"2 + 3", 0, 0, "5"},     {"1 / 4", 2, 0, "0.25"}, {"\"ab\" ^ \"cd\"", 3, 0, "abcd"},
      {"7 * 6", 3, 0, "42"},      {"2 +", 1, -1, ""},
  };
  for (const Case& c : cases) {
    Q5wExprRecord r{};
    r.text = c.text;
    r.value.kind = c.kind;
    const LRESULT e = send(0x6009, &r);
    if (c.error < 0) {
      EXPECT_NE(e, 0) << c.text;
      EXPECT_GT(r.error_offset + r.error_length, 0) << c.text;
      continue;
    }
    ASSERT_EQ(e, c.error) << c.text;
    EXPECT_EQ(r.code, 0u) << "0x6009 frees its code";
    std::string got;
    if (r.value.kind == 0) got = text_of(r.value.first);
    else if (r.value.kind == 1) got = std::to_string(int32_t(r.value.first));
    else if (r.value.kind == 2) got = real_of(r.value) == 0.25 ? "0.25" : "?";
    EXPECT_EQ(got, c.want) << c.text;
  }
  // Compiled once, evaluated twice; a handle 0x6007 did not give is never run.
  Q5wExprRecord r{};
  r.text = "10 - 4";
  r.value.kind = 1;
  ASSERT_EQ(send(0x6007, &r), 0);
  ASSERT_NE(r.code, 0u);
  EXPECT_GT(r.word, 0);
  EXPECT_EQ(send(0x6008, &r), 0);
  EXPECT_EQ(int32_t(r.value.first), 6);
  EXPECT_EQ(send(0x6008, &r), 0);
  Q5wExprRecord forged = r;
  forged.code = r.code + 1000;
  EXPECT_EQ(send(0x6008, &forged), 20);
  forged.code = 0;
  EXPECT_EQ(send(0x6008, &forged), 20);
}

TEST_F(PrivateMessages, VariablesAreReadAndWritten) {
  PieceDescription desc;
  desc.root = icon(6, "Main");
  PieceVariable count;
  count.name = "Count";
  desc.variables.push_back(count);
  OpenPiece piece(desc, "privmsg_", nullptr);
  ASSERT_TRUE(piece.ok());
  // A declared variable written as an integer and read as a text.
  Q5wVarRecord c{};
  c.name = "count";
  c.value.kind = 1;
  c.value.first = 41;
  ASSERT_EQ(send(0x600C, &c), 0);
  c.value.kind = 0;
  ASSERT_EQ(send(0x600B, &c), 0);
  EXPECT_EQ(text_of(c.value.first), "41");
  // A system variable that cannot be assigned.
  Q5wVarRecord sys{};
  sys.name = "IconID";
  sys.value.kind = 1;
  EXPECT_EQ(send(0x600C, &sys), 12);

  // A run-time variable made by the first write that asks for it, then read back in each kind.
  Q5wVarRecord w{};
  w.name = "FromOutside";
  w.value.kind = 0;
  w.value.first = reinterpret_cast<uintptr_t>("hello");
  EXPECT_EQ(send(0x600C, &w), 22) << "no such variable and no creation asked";
  w.flags = 1;
  ASSERT_EQ(send(0x600C, &w), 0);
  Q5wVarRecord r{};
  r.name = "FromOutside";
  r.value.kind = 3;
  ASSERT_EQ(send(0x600B, &r), 0);
  EXPECT_EQ(r.value.kind, 0);
  EXPECT_EQ(text_of(r.value.first), "hello");

  w.value.kind = 2;
  const double d = 2.5;
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  w.value.first = uint32_t(bits);
  w.value.second = uint32_t(bits >> 32);
  ASSERT_EQ(send(0x600C, &w), 0);
  r.value.kind = 3;
  ASSERT_EQ(send(0x600B, &r), 0);
  EXPECT_EQ(r.value.kind, 2);
  EXPECT_EQ(real_of(r.value), 2.5);
  r.value.kind = 1;
  ASSERT_EQ(send(0x600B, &r), 0);
  EXPECT_EQ(int32_t(r.value.first), 2) << "converted to an integer";

  w.value.kind = 7;
  EXPECT_EQ(send(0x600C, &w), 20);
  r.value.kind = 9;
  EXPECT_EQ(send(0x600B, &r), 20);
  EXPECT_EQ(r.value.first, 0u);
  // Unknown names, with creation asked but an icon named: no variable is made.
  Q5wVarRecord u{};
  u.name = "NotThere";
  u.icon = 999;
  u.flags = 1;
  u.value.kind = 1;
  EXPECT_EQ(send(0x600B, &u), 23) << "an icon that does not exist";
}

TEST_F(PrivateMessages, LibraryObjectsAreRefusedAndNothingIsTakenWithoutAPiece) {
  // A create record naming a library: nothing is loaded, no object is made.
  struct {
    int32_t size;
    const char* path;
  } create{44, "/tmp/nosuch-library.so"};
  EXPECT_EQ(send(0x6000, &create), 0);
  EXPECT_EQ(send(0x600A, nullptr, 0), -1);
  EXPECT_EQ(send(0x600D, nullptr), 0);  // no sound plays: nothing to stop
  Q5wExprRecord r{};
  EXPECT_EQ(send(0x6008, &r), 20);
  // Without a piece shown the messages are the window's own (answered 0).
  presentation_window_set(HWND{});
  r.text = "1";
  r.value.kind = 1;
  EXPECT_EQ(send(0x6009, &r), 0);
  EXPECT_EQ(r.value.first, 0u);
  EXPECT_EQ(send(0x600A, nullptr), 0);
}

}  // namespace
