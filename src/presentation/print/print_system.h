// The printing system and the page renderer, in the printing module (kPrintModule, a shared object
// beside the player) loaded at the first print: the player maps neither CUPS nor cairo (nor what
// they need) before a piece prints.
//
// Owns: nothing between calls (the printing system's destinations are read afresh each time).
// Promises:
// - the default destination's settings are its default paper and resolution, the choices it
//   offers, and the user's own defaults for it over those;
// - a page is rendered in memory as a one-page PDF, never spooled through a file;
// - a job is written in pieces, asking `go_on` before each: a false answer cancels the job.
#pragma once

#include <cstdint>
#include <string>

#include "presentation/print/print.h"

inline constexpr const char* kPrintModule = "q5w_print.so";
inline constexpr uint32_t kPrintModuleVersion = 1;

enum class PrintSent { kDone, kCancelled, kFailed };

struct PrintModule {
  uint32_t version;
  // The default destination's settings; false when there is none.
  bool (*default_printer)(PrinterSettings* out);
  // What tells the default destination apart (PrinterSettings::identity); "" when there is none.
  std::string (*default_identity)();
  // A paper by its printing-system name ("iso_a4_210x297mm"), without margins; false when unknown.
  bool (*media_by_name)(const char* name, PrintMedia* out);
  // One page of `page` (print_page_of) at dpi_x x dpi_y: `pixels` (w x h, 0x00RRGGBB, rows from
  // the top) at the printable area's top-left corner, sx x sy printer units a pixel; false when it
  // cannot be rendered.
  bool (*render_page)(const PrintPage& page, int dpi_x, int dpi_y, const uint32_t* pixels, int w, int h, double sx,
                      double sy, const char* title, std::string* pdf);
  // The PDF as a job of the destination of `s`, named `title`.
  PrintSent (*send_job)(const PrinterSettings& s, const std::string& pdf, const char* title, bool (*go_on)());
  // A document file as a job of the default destination, named `title`: the job's number, 0 when
  // it was refused, -1 when there is no default destination.
  int (*print_file)(const char* path, const char* title);
};

// The module's table, loaded at the first call; null when it cannot be loaded.
const PrintModule* print_module();
