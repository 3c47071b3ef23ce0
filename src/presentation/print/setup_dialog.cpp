// The page set-up dialog of the default printer: paper size, orientation and resolution, from
// the choices the destination offers, starting from the kept settings.
#include <cstdio>

#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/win32/dialog.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "presentation/display/screen.h"
#include "presentation/print/print.h"

namespace {

// Lets the user choose paper, orientation and resolution in a modal dialog. printer_setup_dialog
// hands setup_proc a pointer to a local copy of the settings, which the procedure stores in the
// window's user data at WM_INITDIALOG and fetches back for later messages. OK writes the
// selections into that copy, and only then does it replace the caller's settings; Cancel leaves
// them untouched.
constexpr int kSetupDialog = 224;
enum : int { kPaper = 101, kPortrait = 103, kLandscape = 104, kResolution = 106 };

std::string paper_label(const PrintMedia& m) {
  char b[160];
  // Rounds hundredths to whole millimetres: 21590 x 27940 is shown as 216 x 279 mm.
  std::snprintf(b, sizeof b, "%s (%d x %d mm)", m.name.c_str(), (m.width + 50) / 100, (m.length + 50) / 100);
  return b;
}

INT_PTR setup_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
  auto* s = reinterpret_cast<PrinterSettings*>(GetWindowLongPtrA(d, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(d, GWLP_USERDATA, lp);
      s = reinterpret_cast<PrinterSettings*>(lp);
      int pick = 0;
      for (size_t i = 0; i < s->media_choices.size(); ++i) {
        SendDlgItemMessageA(d, kPaper, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(paper_label(s->media_choices[i]).c_str()));
        // The list position doubles as the index into media_choices, so the combo box must keep
        // insertion order and not sort. Without a match the first entry is selected.
        if (s->media_choices[i].name == s->media.name) pick = int(i);
      }
      SendDlgItemMessageA(d, kPaper, CB_SETCURSEL, WPARAM(pick), 0);
      CheckRadioButton(d, kPortrait, kLandscape, s->landscape ? kLandscape : kPortrait);
      pick = 0;
      for (size_t i = 0; i < s->resolution_choices.size(); ++i) {
        const auto [x, y] = s->resolution_choices[i];
        char b[48];
        if (x == y) std::snprintf(b, sizeof b, "%d dpi", x);
        else std::snprintf(b, sizeof b, "%d x %d dpi", x, y);
        SendDlgItemMessageA(d, kResolution, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(b));
        if (x == s->dpi_x && y == s->dpi_y) pick = int(i);
      }
      SendDlgItemMessageA(d, kResolution, CB_SETCURSEL, WPARAM(pick), 0);
      return TRUE;
    }
    case WM_COMMAND:
      // User data is still null before WM_INITDIALOG, hence the test of s.
      if (LOWORD(wp) == IDOK && s) {
        const auto paper = SendDlgItemMessageA(d, kPaper, CB_GETCURSEL, 0, 0);
        // An empty list reports -1, which leaves the current paper alone. Otherwise the whole
        // entry is copied, so the margins change along with the size.
        if (paper >= 0 && size_t(paper) < s->media_choices.size()) s->media = s->media_choices[size_t(paper)];
        s->landscape = IsDlgButtonChecked(d, kLandscape) == BST_CHECKED;
        const auto res = SendDlgItemMessageA(d, kResolution, CB_GETCURSEL, 0, 0);
        if (res >= 0 && size_t(res) < s->resolution_choices.size())
          s->dpi_x = s->resolution_choices[size_t(res)].first, s->dpi_y = s->resolution_choices[size_t(res)].second;
        EndDialog(d, IDOK);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(d, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

bool printer_setup_dialog(PrinterSettings* s) {
  // A headless run whose script has nothing more to deliver cannot answer it: taken as confirmed.
  if (backend().is_headless() && headless_script_done()) return true;
  PrinterSettings edit = *s;
  const INT_PTR r = DialogBoxParamA(platform_program_instance(), MAKEINTRESOURCEA(kSetupDialog), screen_window(),
                                    setup_proc, reinterpret_cast<LPARAM>(&edit));
  // A dialog that could not be opened also ends here and counts as cancelled.
  if (r != IDOK) return false;
  *s = edit;
  return true;
}
