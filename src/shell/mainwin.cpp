// The main window (see mainwin.h).
//
// Built so far: the class, the window, and the messages that start-up and the end of a run need
// (WM_CLOSE, WM_DESTROY, WM_QUERYENDSESSION, WM_ENDSESSION). The presentation window procedure,
// the placement on WM_CREATE and the other messages of the main window join here later.
#include "shell/mainwin.h"

#include "ui/about.h"
#include "ui/menus.h"

#include <algorithm>

#include "engine/engine_init.h"
#include "engine/engine_services.h"
#include "engine/flow/piece.h"
#include "foundation/strings.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"
#include "platform/window/input.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/screen.h"
#include "presentation/present_init.h"
#include "shell/main2_w.h"
#include "storage/files/fs_w.h"

namespace {

// The class background: system colour 12 (the application workspace), as colour number + 1.
constexpr uint32_t kColorAppWorkspace = 12;
constexpr DWORD kMainStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
static_assert(kMainStyle == 0x02CA0000);

// Until a piece sizes and places it, the main window has a client area of 640 x 480 (the size of
// a piece that gives none), centred on the screen.
constexpr int kStartClientWidth = 640;
constexpr int kStartClientHeight = 480;

RECT start_window_rect() {
  RECT r{0, 0, kStartClientWidth, kStartClientHeight};
  AdjustWindowRect(&r, kMainStyle, FALSE);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
  const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
  return RECT{x, y, x + w, y + h};
}

}  // namespace

bool main_window_register(int show_command) {
  WNDCLASSA existing{};
  if (!GetClassInfoA(program_instance(), kMainClassName, &existing)) {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = program_instance();
    wc.hbrBackground = HBRUSH(kColorAppWorkspace + 1);
    wc.lpszClassName = kMainClassName;
    if (!RegisterClassA(&wc)) return false;
  }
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

LRESULT main_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      // Closing never happens inside a window procedure while a piece is shown: the main loop
      // closes the presentation when it sees the flag.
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
    case WM_LBUTTONDOWN:
      if (presentation_window() == hwnd) engine_mouse_down(int16_t(lp & 0xFFFF), int16_t((lp >> 16) & 0xFFFF));
      return 0;
    case WM_COMMAND:
      if (presentation_window() == hwnd && engine_menu_command(int(wp & 0xFFFF))) return 0;
      return DefWindowProcA(hwnd, msg, wp, lp);
    case WM_LBUTTONDBLCLK:
      if (presentation_window() == hwnd) engine_mouse_double(int16_t(lp & 0xFFFF), int16_t((lp >> 16) & 0xFFFF));
      return 0;
    case WM_LBUTTONUP:
      if (presentation_window() == hwnd) engine_mouse_up(int16_t(lp & 0xFFFF), int16_t((lp >> 16) & 0xFFFF));
      return 0;
    case WM_MOUSEMOVE:
      if (presentation_window() == hwnd) engine_mouse_move(int16_t(lp & 0xFFFF), int16_t((lp >> 16) & 0xFFFF));
      return 0;
    case WM_PAINT:
      if (presentation_window() == hwnd && screen_window() == hwnd) {
        // The painted area is repainted from the layers at once.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        RECT r = ps.rcPaint;
        POINT o = screen_get_origin();
        OffsetRect(&r, o.x, o.y);
        screen_invalidate_rect(r, kDmFront);
        EndPaint(hwnd, &ps);
        screen_update_now();
        return 0;
      }
      return DefWindowProcA(hwnd, msg, wp, lp);
    case WM_ERASEBKGND:
      if (presentation_window() == hwnd && screen_window() == hwnd) return 1;  // the screen paints everything
      return DefWindowProcA(hwnd, msg, wp, lp);
    case WM_COPYDATA:
      // Forwarded mouse input (1224) is taken only from the linked wizard target, and no link
      // exists: it is refused from every sender.
      return 0;
    case WM_INITMENUPOPUP:
      if (HIWORD(lp)) system_menu_update(hwnd, HMENU(static_cast<uint32_t>(wp)));
      return 0;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFFF) == kAboutCommand) {
        show_about_box(hwnd, false);
        return 0;
      }
      return DefWindowProcA(hwnd, msg, wp, lp);
    case WM_QUERYENDSESSION:
      return 1;
    case WM_ENDSESSION:
      if (wp) quit_shutdown();
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

void presentation_close(HWND hwnd) {
  // Saves the user records (a failed save is told to the user), tells the engine modules that
  // the window closes and closes the piece; releasing the display objects joins here with the
  // presentation.
  (void)piece_presentation_closing();
  presentation_release();
  presentation_window_set(HWND{});
  DestroyWindow(hwnd);
}
