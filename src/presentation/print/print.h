// Printing: the default printer of the printing system (CUPS), the page settings kept for the
// run, printing the screen as one page (rendered with cairo into a PDF at the printer's
// resolution and page size) and handing a document file to the printer.
//
// Owns: the kept printer settings (the default destination's name and identity, paper, margins,
// orientation and resolution) until `printer_term` or a change of the default printer.
// Promises:
//  - `Q5W_PRINT_TO=FILE` writes every screen print into FILE (a PDF) instead of a printer job;
//    with no default printer and no such file, printing shows message 36 with sub-message 1;
//  - the page is never spooled through a file: it is rendered in memory and written to the job
//    (or to FILE, removed again when the print fails or is cancelled);
//  - a job the printing system refuses or fails is reported with message 36 (sub-message 2) and
//    answers 0; Cancel in the status dialog cancels the job and answers 0 without a message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A paper size in hundredths of millimetres with its printable margins.
struct PrintMedia {
  std::string name;  // the printing system's media name ("iso_a4_210x297mm")
  int width = 0, length = 0;
  int left = 0, bottom = 0, right = 0, top = 0;
};

struct PrinterSettings {
  std::string printer;  // the destination's name; empty: no printer (a file print only)
  std::string identity;  // what tells the destination apart when the default printer changes
  PrintMedia media;
  bool landscape = false;
  int dpi_x = 300, dpi_y = 300;
  // The choices the destination offers (the set-up dialog's lists).
  std::vector<PrintMedia> media_choices;
  std::vector<std::pair<int, int>> resolution_choices;
};

// The printable page in device units (printer pixels) and the whole sheet in points.
struct PrintPage {
  int width = 0, height = 0;    // printable area
  int offset_x = 0, offset_y = 0;  // its top-left corner on the sheet
  double sheet_width_pt = 0, sheet_height_pt = 0;
};
PrintPage print_page_of(const PrinterSettings& s);

// The printer units per screen pixel for a screen of w x h pixels (taken as 96 per inch), shrunk
// to 99 % of the fitting size when the image is larger than 1.01 pages.
void print_scale(int dpi_x, int dpi_y, int page_w, int page_h, int screen_w, int screen_h, double* sx,
                 double* sy);

// Reads the default printer (once) and shows the page set-up dialog starting from the kept
// settings; 1 when the settings are ready, 0 when the dialog was cancelled. No printer and no
// print file: message 36 with sub-message 1, 0.
int printer_setup();
// Prints the screen (whole-screen flag) on one page; 1 when the page was printed.
int print_screen(int whole_screen);
// A section of the system settings changed (null: any): with settings kept and the section null
// or "windows", drops them when the default printer is another one now.
void printer_check_changed(const char* section);
void printer_term();
// Hands a document file to the default printer as a job named after the file: above 32 when the
// printing system took it, 2 when the file does not exist, 31 when there is no printer.
int print_document(const char* path);

// The kept settings (false when none are kept) and setting them (tests, the set-up dialog).
bool printer_settings_get(PrinterSettings* out);
void printer_settings_set(const PrinterSettings& s);
// The page set-up dialog on `s` (headless runs take it as shown and confirmed); false when
// cancelled.
bool printer_setup_dialog(PrinterSettings* s);

// The presentation services of printing.
struct PresentationServices;
void print_services_fill(PresentationServices* s);
