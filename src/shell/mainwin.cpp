// The main window, the presentation window procedure and the cover window (see mainwin.h).
#include "shell/mainwin.h"
#include "shell/private_msg.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_init.h"
#include "engine/engine_services.h"
#include "engine/flow/jump.h"
#include "engine/flow/piece.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/win32/gdi.h"
#include "platform/win32/resource.h"
#include "platform/window/input.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/exwind.h"
#include "presentation/display/screen.h"
#include "presentation/image/palette.h"
#include "presentation/present_init.h"
#include "presentation/text/fonts.h"
#include "shell/main2_w.h"
#include "shell/mainwin_place.h"
#include "shell/wizard.h"
#include "foundation/utils.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "ui/about.h"
#include "ui/childwin.h"
#include "ui/menus.h"

namespace {

// The class background: system colour 12 (the application workspace), as colour number + 1.
constexpr uint32_t kColorAppWorkspace = 12;
constexpr DWORD kMainStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
static_assert(kMainStyle == 0x02CA0000);
constexpr UINT kMsgChildActivate = 0x464;
// The private messages of external code running in the program (DLL objects, function libraries).
constexpr UINT kMsgPrivateFirst = 0x6000, kMsgPrivateLast = 0x600D;

// Until a piece sizes and places it, the main window has a client area of 640 x 480 (the size of
// a piece that gives none), centred on the screen, where the open-file dialog shows over it.
constexpr int kStartClientWidth = 640;
constexpr int kStartClientHeight = 480;

struct WindowState {
  bool minimise_pending = false;
  bool first_show = false;
  int32_t last_ncactivate = -1;
  int32_t last_presentation_activation = -1;  // last passed to the engine modules, for:
  HWND last_presentation{};
  int32_t last_peeked = -1;
  HWND wizard_target{};
} g;

RECT start_window_rect() {
  RECT r{0, 0, kStartClientWidth, kStartClientHeight};
  AdjustWindowRect(&r, kMainStyle, FALSE);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
  const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
  return RECT{x, y, x + w, y + h};
}

bool is_mouse_message(UINT msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK; }

LPARAM with_screen_origin(LPARAM lp) {
  POINT p{int16_t(lp & 0xFFFF), int16_t((lp >> 16) & 0xFFFF)};
  point_add_screen_origin(&p);
  return LPARAM(uint32_t(uint16_t(p.x)) | uint32_t(uint16_t(p.y)) << 16);
}

// The mouse message of a forwarded record, checked whole: the record is exactly the 10 bytes of
// {u16 message, u16 wParam, i16 x, i16 y, i16 sender}, the sender is the wizard target and the
// message a mouse message.
bool forwarded_mouse(HWND hwnd, const COPYDATASTRUCT* cd) {
  if (!cd || cd->dwData != kCopyDataMouse || cd->cbData < 10 || !cd->lpData) return false;
  auto* rec = static_cast<uint8_t*>(cd->lpData);
  const UINT msg = le::u16(rec);
  const HWND sender(uint32_t(int32_t(le::i16(rec + 8))));
  if (!g.wizard_target || sender != g.wizard_target || !IsWindow(sender) || !is_mouse_message(msg)) return false;
  SendMessageA(sender, kMsgMouseForwarded, 0, 0);
  POINT p{le::i16(rec + 4), le::i16(rec + 6)};
  ScreenToClient(hwnd, &p);
  le::put16(rec + 4, uint16_t(p.x));
  le::put16(rec + 6, uint16_t(p.y));
  SendMessageA(hwnd, msg, WPARAM(le::u16(rec + 2)), LPARAM(uint32_t(uint16_t(p.x)) | uint32_t(uint16_t(p.y)) << 16));
  return true;
}

// The non-client area that a WM_NCPAINT repaints (wParam 1: the whole window; else a region in
// screen coordinates), in client coordinates; false when it is empty.
bool ncpaint_client_box(HWND hwnd, WPARAM wp, RECT* out) {
  RECT box{};
  if (wp == 1) {
    GetWindowRect(hwnd, &box);
  } else {
    const HRGN rgn(static_cast<uint32_t>(wp));
    if (GetRgnBox(rgn, &box) == 0) return false;
  }
  if (IsRectEmpty(&box)) return false;
  POINT a{box.left, box.top}, b{box.right, box.bottom};
  ScreenToClient(hwnd, &a);
  ScreenToClient(hwnd, &b);
  *out = RECT{a.x, a.y, b.x, b.y};
  return true;
}

LRESULT cover_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
    case WM_ERASEBKGND:
    case WM_NCHITTEST:
    case WM_NCPAINT: return 0;
    default: return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

}  // namespace

bool main_window_register(int show_command) {
  window_sysvars_install();
  WNDCLASSA existing{};
  if (!GetClassInfoA(program_instance(), kMainClassName, &existing)) {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = program_instance();
    wc.hIcon = LoadIconA(platform_program_instance(), MAKEINTRESOURCEA(2));  // the program's own icon
    wc.hbrBackground = HBRUSH(kColorAppWorkspace + 1);
    wc.lpszClassName = kMainClassName;
    if (!RegisterClassA(&wc)) return false;
  }
  // A wizard in another program reaches the main window by its handle.
  window_class_reachable(kMainClassName);
  return main_window_create(show_command);
}

bool main_window_create(int show_command) {
  if (main_window()) DestroyWindow(main_window());
  char title[256];
  load_string(title, sizeof title, kStrProductName, 0);
  const RECT at = start_window_rect();
  HWND hwnd = CreateWindowExA(0, kMainClassName, title, kMainStyle, at.left, at.top, at.right - at.left,
                              at.bottom - at.top, HWND{}, HMENU{}, program_instance(), nullptr);
  if (!hwnd) return false;
  main_window_set(hwnd);
  input_set_main_window(hwnd);  // scripted pointer events and the host window's title follow it
  // Other running copies ask the main window whether this copy holds a file; the answers are
  // served between messages and while the queue waits.
  fs_instance_listen();
  queue_set_wait_hook(fs_instance_poll);
  ShowWindow(hwnd, show_command);
  UpdateWindow(hwnd);
  return true;
}

namespace {
bool presentation_messages(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
}  // namespace

bool presentation_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (presentation_messages(hwnd, msg, wp, lp, result)) return true;
  // What the presentation did not handle is offered to the wizard link once more; its answer
  // decides.
  return wizard_window_hook(hwnd, msg, wp, lp, result);
}

namespace {
bool presentation_messages(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  *result = 0;
  if (msg >= kMsgPrivateFirst && msg <= kMsgPrivateLast) {
    intptr_t answer = 0;
    if (plugin_services().private_message(msg, uintptr_t(wp), intptr_t(lp), &answer)) {
      *result = LRESULT(answer);
      return true;
    }
    // Code of this process asking the running piece (no other program reaches these windows).
    intptr_t own = 0;
    if (private_message(msg, uintptr_t(wp), intptr_t(lp), &own)) {
      *result = LRESULT(own);
      return true;
    }
  }
  switch (msg) {
    case WM_CREATE: g.first_show = true; return true;
    case WM_MOVE: ex_window_moved(); return false;
    case WM_SIZE:
      if (screen_window() == hwnd) screen_window_set(hwnd);  // the screen takes the new client area
      ex_window_resized();
      return false;
    case WM_PAINT: {
      if (screen_window() != hwnd) return false;
      // The painted area is repainted from the layers at once.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      RECT r = ps.rcPaint;
      POINT o = screen_get_origin();
      OffsetRect(&r, o.x, o.y);
      screen_invalidate_rect(r, kDmFront);
      EndPaint(hwnd, &ps);
      screen_update_now();
      return true;
    }
    case WM_CLOSE:
      // Closing never happens inside a window procedure: the main loop closes the presentation
      // when it sees the flag.
      close_request_set();
      return true;
    case WM_ERASEBKGND:
      if (screen_window() != hwnd) return false;
      *result = 1;  // the screen paints everything
      return true;
    case WM_ENDSESSION:
      if (wp) {
        resume_file_write_on_close();
        DestroyWindow(hwnd);
      }
      return false;
    case WM_SHOWWINDOW:
      if (g.first_show) {
        g.first_show = false;
        ex_broadcast_code(kModShown);
      }
      return false;
    case WM_NCPAINT: {
      // What the frame repaint touches of the client area is drawn again from the layers.
      RECT r;
      if (screen_window() == hwnd && ncpaint_client_box(hwnd, wp, &r)) {
        POINT o = screen_get_origin();
        OffsetRect(&r, o.x, o.y);
        screen_invalidate_rect(r, kDmFront);
      }
      return false;
    }
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
      return exwind_ime_message(msg, wp, lp);
    case WM_COPYDATA:
      // Forwarded mouse input is taken from the wizard target only; anything else is refused.
      forwarded_mouse(hwnd, reinterpret_cast<const COPYDATASTRUCT*>(lp));
      return true;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_CLOSE) resume_file_write_on_close();
      return false;
    case kMsgChildActivate:
      if (!engine_suspended()) ex_broadcast_code(wp ? kModActivated : kModDeactivated);
      return true;
    case WM_NCACTIVATE: {
      // The presentation window is the main window itself: its own activation changes go to the
      // engine modules (the focused object, the palette, the menu bar), once per change.
      const int32_t state = wp ? 1 : 0;
      if (g.last_presentation != hwnd) g.last_presentation = hwnd, g.last_presentation_activation = -1;
      if (state != g.last_presentation_activation) {
        g.last_presentation_activation = state;
        if (!engine_suspended()) ex_broadcast_code(state ? kModActivated : kModDeactivated);
      }
      return false;
    }
    default:
      if (is_mouse_message(msg)) {
        if (!engine_suspended()) exwind_mouse_message(msg, int16_t(lp & 0xFFFF), int16_t((lp >> 16) & 0xFFFF));
        if (!presentation_window()) return true;  // the piece closed meanwhile
        return true;
      }
      return false;
  }
}

}  // namespace

LRESULT main_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The wizard link looks at every message first.
  if (LRESULT r = 0; wizard_window_hook(hwnd, msg, wp, lp, &r)) return r;
  if (presentation_window() == hwnd) {
    LRESULT r = 0;
    if (presentation_window_proc(hwnd, msg, wp, is_mouse_message(msg) ? with_screen_origin(lp) : lp, &r)) return r;
  }
  switch (msg) {
    case WM_CREATE:
      // The metrics a piece may change are kept to be given back; the window stays where it was
      // created (centred, the open-file dialog over it) until a piece places it.
      placement_metrics_save();
      return 0;
    case WM_CLOSE:
      if (presentation_window())
        close_request_set();
      else
        DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (main_window() == hwnd) {
        queue_set_wait_hook(nullptr);
        fs_instance_stop();
      }
      PostQuitMessage(0);
      if (main_window() == hwnd) main_window_set(HWND{});
      return 0;
    case WM_SIZE:
      plugin_services().ole_deactivate_in_place();
      return 0;
    case WM_MOVE:
    case WM_COMPACTING:
    case 0x432:
      return 0;
    case WM_GETMINMAXINFO:
      placement_minmax(reinterpret_cast<MINMAXINFO*>(lp));
      return 0;
    case WM_DISPLAYCHANGE:
      window_recenter_on_display_change(hwnd);
      return 0;
    case WM_QUERYNEWPALETTE:
      palette_take_static_colors();  // the piece's palette is realised
      return 1;
    case WM_PALETTECHANGED:
      plugin_services().ole_forward_palette_message(handle_value(hwnd), msg, uint32_t(wp), int32_t(lp));
      palette_on_palette_changed(HWND(static_cast<uint32_t>(wp)));
      if (HWND(static_cast<uint32_t>(wp)) == hwnd || HWND(static_cast<uint32_t>(wp)) == presentation_window())
        plugin_services().notify(0);  // a change the program caused itself
      return 0;
    case WM_ACTIVATE:
      // Another program may have changed the drives and folders meanwhile.
      if (LOWORD(wp) != WA_INACTIVE) fsp_manager_set_flag();
      return DefWindowProcA(hwnd, msg, wp, lp);
    case WM_ACTIVATEAPP:
      if (!wp) {
        palette_give_static_colors();
      } else if (HWND popup = GetLastActivePopup(hwnd); popup && !IsWindowVisible(popup)) {
        SetActiveWindow(hwnd);  // the last active pop-up is hidden: the main window takes over
      }
      erase_brush_rebuild();
      return 0;
    case WM_WININICHANGE:
      if (os_has_new_shell()) {
        windoid_metrics_refresh();
        ui_font_cache_free();
        ui_font_cache();
      }
      // lParam names the changed section (null: any of them).
      presentation_services().printer_settings_changed(reinterpret_cast<const char*>(lp));
      return 0;
    case WM_SETFOCUS:
      if (plugin_services().ole_focus_active_object()) return 0;
      if (HWND child = child_window_active()) {
        const HWND lost(static_cast<uint32_t>(wp));
        window_set_focus(lost && (lost == child || IsChild(child, lost)) ? lost : child);
      }
      return 0;
    case WM_NCACTIVATE: {
      LRESULT r = 0;
      if (windoid_main_ncactivate(wp, lp, &r)) return r;
      if (HWND child = child_window_active(); child && int32_t(wp != 0) != g.last_ncactivate) {
        g.last_ncactivate = int32_t(wp != 0);
        SendMessageA(child, kMsgChildActivate, wp, 0);
        SendMessageA(child, WM_NCACTIVATE, wp, 0);
      }
      return DefWindowProcA(hwnd, msg, wp, lp);
    }
    case WM_NCLBUTTONDBLCLK:
      if (wp == HTMENU && GetMenu(hwnd)) {
        RECT wr;
        GetWindowRect(hwnd, &wr);
        if (int16_t(lp & 0xFFFF) <= wr.left + GetSystemMetrics(SM_CXBORDER) + system_item_width()) {
          PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
          return 1;
        }
      }
      [[fallthrough]];
    case WM_NCLBUTTONDOWN:
      if (wp == HTCAPTION && placement_caption_drag_refused() && !IsIconic(hwnd)) return 1;
      return DefWindowProcA(hwnd, msg == WM_NCLBUTTONDBLCLK ? WM_NCLBUTTONDOWN : msg, wp, lp);
    case WM_SYSKEYDOWN:
      if (wp == VK_F10) return 0;  // F10 never opens the menu bar
      return DefWindowProcA(hwnd, msg, wp, lp);
    case WM_INITMENUPOPUP: {
      // The system menu, or its copy as item 0 of the piece's menu bar.
      const HMENU popup(static_cast<uint32_t>(wp));
      const HMENU bar = GetMenu(hwnd);
      const bool copy = LOWORD(lp) == 0 && bar && GetSubMenu(bar, 0) == popup &&
                        GetMenuState(popup, SC_CLOSE, MF_BYCOMMAND) != UINT(-1);
      if (HIWORD(lp) || copy) system_menu_update(hwnd, popup);
      return 0;
    }
    case WM_COMMAND:
    case WM_SYSCOMMAND: {
      const uint32_t id = uint32_t(wp & 0xFFFF);
      if (is_system_command(id)) {
        switch (id & 0xFFF0) {
          case SC_MINIMIZE:
            g.minimise_pending = true;
            return DefWindowProcA(hwnd, WM_SYSCOMMAND, wp, lp);
          case SC_MAXIMIZE:
          case SC_RESTORE: {
            const bool pending = g.minimise_pending;
            g.minimise_pending = false;
            if (!IsIconic(hwnd) && !pending) return 1;  // nothing to restore
            const LRESULT r = DefWindowProcA(hwnd, WM_SYSCOMMAND, wp, lp);
            if (!pending && presentation_window() == hwnd) presentation_window_fit(hwnd, false);
            return r;
          }
          case SC_KEYMENU:
            // The engine sees Alt go up: the menu loop takes the release.
            if (presentation_window() == hwnd && !engine_suspended())
              (void)key_event_filter(KeyEvent{0, 0x10000 | VK_MENU, 0, 0});
            return DefWindowProcA(hwnd, WM_SYSCOMMAND, wp, lp);
          default:
            return DefWindowProcA(hwnd, WM_SYSCOMMAND, wp, lp);
        }
      }
      if (id == kAboutCommand) {
        show_about_box(hwnd, false);
        return 0;
      }
      if (id <= 0x7FF0 && (msg == WM_SYSCOMMAND || lp == 0) && presentation_window() == hwnd &&
          engine_menu_command(int(id)))
        return 0;
      return DefWindowProcA(hwnd, msg, wp, lp);
    }
    case WM_QUERYENDSESSION:
      return 1;
    case WM_ENDSESSION:
      if (wp) quit_shutdown();
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

bool presentation_is_active() {
  const HWND w = presentation_window();
  return w && GetActiveWindow() == w;
}

void presentation_close(HWND hwnd) {
  g.last_presentation_activation = -1;
  // Saves the user records (a failed save is told to the user), tells the engine modules that
  // the window closes and closes the piece, releases the display objects and destroys the window.
  (void)piece_presentation_closing();
  presentation_release();
  presentation_window_set(HWND{});
  DestroyWindow(hwnd);
}

bool peek_message_pending(bool ignore_repeated_timer) {
  MSG m;
  const bool any = PeekMessageA(&m, HWND{}, 0, 0, PM_NOREMOVE) != 0;
  const int32_t previous = g.last_peeked;
  g.last_peeked = any ? int32_t(m.message) : -1;
  if (any && ignore_repeated_timer && m.message == WM_TIMER && previous == WM_TIMER) return false;
  return any;
}

void flush_input_messages(int flags) {
  const HWND w = presentation_window();
  MSG m;
  if (flags & 1)
    while (PeekMessageA(&m, w, WM_MOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE)) {
    }
  if (flags & 2)
    while (PeekMessageA(&m, w, WM_KEYDOWN, 0x108, PM_REMOVE)) {
    }
}

HWND cover_window_create(HWND window) {
  WNDCLASSA existing{};
  if (!GetClassInfoA(program_instance(), kCoverClassName, &existing)) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = cover_proc;
    wc.hInstance = program_instance();
    wc.hCursor = LoadCursorA(HINSTANCE{}, IDC_ARROW);
    wc.lpszClassName = kCoverClassName;
    if (!RegisterClassA(&wc)) return HWND{};
  }
  RECT r{0, 0, 0, 0};
  if (window) GetWindowRect(window, &r);
  HWND cover = CreateWindowExA(0, kCoverClassName, "", WS_POPUP, r.left, r.top, r.right - r.left + 1,
                               r.bottom - r.top + 1, window, HMENU{}, program_instance(), nullptr);
  if (cover) ShowWindow(cover, SW_SHOWNOACTIVATE);
  return cover;
}

void wizard_target_set(HWND target) { g.wizard_target = target; }
HWND wizard_target() { return g.wizard_target; }
