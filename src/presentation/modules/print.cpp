// The printing module: the printing system (CUPS) and the page renderer (cairo) behind printing
// (see presentation/print/print_system.h). Built as a shared object of its own beside the player
// and loaded at the first print; it holds only this file and those two libraries: nothing of the
// player's own layers is linked into it.
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "presentation/print/print_system.h"

namespace {

// Offers the player a fixed table of functions, filled in at the end, through which every print
// step runs. The first ones turn the default CUPS destination into a settings record; render_page
// turns captured pixels into a one-page PDF held in a string; send_job streams that string to the
// printer named in the settings. print_file skips the settings and hands a finished file to the
// default printer. Nothing is remembered between calls: each one looks its destination up again
// and frees it before returning.
constexpr size_t kChunk = 32768;
// 50,331,648 pixels, or 192 MiB at 4 bytes each. A4 at 600 dpi is about 4960 x 7016 = 34.8 million
// and fits; at 1200 dpi it is four times that and does not.
constexpr int64_t kMaxDevicePixels = 48LL << 20;

// ---- the default destination ------------------------------------------------------------------------------
struct DestPtr {
  cups_dest_t* d = nullptr;
  ~DestPtr() {
    // The count is 1 because cupsGetNamedDest returns a single destination of its own, not a list.
    if (d) cupsFreeDests(1, d);
  }
};

// A null name asks for the user's default. The result may be null and belongs to the caller, so it
// goes straight into a DestPtr.
cups_dest_t* default_dest() { return cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr); }

// Joins the name and three options with newlines. A missing option still leaves its empty line, so
// two printers that lack different options do not end up with the same text.
std::string identity_of(cups_dest_t* d) {
  std::string id = d->name ? d->name : "";
  for (const char* o : {"printer-make-and-model", "device-uri", "printer-info"}) {
    const char* v = cupsGetOption(o, d->num_options, d->options);
    id += '\n';
    id += v ? v : "";
  }
  return id;
}

// CUPS gives sizes and margins in hundredths of a millimetre, so A4 arrives as 21000 x 29700.
PrintMedia media_of(const cups_size_t& z) {
  PrintMedia m;
  m.name = z.media;
  m.width = z.width, m.length = z.length;
  m.left = z.left, m.bottom = z.bottom, m.right = z.right, m.top = z.top;
  return m;
}

// Tries the three naming schemes in turn, for example "iso_a4_210x297mm", "iso-a4" and "A4", and
// stores the PWG name whichever matched. Margins become 0 because the size table holds none. An
// unknown name leaves *out as it was.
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

// The destination's settings: its default paper and resolution and the choices it offers.
PrinterSettings settings_of(cups_dest_t* d) {
  PrinterSettings s;
  // A4 stays in force only if neither the printer nor the user's options name a paper.
  media_by_name("iso_a4_210x297mm", &s.media);
  s.printer = d->name ? d->name : "";
  s.identity = identity_of(d);
  // Null when the printer's details cannot be had; the settings then rest on the starting values
  // and the saved options.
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
      // 118 dots per cm become 299.72, rounded to 300 dpi. x and y are written even when the
      // answer is false, so callers use them only on true.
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
  // 4 is the IPP value for landscape; portrait is 3.
  if (const char* o = cupsGetOption("orientation-requested", d->num_options, d->options)) s.landscape = std::atoi(o) == 4;
  if (const char* r = cupsGetOption("printer-resolution", d->num_options, d->options)) {
    int x = 0, y = 0;
    // "1200x600dpi" yields two numbers; "600dpi" stops at the missing x and yields one, which then
    // serves both directions.
    const int got = std::sscanf(r, "%dx%d", &x, &y);
    if (got >= 1 && x > 0) s.dpi_x = x, s.dpi_y = got == 2 && y > 0 ? y : x;
  }
  // Done last, so that an empty list receives the paper finally chosen and both lists hold at
  // least one entry.
  if (s.media_choices.empty()) s.media_choices.push_back(s.media);
  if (s.resolution_choices.empty()) s.resolution_choices.push_back({s.dpi_x, s.dpi_y});
  return s;
}

bool default_printer(PrinterSettings* out) {
  DestPtr d{default_dest()};
  if (!d.d) return false;
  *out = settings_of(d.d);
  return true;
}

// Gives the same text as PrinterSettings::identity without asking the printer for its details, so
// the two can be compared to notice a changed default. Empty means there is no default printer.
std::string default_identity() {
  DestPtr d{default_dest()};
  return d.d ? identity_of(d.d) : std::string();
}

// ---- the page ---------------------------------------------------------------------------------------------------
// The pixels as a cairo image.
cairo_surface_t* image_of(const uint32_t* pixels, int w, int h) {
  if (!pixels || w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return nullptr;
  }
  // Cairo wants a flush before its pixels are touched directly and mark_dirty afterwards; without
  // them it may work from stale data.
  cairo_surface_flush(img);
  uint8_t* out = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  // Copied row by row because cairo's stride may be longer than w * 4. RGB24 also takes 32 bits a
  // pixel and ignores the top byte.
  for (int y = 0; y < h; ++y) std::memcpy(out + size_t(y) * stride, pixels + size_t(y) * w, size_t(w) * 4);
  cairo_surface_mark_dirty(img);
  return img;
}

// Cairo calls this repeatedly with pieces of the PDF; closure is the string given to render_page.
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
  // The source column for each target column is worked out once and reused for all rows.
  // Stretching 3 pixels to 7 gives 0 0 0 1 1 2 2. The 64-bit product cannot overflow.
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
bool render_page(const PrintPage& page, int dpi_x, int dpi_y, const uint32_t* pixels, int pw, int ph, double sx,
                 double sy, const char* title, std::string* pdf) {
  cairo_surface_t* img = image_of(pixels, pw, ph);
  if (!img) return false;
  const int w = int(pw * sx), h = int(ph * sy);
  // The products are cut to whole pixels, so a small scale can give 0; the dpi values are divisors
  // below.
  if (w <= 0 || h <= 0 || dpi_x <= 0 || dpi_y <= 0) {
    cairo_surface_destroy(img);
    return false;
  }
  // A page too large to hold in printer pixels carries the captured pixels, scaled by the page.
  const bool whole = int64_t(w) * h <= kMaxDevicePixels;
  // Either way device holds a reference of its own, so both device and img are destroyed at the
  // end.
  cairo_surface_t* device = whole ? stretched(img, w, h) : cairo_surface_reference(img);
  if (!device) {
    cairo_surface_destroy(img);
    return false;
  }
  // The PDF is appended to *pdf, which is not cleared here and so must arrive empty.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, pdf, page.sheet_width_pt, page.sheet_height_pt);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title);
  cairo_t* cr = cairo_create(surface);
  // At 600 dpi one unit is now 0.12 points. The page offsets that follow are therefore counted in
  // printer pixels.
  cairo_scale(cr, 72.0 / dpi_x, 72.0 / dpi_y);  // printer units
  cairo_translate(cr, page.offset_x, page.offset_y);
  // Comes after the translation so that the offset itself is not scaled.
  if (!whole) cairo_scale(cr, double(w) / pw, double(h) / ph);
  cairo_set_source_surface(cr, device, 0, 0);
  // The filter belongs to the source pattern, so it is set after the source. Nearest keeps pixel
  // edges sharp instead of blending them.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(device), cairo_image_surface_get_height(device));
  cairo_fill(cr);
  cairo_show_page(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Finishing writes the end of the PDF through append, so the surface's status counts only after
  // it.
  cairo_surface_finish(surface);
  const bool done = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  cairo_surface_destroy(device);
  cairo_surface_destroy(img);
  return done;
}

// ---- the job ----------------------------------------------------------------------------------------------------
PrintSent send_job(const PrinterSettings& s, const std::string& pdf, const char* title, bool (*go_on)()) {
  // Uses the printer stored in the settings, which need not be the default any more.
  DestPtr dest{cupsGetNamedDest(CUPS_HTTP_DEFAULT, s.printer.c_str(), nullptr)};
  if (!dest.d) return PrintSent::kFailed;
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.d);
  cups_option_t* options = nullptr;
  int n = 0;
  if (!s.media.name.empty()) n = cupsAddOption("media", s.media.name.c_str(), n, &options);
  char res[32];
  std::snprintf(res, sizeof res, "%dx%ddpi", s.dpi_x, s.dpi_y);
  n = cupsAddOption("printer-resolution", res, n, &options);
  int job = 0;
  PrintSent r = PrintSent::kFailed;
  if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest.d, info, &job, title, n, options) == IPP_STATUS_OK && job > 0) {
    // The final 1 marks this as the job's last document; CONTINUE means the server is ready for
    // data.
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest.d, info, job, title, CUPS_FORMAT_PDF, 0, nullptr, 1) ==
        HTTP_STATUS_CONTINUE) {
      r = PrintSent::kDone;
      for (size_t at = 0; at < pdf.size(); at += kChunk) {
        // Asked before each chunk, so a cancel waits for one write at most. A PDF of 100,000 bytes
        // goes out as three full chunks and one of 1,696 bytes.
        if (!go_on()) {
          r = PrintSent::kCancelled;
          break;
        }
        const size_t k = std::min(kChunk, pdf.size() - at);
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data() + at, k) != HTTP_STATUS_CONTINUE) {
          r = PrintSent::kFailed;
          break;
        }
      }
      // Runs after a break too, since the open request must be closed. A bad status only replaces
      // kDone, so a cancel stays a cancel.
      if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.d, info) > IPP_STATUS_OK_EVENTS_COMPLETE && r == PrintSent::kDone)
        r = PrintSent::kFailed;
    }
    // Also reached when the document could not be started; the job already exists then and would
    // otherwise stay queued.
    if (r != PrintSent::kDone) cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.d, job);
  }
  cupsFreeOptions(n, options);
  if (info) cupsFreeDestInfo(info);
  return r;
}

// Sends the file with the destination's saved options. Returns the job number, 0 if the job was
// not accepted, or -1 without a default printer.
int print_file(const char* path, const char* title) {
  DestPtr d{default_dest()};
  if (!d.d) return -1;
  const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, d.d->name, path, title, d.d->num_options, d.d->options);
  return job > 0 ? job : 0;
}

}  // namespace

// The entries are matched by position, so their order must follow the fields of PrintModule. C
// linkage and default visibility keep the name findable in the shared object.
extern "C" __attribute__((visibility("default"))) const PrintModule q5w_print_module = {
    kPrintModuleVersion, default_printer, default_identity, media_by_name, render_page, send_job, print_file};
