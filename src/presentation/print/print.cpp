// Printing through the printing system (see print.h).
#include "presentation/print/print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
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
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "presentation/display/screen.h"
#include "presentation/image/dibutil.h"

namespace {

constexpr int kMsgPrint = 36;
enum : int { kSubNoPrinter = 1, kSubNoCommunication = 2, kSubNoTools = 5 };
constexpr int kStatusDialog = 223;
constexpr int kStatusText = 100;
constexpr int kStringProgram = 0, kStringPrinting = 3362;
constexpr int kScreenDpi = 96;
constexpr size_t kChunk = 32768;
constexpr int64_t kMaxDevicePixels = 48LL << 20;

struct Kept {
  bool valid = false;
  PrinterSettings s;
};
Kept g_kept;

struct PrintState {
  HWND status{};
  bool cancel = false;
};
PrintState g_print;

void report(int sub) { shell_services().show_message(kMsgPrint, sub, ""); }

std::string load_text(int id) {
  char buf[256] = {};
  int n = LoadStringA(platform_program_instance(), UINT(id), buf, sizeof buf);
  return std::string(buf, n > 0 ? size_t(n) : 0);
}

const char* print_file() {
  const char* f = std::getenv("Q5W_PRINT_TO");
  return f && *f ? f : nullptr;
}

// ---- the default destination ------------------------------------------------------------------------------
struct DestPtr {
  cups_dest_t* d = nullptr;
  ~DestPtr() {
    if (d) cupsFreeDests(1, d);
  }
};

cups_dest_t* default_dest() { return cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr); }

std::string identity_of(cups_dest_t* d) {
  std::string id = d->name ? d->name : "";
  for (const char* o : {"printer-make-and-model", "device-uri", "printer-info"}) {
    const char* v = cupsGetOption(o, d->num_options, d->options);
    id += '\n';
    id += v ? v : "";
  }
  return id;
}

PrintMedia media_of(const cups_size_t& z) {
  PrintMedia m;
  m.name = z.media;
  m.width = z.width, m.length = z.length;
  m.left = z.left, m.bottom = z.bottom, m.right = z.right, m.top = z.top;
  return m;
}

bool media_by_name(const char* name, PrintMedia* out) {
  pwg_media_t* p = pwgMediaForPWG(name);
  if (!p) p = pwgMediaForLegacy(name);
  if (!p) p = pwgMediaForPPD(name);
  if (!p) return false;
  out->name = p->pwg;
  out->width = p->width, out->length = p->length;
  out->left = out->bottom = out->right = out->top = 0;
  return true;
}

PrinterSettings settings_defaults() {
  PrinterSettings s;
  media_by_name("iso_a4_210x297mm", &s.media);
  return s;
}

// The destination's settings: its default paper and resolution and the choices it offers.
PrinterSettings settings_of(cups_dest_t* d) {
  PrinterSettings s = settings_defaults();
  s.printer = d->name ? d->name : "";
  s.identity = identity_of(d);
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d);
  if (info) {
    cups_size_t z{};
    if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, d, info, 0, &z)) s.media = media_of(z);
    const int n = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, d, info, 0);
    for (int i = 0; i < n; ++i)
      if (cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, d, info, i, 0, &z)) s.media_choices.push_back(media_of(z));
    auto resolution = [](ipp_attribute_t* a, int i, int* x, int* y) {
      ipp_res_t units{};
      *x = ippGetResolution(a, i, y, &units);
      if (units == IPP_RES_PER_CM) *x = int(std::lround(*x * 2.54)), *y = int(std::lround(*y * 2.54));
      return *x > 0 && *y > 0;
    };
    int x = 0, y = 0;
    if (ipp_attribute_t* a = cupsFindDestDefault(CUPS_HTTP_DEFAULT, d, info, "printer-resolution"))
      if (resolution(a, 0, &x, &y)) s.dpi_x = x, s.dpi_y = y;
    if (ipp_attribute_t* a = cupsFindDestSupported(CUPS_HTTP_DEFAULT, d, info, "printer-resolution"))
      for (int i = 0; i < ippGetCount(a); ++i)
        if (resolution(a, i, &x, &y)) s.resolution_choices.push_back({x, y});
    cupsFreeDestInfo(info);
  }
  // The user's own defaults for the destination win.
  if (const char* m = cupsGetOption("media", d->num_options, d->options)) media_by_name(m, &s.media);
  if (const char* o = cupsGetOption("orientation-requested", d->num_options, d->options)) s.landscape = std::atoi(o) == 4;
  if (const char* r = cupsGetOption("printer-resolution", d->num_options, d->options)) {
    int x = 0, y = 0;
    const int got = std::sscanf(r, "%dx%d", &x, &y);
    if (got >= 1 && x > 0) s.dpi_x = x, s.dpi_y = got == 2 && y > 0 ? y : x;
  }
  if (s.media_choices.empty()) s.media_choices.push_back(s.media);
  if (s.resolution_choices.empty()) s.resolution_choices.push_back({s.dpi_x, s.dpi_y});
  return s;
}

// ---- the page ---------------------------------------------------------------------------------------------------
// The captured screen as a cairo image (the DIB's colours, rows from the top).
cairo_surface_t* image_of(MemHandle dib) {
  DibParts p;
  auto* bytes = mem_addr_as<const uint8_t>(dib);
  if (!bytes || !dib_parts(bytes, mem_handle_size(dib), &p)) return nullptr;
  const int w = p.h.biWidth, h = std::abs(p.h.biHeight), bits = p.h.biBitCount;
  if (w <= 0 || h <= 0 || (bits != 4 && bits != 8 && bits != 1)) return nullptr;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return nullptr;
  }
  cairo_surface_flush(img);
  const size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
  const int colours = p.table_bytes / 4;
  uint8_t* out = cairo_image_surface_get_data(img);
  const int ostride = cairo_image_surface_get_stride(img);
  for (int y = 0; y < h; ++y) {
    const int row = p.h.biHeight > 0 ? h - 1 - y : y;
    if ((size_t(row) + 1) * stride > p.bits_bytes) break;
    const uint8_t* r = p.bits + size_t(row) * stride;
    auto* o = reinterpret_cast<uint32_t*>(out + size_t(y) * ostride);
    for (int x = 0; x < w; ++x) {
      int i = 0;
      if (bits == 4) i = (r[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
      else if (bits == 8) i = r[x];
      else i = (r[x / 8] >> (7 - (x & 7))) & 1;
      uint32_t c = 0;
      if (i < colours) {
        const uint8_t* q = p.table + 4 * i;  // blue, green, red, reserved
        c = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
      }
      o[x] = c;
    }
  }
  cairo_surface_mark_dirty(img);
  return img;
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The image stretched to w x h device pixels, each taking the colour of the pixel it falls in.
cairo_surface_t* stretched(cairo_surface_t* img, int w, int h) {
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(out);
    return nullptr;
  }
  cairo_surface_flush(out);
  const int sw = cairo_image_surface_get_width(img), sh = cairo_image_surface_get_height(img);
  const uint8_t* src = cairo_image_surface_get_data(img);
  const int sstride = cairo_image_surface_get_stride(img), ostride = cairo_image_surface_get_stride(out);
  uint8_t* dst = cairo_image_surface_get_data(out);
  std::vector<int> column(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) column[size_t(x)] = std::min(sw - 1, int(int64_t(x) * sw / w));
  for (int y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(src + size_t(std::min(sh - 1, int(int64_t(y) * sh / h))) * sstride);
    auto* o = reinterpret_cast<uint32_t*>(dst + size_t(y) * ostride);
    for (int x = 0; x < w; ++x) o[x] = s[column[size_t(x)]];
  }
  cairo_surface_mark_dirty(out);
  return out;
}

// One page: the image at the printable area's top-left corner, sx x sy printer units a pixel,
// drawn in printer pixels so that the page holds what the printer prints.
bool render_page(const PrinterSettings& s, cairo_surface_t* img, double sx, double sy, std::string* pdf) {
  const PrintPage page = print_page_of(s);
  const int w = int(cairo_image_surface_get_width(img) * sx), h = int(cairo_image_surface_get_height(img) * sy);
  if (w <= 0 || h <= 0) return false;
  // A page too large to hold in printer pixels carries the captured pixels, scaled by the page.
  const bool whole = int64_t(w) * h <= kMaxDevicePixels;
  cairo_surface_t* device = whole ? stretched(img, w, h) : cairo_surface_reference(img);
  if (!device) return false;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, pdf, page.sheet_width_pt, page.sheet_height_pt);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, load_text(kStringProgram).c_str());
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 72.0 / s.dpi_x, 72.0 / s.dpi_y);  // printer units
  cairo_translate(cr, page.offset_x, page.offset_y);
  if (!whole) cairo_scale(cr, double(w) / cairo_image_surface_get_width(img), double(h) / cairo_image_surface_get_height(img));
  cairo_set_source_surface(cr, device, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(device), cairo_image_surface_get_height(device));
  cairo_fill(cr);
  cairo_show_page(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool done = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  cairo_surface_destroy(device);
  return done;
}

// ---- the status dialog and the abort procedure --------------------------------------------------------------
INT_PTR status_proc(HWND, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND: g_print.cancel = true; return TRUE;
    default: return FALSE;
  }
}

// Takes waiting messages, the status dialog's first; false once the print was cancelled.
bool print_abort_proc() {
  MSG m;
  while (!g_print.cancel && PeekMessageA(&m, HWND(), 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));
      break;
    }
    if (!g_print.status || !IsWindow(g_print.status) || !IsDialogMessageA(g_print.status, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  return !g_print.cancel;
}

// ---- the job ----------------------------------------------------------------------------------------------------
enum class Sent { kDone, kCancelled, kFailed };

// Written beside the file and renamed over it once whole: a print that fails or is cancelled
// leaves what was there before, and no part of itself.
Sent write_file(const char* path, const std::string& pdf) {
  const std::string part = std::string(path) + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return Sent::kFailed;
  Sent r = Sent::kDone;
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
  if (std::fclose(f) != 0 && r == Sent::kDone) r = Sent::kFailed;
  if (r == Sent::kDone && std::rename(part.c_str(), path) != 0) r = Sent::kFailed;
  if (r != Sent::kDone) std::remove(part.c_str());
  return r;
}

Sent write_job(const PrinterSettings& s, const std::string& pdf, const std::string& title) {
  DestPtr dest{cupsGetNamedDest(CUPS_HTTP_DEFAULT, s.printer.c_str(), nullptr)};
  if (!dest.d) return Sent::kFailed;
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.d);
  cups_option_t* options = nullptr;
  int n = 0;
  if (!s.media.name.empty()) n = cupsAddOption("media", s.media.name.c_str(), n, &options);
  char res[32];
  std::snprintf(res, sizeof res, "%dx%ddpi", s.dpi_x, s.dpi_y);
  n = cupsAddOption("printer-resolution", res, n, &options);
  int job = 0;
  Sent r = Sent::kFailed;
  if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest.d, info, &job, title.c_str(), n, options) == IPP_STATUS_OK && job > 0) {
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest.d, info, job, title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) ==
        HTTP_STATUS_CONTINUE) {
      r = Sent::kDone;
      for (size_t at = 0; at < pdf.size(); at += kChunk) {
        if (!print_abort_proc()) {
          r = Sent::kCancelled;
          break;
        }
        const size_t k = std::min(kChunk, pdf.size() - at);
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data() + at, k) != HTTP_STATUS_CONTINUE) {
          r = Sent::kFailed;
          break;
        }
      }
      if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.d, info) > IPP_STATUS_OK_EVENTS_COMPLETE && r == Sent::kDone)
        r = Sent::kFailed;
    }
    if (r != Sent::kDone) cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.d, job);
  }
  cupsFreeOptions(n, options);
  if (info) cupsFreeDestInfo(info);
  return r;
}

// The settings to print with: the kept ones, else the default printer's (kept from now on), else
// the defaults of a print file; false when there is no printer and no print file.
bool current_settings(PrinterSettings* out) {
  if (g_kept.valid) {
    *out = g_kept.s;
    return true;
  }
  DestPtr d{default_dest()};
  if (d.d) {
    g_kept.s = settings_of(d.d);
    g_kept.valid = true;
    *out = g_kept.s;
    return true;
  }
  if (!print_file()) return false;
  *out = settings_defaults();
  return true;
}

// The area to print in screen coordinates.
RECT capture_rect(int whole_screen) {
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (whole_screen) return screen;
  HWND top = screen_window();
  for (HWND p = top ? GetParent(top) : HWND(); p; p = GetParent(p)) top = p;
  RECT r{};
  if (!top || !GetWindowRect(top, &r) || r.bottom >= screen.bottom) return screen;
  ++r.right, ++r.bottom;  // one pixel larger to the right and at the bottom
  RECT out{};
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
    SelectObject(mem, old);
    if (copied) dib = bitmap_to_dib(bm, 0, 4, HPALETTE{});
    DeleteObject(bm);
  }
  if (mem) DeleteDC(mem);
  ReleaseDC(HWND(), sdc);
  return dib;
}

}  // namespace

PrintPage print_page_of(const PrinterSettings& s) {
  PrintPage p;
  PrintMedia m = s.media;
  if (s.landscape) {
    std::swap(m.width, m.length);
    // the long edge turns to the left: the left margin becomes the bottom one, and so on
    const int l = m.left, b = m.bottom, r = m.right, t = m.top;
    m.left = t, m.bottom = l, m.right = b, m.top = r;
  }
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
  if (screen_w <= 0 || screen_h <= 0) return;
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
  MemHandle dib = capture(capture_rect(whole_screen));
  cairo_surface_t* img = dib ? image_of(dib) : nullptr;
  int printed = 0;
  if (!img) {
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
      if (window) EnableWindow(window, FALSE);
      if (g_print.status) SetDlgItemTextA(g_print.status, kStatusText, load_text(kStringPrinting).c_str());
      double sx = 0, sy = 0;
      print_scale(s.dpi_x, s.dpi_y, page.width, page.height, cairo_image_surface_get_width(img),
                  cairo_image_surface_get_height(img), &sx, &sy);
      std::string pdf;
      Sent sent = Sent::kCancelled;
      if (print_abort_proc()) {
        if (!render_page(s, img, sx, sy, &pdf)) {
          sent = Sent::kFailed;
        } else if (const char* file = print_file()) {
          sent = write_file(file, pdf);
        } else {
          sent = write_job(s, pdf, load_text(kStringProgram));
        }
      }
      if (sent == Sent::kDone) printed = 1;
      if (sent == Sent::kFailed) report(kSubNoCommunication);
      if (window) EnableWindow(window, TRUE);
    }
    cairo_surface_destroy(img);
  }
  if (dib) mem_free_handle(dib);
  if (g_print.status && IsWindow(g_print.status)) DestroyWindow(g_print.status);
  g_print = PrintState{};
  return printed;
}

void printer_check_changed(const char* section) {
  if (!g_kept.valid) return;
  if (section && std::strcmp(section, "windows") != 0) return;
  DestPtr d{default_dest()};
  if (!d.d || identity_of(d.d) != g_kept.s.identity) g_kept = Kept{};
}

void printer_term() { g_kept = Kept{}; }

int print_document(const char* path) {
  if (!path || access(path, R_OK) != 0) return 2;
  DestPtr d{default_dest()};
  if (!d.d) return 31;
  const char* base = std::strrchr(path, '/');
  const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, d.d->name, path, base ? base + 1 : path, d.d->num_options,
                                 d.d->options);
  return job > 0 ? 42 : 31;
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
    screen_update_now();
    return print_screen(whole_screen);
  };
  s->print_document = print_document;
}
