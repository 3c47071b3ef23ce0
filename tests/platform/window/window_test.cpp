// Window manager: queue order and filters, timers, re-entrancy, key translation and key state,
// double clicks, destruction order, the clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend/headless/headless.h"
#include "platform/gdi/icon.h"
#include "platform/gdi/screen.h"
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/resource.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "platform/window/input.h"
#include "platform/window/input_internal.h"
#include "platform/window/wm_internal.h"

namespace {

// One message as a window procedure received it. The lParam is not kept, so tests that need it
// read the MSG instead.
struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
};
// Filled by the window procedures below in order of arrival. SetUp empties it, and tests clear it
// again to drop the messages of their own preparation.
std::vector<Logged> g_log;
bool g_log_all = false;

// Keeps the log short enough to compare whole. Paint, erase, focus and activation messages pass
// only while g_log_all is set.
bool interesting(UINT m) {
  return g_log_all || m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY || m == WM_TIMER || m >= WM_USER ||
         (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
}

// Logs before calling the default procedure, so messages sent from inside that call are recorded
// after the one that caused them.
LRESULT log_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (interesting(m)) g_log.push_back({h, m, wp});
  return DefWindowProcA(h, m, wp, lp);
}

class Wm : public ::testing::Test {
 protected:
  void SetUp() override {
    wm_reset_for_tests();
    headless_reset();
    input_set_keyboard_layout("us");
    g_log.clear();
    g_log_all = false;
    // The reset also drops registered classes, so both are registered anew for each test. A second
    // registration under the same name would fail.
    register_class("Plain", 0);
    register_class("Dbl", CS_DBLCLKS);
  }
  void TearDown() override {
    wm_reset_for_tests();
    headless_reset();
  }
  static void register_class(const char* name, UINT style) {
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = log_proc;
    wc.lpszClassName = name;
    // Eight extra bytes per window; WindowDataAndGeometry reads and writes them at offsets 4 and
    // 6.
    wc.cbWndExtra = 8;
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  // A pop-up without caption or border, so client coordinates are screen coordinates minus x and
  // y. The mouse tests count on this.
  static HWND top(const char* cls = "Plain", int x = 10, int y = 10) {
    return CreateWindowExA(0, cls, "t", WS_POPUP | WS_VISIBLE, x, y, 200, 100, HWND(), HMENU(), HINSTANCE(), nullptr);
  }
  // For a child window the menu argument carries the control id.
  static HWND child(HWND parent, int id) {
    return CreateWindowExA(0, "Plain", "c", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent, HMENU(static_cast<uint32_t>(id)),
                           HINSTANCE(), nullptr);
  }
  // Removes everything pending without dispatching; paint is validated.
  static void drain() {
    MSG m;
    // Removing WM_PAINT does not clear the update region that produces it. Without the
    // ValidateRect the same message would come back and the loop would not end.
    while (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE))
      if (m.message == WM_PAINT) ValidateRect(m.hwnd, nullptr);
  }
};

TEST_F(Wm, PeekFiltersByRangeAndWindowAndHonoursNoRemove) {
  HWND a = top(), b = top();
  drain();
  PostMessageA(a, WM_USER + 1, 1, 0);
  PostMessageA(b, WM_USER + 2, 2, 0);
  PostMessageA(a, WM_USER + 3, 3, 0);
  PostMessageA(HWND(), WM_USER + 4, 4, 0);
  struct Case {
    HWND filter;
    UINT first, last;
    UINT flags;
    BOOL found;
    UINT msg;
  };
  // The rows run in order on one queue, and each relies on what the earlier rows removed. The
  // fourth takes WM_USER + 3 past WM_USER + 1, which is out of range, and WM_USER + 2, which
  // belongs to b. The two left over then come out in posting order.
  const Case cases[] = {
      {HWND(), WM_USER + 2, WM_USER + 3, PM_NOREMOVE, TRUE, WM_USER + 2},
      {HWND(), WM_USER + 2, WM_USER + 3, PM_NOREMOVE, TRUE, WM_USER + 2},  // still there
      {a, 0, 0, PM_NOREMOVE, TRUE, WM_USER + 1},
      {a, WM_USER + 2, WM_USER + 9, PM_REMOVE, TRUE, WM_USER + 3},
      {a, WM_USER + 2, WM_USER + 9, PM_REMOVE, FALSE, 0},
      {HWND(0xFFFFFFFFu), 0, 0, PM_REMOVE, TRUE, WM_USER + 4},  // thread messages only
      {HWND(), WM_TIMER, WM_TIMER, PM_REMOVE, FALSE, 0},
      {HWND(), 0, 0, PM_REMOVE, TRUE, WM_USER + 1},
      {HWND(), 0, 0, PM_REMOVE | PM_NOYIELD, TRUE, WM_USER + 2},
      {HWND(), 0, 0, PM_REMOVE, FALSE, 0},
  };
  for (const Case& c : cases) {
    MSG m{};
    EXPECT_EQ(PeekMessageA(&m, c.filter, c.first, c.last, c.flags), c.found) << c.first;
    if (c.found) {
      EXPECT_EQ(m.message, c.msg);
    }
  }
  MSG m;
  // An unknown window handle gives -1, which is neither a message nor WM_QUIT. That is why the
  // message loops here test for > 0.
  EXPECT_EQ(GetMessageA(&m, HWND(12345u), 0, 0), -1);
}

TEST_F(Wm, PostedAndInputComeBeforePaintThenTimersAndQuitWhenNothingIsPosted) {
  HWND w = top();
  drain();
  SetTimer(w, 7, 10, nullptr);
  // The timer is due after 10 ms, so it is already waiting when the other kinds are queued.
  clock_advance_virtual(20);
  InvalidateRect(w, nullptr, TRUE);
  PostMessageA(w, WM_USER, 0, 0);
  // Quit is requested before the key is pressed, yet it is still delivered after the posted
  // WM_USER.
  PostQuitMessage(5);
  input_key_vk('A', true);
  std::vector<UINT> order;
  MSG m;
  int r;
  // The size limit ends the loop if a paint or timer message keeps coming back.
  while ((r = GetMessageA(&m, HWND(), 0, 0)) > 0 && order.size() < 10) {
    order.push_back(m.message);
    if (m.message == WM_PAINT) ValidateRect(w, nullptr);
    if (m.message == WM_TIMER) KillTimer(w, 7);
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(m.wParam, 5u);
  // Input waits behind WM_QUIT, which only follows the posted messages.
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER}));
  order.clear();
  // WM_QUIT has been taken by now, so this second loop sees what waited behind it: input first,
  // then paint, then the timer.
  while (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE) && order.size() < 10) {
    order.push_back(m.message);
    if (m.message == WM_PAINT) ValidateRect(w, nullptr);
    if (m.message == WM_TIMER) KillTimer(w, 7);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_KEYDOWN, WM_PAINT, WM_TIMER}));
}

TEST_F(Wm, TimersFireOnTheVirtualClockOnceEachAndCanBeReplacedOrKilled) {
  HWND w = top();
  drain();
  clock_set_virtual(1000);
  EXPECT_EQ(SetTimer(w, 3, 100, nullptr), 3u);
  MSG m;
  // Set at 1000 with a period of 100, the timer is due at 1100. One millisecond earlier there is
  // nothing.
  clock_set_virtual(1099);
  EXPECT_FALSE(PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  clock_set_virtual(1350);  // several periods late: still one WM_TIMER
  // PM_NOREMOVE leaves the tick pending, so the next call finds the same one. Only the removing
  // call uses it up.
  ASSERT_TRUE(PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 3u);
  ASSERT_TRUE(PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
  // Replacing the timer restarts it with the new interval.
  clock_set_virtual(2000);
  // At 2000 the old 100 ms timer is overdue. Setting the same id again discards that tick and
  // counts from now, so the next one is due at 2000 + 500 = 2500.
  SetTimer(w, 3, 500, nullptr);
  clock_set_virtual(2499);
  EXPECT_FALSE(PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
  clock_set_virtual(2500);
  EXPECT_TRUE(PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_TRUE(KillTimer(w, 3));
  // The second kill finds no such timer and says so.
  EXPECT_FALSE(KillTimer(w, 3));
  clock_set_virtual(5000);
  EXPECT_FALSE(PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// Not part of the fixture, so the test that uses it sets it to zero itself.
int g_timer_calls = 0;
void count_timer(HWND, UINT, UINT_PTR, DWORD) { ++g_timer_calls; }

TEST_F(Wm, GetMessageJumpsToTheNextTimerAndTimerProcRunsOnDispatch) {
  g_timer_calls = 0;
  // Without a window the requested id is ignored and a new one is returned, which the later calls
  // must use.
  UINT_PTR id = SetTimer(HWND(), 0, 250, count_timer);
  ASSERT_NE(id, 0u);
  clock_set_virtual(0);
  // Set again under the same id so that its 250 ms count from clock value 0 and the expected tick
  // count is exact.
  SetTimer(HWND(), id, 250, count_timer);
  MSG m;
  // With nothing queued, GetMessage moves the virtual clock to the next due time instead of
  // waiting: 0 + 250 = 250.
  ASSERT_EQ(GetMessageA(&m, HWND(), 0, 0), 1);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(GetTickCount(), 250u);
  DispatchMessageA(&m);
  EXPECT_EQ(g_timer_calls, 1);
  MSG forged = m;
  // For a timer with a procedure, lParam holds its address. One byte further on it matches no live
  // timer, so dispatch must not call it.
  forged.lParam = reinterpret_cast<LPARAM>(&count_timer) + 1;
  DispatchMessageA(&forged);  // not a live timer's procedure: ignored
  EXPECT_EQ(g_timer_calls, 1);
  KillTimer(HWND(), id);
}

TEST_F(Wm, MsgWaitTimesOutOnTheVirtualClockOrReturnsForInput) {
  clock_set_virtual(100);
  // Nothing is pending, so the wait uses up its whole timeout on the virtual clock: 100 + 300 =
  // 400.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 300, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount(), 400u);
  PostMessageA(HWND(), WM_USER, 0, 0);
  // With no handles to wait for, WAIT_OBJECT_0 plus a count of 0 means that a message is there.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 300, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_KEY), WAIT_TIMEOUT);  // not the kind asked for
}

TEST_F(Wm, TimerDueAcrossTheClockWrap) {
  HWND w = top();
  drain();
  // The tick count is 32 bits wide. 0xFFFFFFF0 + 40 wraps to 0x18, so the timer must stay quiet at
  // 0x10 and fire at 0x18.
  clock_set_virtual(0xFFFFFFF0u);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  SetTimer(w, 1, 40, nullptr);
  Sleep(0x20);
  EXPECT_EQ(GetTickCount(), 0x10u);
  EXPECT_EQ(timeGetTime(), 0x10u);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
  clock_set_virtual(0x18);
  EXPECT_TRUE(PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// Lets the WM_USER + 3 handler tell whether the inner loop or the outer one dispatched it.
bool g_in_modal = false;

// WM_USER sends itself again with wp + 1 until wp is 5, which returns 100. The five outer levels
// add 1 each, so starting at 0 gives 105.
LRESULT reentrant_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER && wp < 5) return 1 + SendMessageA(h, WM_USER, wp + 1, lp);
  if (m == WM_USER) return 100;
  if (m == WM_USER + 1) {
    // A modal loop of its own: runs until WM_USER + 2 arrives, dispatching what comes.
    g_in_modal = true;
    MSG msg;
    // Stays -1 if the loop ends on WM_QUIT, so the logged value shows how it ended.
    LRESULT r = -1;
    while (GetMessageA(&msg, HWND(), 0, 0) > 0) {
      // The end message is caught when retrieved and is not dispatched to the window procedure.
      if (msg.message == WM_USER + 2) {
        r = 7;
        break;
      }
      DispatchMessageA(&msg);
    }
    g_in_modal = false;
    // Logged on the way out, so this entry follows those of the messages handled inside the loop.
    g_log.push_back({h, m, static_cast<WPARAM>(r)});
    return r;
  }
  if (m == WM_USER + 3) {
    // Adding 100 marks a message handled inside the modal loop: 1 is logged as 101, while 2 from
    // the outer loop stays 2.
    g_log.push_back({h, m, wp + (g_in_modal ? 100 : 0)});
    return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

TEST_F(Wm, SendMessageIsReentrantAndModalLoopsNest) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = reentrant_proc;
  wc.lpszClassName = "Re";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = CreateWindowExA(0, "Re", "", WS_POPUP, 0, 0, 10, 10, HWND(), HMENU(), HINSTANCE(), nullptr);
  EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 105);
  PostMessageA(w, WM_USER + 1, 0, 0);  // starts the inner loop
  PostMessageA(w, WM_USER + 3, 1, 0);  // handled inside it
  PostMessageA(w, WM_USER + 2, 0, 0);  // ends it
  PostMessageA(w, WM_USER + 3, 2, 0);  // handled by the outer loop again
  // Requested up front, but WM_QUIT waits behind the posted messages. The inner loop has therefore
  // ended before it can see it.
  PostQuitMessage(0);
  MSG m;
  while (GetMessageA(&m, HWND(), 0, 0) > 0) DispatchMessageA(&m);
  std::vector<std::pair<UINT, WPARAM>> got;
  for (const Logged& l : g_log) got.emplace_back(l.msg, l.wp);
  std::vector<std::pair<UINT, WPARAM>> want{{WM_USER + 3, 101}, {WM_USER + 1, 7}, {WM_USER + 3, 2}};
  EXPECT_EQ(got, want);
}

TEST_F(Wm, TranslateMessageQueuesTheCharacterRightBehindTheKey) {
  HWND w = top();
  // Key messages go to the window with the focus.
  SetFocus(w);
  drain();
  input_key_vk(VK_SHIFT, true);
  input_key_vk('Q', true);
  input_key_vk('Q', false);
  input_key_vk(VK_SHIFT, false);
  // Posted after the keys but expected first, because posted messages are retrieved ahead of
  // input.
  PostMessageA(w, WM_USER, 0, 0);
  std::vector<std::pair<UINT, WPARAM>> seen;
  MSG m;
  while (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) {
    if (m.message == WM_PAINT) {
      ValidateRect(m.hwnd, nullptr);
      continue;
    }
    seen.emplace_back(m.message, m.wParam);
    // The character is posted while the key-up is still waiting as input, so it is retrieved
    // before it. Shift is still down at that point, which gives 'Q' and not 'q'.
    TranslateMessage(&m);
  }
  std::vector<std::pair<UINT, WPARAM>> want{{WM_USER, 0},       {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'Q'},
                                            {WM_CHAR, 'Q'},     {WM_KEYUP, 'Q'},        {WM_KEYUP, VK_SHIFT}};
  EXPECT_EQ(seen, want);
}

TEST_F(Wm, DeadKeyThenLetterGivesDeadCharThenTheAccentedLetter) {
  ASSERT_TRUE(input_set_keyboard_layout("us-intl"));
  HWND w = top();
  SetFocus(w);
  drain();
  struct Case {
    UINT first, second;
    std::vector<std::pair<UINT, WPARAM>> want;
  };
  // An accent joins a letter it fits: the acute with E gives 0xE9, the grave with A gives 0xE0.
  // Space yields the accent alone. X has no accented form, so both characters come out, lower case
  // because Shift is up.
  const Case cases[] = {
      {VK_OEM_7, 'E', {{WM_DEADCHAR, '\''}, {WM_CHAR, 0xE9}}},
      {VK_OEM_3, 'A', {{WM_DEADCHAR, '`'}, {WM_CHAR, 0xE0}}},
      {VK_OEM_7, VK_SPACE, {{WM_DEADCHAR, '\''}, {WM_CHAR, '\''}}},
      {VK_OEM_7, 'X', {{WM_DEADCHAR, '\''}, {WM_CHAR, '\''}, {WM_CHAR, 'x'}}},
  };
  for (const Case& c : cases) {
    // Both keys are queued before either is translated, so the pending accent has to survive the
    // key-up messages in between.
    for (UINT vk : {c.first, c.second}) {
      input_key_vk(vk, true);
      input_key_vk(vk, false);
    }
    std::vector<std::pair<UINT, WPARAM>> got;
    MSG m;
    while (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) {
      // The characters come back through this same loop, posted by the TranslateMessage call
      // below.
      if (m.message == WM_CHAR || m.message == WM_DEADCHAR) got.emplace_back(m.message, m.wParam);
      if (m.message == WM_PAINT) ValidateRect(m.hwnd, nullptr);
      TranslateMessage(&m);
    }
    EXPECT_EQ(got, c.want) << c.first << " " << c.second;
  }
}

TEST_F(Wm, KeyMessageLParamBits) {
  HWND w = top();
  SetFocus(w);
  drain();
  input_key_vk('A', true);
  input_key_vk('A', true);  // auto-repeat
  input_key_vk('A', false);
  // While Alt is held, the following presses arrive as WM_SYSKEYDOWN.
  input_key_vk(VK_MENU, true);
  input_key_vk('X', true);
  input_key_vk(VK_UP, true);
  struct Want {
    UINT msg;
    DWORD lparam;
  };
  // The low word is the repeat count and the next byte the scan code. In 0xC01E0001, bit 31 marks
  // a release, bit 30 a key that was down before, 0x1E is the scan code and 1 the count. Bit 29 is
  // set while Alt is down, and bit 24 for an extended key. The auto-repeat stays a separate
  // message with a count of 1.
  const Want want[] = {
      {WM_KEYDOWN, 0x001E0001u},     {WM_KEYDOWN, 0x401E0001u}, {WM_KEYUP, 0xC01E0001u},
      {WM_SYSKEYDOWN, 0x20380001u},  {WM_SYSKEYDOWN, 0x202D0001u},
      {WM_SYSKEYDOWN, 0x21480001u},  // extended key
  };
  for (const Want& x : want) {
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, HWND(), WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(m.message, x.msg);
    EXPECT_EQ(static_cast<DWORD>(m.lParam), x.lparam) << std::hex << m.lParam;
  }
}

TEST_F(Wm, AsyncKeyStateIsCurrentWhilePollingAndKeyStateFollowsRetrieval) {
  HWND w = top();
  SetFocus(w);
  drain();
  InputScript s;
  std::vector<std::string> errors;
  parse_input_script("at 40 key down Shift\nat 90 key up Shift\n", &s, &errors);
  ASSERT_TRUE(errors.empty());
  headless_set_script(s, ".");
  clock_set_virtual(0);
  // A loop that only polls for timers, as a busy wait does.
  MSG m;
  int polls = 0;
  // Polling has to advance the clock and the script by itself, though the filter never asks for
  // input. The limit turns a clock that stands still into a failure, not a hang.
  while (!(GetAsyncKeyState(VK_SHIFT) & 0x8000) && polls < 1000) {
    PeekMessageA(&m, HWND(), WM_TIMER, WM_TIMER, PM_REMOVE);
    ++polls;
  }
  EXPECT_LT(polls, 1000);
  EXPECT_GE(GetTickCount(), 40u);
  // The press is queued but not retrieved. GetAsyncKeyState already reports it, while GetKeyState
  // changes only once its message is taken.
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);  // not retrieved yet
  ASSERT_TRUE(PeekMessageA(&m, HWND(), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
  // The low bit flips with each press, so it is 1 after the first.
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 1, 1);
  // The count carries on from the first loop, so 2000 is the limit for both together.
  while ((GetAsyncKeyState(VK_SHIFT) & 0x8000) && polls < 2000) {
    PeekMessageA(&m, HWND(), WM_TIMER, WM_TIMER, PM_REMOVE);
    ++polls;
  }
  EXPECT_GE(GetTickCount(), 90u);
  // The release is still in the queue, so the retrieved state goes on showing Shift as down.
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
}

TEST_F(Wm, DoubleClicksOnlyForClassesThatAskAndWithinTimeAndDistance) {
  struct Case {
    const char* cls;
    uint32_t gap_ms;
    int dx;
    UINT second;
  };
  // The rows sit on both sides of the limits: 500 ms still makes a double click and 501 does not,
  // 2 pixels apart still counts and 3 does not. A class without CS_DBLCLKS gets a second plain
  // press.
  const Case cases[] = {
      {"Dbl", 100, 0, WM_LBUTTONDBLCLK},  {"Plain", 100, 0, WM_LBUTTONDOWN}, {"Dbl", 501, 0, WM_LBUTTONDOWN},
      {"Dbl", 500, 2, WM_LBUTTONDBLCLK},  {"Dbl", 100, 3, WM_LBUTTONDOWN},
  };
  for (const Case& c : cases) {
    // A fresh start for each row, so that the last click of the row before cannot pair with the
    // first of this one.
    wm_reset_for_tests();
    register_class("Plain", 0);
    register_class("Dbl", CS_DBLCLKS);
    HWND w = top(c.cls, 100, 100);
    drain();
    clock_set_virtual(10000);
    input_mouse_button(0, true, 150, 150);
    input_mouse_button(0, false, 150, 150);
    // The clock stands still between the first press and its release, so this is the whole time
    // from press to press.
    clock_advance_virtual(c.gap_ms);
    input_mouse_button(0, true, 150 + c.dx, 150);
    std::vector<UINT> downs;
    MSG m;
    while (PeekMessageA(&m, w, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE))
      if (m.message != WM_MOUSEMOVE && m.message != WM_LBUTTONUP) downs.push_back(m.message);
    ASSERT_EQ(downs.size(), 2u) << c.cls;
    EXPECT_EQ(downs[0], static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(downs[1], c.second) << c.cls << " gap " << c.gap_ms << " dx " << c.dx;
    ASSERT_TRUE(PeekMessageA(&m, HWND(), 0, 0, PM_NOREMOVE) || true);
  }
}

TEST_F(Wm, MouseMessagesUseClientCoordinatesAndGoToTheCapture) {
  HWND a = top("Plain", 100, 100), b = top("Plain", 400, 100);
  drain();
  input_mouse_button(0, true, 130, 120);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, HWND(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a);
  // Screen position minus the window's corner: 130 - 100 = 30 and 120 - 100 = 20.
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 30);
  EXPECT_EQ(GET_Y_LPARAM(m.lParam), 20);
  EXPECT_EQ(m.wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
  SetCapture(a);
  input_mouse_button(0, false, 410, 105);  // over b, but a has the capture
  ASSERT_TRUE(PeekMessageA(&m, HWND(), WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a);
  // Still measured from the capturing window's corner, 410 - 100 = 310, although that lies outside
  // its width of 200.
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 310);
  ReleaseCapture();
  input_mouse_button(0, true, 410, 105);
  ASSERT_TRUE(PeekMessageA(&m, HWND(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
  EXPECT_EQ(m.hwnd, b);
}

TEST_F(Wm, DestroyWindowSendsDestroyParentFirstAndNcDestroyChildrenFirst) {
  HWND p = top();
  HWND c1 = child(p, 1), c2 = child(p, 2);
  // A grandchild, so the order is checked over more than one level.
  HWND g = child(c1, 3);
  // For a pop-up the parent argument names its owner. It is no child of p, yet it must go when p
  // does.
  HWND owned = CreateWindowExA(0, "Plain", "o", WS_POPUP, 0, 0, 10, 10, p, HMENU(), HINSTANCE(), nullptr);
  ASSERT_EQ(GetParent(owned), p);
  // Drops the creation messages before the part under test.
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(p));
  std::vector<std::pair<HWND, UINT>> got;
  for (const Logged& l : g_log)
    if (l.msg == WM_DESTROY || l.msg == WM_NCDESTROY) got.emplace_back(l.hwnd, l.msg);
  // The owned pop-up goes first; then WM_DESTROY reaches each window before its children, and
  // WM_NCDESTROY each window after its children.
  std::vector<std::pair<HWND, UINT>> want{{owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {p, WM_DESTROY},
                                          {c2, WM_DESTROY},    {c2, WM_NCDESTROY},    {c1, WM_DESTROY},
                                          {g, WM_DESTROY},     {g, WM_NCDESTROY},     {c1, WM_NCDESTROY},
                                          {p, WM_NCDESTROY}};
  EXPECT_EQ(got, want);
  for (HWND h : {p, c1, c2, g, owned}) EXPECT_FALSE(IsWindow(h));
  // The handle is dead by now, so a second destroy fails without sending anything.
  EXPECT_FALSE(DestroyWindow(p));
}

TEST_F(Wm, WindowHandlesStayBelow32768AndStaleOnesAreRejected) {
  HWND first = top();
  ASSERT_TRUE(first);
  // Below 32768 a handle stays positive even when it is held in a signed 16-bit value.
  EXPECT_LT(first.id, 32768u);
  DestroyWindow(first);
  for (int i = 0; i < 2100; ++i) {
    HWND h = top();
    ASSERT_TRUE(h);
    ASSERT_LT(h.id, 32768u);
    // Checked after every creation, because a handle given out again would make a stale copy point
    // at a new window.
    ASSERT_NE(h, first);
    DestroyWindow(h);
  }
  EXPECT_FALSE(IsWindow(first));
  // A stale handle is answered with 0 instead of reaching another window's data.
  EXPECT_EQ(SetWindowLongA(first, GWL_USERDATA, 1), 0);
}

TEST_F(Wm, BeginPaintErasesOnlyWhenAskedAndValidates) {
  // WM_ERASEBKGND is not among the messages logged by default.
  g_log_all = true;
  HWND w = top();
  drain();
  struct Case {
    BOOL erase;
    bool want_erase;
  };
  for (const Case& c : {Case{FALSE, false}, Case{TRUE, true}}) {
    RECT r{5, 5, 20, 30};
    InvalidateRect(w, &r, c.erase);
    RECT u;
    ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
    EXPECT_TRUE(EqualRect(&u, &r));
    g_log.clear();
    PAINTSTRUCT ps;
    // BeginPaint sends the erase message if one was asked for, hands over the update rectangle and
    // empties the update region.
    ASSERT_TRUE(BeginPaint(w, &ps));
    EXPECT_TRUE(EqualRect(&ps.rcPaint, &r));
    bool erased = false;
    for (const Logged& l : g_log) erased |= l.msg == WM_ERASEBKGND;
    EXPECT_EQ(erased, c.want_erase);
    EXPECT_EQ(ps.fErase, c.want_erase ? TRUE : FALSE);  // no class brush: the background is left to us
    EndPaint(w, &ps);
    EXPECT_FALSE(GetUpdateRect(w, &u, FALSE));
    MSG m;
    // With the region empty, no further WM_PAINT is produced.
    EXPECT_FALSE(PeekMessageA(&m, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  }
}

TEST_F(Wm, WindowDataAndGeometry) {
  HWND p = CreateWindowExA(0, "Plain", "Title", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 50, 300, 200, HWND(),
                           HMENU(), HINSTANCE(), nullptr);
  RECT wr, cr;
  GetWindowRect(p, &wr);
  GetClientRect(p, &cr);
  // Goes the other way round: growing the client size by the frame and caption must give back the
  // window size.
  RECT adj{0, 0, cr.right, cr.bottom};
  AdjustWindowRect(&adj, WS_OVERLAPPED | WS_CAPTION, FALSE);
  EXPECT_EQ(adj.right - adj.left, wr.right - wr.left);
  EXPECT_EQ(adj.bottom - adj.top, wr.bottom - wr.top);
  EXPECT_EQ(cr.right, 300 - 2 * GetSystemMetrics(SM_CXDLGFRAME));
  // The return value is the previous content, 0 in a new window.
  EXPECT_EQ(SetWindowLongA(p, 4, 0x12345678), 0);
  EXPECT_EQ(GetWindowLongA(p, 4), 0x12345678);
  // The low byte is stored first, so the high half of 0x12345678 lies at offset 4 + 2 = 6.
  EXPECT_EQ(GetWindowWord(p, 6), 0x1234);
  // Four bytes from offset 6 would end at 10, beyond the eight that the class reserves.
  EXPECT_EQ(GetWindowLongA(p, 6), 0);  // past the extra bytes
  char buf[16];
  // The length does not count the terminating NUL.
  EXPECT_EQ(GetWindowTextA(p, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "Title");
  // Class name and title are both matched without regard to case.
  EXPECT_EQ(FindWindowA("plain", "title"), p);
  HWND c = child(p, 9);
  // A child's position is relative to its parent's client area, not to the screen or the parent's
  // frame.
  MoveWindow(c, 10, 20, 30, 40, TRUE);
  POINT pt{0, 0};
  ClientToScreen(c, &pt);
  POINT origin{0, 0};
  ClientToScreen(p, &origin);
  EXPECT_EQ(pt.x, origin.x + 10);
  EXPECT_EQ(pt.y, origin.y + 20);
  EXPECT_EQ(WindowFromPoint(POINT{pt.x + 1, pt.y + 1}), c);
  EXPECT_EQ(GetDlgItem(p, 9), c);
  EXPECT_EQ(GetWindowLongA(c, GWL_ID), 9);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

TEST_F(Wm, DraggingTheCaptionMovesTheWindow) {
  HWND w = CreateWindowExA(0, "Plain", "Drag", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 200, 100, HWND(), HMENU(),
                           HINSTANCE(), nullptr);
  drain();
  // The press lies 8 pixels below the top edge. The pointer is released 80 to the right and 30
  // down from it, so the corner goes from (100, 100) to (180, 130).
  input_mouse_button(0, true, 150, 108);  // on the caption
  input_mouse_move(200, 128);
  input_mouse_button(0, false, 230, 138);
  MSG m;
  while (PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 180);
  EXPECT_EQ(r.top, 130);
  // The drag must give up the mouse when the button is released.
  EXPECT_FALSE(GetCapture());
}

TEST_F(Wm, FocusAndActivationMessages) {
  g_log_all = true;
  HWND a = top(), b = top();
  // Creating a visible top-level window activates it, so the later one holds activation and focus.
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_EQ(GetFocus(), b);
  g_log.clear();
  SetActiveWindow(a);
  std::vector<std::pair<HWND, UINT>> got;
  for (const Logged& l : g_log)
    if (l.msg == WM_ACTIVATE || l.msg == WM_SETFOCUS || l.msg == WM_KILLFOCUS) got.emplace_back(l.hwnd, l.msg);
  // The window that loses activation gets both of its messages before the new one gets either.
  std::vector<std::pair<HWND, UINT>> want{{b, WM_ACTIVATE}, {b, WM_KILLFOCUS}, {a, WM_ACTIVATE}, {a, WM_SETFOCUS}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(GetTopWindow(HWND()), a);
  HWND owned = CreateWindowExA(0, "Plain", "o", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, a, HMENU(), HINSTANCE(), nullptr);
  SetActiveWindow(b);
  SetActiveWindow(a);
  EXPECT_EQ(GetTopWindow(HWND()), owned);  // owned windows stay above their owner
  EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), a);
  // Window a already owns this one. Accepting it as the owner of a would close a ring, so the call
  // is refused with 0.
  EXPECT_EQ(SetWindowLongPtrA(a, GWL_HWNDPARENT, static_cast<LONG_PTR>(owned.id)), 0);  // no cycle
  DestroyWindow(a);
  EXPECT_FALSE(IsWindow(owned));
  // Destroying the active window takes its owned window along and hands activation to the one that
  // is left.
  EXPECT_EQ(GetActiveWindow(), b);
}

// Logs WM_DESTROY by itself, past the filter, to show that a refused window is still torn down.
LRESULT refuse_create(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) g_log.push_back({h, m, 0});
  // An answer of -1 makes CreateWindowExA give up and return no window.
  if (m == WM_CREATE) return -1;
  return DefWindowProcA(h, m, wp, lp);
}

TEST_F(Wm, CreateWindowFailuresAndDefaults) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = refuse_create;
  wc.lpszClassName = "Refuse";
  ASSERT_NE(RegisterClassA(&wc), 0);
  EXPECT_EQ(RegisterClassA(&wc), 0);  // already registered
  EXPECT_FALSE(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr));
  // A child window needs a parent.
  EXPECT_FALSE(CreateWindowExA(0, "Plain", "", WS_CHILD, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr));
  EXPECT_FALSE(CreateWindowExA(0, "Refuse", "", WS_POPUP, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr));
  ASSERT_EQ(g_log.size(), 1u);  // the refused window was destroyed again
  EXPECT_FALSE(UnregisterClassA("NoSuchClass", HINSTANCE()));
  // Works only because the refused window is gone: a class with a living window cannot be removed,
  // as the last check shows.
  EXPECT_TRUE(UnregisterClassA("Refuse", HINSTANCE()));
  HWND d = CreateWindowExA(0, "Plain", "", WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           HWND(), HMENU(), HINSTANCE(), nullptr);
  ASSERT_TRUE(d);
  EXPECT_EQ(GetWindowLongA(d, GWL_STYLE) & WS_CAPTION, WS_CAPTION);  // overlapped windows get a caption
  RECT r;
  GetWindowRect(d, &r);
  // The default width is three quarters of the screen width, 1024 * 3 / 4 = 768.
  EXPECT_EQ(r.right - r.left, 768);
  EXPECT_FALSE(IsWindowVisible(d));
  EXPECT_FALSE(UnregisterClassA("Plain", HINSTANCE()));  // a window of it still lives
}

TEST_F(Wm, VersionIsNtFamilyAndConfigurable) {
  struct Case {
    DWORD major, minor, platform;
    DWORD version_low;
    bool top_bit;
  };
  // The low byte is the major version and the next byte the minor one: 3.51 gives 0x3303 since 51
  // is 0x33, and 4.10 gives 0x0A04. The top bit is set for the platform that is not NT.
  const Case cases[] = {{4, 0, VER_PLATFORM_WIN32_NT, 0x0004, false},
                        {3, 51, VER_PLATFORM_WIN32_NT, 0x3303, false},
                        {4, 10, VER_PLATFORM_WIN32_WINDOWS, 0x0A04, true}};
  for (const Case& c : cases) {
    system_set_version(c.major, c.minor, 1381, c.platform);
    DWORD v = GetVersion();
    EXPECT_EQ(v & 0xFFFF, c.version_low);
    EXPECT_EQ((v & 0x80000000u) != 0, c.top_bit);
    OSVERSIONINFOA info{};
    EXPECT_FALSE(GetVersionExA(&info));  // the size must be set
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, c.major);
    EXPECT_EQ(info.dwMinorVersion, c.minor);
    EXPECT_EQ(info.dwPlatformId, c.platform);
  }
  // Leaves the version at 4.0 NT for what runs next instead of the last row's values.
  system_set_version(4, 0, 1381, VER_PLATFORM_WIN32_NT);
}

TEST_F(Wm, OverlappingWindowsClipAndHidingRepaintsWhatWasCovered) {
  HWND lower = top("Plain", 100, 100);  // 200 x 100
  HWND upper = top("Plain", 150, 120);
  drain();
  // Drawing in the lower window leaves the upper one alone.
  HDC dc = GetDC(lower);
  RECT all{0, 0, 200, 100};
  // A system colour index plus 1 stands in for a brush handle.
  FillRect(dc, &all, HBRUSH(COLOR_HIGHLIGHT + 1));
  ReleaseDC(lower, dc);
  ScreenSurface& s = screen_surface();
  // The stride counts pixels, not bytes.
  auto px = [&](int x, int y) { return s.pixels[static_cast<size_t>(y) * s.stride + x]; };
  EXPECT_EQ(px(110, 110), 0x000080u);
  // This point lies under the upper window, whose area must be clipped out of the drawing.
  EXPECT_NE(px(160, 130), 0x000080u);
  ShowWindow(upper, SW_HIDE);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, HWND(), WM_PAINT, WM_PAINT, PM_NOREMOVE));
  EXPECT_EQ(m.hwnd, lower);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(lower, &u, FALSE));
  // The upper window covered screen area (150, 120) to (300, 200) of the lower one. Minus the
  // lower corner (100, 100), that is (50, 20) to (200, 100).
  RECT want{50, 20, 200, 100};
  EXPECT_TRUE(EqualRect(&u, &want)) << u.left << "," << u.top << "," << u.right << "," << u.bottom;
  // What no window covers shows the desktop again.
  EXPECT_EQ(px(320, 200), 0x008080u);
}

TEST_F(Wm, TheMainWindowsClassIconBecomesTheHostWindowsIcon) {
  HICON icon = LoadIconA(platform_program_instance(), MAKEINTRESOURCEA(2));
  ASSERT_TRUE(icon);
  WNDCLASSA wc{};
  wc.lpfnWndProc = log_proc;
  wc.hInstance = platform_program_instance();
  wc.hIcon = icon;
  wc.lpszClassName = "Iconic";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND h = CreateWindowExA(0, "Iconic", "main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, HWND(), HMENU(),
                           platform_program_instance(), nullptr);
  ASSERT_TRUE(h);
  EXPECT_EQ(HICON(GetClassLongA(h, GCL_HICON)), icon);  // kept with the class
  WNDCLASSA back{};
  ASSERT_TRUE(GetClassInfoA(platform_program_instance(), "Iconic", &back));
  EXPECT_EQ(back.hIcon, icon);
  // Only the window named here passes its class icon on to the host window.
  input_set_main_window(h);
  ShowWindow(h, SW_SHOWNORMAL);
  IconPixels want;
  // Compared by pixels, since the host side holds an image and not an icon handle.
  ASSERT_TRUE(icon_pixels(icon, &want));
  const IconPixels* shown = headless_window_icon();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->width, 32);
  EXPECT_EQ(shown->argb, want.argb);
  // A new class icon follows; a class without one leaves none.
  SetClassLongA(h, GCL_HICON, LONG(LoadIconA(HINSTANCE(), IDI_HAND).id));
  ASSERT_TRUE(icon_pixels(LoadIconA(HINSTANCE(), IDI_HAND), &want));
  ASSERT_NE(headless_window_icon(), nullptr);
  EXPECT_EQ(headless_window_icon()->argb, want.argb);
  SetClassLongA(h, GCL_HICON, 0);
  EXPECT_EQ(headless_window_icon(), nullptr);
  // Clears the main window setting before TearDown destroys the windows.
  input_set_main_window(HWND());
}

TEST_F(Wm, IconStaticsLoadTheIconTheirTitleNamesTakeItsSizeAndDrawIt) {
  HWND parent = top("Plain", 100, 100);
  HWND st = CreateWindowExA(0, "static", "#2", WS_CHILD | WS_VISIBLE | SS_ICON, 10, 10, 5, 5, parent, HMENU(),
                            platform_program_instance(), nullptr);
  ASSERT_TRUE(st);
  HICON icon = LoadIconA(platform_program_instance(), MAKEINTRESOURCEA(2));
  EXPECT_EQ(HICON(uint32_t(SendMessageA(st, STM_GETICON, 0, 0))), icon);
  RECT r;
  GetClientRect(st, &r);
  // Created as 5 by 5, the control has grown to the size of its icon.
  EXPECT_EQ(r.right, 32);
  EXPECT_EQ(r.bottom, 32);
  // UpdateWindow sends WM_PAINT straight to the window, so no message loop is needed before the
  // pixels are read.
  UpdateWindow(parent);
  UpdateWindow(st);
  IconPixels want;
  ASSERT_TRUE(icon_pixels(icon, &want));
  ScreenSurface& s = screen_surface();
  POINT o{0, 0};
  ClientToScreen(st, &o);
  int same = 0, opaque = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint32_t w = want.argb[size_t(y) * 32 + x];
      // Fully transparent pixels are skipped, because the background shows through there.
      if (!(w >> 24)) continue;
      ++opaque;
      same += (s.pixels[size_t(o.y + y) * s.stride + o.x + x] & 0xFFFFFF) == (w & 0xFFFFFF);
    }
  // Without this, an icon with no visible pixel would pass the next check as 0 equal to 0.
  EXPECT_GT(opaque, 0);
  EXPECT_EQ(same, opaque);
  // STM_SETICON answers the icon it replaces.
  HICON hand = LoadIconA(HINSTANCE(), IDI_HAND);
  EXPECT_EQ(HICON(uint32_t(SendMessageA(st, STM_SETICON, hand.id, 0))), icon);
  EXPECT_EQ(HICON(uint32_t(SendMessageA(st, STM_GETICON, 0, 0))), hand);
  // A title that names no icon leaves the control without one.
  HWND none = CreateWindowExA(0, "static", "#77", WS_CHILD | SS_ICON, 0, 0, 5, 5, parent, HMENU(),
                              platform_program_instance(), nullptr);
  EXPECT_EQ(SendMessageA(none, STM_GETICON, 0, 0), 0);
}

// A burst of keys: each look for a message the input queue does not hold (the dead-character and
// character looks of the key translation) passes the queue without a scan, so looking through a
// burst costs a few looks per key, not one per queued key.
TEST_F(Wm, FilteredLooksThroughABurstOfKeysStayLinear) {
  HWND a = top();
  SetFocus(a);
  drain();
  // The counter keeps running between tests, so only the difference is used.
  const uint64_t before = wm::queue_examined_count();
  // Gives 8000 events, which stays below the queue's limit so that none are dropped.
  constexpr int kPresses = 4000;
  for (int i = 0; i < kPresses; ++i) {
    input_key_vk(UINT('A' + i % 26), true);
    input_key_vk(UINT('A' + i % 26), false);
  }
  int keys = 0;
  MSG m;
  for (;;) {
    MSG peek;
    (void)PeekMessageA(&peek, a, WM_DEADCHAR, WM_DEADCHAR, PM_NOREMOVE);
    (void)PeekMessageA(&peek, a, WM_CHAR, WM_CHAR, PM_NOREMOVE);
    if (!PeekMessageA(&m, HWND(), WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) break;
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) ++keys;
  }
  EXPECT_EQ(keys, 2 * kPresses);
  // Allows two examined entries for each of the 8000 events. Scanning the queue on each failed
  // look would run into the millions.
  EXPECT_LE(wm::queue_examined_count() - before, uint64_t(4 * kPresses));
}

// The input queue holds at most 10,000 events: past that the oldest are dropped (counted), the
// newest stay in order, and the key states follow the dropped events as if they were read.
TEST_F(Wm, AFullInputQueueDropsItsOldestEvents) {
  HWND a = top();
  SetFocus(a);
  drain();
  const UINT keys[] = {'Q', 'W', 'E'};
  constexpr int kEvents = 10010;
  // Events alternate down and up, and the key changes every two events, so an event's number alone
  // tells its key and direction.
  for (int i = 0; i < kEvents; ++i) input_key_vk(keys[(i / 2) % 3], i % 2 == 0);
  input_key_vk(VK_SHIFT, true);  // one more: 11 dropped
  // 10010 events plus Shift make 10011, which is 11 above the limit.
  EXPECT_EQ(wm::input_dropped_count(), 11u);
  std::vector<MSG> got;
  MSG m;
  while (PeekMessageA(&m, HWND(), WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) got.push_back(m);
  ASSERT_EQ(got.size(), 10000u);
  // Event 11 (counting from 0) is the first kept: the up of key 5, which is 'E'.
  EXPECT_EQ(got.front().message, UINT(WM_KEYUP));
  EXPECT_EQ(got.front().wParam, WPARAM('E'));
  EXPECT_EQ(got.back().wParam, WPARAM(VK_SHIFT));
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
  // Q's first press and release were among the dropped events and must not leave the key stuck
  // down.
  EXPECT_FALSE(GetKeyState('Q') & 0x8000);
  // Releases Shift and retrieves the event, so the key does not stay down after the test.
  input_key_vk(VK_SHIFT, false);
  drain();
}

}  // namespace
