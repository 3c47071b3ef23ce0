// The progress window and its bar class "ThermometerClass".
#include "ui/progress.h"

#include <algorithm>

#include "foundation/strings.h"
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/resource.h"
#include "platform/win32/system.h"

namespace {

// Shows how far a long job has got in one modeless dialog and lets the user ask to stop it. The
// dialog, the window it disables, the stop flag and the opening time share one global record,
// which progress_open fills and progress_close clears; the setters and the pump in between find
// the dialog through progress_window. The bar is a separate window class that keeps its own
// numbers and is driven by messages, so it is registered before the dialog is created. The stop
// flag is set while messages are dispatched, so the job has to pump them regularly.
constexpr int kBar = 103;
constexpr int kTextLine = 101;
constexpr int kDetailLine = 102;
constexpr DWORD kMinimumShown = 300;

// The owner is remembered so that progress_close enables the same window that progress_open
// disabled, even if another one is active by then.
struct ProgressState {
  HWND dialog;
  HWND owner;
  bool stop = false;
  DWORD opened = 0;
};
ProgressState g_progress;

// Offsets into the window's extra bytes: 0 holds the position, 4 the minimum and 8 the maximum, so
// every bar window has its own state.
int32_t bar_long(HWND h, int offset) { return GetWindowLongA(h, offset); }
void bar_set(HWND h, int offset, int32_t v) { SetWindowLongA(h, offset, v); }

void bar_paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT cr;
  GetClientRect(h, &cr);
  FrameRect(dc, &cr, HBRUSH(GetStockObject(BLACK_BRUSH)));
  RECT in = cr;
  InflateRect(&in, -2, -2);
  // In a very small bar the inset turns the rectangle inside out; then the frame alone is drawn.
  if (in.right > in.left && in.bottom > in.top) {
    int w = thermometer_fill_width(in.right - in.left, bar_long(h, 0), bar_long(h, 4), bar_long(h, 8));
    RECT bar{in.left, in.top, in.left + w, in.bottom};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &bar, blue);
    DeleteObject(blue);
  }
  EndPaint(h, &ps);
}

void bar_move(HWND h, int32_t pos) {
  int32_t lo = bar_long(h, 4), hi = bar_long(h, 8);
  int32_t old = bar_long(h, 0);
  pos = std::clamp(pos, std::min(lo, hi), std::max(lo, hi));
  bar_set(h, 0, pos);
  // A growing fill paints over the old one, so the background is erased just when the bar shrinks;
  // this avoids flicker.
  InvalidateRect(h, nullptr, pos < old);
}

LRESULT thermometer_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      bar_set(h, 0, 0);
      bar_set(h, 4, 0);
      bar_set(h, 8, 100);
      return 0;
    case WM_PAINT: bar_paint(h); return 0;
    case THERM_SETPOS: bar_move(h, static_cast<int32_t>(lp)); return 0;
    case THERM_STEP: bar_move(h, static_cast<int32_t>(bar_long(h, 0) + static_cast<int32_t>(lp))); return 0;
    case THERM_SETRANGE: {
      const auto* r = reinterpret_cast<const int32_t*>(lp);
      if (!r) return 0;
      int32_t lo = r[0], hi = r[1];
      // A reversed range collapses onto its second value: {10, 5} becomes 5..5, which is painted
      // as a full bar.
      if (hi < lo) lo = hi;
      int64_t old_lo = bar_long(h, 4), old_hi = bar_long(h, 8), old = bar_long(h, 0);
      // Keeps the division below from dividing by zero when the old range was empty.
      if (old_hi == old_lo) old_hi = old_lo + 1;
      // The position keeps its share of the range: 50 in 0..100 becomes 5 when the range changes
      // to 0..10.
      int64_t pos = lo + (int64_t(hi) - lo) * (old - old_lo) / (old_hi - old_lo);
      pos = std::clamp<int64_t>(pos, lo, hi);
      bar_set(h, 4, lo);
      bar_set(h, 8, hi);
      bar_set(h, 0, static_cast<int32_t>(pos));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case THERM_FILL:
      while (bar_long(h, 0) < bar_long(h, 8)) {
        bar_set(h, 0, bar_long(h, 0) + 1);
        InvalidateRect(h, nullptr, FALSE);
        // Paints at once, so the bar is seen to run up instead of jumping to the end.
        UpdateWindow(h);
      }
      return 0;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

INT_PTR progress_proc(HWND, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL) g_progress.stop = true;
      return TRUE;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off before
      // comparing. Returning TRUE keeps the default handling away: the window stays open and the
      // request is just recorded.
      if ((wp & 0xFFF0) == SC_CLOSE) {
        g_progress.stop = true;
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE: g_progress.stop = true; return TRUE;
    default: return FALSE;
  }
}

}  // namespace

int thermometer_fill_width(int inner_width, int32_t position, int32_t minimum, int32_t maximum) {
  if (inner_width <= 0) return 0;
  if (maximum <= minimum) return inner_width;
  // Multiplies before dividing to keep precision: 200 pixels at 25 in 0..100 give 200 * 25 / 100 =
  // 50.
  int64_t w = int64_t(inner_width) * (int64_t(position) - minimum) / (int64_t(maximum) - minimum);
  return static_cast<int>(std::clamp<int64_t>(w, 0, inner_width));
}

bool thermometer_register(HINSTANCE instance) {
  WNDCLASSA wc{};
  // Both ui_init and progress_open call this, so a class that exists already counts as success.
  if (GetClassInfoA(instance, "ThermometerClass", &wc)) return true;
  wc.lpfnWndProc = thermometer_proc;
  // Room for the three 32-bit values that bar_long and bar_set reach at offsets 0, 4 and 8.
  wc.cbWndExtra = 12;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(HINSTANCE(), IDC_ARROW);
  wc.hbrBackground = HBRUSH(6);
  wc.lpszClassName = "ThermometerClass";
  return RegisterClassA(&wc) != 0;
}

bool progress_open(const char* text, int32_t minimum, int32_t maximum, bool show_button, int template_id) {
  if (g_progress.dialog && IsWindow(g_progress.dialog)) return false;
  HINSTANCE inst = platform_program_instance();
  if (!thermometer_register(inst)) return false;
  // Drops what is left of a dialog that was destroyed without progress_close, including a pending
  // stop.
  g_progress = ProgressState{};
  HWND owner = GetActiveWindow();
  if (!owner) owner = FindWindowA("QBXMainClass", nullptr);
  HWND d = CreateDialogParamA(inst, MAKEINTRESOURCEA(template_id), owner, progress_proc, 0);
  if (!d) return false;
  g_progress.dialog = d;
  g_progress.owner = owner;
  if (owner) EnableWindow(owner, FALSE);
  SetDlgItemTextA(d, kTextLine, text ? text : "");
  int32_t range[2] = {minimum, maximum};
  SendDlgItemMessageA(d, kBar, THERM_SETRANGE, 0, reinterpret_cast<LPARAM>(range));
  // Must follow the range, because the bar clamps a new position to the range it has at that
  // moment.
  SendDlgItemMessageA(d, kBar, THERM_SETPOS, 0, minimum);
  HWND button = GetDlgItem(d, IDCANCEL);
  RECT wr;
  GetWindowRect(d, &wr);
  if (button) {
    ShowWindow(button, show_button ? SW_SHOW : SW_HIDE);
    if (!show_button) {
      RECT br;
      GetWindowRect(button, &br);
      // Cuts the dialog off just above where the hidden button starts: a button 90 pixels below
      // the window's top, with a frame of 3 and a border of 1, gives 90 + 3 + 1 + 4 = 98.
      int height = br.top - wr.top + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYBORDER) + 4;
      SetWindowPos(d, HWND(), 0, 0, wr.right - wr.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      GetWindowRect(d, &wr);
    }
  }
  RECT orc{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &orc);
  int w = wr.right - wr.left, h = wr.bottom - wr.top;
  SetWindowPos(d, HWND(), orc.left + (orc.right - orc.left - w) / 2, orc.top + (orc.bottom - orc.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(d, SW_SHOW);
  UpdateWindow(d);
  g_progress.opened = GetTickCount();
  return true;
}

void progress_set_position_text(int32_t position, const char* detail) {
  HWND d = progress_window();
  if (!d) return;
  SendDlgItemMessageA(d, kBar, THERM_SETPOS, 0, position);
  if (detail) SetDlgItemTextA(d, kDetailLine, detail);
  UpdateWindow(d);
}

void progress_set_detail(const char* text) {
  HWND d = progress_window();
  if (d) SetDlgItemTextA(d, kDetailLine, text ? text : "");
}

void progress_set_title(const char* text) {
  HWND d = progress_window();
  if (d) SetWindowTextA(d, text ? text : "");
}

bool progress_pump_messages() {
  HWND d = progress_window();
  if (!d) return false;
  MSG m;
  while (!g_progress.stop && PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The quit message has been taken off the queue, so it is posted again for the program's
      // main loop to find.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    // A message dispatched earlier in this loop may have destroyed the dialog, so its handle is
    // checked each time.
    if (!IsWindow(g_progress.dialog) || !IsDialogMessageA(g_progress.dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  bool stop = g_progress.stop;
  // One press is reported to one call; the next call starts afresh.
  g_progress.stop = false;
  return stop;
}

void progress_close() {
  HWND d = progress_window();
  if (!d) return;
  // Keep it up for a moment so that a short job does not only flash it; stay responsive meanwhile.
  while (GetTickCount() - g_progress.opened < kMinimumShown) {
    DWORD left = kMinimumShown - (GetTickCount() - g_progress.opened);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, left, QS_ALLINPUT);
    bool stop = g_progress.stop;
    progress_pump_messages();
    g_progress.stop = stop;
    if (!progress_window()) break;
  }
  // The owner is enabled before the dialog goes; otherwise Windows could not activate it and would
  // bring some other window to the front.
  if (g_progress.owner && IsWindow(g_progress.owner)) EnableWindow(g_progress.owner, TRUE);
  if (IsWindow(g_progress.dialog)) DestroyWindow(g_progress.dialog);
  g_progress = ProgressState{};
  SetCursor(LoadCursorA(HINSTANCE(), IDC_ARROW));
}

HWND progress_window() {
  return (g_progress.dialog && IsWindow(g_progress.dialog)) ? g_progress.dialog : HWND();
}

LongWorkProgress::LongWorkProgress(int64_t size, int steps, int text_string) : steps_(steps) {
  // When the window is not opened, shown_ stays false and step and finish do nothing, so nested
  // work leaves an outer job's window alone.
  if (size < kLongWorkBytes || steps <= 0 || progress_window()) return;
  char text[128] = {};
  load_string(text, sizeof text, text_string, 0);
  shown_ = progress_open(text, 0, steps, false, kProgressTemplateCancel);
}

void LongWorkProgress::step(int done, int detail_string) {
  if (!shown_) return;
  char detail[128] = {};
  if (detail_string) load_string(detail, sizeof detail, detail_string, 0);
  progress_set_position_text(done, detail_string ? detail : nullptr);
  (void)progress_pump_messages();
}

void LongWorkProgress::finish() {
  if (!shown_) return;
  // Cleared first, so the destructor does nothing after an explicit finish.
  shown_ = false;
  progress_set_position_text(steps_, nullptr);
  progress_close();
}
