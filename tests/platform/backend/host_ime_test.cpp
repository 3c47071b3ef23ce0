// Host input-method events: committed compositions become the same window messages as the
// headless `ime` line, other committed text is typed text, keys pressed while composing are
// VK_PROCESSKEY; the sdl backend (on SDL's dummy driver) takes its SDL events through the same path.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/backend/host_ime.h"
#include "platform/gdi/gdi_hooks.h"
#include "platform/win32/window.h"
#include "platform/window/input.h"
#include "platform/window/input_internal.h"
#include "platform/window/wm_internal.h"

Backend* sdl_backend_create();

namespace {

// Records what reaches the sink.
class Recorder final : public InputSink {
 public:
  std::vector<std::string> log;
  void key(UINT vk, UINT, bool, bool down) override { log.push_back((down ? "down " : "up ") + std::to_string(vk)); }
  void key_text(std::string_view ansi) override { log.push_back("typed " + std::string(ansi)); }
  void character(BYTE ch) override { log.push_back("char " + std::to_string(ch)); }
  void ime_text(std::string_view ansi) override { log.push_back("ime " + std::string(ansi)); }
  void mouse_move(int, int) override {}
  void mouse_button(int, bool, int, int) override {}
  void app_activate(bool) override {}
  bool main_client_origin(POINT*) override { return false; }
  bool main_window_rect(RECT*) override { return false; }
  bool close_main_window(bool) override { return false; }
  void quit() override {}
};

TEST(HostIme, CommittedCompositionsAreInputMethodTextAndTheRestIsTyped) {
  // Each case: a run of events ('e' editing text, 't' committed text, 'd'/'u' key 65 down/up).
  struct Case {
    const char* what;
    std::vector<std::pair<char, const char*>> events;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"plain typing", {{'d', ""}, {'t', "a"}, {'u', ""}}, {"down 65", "typed a", "up 65"}},
      {"commit while composing", {{'e', "n"}, {'e', "ni"}, {'t', "\xC3\xA9"}, {'e', ""}}, {"ime \xE9"}},
      {"commit just after the composition closed", {{'e', "ni"}, {'e', ""}, {'t', "ab"}}, {"ime ab"}},
      {"a cancelled composition gives nothing", {{'e', "ni"}, {'e', ""}, {'d', ""}, {'t', "a"}},
       {"down 65", "typed a"}},
      {"keys while composing belong to the input method", {{'e', "n"}, {'d', ""}, {'t', "x"}, {'u', ""}, {'d', ""}},
       {"down 229", "ime x", "up 229", "down 65"}},
      {"an empty editing without composition is nothing", {{'e', ""}, {'t', "q"}}, {"typed q"}},
  };
  for (const Case& c : cases) {
    HostIme ime;
    Recorder r;
    for (auto [kind, text] : c.events) {
      if (kind == 'e') ime.editing(text);
      else if (kind == 't') ime.text(text, r);
      else ime.key(65, 0x1E, false, kind == 'd', r);
    }
    EXPECT_EQ(r.log, c.want) << c.what;
  }
}

std::vector<std::string> g_msgs;
LRESULT record_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_IME_STARTCOMPOSITION: g_msgs.push_back("start"); return 0;
    case WM_IME_COMPOSITION: g_msgs.push_back("composition " + std::to_string(wp) + " " + std::to_string(lp)); return 0;
    case WM_IME_ENDCOMPOSITION: g_msgs.push_back("end"); return 0;
    case WM_CHAR: g_msgs.push_back("char " + std::to_string(wp)); return 0;
    case WM_KEYDOWN: g_msgs.push_back("keydown " + std::to_string(wp)); return 0;
    case WM_KEYUP: g_msgs.push_back("keyup " + std::to_string(wp)); return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

class HostImeWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    WNDCLASSA wc{};
    wc.lpfnWndProc = record_proc;
    wc.lpszClassName = "ImeTarget";
    ASSERT_NE(RegisterClassA(&wc), 0);
    w_ = CreateWindowExA(0, "ImeTarget", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, HWND(), HMENU(), HINSTANCE(),
                         nullptr);
    ASSERT_TRUE(w_);
    SetActiveWindow(w_);
    SetFocus(w_);
    drain();
    g_msgs.clear();
  }
  void TearDown() override {
    wm_reset_for_tests();
    headless_reset();
  }
  static std::vector<std::string> drain() {
    MSG m;
    while (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    std::vector<std::string> got;
    got.swap(g_msgs);
    return got;
  }
  HWND w_;
};

TEST_F(HostImeWindows, AHostCompositionGivesTheSameMessagesAsTheHeadlessImeLine) {
  input_ime_text("\xE9z");  // what the headless `ime` line does
  const std::vector<std::string> want = drain();
  ASSERT_EQ(want, (std::vector<std::string>{"start", "composition 233 2048", "end", "char 233", "char 122"}));
  HostIme ime;
  ime.editing("e");
  ime.text("\xC3\xA9z", wm::input_sink());
  EXPECT_EQ(drain(), want);
  // A key the input method takes reaches the window as VK_PROCESSKEY and gives no character.
  ime.editing("k");
  ime.key('K', 0x25, false, true, wm::input_sink());
  ime.key('K', 0x25, false, false, wm::input_sink());
  EXPECT_EQ(drain(), (std::vector<std::string>{"keydown 229", "keyup 229"}));
}

void push_text(Uint32 type, const char* text) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_TEXTEDITING) std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
  else std::strncpy(e.text.text, text, sizeof e.text.text - 1);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

TEST_F(HostImeWindows, TheSdlBackendTakesItsTextEventsThroughTheSamePath) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  Backend* b = sdl_backend_create();
  ASSERT_NE(b, nullptr);
  // The caret's place is where the host's input-method windows go.
  CreateCaret(w_, HBITMAP(), 2, 16);
  SetCaretPos(30, 40);
  RECT caret;
  ASSERT_TRUE(gdi_caret_screen_rect(&caret));
  EXPECT_EQ(caret.left, 30);
  EXPECT_EQ(caret.top, 40);
  EXPECT_EQ(caret.bottom, 56);
  push_text(SDL_TEXTEDITING, "ni");
  push_text(SDL_TEXTINPUT, "\xC3\xA9");
  push_text(SDL_TEXTEDITING, "");
  push_text(SDL_TEXTINPUT, "q");  // typed after the composition: plain text
  // The backend takes what the host queued over as many waits as it needs; a loaded machine may
  // leave some of it for the next one.
  std::vector<std::string> got;
  for (int i = 0; i < 50 && got.size() < 5; ++i) {
    b->wait_input(10, wm::input_sink());
    for (std::string& m : drain()) got.push_back(std::move(m));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"start", "composition 233 2048", "end", "char 233", "char 113"}));
  DestroyCaret();
  EXPECT_FALSE(gdi_caret_screen_rect(&caret));
  delete b;
}

}  // namespace
