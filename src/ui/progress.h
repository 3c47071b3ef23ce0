// The progress window: a small modeless dialog with a text line, a detail line, a progress bar of
// the window class "ThermometerClass" and an optional Stop or Cancel button, driven by the caller.
// One at a time; every operation does nothing while none is open.
#pragma once
#include <cstdint>

#include "foundation/format.h"
#include "platform/win32/window.h"

// Bar messages (to control 103): set the position, set the range (lParam: two int32, minimum and
// maximum), step, and run up to the maximum.
#define THERM_SETPOS (WM_USER + 1)
#define THERM_SETRANGE (WM_USER + 2)
#define THERM_STEP (WM_USER + 3)
#define THERM_FILL (WM_USER + 4)

bool thermometer_register(HINSTANCE instance);
// The bar's filled width for an inner width: (position - minimum) / (maximum - minimum) of it,
// computed in 64 bits and kept within 0..inner width; the whole width when maximum <= minimum.
int thermometer_fill_width(int inner_width, int32_t position, int32_t minimum, int32_t maximum);

// Opens the dialog (template 227 with Cancel, 230 with Stop) owned by the active window, else the
// main window, which it disables; false when one is open already or it cannot be made.
bool progress_open(const char* text, int32_t minimum, int32_t maximum, bool show_button, int template_id);
void progress_set_position_text(int32_t position, const char* detail);  // detail may be null
template <class... A>
void progress_set_position(int32_t position, const char* format, const A&... args);
void progress_set_detail(const char* text);
template <class... A>
void progress_set_text(const char* format, const A&... args) {
  char buf[128];
  format_to_buffer(buf, sizeof buf, format, args...);
  progress_set_detail(buf);
}
template <class... A>
void progress_set_position(int32_t position, const char* format, const A&... args) {
  if (!format) {
    progress_set_position_text(position, nullptr);
    return;
  }
  char buf[128];
  format_to_buffer(buf, sizeof buf, format, args...);
  progress_set_position_text(position, buf);
}
void progress_set_title(const char* text);
// Dispatches what is queued (dialog messages first) until the queue is empty or Stop was asked
// for; returns the stop flag and clears it.
bool progress_pump_messages();
// Closes the dialog, once it has been up for at least 300 ms (messages are handled meanwhile).
void progress_close();
HWND progress_window();  // the open dialog or null

// The two templates: 227 with a Cancel button, 230 with a Stop button.
inline constexpr int kProgressTemplateCancel = 227, kProgressTemplateStop = 230;

// Long work shown in the progress window while it runs (its text line string `text_string`):
// opened only for work of at least
// `kLongWorkBytes` (a smaller piece opens faster than the window could be read) and when no
// progress window is open yet; moved on with `step`, closed when the object goes. Without a
// button: the work cannot be stopped half way.
inline constexpr int64_t kLongWorkBytes = 4 * 1024 * 1024;
class LongWorkProgress {
 public:
  LongWorkProgress(int64_t size, int steps, int text_string);
  ~LongWorkProgress() { finish(); }
  LongWorkProgress(const LongWorkProgress&) = delete;
  LongWorkProgress& operator=(const LongWorkProgress&) = delete;
  // `done` of the steps are done; the detail line shows string `detail_string` (0: unchanged).
  void step(int done, int detail_string);
  // Fills the bar and closes the window (before anything else is shown to the user).
  void finish();
  bool shown() const { return shown_; }

 private:
  int steps_ = 0;
  bool shown_ = false;
};
