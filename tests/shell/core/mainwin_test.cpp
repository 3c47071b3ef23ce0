// The main window procedure and the presentation window procedure: forwarded mouse input only
// from the wizard target, the close box during a run, maximise and restore, F10, the queue helpers,
// the cover window and the placement table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_services.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/win32/menu.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "shell/main2_w.h"
#include "shell/mainwin.h"
#include "shell/mainwin_place.h"
#include "presentation/display/screen.h"
#include "presentation/image/palette.h"
#include "storage/files/fsp.h"

namespace {

// Goes up by one for each kMsgMouseForwarded that reaches a window of the sender class. SetUp
// zeroes it for each test, and a test that forwards several records zeroes it again in between, so
// a value of 1 means that this one record was taken.
int g_forward_acks = 0;

// Counts the acknowledgement, then passes it to DefWindowProcA like the rest, so the windows of
// this class otherwise behave as plain ones.
LRESULT sender_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kMsgMouseForwarded) ++g_forward_acks;
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// Gives each test a pair of fresh top-level windows: main_ runs the real main_window_proc under a
// test class name, and sender_ stands in for the wizard or for some other window that takes the
// activation. The handles handed to the shell are taken back before the windows go.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Window classes outlive the single test, while SetUp runs for each one, and registering a
    // name twice fails. The flag is set only when both classes registered.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = main_window_proc;
      wc.hInstance = platform_program_instance();
      wc.lpszClassName = "MainWinTestClass";
      WNDCLASSA sc{};
      sc.lpfnWndProc = sender_proc;
      sc.hInstance = platform_program_instance();
      sc.lpszClassName = "MainWinSender";
      registered = RegisterClassA(&wc) != 0 && RegisterClassA(&sc) != 0;
    }
    main_ = CreateWindowExA(0, "MainWinTestClass", "", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 10, 10, 300, 200,
                            HWND{}, HMENU{}, platform_program_instance(), nullptr);
    sender_ = CreateWindowExA(0, "MainWinSender", "", WS_POPUP, 0, 0, 10, 10, HWND{}, HMENU{},
                              platform_program_instance(), nullptr);
    ASSERT_TRUE(main_ && sender_);
    presentation_window_set(main_);
    g_forward_acks = 0;
  }
  void TearDown() override {
    // The shell's handles are cleared before the windows are destroyed, so neither the wizard
    // target nor the presentation window is left naming a dead window for the next test.
    wizard_target_set(HWND{});
    presentation_window_set(HWND{});
    DestroyWindow(sender_);
    DestroyWindow(main_);
    // Messages still queued, such as posted timers or keys, are used up here so that they do not
    // turn up in the next test's peeks.
    MSG m;
    while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  // Sends a forwarded mouse record (message, x, y in screen pixels, sender) of `size` bytes.
  LRESULT forward(UINT message, HWND from, DWORD size = 10) {
    // Sixteen zeroed bytes hold the largest size a test passes (12), so the length claimed in the
    // COPYDATASTRUCT stays inside the buffer. The sender field ends at byte 10, which is why 10 is
    // the default size.
    uint8_t rec[16] = {};
    le::put16(rec, uint16_t(message));
    le::put16(rec + 4, 50);
    le::put16(rec + 6, 60);
    // The record has room for the low 16 bits of the handle; the whole handle travels in WPARAM of
    // the WM_COPYDATA below.
    le::put16(rec + 8, uint16_t(handle_value(from)));
    COPYDATASTRUCT cd{kCopyDataMouse, size, rec};
    // SendMessageA returns after the window has handled the record, so the record can live on the
    // stack and the caller can read the count straight away.
    return SendMessageA(main_, WM_COPYDATA, WPARAM(handle_value(from)), reinterpret_cast<LPARAM>(&cd));
  }
  HWND main_{}, sender_{};
};

TEST_F(MainWindow, ForwardedMouseInputComesOnlyFromTheWizardTarget) {
  forward(WM_LBUTTONDOWN, sender_);
  EXPECT_EQ(g_forward_acks, 0) << "no wizard link: nobody's input is taken";
  wizard_target_set(sender_);
  // The sender is the right one in these cases, so message and size alone decide: 10 bytes are
  // enough, 12 are accepted too, 9 cut the sender field short, and the last two messages are
  // refused although their size is right.
  struct {
    UINT message;
    DWORD size;
    int acks;
  } cases[] = {{WM_LBUTTONDOWN, 10, 1}, {WM_MOUSEMOVE, 12, 1}, {WM_LBUTTONDOWN, 9, 0}, {WM_KEYDOWN, 10, 0},
               {0x20A, 10, 0}};
  for (const auto& c : cases) {
    g_forward_acks = 0;
    forward(c.message, sender_, c.size);
    EXPECT_EQ(g_forward_acks, c.acks) << "message " << c.message << ", " << c.size << " bytes";
  }
  // This window has the same class as the target and would count an acknowledgement as well, so a
  // count of 0 shows that the handle is compared and not the class.
  HWND other = CreateWindowExA(0, "MainWinSender", "", WS_POPUP, 0, 0, 10, 10, HWND{}, HMENU{},
                               platform_program_instance(), nullptr);
  g_forward_acks = 0;
  forward(WM_LBUTTONDOWN, other);
  EXPECT_EQ(g_forward_acks, 0) << "another window than the target";
  DestroyWindow(other);
}

TEST_F(MainWindow, CloseBoxMaximiseAndF10) {
  SendMessageA(main_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(main_)) << "while a piece is shown the close only sets the request";
  RECT before, after;
  GetWindowRect(main_, &before);
  // The rectangle is compared after both commands, so the test holds the round trip from maximised
  // back to the old place, not the maximised size itself.
  EXPECT_EQ(SendMessageA(main_, WM_SYSCOMMAND, SC_MAXIMIZE, 0), 1);
  EXPECT_EQ(SendMessageA(main_, WM_SYSCOMMAND, SC_RESTORE, 0), 1);
  GetWindowRect(main_, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_EQ(SendMessageA(main_, WM_SYSKEYDOWN, VK_F10, 0), 0);
}

TEST_F(MainWindow, PeekCountsARepeatedTimerAsNothing) {
  MSG m;
  while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_FALSE(peek_message_pending(true));
  // The peek leaves the timer in the queue. With true, the first look reports it and the second
  // finds the same timer and answers false; with false as the argument, the repeat is not
  // discounted and the timer still counts.
  PostMessageA(main_, WM_TIMER, 2, 0);
  EXPECT_TRUE(peek_message_pending(true));
  EXPECT_FALSE(peek_message_pending(true)) << "the same timer seen again";
  EXPECT_TRUE(peek_message_pending(false));
  PostMessageA(main_, WM_MOUSEMOVE, 0, 0);
  PostMessageA(main_, WM_KEYDOWN, 'A', 0);
  while (PeekMessageA(&m, main_, WM_TIMER, WM_TIMER, PM_REMOVE)) {
  }
  // With 1 the mouse message goes and the key stays; with 2 the key goes too. The checks peek with
  // PM_NOREMOVE, since removing the key here would leave nothing for the second flush to prove.
  flush_input_messages(1);
  EXPECT_FALSE(PeekMessageA(&m, main_, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE));
  EXPECT_TRUE(PeekMessageA(&m, main_, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
  flush_input_messages(2);
  EXPECT_FALSE(PeekMessageA(&m, main_, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
}

TEST_F(MainWindow, CoverWindowLiesOverTheWindow) {
  // The window is created at 10, 10 with size 300 by 200, so it ends at 310, 210 and the cover has
  // to end at 311, 211, one pixel further on the right and at the bottom.
  HWND cover = cover_window_create(main_);
  ASSERT_TRUE(cover);
  RECT w, c;
  GetWindowRect(main_, &w);
  GetWindowRect(cover, &c);
  EXPECT_EQ(c.left, w.left);
  EXPECT_EQ(c.top, w.top);
  EXPECT_EQ(c.right, w.right + 1);
  EXPECT_EQ(c.bottom, w.bottom + 1);
  char cls[32] = {};
  GetClassNameA(cover, cls, sizeof cls);
  EXPECT_STREQ(cls, kCoverClassName);
  // 0 is HTNOWHERE: the cover claims no point as a part of itself.
  EXPECT_EQ(SendMessageA(cover, WM_NCHITTEST, 0, 0), 0);
  DestroyWindow(cover);
}

TEST_F(MainWindow, AFrameRepaintRedrawsTheClientAreaItTouches) {
  screen_window_set(main_);
  // An update still due from showing the window would make the "no redraw" cases fail, so it is
  // carried out first. The loop does the same after each case.
  screen_update_now();
  ASSERT_FALSE(screen_update_needed());
  RECT wr;
  GetWindowRect(main_, &wr);
  // The client area's origin in screen coordinates, which is what the region of WM_NCPAINT uses.
  // It marks the line between caption and client area for the cases below.
  POINT o{0, 0};
  ClientToScreen(main_, &o);
  // A rectangle's bottom is exclusive: ending at o.y touches no client row, ending at o.y + 5
  // covers five of them. The last box lies within the client area but has equal left and right, so
  // it holds no pixel.
  struct Case {
    RECT region;  // screen coordinates
    bool redraw;
  } cases[] = {
      {RECT{wr.left, wr.top, wr.right, o.y}, false},           // the caption only
      {RECT{wr.left, wr.top, wr.right, o.y + 5}, true},        // reaches into the client area
      {RECT{o.x + 10, o.y + 10, o.x + 10, o.y + 40}, false},  // an empty box
  };
  for (const Case& c : cases) {
    HRGN rgn = CreateRectRgnIndirect(&c.region);
    SendMessageA(main_, WM_NCPAINT, WPARAM(handle_value(rgn)), 0);
    DeleteObject(rgn);
    EXPECT_EQ(screen_update_needed(), c.redraw) << c.region.top << ".." << c.region.bottom;
    screen_update_now();
  }
  // A WPARAM of 1 is no region handle but the Win32 value for a frame that is to be repainted as a
  // whole.
  SendMessageA(main_, WM_NCPAINT, 1, 0);  // the whole window
  EXPECT_TRUE(screen_update_needed());
  screen_update_now();
  screen_window_clear();
}

TEST_F(MainWindow, ActivationRebuildsTheFileListAndBringsBackAHiddenPopupsOwner) {
  if (!fsp_manager_exists()) ASSERT_TRUE(fsp_manager_create());
  // A connection known from the last look stays until the list is marked for rebuilding.
  auto connections = [] {
    ASSERT_EQ(fsp_mgr_connections_refresh(), 0);
  };
  // This first refresh takes up a rebuild that may already be due; left pending, it would drop the
  // connection added next at the first count.
  connections();
  ASSERT_EQ(fsp_mgr_connection_add("Z:", "\\\\server\\share"), 0);
  // Refreshes before it walks the list, because activation only marks the list and the rebuilding
  // happens in the refresh. It uses EXPECT_EQ since ASSERT_EQ cannot stand in a function that
  // returns a value.
  auto count = [] {
    EXPECT_EQ(fsp_mgr_connections_refresh(), 0);
    const FspConnection* c = nullptr;
    int n = 0;
    fsp_mgr_connections_begin(&c);
    while (fsp_mgr_connections_next(&c) == 0 && c) ++n;
    fsp_mgr_connections_end();
    return n;
  };
  EXPECT_EQ(count(), 1);
  SendMessageA(main_, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(count(), 1) << "deactivation keeps the list";
  SendMessageA(main_, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(count(), 0) << "activation rebuilds it (this platform has no connections)";
  // The program comes back while its last active pop-up is hidden: the main window is activated.
  HWND popup = CreateWindowExA(0, "MainWinSender", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, main_, HMENU{},
                               platform_program_instance(), nullptr);
  // The order matters: activating the pop-up makes it the last active one of main_, hiding it
  // comes next, and sender_ then takes the activation away, so that WM_ACTIVATEAPP has something
  // to bring back.
  SetActiveWindow(popup);
  ShowWindow(popup, SW_HIDE);
  ASSERT_EQ(GetLastActivePopup(main_), popup);
  SetActiveWindow(sender_);
  ASSERT_NE(GetActiveWindow(), main_);
  SendMessageA(main_, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(GetActiveWindow(), main_);
  DestroyWindow(popup);
}

std::vector<int32_t> g_window_requests;
// Stands in for a module's handler: it notes the request code and answers 0.
int window_module_fake(ModuleRequest* r) {
  g_window_requests.push_back(r->code);
  return 0;
}

TEST_F(MainWindow, ItsOwnActivationReachesTheEngineModulesOncePerChange) {
  ModuleSlot* slot = module_slot(13);
  ASSERT_TRUE(slot);
  // The slot is the live one, so a copy of it is kept and written back once the requests have been
  // checked.
  const ModuleSlot saved = *slot;
  slot->handler = window_module_fake;
  g_window_requests.clear();
  // Five messages give three requests: the second 1 and the second 0 repeat the state already
  // reported and are dropped.
  for (WPARAM state : {1, 1, 0, 0, 1}) SendMessageA(main_, WM_NCACTIVATE, state, 0);
  EXPECT_EQ(g_window_requests, (std::vector<int32_t>{kModActivated, kModDeactivated, kModActivated}));
  g_window_requests.clear();
  engine_suspended_set(true);
  // The loop above ended in the active state, so this 0 is a real change, and an empty record can
  // come only from the suspension.
  SendMessageA(main_, WM_NCACTIVATE, 0, 0);
  engine_suspended_set(false);
  EXPECT_TRUE(g_window_requests.empty()) << "not while the engine is suspended";
  *slot = saved;
  // The window is active: the presentation is.
  SetActiveWindow(main_);
  EXPECT_TRUE(presentation_is_active());
  SetActiveWindow(sender_);
  EXPECT_FALSE(presentation_is_active() && GetActiveWindow() != main_);
}

TEST_F(MainWindow, TheMenuKeyHandsTheEngineAnAltRelease) {
  // Keys left from earlier would spoil the count of exactly one; the flush at the end keeps this
  // key from later tests in turn.
  key_queue_flush();
  SendMessageA(main_, WM_SYSCOMMAND, SC_KEYMENU, 0);
  ASSERT_EQ(key_queue_count(), 1);
  const KeyEvent k = key_queue_at(0);
  EXPECT_EQ(k.kind, 0);
  EXPECT_EQ(k.key_code, 0x10000 | VK_MENU);
  key_queue_flush();
}

TEST_F(MainWindow, PrivateMessagesGoToThePluginHostFirstAndSizingDeactivatesOle) {
  // The hooks are plain function pointers, so their lambdas cannot capture and have to reach
  // static variables. The reset covers a second run of the test in the same process.
  static int deactivations = 0;
  deactivations = 0;
  const PluginServices saved = plugin_services();
  PluginServices p = saved;
  static uintptr_t seen_wparam = 0;
  // Returning 1 means the message was taken and *result is the window's answer; returning 0 leaves
  // the answer to the window. For 0x6004 with 41 the window thus answers 42.
  p.private_message = [](uint32_t m, uintptr_t wp, intptr_t lp, intptr_t* result) {
    if (m != 0x6004) return 0;
    seen_wparam = wp;
    *result = lp + 1;
    return 1;
  };
  p.ole_deactivate_in_place = [] { ++deactivations; };
  services_install(p);
  EXPECT_EQ(SendMessageA(main_, 0x6004, 0, 41), 42);
  // Addresses and answers pass whole, above 32 bits too.
  const intptr_t address = reinterpret_cast<intptr_t>(&deactivations);
  // The shift binds before the or, giving 0x5A5A from bit 40 up and 7 at the bottom. Cut to 32
  // bits only the 7 would be left, so the comparison would show the loss.
  const uintptr_t wide = uintptr_t(0x5A5A) << 40 | 7;
  EXPECT_EQ(SendMessageA(main_, 0x6004, WPARAM(wide), LPARAM(address)), LRESULT(address + 1));
  EXPECT_EQ(seen_wparam, wide);
  EXPECT_EQ(SendMessageA(main_, 0x6006, 0, 41), 0) << "not taken: the window's own answer";
  SendMessageA(main_, WM_SIZE, 0, 0);
  EXPECT_EQ(deactivations, 1);
  services_install(saved);
  // Without a plug-in host the program answers itself: 0x6004 is the current palette.
  EXPECT_EQ(SendMessageA(main_, 0x6004, 0, 41), LRESULT(get_current_palette().id)) << "the program's own answer";
}

// What the main window hands the OLE object active in place and the printer set-up, through the
// plug-in and presentation tables: focus, palette changes and changed settings sections.
TEST_F(MainWindow, FocusPaletteAndSettingsChangesReachOleAndThePrinterSetUp) {
  // Both hooks write to one list, so the final comparison checks the order of the calls across the
  // two tables as well as their arguments.
  static std::vector<std::string> calls;
  static bool ole_takes_focus = false;
  calls.clear();
  const PluginServices saved_p = plugin_services();
  const PresentationServices saved_s = presentation_services();
  PluginServices p = saved_p;
  p.ole_focus_active_object = [] {
    calls.push_back("ole focus");
    return ole_takes_focus;
  };
  p.ole_forward_palette_message = [](uint32_t w, uint32_t m, uint32_t wp, int32_t) {
    calls.push_back("ole palette " + std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(wp));
  };
  services_install(p);
  PresentationServices s = saved_s;
  s.printer_settings_changed = [](const char* section) {
    calls.push_back(std::string("printer ") + (section ? section : "(all)"));
  };
  services_install(s);
  // The focus goes to the OLE object when it takes it; otherwise the active child window gets it.
  ole_takes_focus = true;
  SendMessageA(main_, WM_SETFOCUS, 0, 0);
  ole_takes_focus = false;
  SendMessageA(main_, WM_SETFOCUS, 0, 0);
  // WPARAM names the window that changed the palette, here one other than main_. The OLE hook has
  // to get main_ as the window and this handle unchanged.
  SendMessageA(main_, WM_PALETTECHANGED, WPARAM(handle_value(sender_)), 0);
  SendMessageA(main_, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("windows"));
  // Without a section name the hook receives a null pointer, which it records as "(all)".
  SendMessageA(main_, WM_WININICHANGE, 0, 0);
  const std::string pal = "ole palette " + std::to_string(WM_PALETTECHANGED) + " " +
                          std::to_string(handle_value(main_)) + " " + std::to_string(handle_value(sender_));
  EXPECT_EQ(calls, (std::vector<std::string>{"ole focus", "ole focus", pal, "printer windows", "printer (all)"}));
  services_install(saved_s);
  services_install(saved_p);
  // Nothing built: the messages are still answered.
  EXPECT_EQ(SendMessageA(main_, WM_SETFOCUS, 0, 0), 0);
  EXPECT_EQ(SendMessageA(main_, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("intl")), 0);
}

TEST_F(MainWindow, TheSystemMenusCopyOnTheMenuBarIsGreyedAsTheSystemMenuIs) {
  // Both pop-ups begin with the same SC_RESTORE command, so greying by command number alone would
  // catch both. The copy stands first on the bar and has an empty label.
  HMENU bar = CreateMenu();
  HMENU copy = CreatePopupMenu(), other = CreatePopupMenu();
  AppendMenuA(copy, MF_STRING, SC_RESTORE, "Restore");
  AppendMenuA(copy, MF_STRING, SC_CLOSE, "Close");
  AppendMenuA(other, MF_STRING, SC_RESTORE, "Restore");
  AppendMenuA(bar, MF_POPUP, UINT_PTR(handle_value(copy)), "");
  AppendMenuA(bar, MF_POPUP, UINT_PTR(handle_value(other)), "Other");
  ASSERT_TRUE(SetMenu(main_, bar));
  // The high word of LPARAM is 0, so Windows' own flag for the system menu is not set and the
  // procedure has to recognise the copy by itself.
  SendMessageA(main_, WM_INITMENUPOPUP, WPARAM(handle_value(copy)), MAKELPARAM(0, 0));
  SendMessageA(main_, WM_INITMENUPOPUP, WPARAM(handle_value(other)), MAKELPARAM(1, 0));
  // Restore is greyed on a window that is neither zoomed nor minimised.
  EXPECT_TRUE(GetMenuState(copy, 0, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(other, 0, MF_BYPOSITION) & MF_GRAYED) << "another pop-up of the bar";
  // The bar is taken off the window before it is destroyed, so main_ does not keep a dead menu.
  // Destroying the bar destroys its two pop-ups with it.
  SetMenu(main_, HMENU{});
  DestroyMenu(bar);
}

TEST(Placement, SizeCodes) {
  const struct {
    int code, w, h;
  } table[] = {{0, 512, 342}, {3, 640, 480}, {4, 640, 350}, {5, 800, 600}, {6, 1024, 768}, {7, 512, 384},
               {8, 640, 400}, {9, 640, 400}, {10, 640, 480}, {11, 512, 384}, {12, 640, 480}, {13, 640, 870},
               {14, 832, 624}, {15, 1152, 870}};
  for (const auto& t : table) {
    SIZE s = screen_size_for_code(t.code);
    EXPECT_EQ(s.cx, t.w) << "code " << t.code;
    EXPECT_EQ(s.cy, t.h) << "code " << t.code;
  }
  // Code 1 stands for the size of the actual screen, so it is compared with the system metrics and
  // not with fixed numbers.
  SIZE screen = screen_size_for_code(1);
  EXPECT_EQ(screen.cx, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(screen.cy, GetSystemMetrics(SM_CYSCREEN));
  // Without a piece there is no stored rectangle: position (0, 0), and code 2 counts as 3.
  RECT r;
  // The call answers false and still fills the rectangle, which the checks below read.
  EXPECT_FALSE(piece_window_rect(2, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  SIZE unknown = screen_size_for_code(99), two = screen_size_for_code(2);
  EXPECT_EQ(unknown.cx, two.cx) << "an unknown code acts as code 2";
  EXPECT_EQ(menu_bar_height(), GetSystemMetrics(SM_CYMENU) + 1);
}

}  // namespace
