// Keyboard pre-translation and the message helpers of the loop.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine_services.h"
#include "platform/win32/resource.h"
#include "platform/win32/text.h"
#include "platform/win32/window.h"
#include "shell/main2_w.h"
#include "shell/mainwin.h"

namespace {

constexpr LPARAM kRepeat = LPARAM(1) << 30;

struct Step {
  UINT message;
  WPARAM wp;
  LPARAM lp;
  bool dispatched;
};

std::vector<UINT> g_seen;

LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) g_seen.push_back(msg);
  return DefWindowProcA(hwnd, msg, wp, lp);
}

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    key_pretranslate_reset();
    key_queue_flush();
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = recording_proc;
      wc.hInstance = platform_program_instance();
      wc.lpszClassName = "KeysTestClass";
      registered = RegisterClassA(&wc) != 0;
    }
    hwnd_ = CreateWindowExA(0, "KeysTestClass", "", WS_OVERLAPPED, 0, 0, 100, 100, HWND{}, HMENU{},
                            platform_program_instance(), nullptr);
    ASSERT_TRUE(hwnd_);
    g_seen.clear();
  }
  void TearDown() override {
    presentation_window_set(HWND{});
    DestroyWindow(hwnd_);
    MSG m;
    while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) {
    }
  }
  void run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      MSG m{};
      m.hwnd = hwnd_;
      m.message = s.message;
      m.wParam = s.wp;
      m.lParam = s.lp;
      bool translate = true;
      EXPECT_EQ(key_pretranslate(m, translate), s.dispatched) << std::hex << s.message << " " << s.wp;
    }
  }
  HWND hwnd_{};
};

TEST_F(Keys, AutoRepeatedShiftAndCtrlAreDropped) {
  run({
      {WM_KEYDOWN, VK_SHIFT, kRepeat, false},
      {WM_KEYDOWN, VK_CONTROL, kRepeat, false},
      {WM_KEYDOWN, VK_SHIFT, 0, true},
      {WM_KEYDOWN, 'A', kRepeat, true},
      {WM_MOUSEMOVE, 0, 0, true},
  });
  // Through the loop's dispatch: a repeated Shift never reaches the window procedure.
  MSG m{};
  m.hwnd = hwnd_;
  m.message = WM_KEYDOWN;
  m.wParam = VK_SHIFT;
  m.lParam = kRepeat | 1;
  dispatch_message(m);
  EXPECT_TRUE(g_seen.empty());
  m.lParam = 1;
  dispatch_message(m);
  EXPECT_EQ(g_seen, std::vector<UINT>{WM_KEYDOWN});
}

TEST_F(Keys, DeadKeyAndLetterGiveOneCharacterForTheEngine) {
  const std::vector<Step> dead_key_then_e = {
      {WM_DEADCHAR, 0xB4, 0, true},   // the accent
      {WM_KEYUP, 0xDD, 0, false},     // the dead key's release is swallowed
      {WM_KEYDOWN, VK_SHIFT, 0, true},
      {WM_KEYUP, VK_SHIFT, 0, true},  // Shift and Ctrl pass
      {WM_KEYDOWN, 'E', 0, true},
      {WM_CHAR, 0xE9, 0, true},       // the composed character
      {WM_KEYUP, 'E', 0, true},
      {WM_CHAR, 'x', 0, true},        // an ordinary character is the key filter's, not this path's
  };
  presentation_window_set(hwnd_);
  run(dead_key_then_e);
  // The composed character, after Shift's key-up (a non-character key going up is the engine's
  // too; a letter's is not).
  ASSERT_EQ(key_queue_count(), 2);
  EXPECT_EQ(key_queue_at(0).kind, 0);
  EXPECT_EQ(key_queue_at(0).key_code, 0x10010);
  const KeyEvent ev = key_queue_at(1);
  EXPECT_EQ(ev.kind, 1);
  EXPECT_EQ(ev.key_code, 0xE9);
  EXPECT_EQ(ev.character, 0xE9);
  EXPECT_EQ(ev.repeat, 0);

  // No piece shown, or the engine suspended: nothing for the engine.
  for (int suspended = 0; suspended < 2; ++suspended) {
    key_queue_flush();
    key_pretranslate_reset();
    presentation_window_set(suspended ? hwnd_ : HWND{});
    engine_suspended_set(suspended != 0);
    run(dead_key_then_e);
    EXPECT_EQ(key_queue_count(), 0);
  }
  engine_suspended_set(false);
}

// Characters that no key-down typed and the keyboard cannot type (an input method's result, a
// double-byte character byte by byte, its trail byte whatever its value) are character records
// of their own; a key-down's own character is not handed over twice.
TEST_F(Keys, CharactersWithoutAKeyDownAreCharacterRecords) {
  ASSERT_TRUE(platform_set_codepage(932));
  key_queue_flush();
  key_pretranslate_reset();
  presentation_window_set(hwnd_);
  run({
      {WM_CHAR, 0x82, 0, true},  // lead byte
      {WM_CHAR, 0xA0, 0, true},  // trail byte
      {WM_CHAR, 0x81, 0, true},  // the double-byte space: its trail byte is 0x40
      {WM_CHAR, 0x40, 0, true},
      {WM_CHAR, 'x', 0, true},   // a keyboard character alone is not this path's
      {WM_CHAR, 0xB1, 0, true},  // a single-byte katakana
  });
  const int want[] = {0x82, 0xA0, 0x81, 0x40, 0xB1};
  ASSERT_EQ(key_queue_count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(key_queue_at(i).kind, 2);
    EXPECT_EQ(key_queue_at(i).key_code, want[i]);
    EXPECT_EQ(key_queue_at(i).character, want[i]);
  }
  key_queue_flush();
  platform_set_codepage(1252);
}

// The result of an input method is handed over whole, its keyboard characters too; after the
// next key the keyboard's characters are again the key-downs' own.
TEST_F(Keys, AnInputMethodsResultIsHandedOverWhole) {
  key_queue_flush();
  key_pretranslate_reset();
  presentation_window_set(hwnd_);
  run({
      {WM_IME_COMPOSITION, 'n', 0x800, true},
      {WM_CHAR, 'n', 0, true},
      {WM_CHAR, 0xEF, 0, true},
      {WM_CHAR, 'v', 0, true},
      {WM_KEYUP, 'V', 0, true},
      {WM_CHAR, 'x', 0, true},
  });
  const int want[] = {'n', 0xEF, 'v'};
  ASSERT_EQ(key_queue_count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(key_queue_at(i).character, want[i]);
  key_queue_flush();
}

TEST_F(Keys, YieldMessages) {
  EXPECT_EQ(yield_messages(), 0);
  PostMessageA(hwnd_, WM_KEYDOWN, 'A', 1);
  EXPECT_EQ(yield_messages(), 1);
  EXPECT_EQ(g_seen.front(), static_cast<UINT>(WM_KEYDOWN));
  MSG m;
  while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) {
  }
  PostMessageA(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(yield_messages(), 2);
  EXPECT_EQ(yield_messages(), 2);  // left in the queue
  while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) {
  }
  PostMessageA(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_EQ(yield_messages(), 1);
  EXPECT_TRUE(PeekMessageA(&m, HWND{}, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE));
}

TEST_F(Keys, CloseRequestOnlyWhileAPieceIsShown) {
  // Without a piece, WM_CLOSE destroys the main window (posting WM_QUIT); with one, it only sets
  // the flag, and the loop closes the presentation.
  ASSERT_TRUE(main_window_register(SW_SHOWNORMAL));
  const HWND main = main_window();
  ASSERT_TRUE(main);
  presentation_window_set(main);
  SendMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(close_request_get());
  EXPECT_TRUE(IsWindow(main));

  presentation_window_set(HWND{});
  SendMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(main_window());
  MSG m;
  EXPECT_TRUE(PeekMessageA(&m, HWND{}, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

}  // namespace
