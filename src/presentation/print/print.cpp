// Printing through the printing system (see print.h); the printing system itself and the page
// renderer are in the printing module, loaded at the first print (print_system.h).
#include "presentation/print/print.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/file/lazy_library.h"
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "presentation/display/screen.h"
#include "presentation/image/dibutil.h"
#include "presentation/print/print_system.h"

namespace {

// Prints a captured screen as one page and hands document files to the printing system.
// print_screen settles the settings, copies the screen into a DIB, unpacks it to 32-bit pixels,
// scales it to the printable area and has the loaded module render a PDF, which goes to a file or
// becomes a job. print_abort_proc shares g_print with the status dialog, so a command there stops
// either route. Settings stay in g_kept between calls; once a changed default printer clears them,
// the next use reads the printer again.
constexpr int kMsgPrint = 36;
enum : int { kSubNoPrinter = 1, kSubNoCommunication = 2, kSubNoTools = 5 };
constexpr int kStatusDialog = 223;
constexpr int kStatusText = 100;
constexpr int kStringProgram = 0, kStringPrinting = 3362;
constexpr int kScreenDpi = 96;
constexpr size_t kChunk = 32768;

// While valid is false, s holds nothing usable; current_settings then asks the printing module.
struct Kept {
  bool valid = false;
  PrinterSettings s;
};
Kept g_kept;

// Belongs to one print_screen call, which resets it at both ends, so a cancel cannot carry over
// into the next print.
struct PrintState {
  HWND status{};
  bool cancel = false;
};
PrintState g_print;

void report(int sub) { shell_services().show_message(kMsgPrint, sub, ""); }

// A missing string gives an empty result; one longer than 255 characters is cut to fit the buffer.
std::string load_text(int id) {
  char buf[256] = {};
  int n = LoadStringA(platform_program_instance(), UINT(id), buf, sizeof buf);
  return std::string(buf, n > 0 ? size_t(n) : 0);
}

// An empty variable counts as unset. The pointer refers to the environment, so it is not freed.
const char* print_file() {
  const char* f = std::getenv("Q5W_PRINT_TO");
  return f && *f ? f : nullptr;
}

PrinterSettings settings_defaults(const PrintModule& m) {
  PrinterSettings s;
  m.media_by_name("iso_a4_210x297mm", &s.media);
  return s;
}

// ---- the page ---------------------------------------------------------------------------------------------------
// The captured screen's pixels (0x00RRGGBB, rows from the top); false when the DIB is not one
// the capture makes.
bool pixels_of(MemHandle dib, std::vector<uint32_t>* px, int* width, int* height) {
  DibParts p;
  auto* bytes = mem_addr_as<const uint8_t>(dib);
  if (!bytes || !dib_parts(bytes, mem_handle_size(dib), &p)) return false;
  const int w = p.h.biWidth, h = std::abs(p.h.biHeight), bits = p.h.biBitCount;
  // Only palette images are unpacked; the checks also keep zero or negative sizes out of the
  // size_t arithmetic below.
  if (w <= 0 || h <= 0 || (bits != 4 && bits != 8 && bits != 1)) return false;
  px->assign(size_t(w) * size_t(h), 0);
  // DIB rows are padded to four bytes: 5 pixels at 4 bits are 20 bits, so (20 + 31) / 32 * 4 gives
  // a stride of 4.
  const size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
  const int colours = p.table_bytes / 4;
  for (int y = 0; y < h; ++y) {
    // A positive biHeight means rows stored from the bottom: with 480 rows, output row 0 reads
    // stored row 479. A negative one means they already start at the top.
    const int row = p.h.biHeight > 0 ? h - 1 - y : y;
    // Stops before reading past the pixel data; rows not reached keep the zero from assign, which
    // is black.
    if ((size_t(row) + 1) * stride > p.bits_bytes) break;
    const uint8_t* r = p.bits + size_t(row) * stride;
    uint32_t* o = px->data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      int i = 0;
      // The left pixel sits in the high bits: a byte 0x2F holds index 2 for even x and 15 for odd
      // x. The 1-bit case likewise starts at bit 7.
      if (bits == 4) i = (r[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
      else if (bits == 8) i = r[x];
      else i = (r[x / 8] >> (7 - (x & 7))) & 1;
      uint32_t c = 0;
      // An index beyond the colour table stays black instead of reading past the table.
      if (i < colours) {
        const uint8_t* q = p.table + 4 * i;  // blue, green, red, reserved
        c = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
      }
      o[x] = c;
    }
  }
  *width = w, *height = h;
  return true;
}

// ---- the status dialog and the abort procedure --------------------------------------------------------------
INT_PTR status_proc(HWND, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    // Any command cancels, including the one IsDialogMessageA makes from Esc. The dialog is only
    // flagged here; print_screen destroys it after the job has ended.
    case WM_COMMAND: g_print.cancel = true; return TRUE;
    default: return FALSE;
  }
}

// Takes waiting messages, the status dialog's first; false once the print was cancelled.
bool print_abort_proc() {
  MSG m;
  while (!g_print.cancel && PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // Puts the quit message back for the program's main loop. The break is needed because this
      // loop would otherwise fetch the same message again; the print itself goes on unless it was
      // cancelled.
      PostQuitMessage(int(m.wParam));
      break;
    }
    // The dialog gets first refusal so that its keyboard handling works. Without a dialog, or once
    // it is gone, messages take the ordinary route.
    if (!g_print.status || !IsWindow(g_print.status) || !IsDialogMessageA(g_print.status, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  return !g_print.cancel;
}

// ---- the job ----------------------------------------------------------------------------------------------------
using Sent = PrintSent;

// Written beside the file and renamed over it once whole: a print that fails or is cancelled
// leaves what was there before, and no part of itself.
Sent write_file(const char* path, const std::string& pdf) {
  const std::string part = std::string(path) + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return Sent::kFailed;
  Sent r = Sent::kDone;
  // Asks for a cancel before each piece: 70000 bytes go out as 32768, 32768 and 4464, with three
  // chances to stop.
  for (size_t at = 0; at < pdf.size(); at += kChunk) {
    if (!print_abort_proc()) {
      r = Sent::kCancelled;
      break;
    }
    const size_t n = std::min(kChunk, pdf.size() - at);
    if (std::fwrite(pdf.data() + at, 1, n, f) != n) {
      r = Sent::kFailed;
      break;
    }
  }
  // Buffered data may reach the disk only at the close, so a failure here counts as a failed
  // write. An earlier failure or cancel keeps its own result.
  if (std::fclose(f) != 0 && r == Sent::kDone) r = Sent::kFailed;
  if (r == Sent::kDone && std::rename(part.c_str(), path) != 0) r = Sent::kFailed;
  if (r != Sent::kDone) std::remove(part.c_str());
  return r;
}

// The settings to print with: the kept ones, else the default printer's (kept from now on), else
// the defaults of a print file; false when there is no printer and no print file.
bool current_settings(PrinterSettings* out) {
  if (g_kept.valid) {
    *out = g_kept.s;
    return true;
  }
  const PrintModule* m = print_module();
  if (!m) return false;  // no printing at all
  PrinterSettings s;
  if (m->default_printer(&s)) {
    printer_settings_set(s);
    *out = s;
    return true;
  }
  // The defaults for a print file are not kept here, so a printer that appears later is still
  // found by the next call.
  if (!print_file()) return false;
  *out = settings_defaults(*m);
  return true;
}

// The area to print in screen coordinates.
RECT capture_rect(int whole_screen) {
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (whole_screen) return screen;
  HWND top = screen_window();
  // Climbs to the outermost parent so that the frame around the screen window is captured too.
  for (HWND p = top ? GetParent(top) : HWND(); p; p = GetParent(p)) top = p;
  RECT r{};
  // Without a window, or with one reaching the screen's bottom edge, the whole screen is taken.
  if (!top || !GetWindowRect(top, &r) || r.bottom >= screen.bottom) return screen;
  ++r.right, ++r.bottom;  // one pixel larger to the right and at the bottom
  RECT out{};
  // Clips to the visible part: a window at 100,100 to 740,580 on a larger screen gives 100,100 to
  // 741,581. One wholly off the screen falls back to the full screen.
  if (!IntersectRect(&out, &r, &screen)) return screen;
  return out;
}

void center_over(HWND dialog, HWND owner) {
  RECT o{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, d{};
  if (owner) GetWindowRect(owner, &o);
  GetWindowRect(dialog, &d);
  const int w = d.right - d.left, h = d.bottom - d.top;
  SetWindowPos(dialog, HWND(), o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns a DIB handle that the caller frees, or an empty one when a step fails; the GDI objects
// are released on either path.
MemHandle capture(const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return MemHandle{};
  HDC sdc = GetDC(HWND());
  if (!sdc) return MemHandle{};
  HDC mem = CreateCompatibleDC(sdc);
  HBITMAP bm = mem ? CreateCompatibleBitmap(sdc, w, h) : HBITMAP();
  MemHandle dib{};
  if (bm) {
    HGDIOBJ old = SelectObject(mem, bm);
    const BOOL copied = BitBlt(mem, 0, 0, w, h, sdc, r.left, r.top, SRCCOPY);
    // The bitmap must be out of the device context before bitmap_to_dib reads it, as GDI requires
    // for fetching bitmap bits.
    SelectObject(mem, old);
    if (copied) dib = bitmap_to_dib(bm, 0, 4, HPALETTE{});
    DeleteObject(bm);
  }
  if (mem) DeleteDC(mem);
  ReleaseDC(HWND(), sdc);
  return dib;
}

}  // namespace

const PrintModule* print_module() {
  // The static runs the load once. A failed load or a table of another version is remembered as
  // null too, so it is not tried again during the run.
  static const PrintModule* const m = [] {
    std::string why;
    const auto* t = static_cast<const PrintModule*>(program_module_symbol(kPrintModule, "q5w_print_module", &why));
    return t && t->version == kPrintModuleVersion ? t : nullptr;
  }();
  return m;
}

PrintPage print_page_of(const PrinterSettings& s) {
  PrintPage p;
  PrintMedia m = s.media;
  if (s.landscape) {
    std::swap(m.width, m.length);
    // the long edge turns to the left: the left margin becomes the bottom one, and so on
    const int l = m.left, b = m.bottom, r = m.right, t = m.top;
    // All four margins are copied first because each assignment overwrites a value another one
    // needs.
    m.left = t, m.bottom = l, m.right = b, m.top = r;
  }
  // Hundredths of a millimetre to printer pixels, rounded down: 21000 at 300 dpi is 6300000 / 2540
  // = 2480. The product is formed in 64 bits so that it cannot overflow an int.
  auto units = [](int hmm, int dpi) { return int(int64_t(hmm) * dpi / 2540); };
  p.width = units(std::max(0, m.width - m.left - m.right), s.dpi_x);
  p.height = units(std::max(0, m.length - m.top - m.bottom), s.dpi_y);
  p.offset_x = units(m.left, s.dpi_x);
  p.offset_y = units(m.top, s.dpi_y);
  p.sheet_width_pt = m.width * 72.0 / 2540.0;
  p.sheet_height_pt = m.length * 72.0 / 2540.0;
  return p;
}

void print_scale(int dpi_x, int dpi_y, int page_w, int page_h, int screen_w, int screen_h, double* sx, double* sy) {
  *sx = double(dpi_x) / kScreenDpi;
  *sy = double(dpi_y) / kScreenDpi;
  // An empty image keeps the plain resolution ratio and avoids the division by zero below.
  if (screen_w <= 0 || screen_h <= 0) return;
  // Page size over image size, the tighter direction deciding. At 300 dpi the base scale is 3.125,
  // so 1024 x 768 pixels need 3200 x 2400 units; on a 2480 x 3507 page fit is 0.775 and the scale
  // drops to about 2.398. A 640 x 480 image has fit 1.24 and keeps 3.125. One factor serves both
  // directions, which preserves the proportions.
  const double fit = std::min(page_w / (screen_w * *sx), page_h / (screen_h * *sy));
  if (fit <= 1.01) {
    *sx *= fit * 0.99;
    *sy *= fit * 0.99;
  }
}

int printer_setup() {
  PrinterSettings s;
  if (!current_settings(&s)) {
    report(kSubNoPrinter);
    return 0;
  }
  // OK keeps the choices for the run and prints; Cancel prints nothing (the person changed
  // their mind) and shows no message.
  if (!printer_setup_dialog(&s)) return 0;
  printer_settings_set(s);
  return 1;
}

int print_screen(int whole_screen) {
  PrinterSettings s;
  if (!current_settings(&s)) {
    report(kSubNoPrinter);
    return 0;
  }
  g_print = PrintState{};
  HWND window = screen_window();
  g_print.status = CreateDialogParamA(platform_program_instance(), MAKEINTRESOURCEA(kStatusDialog), window,
                                      status_proc, 0);
  // The capture comes before ShowWindow below, so that call cannot bring the status dialog into
  // the picture.
  MemHandle dib = capture(capture_rect(whole_screen));
  std::vector<uint32_t> px;
  int pw = 0, ph = 0;
  int printed = 0;
  if (!dib || !pixels_of(dib, &px, &pw, &ph)) {
    report(kSubNoTools);
  } else {
    const PrintPage page = print_page_of(s);
    if (page.width <= 0 || page.height <= 0) {
      report(kSubNoPrinter);
    } else {
      if (g_print.status) {
        center_over(g_print.status, window);
        ShowWindow(g_print.status, SW_SHOW);
        UpdateWindow(g_print.status);
      }
      // print_abort_proc dispatches messages during the job; disabling the window keeps the user
      // from working in it, or starting another print from it, meanwhile.
      if (window) EnableWindow(window, FALSE);
      if (g_print.status) SetDlgItemTextA(g_print.status, kStatusText, load_text(kStringPrinting).c_str());
      double sx = 0, sy = 0;
      print_scale(s.dpi_x, s.dpi_y, page.width, page.height, pw, ph, &sx, &sy);
      std::string pdf;
      // Stays cancelled when the first poll already says stop, so that case ends with 0 and no
      // message.
      Sent sent = Sent::kCancelled;
      if (print_abort_proc()) {
        const PrintModule* m = print_module();
        const std::string title = load_text(kStringProgram);
        if (!m || !m->render_page(page, s.dpi_x, s.dpi_y, px.data(), pw, ph, sx, sy, title.c_str(), &pdf)) {
          sent = Sent::kFailed;
        } else if (const char* file = print_file()) {
          sent = write_file(file, pdf);
        } else {
          sent = m->send_job(s, pdf, title.c_str(), print_abort_proc);
        }
      }
      if (sent == Sent::kDone) printed = 1;
      if (sent == Sent::kFailed) report(kSubNoCommunication);
      // Enabled again before the dialog is destroyed, so that Windows can give the activation back
      // to this window.
      if (window) EnableWindow(window, TRUE);
    }
  }
  if (dib) mem_free_handle(dib);
  if (g_print.status && IsWindow(g_print.status)) DestroyWindow(g_print.status);
  g_print = PrintState{};
  return printed;
}

void printer_check_changed(const char* section) {
  if (!g_kept.valid) return;
  if (section && std::strcmp(section, "windows") != 0) return;
  const PrintModule* m = print_module();
  const std::string now = m ? m->default_identity() : std::string();
  // An empty identity means no module or no default printer, and drops the settings as a different
  // printer does.
  if (now.empty() || now != g_kept.s.identity) g_kept = Kept{};
}

void printer_term() { g_kept = Kept{}; }

int print_document(const char* path) {
  // An unreadable file also answers 2. The results follow the ShellExecute convention, where
  // values above 32 mean success.
  if (!path || access(path, R_OK) != 0) return 2;
  const PrintModule* m = print_module();
  const char* base = std::strrchr(path, '/');
  // A missing module, a refused job (0) and a missing default printer (-1) all answer 31.
  return m && m->print_file(path, base ? base + 1 : path) > 0 ? 42 : 31;
}

bool printer_settings_get(PrinterSettings* out) {
  if (!g_kept.valid) return false;
  *out = g_kept.s;
  return true;
}

void printer_settings_set(const PrinterSettings& s) {
  g_kept.s = s;
  g_kept.valid = true;
}

void print_services_fill(PresentationServices* s) {
  s->printer_settings_changed = printer_check_changed;
  s->print_open = printer_setup;
  s->print_screen = [](int whole_screen) {
    // The update must come first because print_screen copies whatever the screen shows at that
    // moment.
    screen_update_now();
    return print_screen(whole_screen);
  };
  s->print_document = print_document;
}
