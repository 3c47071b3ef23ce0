// The video control window (nine buttons that play, step and pause the video of the current
// video icon) and the video preferences dialog (player, overlay and port).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "media/video.h"
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/resource.h"
#include "platform/win32/system.h"
#include "storage/nodes/nodeprop.h"
#include "ui/button_classes.h"
#include "ui/childwin.h"
#include "ui/dialogs.h"

namespace {

// Builds the strip of nine buttons that controls the current video and runs the dialog that picks
// player, overlay and port. Neither part touches a device itself: button presses go to
// `video_window_button`, closing the strip goes to `video_stop`, and the dialog's choice goes to
// `video_apply_choice`. `g_window` holds the one control window and `g_prefs` the data of the open
// dialog; the window and dialog procedures read these, so `g_prefs` must be set before the dialog
// is created. After handling a click, the strip hands the keyboard focus back to the presentation
// window.
constexpr const char* kClass = "vdo_wind_class";
constexpr uint16_t kChildKind = 222;
constexpr int kStringCaption = 6716;
constexpr uint16_t kTagWindowPos = 8;
// Indexed by position from the left; the button's id is that position plus one, so the seventh has
// type 23 and sends id 7.
constexpr int kButtonTypes[9] = {15, 17, 16, 18, 19, 20, 23, 21, 22};
// The step is one pixel less than the width, so neighbours share an edge: the ninth starts at 8 *
// 23 = 184 and ends at 208, the inner width `video_window_create` uses.
constexpr int kButtonWidth = 24, kButtonHeight = 22, kButtonStep = 23;
constexpr int kUiFont = 7;
constexpr int kPrefsTemplate = 221;
constexpr int kButtonHelp = 3;
constexpr const char* kHelpText =
    "Choose the video player, the video overlay device and the communication port the player is "
    "connected to, then choose OK. Choose None for a device this machine does not have.";

HWND g_window{};

HWND presentation() { return HWND{engine_registers().presentation_window}; }

void focus_back() {
  if (HWND p = presentation()) SetFocus(p);
}

LRESULT window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: {
      const HWND from{static_cast<uint32_t>(lp)};
      // A control's message carries its handle in `lp`; without one the id comes from the low word
      // of `wp`.
      const int id = from ? GetDlgCtrlID(from) : int(LOWORD(wp));
      if (HIWORD(wp) == 1 || HIWORD(wp) == 0) video_window_button(id);
      focus_back();
      return 0;
    }
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONUP: {
      const LRESULT r = windoid_handle_message(w, msg, wp, lp);
      focus_back();
      return r;
    }
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of `wp` internally, so they are masked off before
      // comparing.
      if ((wp & 0xFFF0) == SC_CLOSE) {
        video_stop();
        return 0;
      }
      break;
    case WM_CLOSE:
      // Returning 0 keeps the default handling from destroying the window here; the close request
      // becomes a stop of the video.
      video_stop();
      return 0;
    case WM_DESTROY:
      child_window_unregister(w);
      // `video_window_destroy` has already cleared `g_window` when it leads here; the test matters
      // when the window is destroyed some other way, such as along with its owner.
      if (g_window == w) g_window = HWND{};
      return 0;
  }
  return windoid_handle_message(w, msg, wp, lp);
}

bool register_class() {
  WNDCLASSA wc{};
  const HINSTANCE inst = platform_program_instance();
  if (GetClassInfoA(inst, kClass, &wc)) return true;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(HINSTANCE(), IDC_ARROW);
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClass;
  return RegisterClassA(&wc) != 0;
}

// ---- the preferences dialog ----------------------------------------------------------------
constexpr int kListOverlay = 9, kListPlayer = 11, kListPort = 13;

// List entries carry indices into `devices` and `ports` as item data, so neither may be reordered
// while the dialog is open.
struct Prefs {
  std::vector<VideoDeviceRecord> devices;
  char ports[4][8] = {};
  int port_count = 0;
};

void fill(HWND d, Prefs* p) {
  const VideoStateView v = video_state_view();
  for (int i = 0; i < int(p->devices.size()); ++i) {
    const VideoDeviceRecord& r = p->devices[i];
    if (r.hidden) continue;
    const int list = r.kind == 1 ? kListPlayer : kListOverlay;
    const int at = dialog_list_add(d, list, r.name, i);
    const char* configured = r.kind == 1 ? v.player_name : v.overlay_name;
    // List positions count from 1, and 0 means nothing was added. Ignoring case lets a configured
    // "COM2" match the listed "Com2".
    if (at && strcasecmp(configured, r.name) == 0) dialog_list_select(d, list, at);
  }
  for (int i = 0; i < p->port_count; ++i) {
    const int at = dialog_list_add(d, kListPort, p->ports[i], i);
    if (at && strcasecmp(v.port, p->ports[i]) == 0) dialog_list_select(d, kListPort, at);
  }
  // A list where no configured name matched falls back to its first entry.
  for (int list : {kListPlayer, kListOverlay, kListPort})
    if (dialog_list_selection(d, list) < 1) dialog_list_select(d, list, 1);
}

Prefs* g_prefs = nullptr;  // the dialog is modal: one at a time

INT_PTR prefs_proc(HWND d, UINT msg, WPARAM wp, LPARAM) {
  Prefs* p = g_prefs;
  switch (msg) {
    case WM_INITDIALOG: {
      if (!p) return TRUE;
      // The list always starts with the two "None" records, so two or fewer means no driver
      // supplied a device.
      if (p->devices.size() <= 2) {
        shell_services().show_message(17, 3, nullptr);
        video_install_null();
        EndDialog(d, 0);
        return TRUE;
      }
      p->port_count = video_free_ports(p->ports);
      if (p->port_count == 0) {
        shell_services().show_message(17, 1, nullptr);
        video_install_null();
        EndDialog(d, 0);
        return TRUE;
      }
      fill(d, p);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK && p) {
        const int ps = dialog_list_selection(d, kListPlayer), os = dialog_list_selection(d, kListOverlay),
                  port = dialog_list_selection(d, kListPort);
        if (ps < 1 || os < 1 || port < 1) {
          shell_services().show_message(19, 1, nullptr);
          return TRUE;
        }
        const size_t pi = size_t(dialog_list_item_data(d, kListPlayer, ps)),
                     oi = size_t(dialog_list_item_data(d, kListOverlay, os)),
                     ri = size_t(dialog_list_item_data(d, kListPort, port));
        // The casts turn a negative item value into a huge one, so the upper bound alone rejects
        // it too.
        if (pi >= p->devices.size() || oi >= p->devices.size() || ri >= size_t(p->port_count)) return TRUE;
        char port_name[5] = {};
        // Takes the digit at index 3: "Com3" gives "COM3", which with its terminator fills the
        // five bytes exactly.
        std::snprintf(port_name, sizeof port_name, "COM%c", p->ports[ri][3]);
        // On failure the dialog stays open, so the user can choose again.
        if (video_apply_choice(p->devices[pi], p->devices[oi], port_name) == 0) EndDialog(d, 1);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(d, 0);
        return TRUE;
      }
      if (LOWORD(wp) == kButtonHelp) {
        // What the three lists are for, over the dialog; the choice stays as it is.
        char caption[64] = {};
        GetWindowTextA(d, caption, sizeof caption);
        MessageBoxA(d, kHelpText, caption, MB_OK | MB_ICONINFORMATION);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

HWND video_window() { return g_window; }

HWND video_window_create(int32_t icon) {
  // An existing window is returned as it is, even for a different icon: it is neither moved nor
  // registered again.
  if (g_window) return g_window;
  if (!register_custbutt_class(platform_program_instance()) || !register_class()) return HWND{};
  char caption[64];
  load_string(caption, sizeof caption, kStringCaption, 0);
  const int width = 208 + 2 * windoid_frame_width();
  const int height = 21 + 2 * windoid_frame_height() + windoid_caption_height();
  const HWND owner = ui_main_window();
  HWND w = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClass, caption, WS_POPUPWINDOW | WS_DLGFRAME, 100, 100,
                           width, height, owner, HMENU(), platform_program_instance(), nullptr);
  if (!w) return HWND{};
  g_window = w;
  for (int i = 0; i < 9; ++i) {
    HWND b = CreateWindowExA(0, "custbutt", "", WS_CHILD | WS_VISIBLE, i * kButtonStep, 0, kButtonWidth, kButtonHeight,
                             w, HMENU(uintptr_t(i + 1)), platform_program_instance(), nullptr);
    if (!b) continue;
    SendMessageA(b, CUSTBUTT_SETTYPE, WPARAM(kButtonTypes[i]), 0);
    SendMessageA(b, CUSTBUTT_SETFONT, WPARAM(kUiFont), 0);
  }
  // Placed where the icon keeps it, else centred 8 pixels below the presentation window.
  RECT r{100, 100, 100 + width, 100 + height};
  bool placed = false;
  {
    NodePropLock pos(NodeId(icon), kTagWindowPos);
    // The stored position is two 16-bit values, x then y; a shorter property counts as absent.
    if (pos && pos.length() >= 4) {
      int16_t x = 0, y = 0;
      std::memcpy(&x, pos.data(), 2);
      std::memcpy(&y, pos.data() + 2, 2);
      r = RECT{x, y, x + width, y + height};
      placed = true;
    }
  }
  if (!placed) {
    RECT pr{};
    if (HWND p = presentation(); p && GetWindowRect(p, &pr)) {
      // With a presentation window from 100 to 740 and a width of 214, x is (840 - 214) / 2 = 313.
      // Without that window the position stays at 100, 100.
      const int x = (pr.left + pr.right - width) / 2;
      r = RECT{x, pr.bottom + 8, x + width, pr.bottom + 8 + height};
    }
  }
  rect_keep_on_screen(&r);
  SetWindowPos(w, HWND{}, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  child_window_register(w, kChildKind, uint32_t(icon));
  // What the presentation window has pending (a display's transition) is shown now, under the
  // control window.
  if (presentation_services().flush_transition) presentation_services().flush_transition(0);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  focus_back();
  return w;
}

void video_window_destroy() {
  if (!g_window) return;
  const HWND w = g_window;
  // Cleared before destruction, so a nested call returns at once and `video_window` no longer
  // hands out a dying window.
  g_window = HWND{};
  child_window_unregister(w);
  DestroyWindow(w);
}

int video_preferences() {
  // Loaded drivers are closed before the devices are listed; `video_drivers_ensure` runs at the
  // end even after a cancel, and its result, not the dialog's answer, is returned.
  video_drivers_close();
  Prefs p;
  p.devices = video_list_devices();
  Prefs* saved = g_prefs;
  g_prefs = &p;
  run_modal_dialog(kPrefsTemplate, HWND{}, prefs_proc, 0);
  // `p` lives on this stack frame, so the pointer must not outlast the call; restoring the old
  // value also keeps an outer dialog's data in place.
  g_prefs = saved;
  return video_drivers_ensure();
}

HWND video_preferences_dialog_open() {
  // Given no window, this only frees data left from an earlier dialog.
  video_preferences_dialog_end(HWND{});
  g_prefs = new Prefs;
  g_prefs->devices = video_list_devices();
  return CreateDialogParamA(platform_program_instance(), MAKEINTRESOURCEA(kPrefsTemplate), HWND{}, prefs_proc, 0);
}

void video_preferences_dialog_end(HWND d) {
  // The window goes first, because `prefs_proc` still reads `g_prefs` for messages sent during
  // destruction.
  if (d && IsWindow(d)) DestroyWindow(d);
  delete g_prefs;
  g_prefs = nullptr;
}
