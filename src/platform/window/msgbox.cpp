// MessageBoxA and MessageBeep. The box itself is the backend's; here the owner (or, with
// MB_TASKMODAL, every top-level window) is disabled while it is up, the focus goes back to the
// window that had it when the box ends, and every box is reported to the message-box observer.
#include <vector>

#include "platform/backend/backend.h"
#include "platform/window/wm_internal.h"

int message_box_buttons(UINT type, int* ids, const char** labels) {
  static const int kIds[6][3] = {{IDOK}, {IDOK, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
                                 {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO}, {IDRETRY, IDCANCEL}};
  static const int kCount[6] = {1, 2, 3, 3, 2, 2};
  static const char* kLabels[8] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
  UINT kind = type & MB_TYPEMASK;
  if (kind > 5) kind = 0;
  for (int i = 0; i < kCount[kind]; ++i) {
    if (ids) ids[i] = kIds[kind][i];
    if (labels) labels[i] = kLabels[kIds[kind][i]];
  }
  return kCount[kind];
}

using namespace wm;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  ensure_init();
  const char* cap = caption ? caption : "Error";
  const char* txt = text ? text : "";
  std::vector<HWND> disabled;
  if (type & MB_TASKMODAL) {
    for (HWND t : desktop().children)
      if (IsWindowVisible(t) && IsWindowEnabled(t)) disabled.push_back(t);
  } else if (HWND top = top_level_of(owner); top && IsWindowEnabled(top)) {
    disabled.push_back(top);
  }
  HWND active = GetActiveWindow();
  HWND had_focus = GetFocus();
  if (GetCapture()) ReleaseCapture();
  for (HWND h : disabled) EnableWindow(h, FALSE);
  int r = backend().message_box(owner, txt, cap, type);
  for (auto it = disabled.rbegin(); it != disabled.rend(); ++it)
    if (IsWindow(*it)) EnableWindow(*it, TRUE);
  // Disabling the owner took its focus: the keys typed next go where they went before the box.
  if (active) give_back_focus(active, had_focus);
  backend_notify_message_box(cap, txt, type, r);
  return r;
}

BOOL MessageBeep(UINT type) {
  backend().beep(type);
  return TRUE;
}
