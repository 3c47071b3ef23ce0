// Internal state of the window manager, shared by the files of src/platform/window/.
//
// Owns: the class list, the window table (ids below 32768), the desktop window whose children are
// the top-level windows, the focus/active/capture handles and the message queues. Everything is
// single-threaded. A Window* stays valid only until its window is destroyed: code that sends a
// message re-looks the window up afterwards.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/win32/window.h"

namespace wm {

struct WindowClass {
  ATOM atom = 0;
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int cls_extra = 0;
  int wnd_extra = 0;
  HINSTANCE inst;
  HICON icon;
  HICON icon_sm;
  HCURSOR cursor;
  HBRUSH background;
  std::string menu_name;
  uintptr_t menu_id = 0;  // a numeric menu name
  std::vector<uint8_t> extra;
  int windows = 0;  // live windows of the class
  bool reachable = false;  // its top-level windows can be reached from other programs (remote.cpp)
};

struct Window {
  HWND self;
  WindowClass* cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent;  // the desktop for top-level windows
  HWND owner;   // top-level windows only
  std::vector<HWND> children;  // z-order, top first
  RECT rect{};    // window rectangle in the parent's client coordinates
  RECT client{};  // client rectangle in the same coordinates
  std::string text;
  UINT_PTR id = 0;  // child windows: the control id
  HMENU menu;       // top-level windows: the menu bar
  HINSTANCE inst;
  LONG_PTR user = 0;
  std::vector<uint8_t> extra;
  std::vector<std::pair<std::string, HANDLE>> props;
  // Painting.
  bool update = false;  // the client area has an invalid part
  RECT update_rect{};   // its bounding box, client coordinates
  bool erase = false;   // WM_ERASEBKGND is due at the next BeginPaint
  bool ncpaint = false; // the frame needs painting
  bool internal_paint = false;
  // State.
  int show_state = 0;   // 0 normal, 1 minimised, 2 maximised
  RECT restore_rect{};
  bool destroying = false;
  bool sent_size_move = false;
  HWND last_active_popup;
};

// ---- tables --------------------------------------------------------------------------------
Window* win(HWND h);  // null for 0, stale or forged handles and the desktop
Window& desktop();
HWND desktop_handle();
std::vector<WindowClass*> classes();
WindowClass* find_class(const char* name);  // also "#NNNNN" atoms and MAKEINTATOM values
// When `h` is the program's main window: hands its class icon to the backend as the host
// window's icon (none when the class has none).
void host_icon_update(HWND h);
void ensure_init();
void install_gdi_hooks();
bool visible_area(HWND h, bool whole, std::vector<RECT>* out);
// Removes `cut` from a list of disjoint rectangles, keeping them disjoint.
void rect_list_subtract(std::vector<RECT>& rs, const RECT& cut);
void reset_classes();
bool unregister_class_record(WindowClass* c);

// ---- geometry ------------------------------------------------------------------------------
POINT client_origin_on_screen(const Window& w);  // screen position of the client's top-left
POINT window_origin_on_screen(const Window& w);
RECT window_rect_on_screen(const Window& w);
RECT client_rect_on_screen(const Window& w);
bool is_visible_on_screen(const Window& w);  // it and all its ancestors are visible
HWND top_level_of(HWND h);
bool is_descendant(HWND ancestor, HWND h);
void default_nc_calc(const Window& w, RECT* rc);  // window rect -> client rect

// ---- host windows (host_windows.cpp) ------------------------------------------------------
void host_top_windows(std::vector<TopWindow>* out);
void host_window_moved(HWND h, int x, int y);
void host_window_resized(HWND h, int cx, int cy);
void host_window_activate(HWND h);
void host_window_close(HWND h);

// ---- painting ------------------------------------------------------------------------------
// Invalidates a rectangle of the screen for every visible window it touches (frames included),
// and clears the desktop parts of it.
void expose_screen_rect(const RECT& r, HWND except);
void invalidate_client(Window& w, const RECT* rc, bool erase, bool children);
HWND find_paint_window(HWND filter);
void draw_frame(HWND h);  // the classic non-client look

// ---- messages ------------------------------------------------------------------------------
LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp);
void drop_messages_for(HWND h);
void kill_timers_for(HWND h);
uint32_t now_ms();

// ---- focus and activation ------------------------------------------------------------------
extern HWND g_focus;
extern HWND g_active;
extern HWND g_capture;
void on_window_destroying(HWND h);  // fixes focus, activation and capture
void activate_next_after(HWND h);
// A modal box or dialog over `top` has ended: `top` is active again and the focus goes back to
// `had` (the focus before the box) when that is still a shown, enabled window of `top`, else to
// `top` itself when nothing has it.
void give_back_focus(HWND top, HWND had);

// ---- test support --------------------------------------------------------------------------
void reset_queue_state();
void reset_input_state();
// The non-client metrics and the task bar back to the classic look without a task bar.
void reset_metrics();
// A task bar along the bottom of the screen, `height` pixels high with the ABS_ state bits (0
// height: none, the default; the desktop of this platform has none).
void taskbar_set(int height, unsigned state);

// ---- windows other programs reach (remote.cpp) ---------------------------------------------
// A handle is a table id (15 bits) alone, or, for a top-level window of a reachable class, the
// id with this program's tag above it: the one name that window has, here and elsewhere.
constexpr unsigned kTagShift = 15;
constexpr uint32_t kLocalMask = 0x7FFF;
extern uint32_t g_own_tag;  // 0 until a reachable window was made
// The handle of a new reachable window of table id `local_id` (the id alone when no tag can be
// had: the window is then reached only from this program).
HWND remote_handle_for(uint32_t local_id);
// Starts answering other programs for the window (the end of its creation) / stops (its end).
void remote_publish(HWND h);
void remote_unpublish(HWND h);
// A window of another program: whether it exists, and its class name.
bool remote_window(HWND h, std::string* class_name);
// Sends a message to a window of another program (WM_COPYDATA, or WM_USER .. 0x7FFF with
// numbers for parameters) and waits at most `timeout_ms` for its answer; false when the window
// is not there, the message cannot travel or no answer came.
bool remote_send(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT timeout_ms, DWORD_PTR* result);
// Answers the requests of other programs that wait.
void remote_serve();
// Before the queue waits: answers what waits (true: something was answered, the wait is over),
// and bounds the wait (*due_in) so that it wakes for the requests of other programs.
bool remote_idle(uint32_t* due_in);

}  // namespace wm

// Reset of the whole window manager for tests: destroys every window, unregisters every class,
// empties the queues and timers and clears the key state.
void wm_reset_for_tests();
