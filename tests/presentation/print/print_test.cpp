// Printing the screen: the page's size, the image's place and scale (read back from the PDF as
// pixels), Cancel in the status dialog, a printer that fails, and the job through a printing
// system of the test's own (a cupsd on a loopback port with a file-device printer).
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/message.h"
#include "foundation/services.h"
#include "platform/backend/headless/headless.h"
#include "platform/backend/headless/script.h"
#include "platform/win32/gdi.h"
#include "presentation/display/screen.h"
#include "presentation/print/print.h"
#include "../test_window.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<int, int>> g_messages;

// Runs a program with its arguments (no shell); its exit status, -1 when it could not run.
int run(const std::vector<std::string>& argv, bool quiet = true) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (quiet) {
      FILE* n = std::fopen("/dev/null", "w");
      if (n) dup2(fileno(n), 1), dup2(fileno(n), 2);
    }
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &px[(size_t(y) * w + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

// The PDF's first page at 300 dpi (one pixel a printer unit), through poppler's cairo renderer:
// pdftoppm smooths the edges of images even when the PDF asks it not to.
bool render(const fs::path& pdf, Picture* out) {
  const fs::path base = pdf.parent_path() / "page";
  if (run({"pdftocairo", "-r", "300", "-png", "-singlefile", pdf.string(), base.string()}) != 0) return false;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  const std::string png = base.string() + ".png";
  if (!png_image_begin_read_from_file(&img, png.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  out->px.resize(PNG_IMAGE_SIZE(img));
  const bool ok = png_image_finish_read(&img, nullptr, out->px.data(), 0, nullptr);
  out->w = int(img.width), out->h = int(img.height);
  fs::remove(png);
  return ok;
}

// kDesktop: the screen beside the window (the headless desktop's colour).
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kDesktop = 0x008080;

class Printing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run({"pdftocairo", "-v"}) != 0) GTEST_SKIP() << "pdftocairo (poppler-utils) is not installed";
    dir_ = fs::temp_directory_path() / ("q5w-print-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // 639 x 479: the capture takes one pixel more each way, 640 x 480.
    window_ = presentation_test_window("PrintTest", 639, 479);
    screen_window_set(window_);
    paint();
    saved_ = shell_services();
    ShellServices shell = saved_;
    shell.show_message = [](int n, int sub, const char*) {
      g_messages.push_back({n, sub});
      return 1;
    };
    services_install(shell);
    g_messages.clear();
    printer_term();
  }
  void TearDown() override {
    printer_term();
    unsetenv("Q5W_PRINT_TO");
    services_install(saved_);
    screen_window_clear();
    headless_reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // White, a red 100 x 50 at the top-left corner and the bottom-right quarter blue.
  void paint() {
    HDC dc = GetDC(window_);
    auto fill = [&](int l, int t, int r, int b, COLORREF c) {
      RECT rc{l, t, r, b};
      HBRUSH br = CreateSolidBrush(c);
      FillRect(dc, &rc, br);
      DeleteObject(br);
    };
    fill(0, 0, 639, 479, RGB(255, 255, 255));
    fill(0, 0, 100, 50, RGB(255, 0, 0));
    fill(320, 240, 639, 479, RGB(0, 0, 255));
    ReleaseDC(window_, dc);
  }
  static PrinterSettings file_settings(int width_hmm, int length_hmm) {
    PrinterSettings s;
    s.media.name = "custom";
    s.media.width = width_hmm, s.media.length = length_hmm;
    s.dpi_x = s.dpi_y = 300;
    return s;
  }
  static void script(const char* text) {
    InputScript s;
    std::vector<std::string> errors;
    parse_input_script(text, &s, &errors);
    ASSERT_TRUE(errors.empty());
    headless_set_script(s, ".");
  }
  fs::path dir_;
  HWND window_{};
  ShellServices saved_;
};

TEST(PrintScale, FitsThePageAtNinetyNinePercentOnlyWhenTooLarge) {
  struct Case {
    int dpi, page_w, page_h;
    double sx;
  } cases[] = {
      {300, 2480, 3507, 3.125},                 // A4 at 300 dpi: 640 x 480 prints 2000 x 1500
      {300, 2030, 3000, 3.125},                 // fits with more than 1 % to spare: no shrink
      {300, 2000, 1500, 3.125 * 0.99},          // exactly the size: shrunk to 99 %
      {300, 1200, 1200, 3.125 * 0.6 * 0.99},    // the width decides
      {600, 6000, 1500, 6.25 * 0.5 * 0.99},     // the height decides
  };
  for (const Case& c : cases) {
    double sx = 0, sy = 0;
    print_scale(c.dpi, c.dpi, c.page_w, c.page_h, 640, 480, &sx, &sy);
    EXPECT_DOUBLE_EQ(sx, c.sx) << c.page_w << " x " << c.page_h;
    EXPECT_DOUBLE_EQ(sy, c.sx) << c.page_w << " x " << c.page_h;
  }
}

TEST(PrintScale, PageInPrinterUnitsLessMarginsAndTurnedForLandscape) {
  PrinterSettings s;
  s.media = PrintMedia{"na_letter_8.5x11in", 21590, 27940, 635, 1270, 635, 1270};
  s.dpi_x = s.dpi_y = 300;
  PrintPage p = print_page_of(s);
  EXPECT_EQ(p.width, 2400);   // 8 inches
  EXPECT_EQ(p.height, 3000);  // 10 inches
  EXPECT_EQ(p.offset_x, 75);
  EXPECT_EQ(p.offset_y, 150);
  EXPECT_DOUBLE_EQ(p.sheet_width_pt, 612);
  EXPECT_DOUBLE_EQ(p.sheet_height_pt, 792);
  s.landscape = true;
  p = print_page_of(s);
  EXPECT_EQ(p.width, 3000);
  EXPECT_EQ(p.height, 2400);
  EXPECT_DOUBLE_EQ(p.sheet_width_pt, 792);
}

// The page: its size from the settings, the window (one pixel larger) at the top-left corner at
// 3.125 printer units a pixel, or shrunk to 99 % of the fit on a small page.
TEST_F(Printing, PageSizePlacementAndScaleReadBackAsPixels) {
  struct Case {
    int width_hmm, length_hmm;  // the sheet
    int dpi;
    double scale;  // read back at 300 dpi
    double edge;   // how near to a colour's edge a pixel is sure (the reader smooths scaled images)
  } cases[] = {
      {21000, 29700, 300, 3.125, 0.5},               // A4: 2000 x 1500 of 2480 x 3507
      {10160, 10160, 300, 3.125 * 0.6 * 0.99, 0.5},  // 4 x 4 inches: 1188 x 891
      {21000, 29700, 2400, 3.125, 1.5},              // too many printer pixels to hold: scaled in the page
  };
  const fs::path pdf = dir_ / "page.pdf";
  setenv("Q5W_PRINT_TO", pdf.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width_hmm);
    PrinterSettings s = file_settings(c.width_hmm, c.length_hmm);
    s.dpi_x = s.dpi_y = c.dpi;
    printer_settings_set(s);
    paint();
    ASSERT_EQ(print_screen(0), 1);
    EXPECT_TRUE(g_messages.empty());
    Picture pic;
    ASSERT_TRUE(render(pdf, &pic));
    EXPECT_NEAR(pic.w, c.width_hmm * 300 / 2540.0, 1.0);
    EXPECT_NEAR(pic.h, c.length_hmm * 300 / 2540.0, 1.0);
    auto px = [&](double x, double y) { return pic.at(int(x * c.scale), int(y * c.scale)); };
    const double w = 640 * c.scale, h = 480 * c.scale;
    EXPECT_EQ(px(1, 1), kRed);
    const double e = c.edge;
    EXPECT_EQ(px(100 - e, 50 - e), kRed);
    EXPECT_EQ(px(100 + e, 50 - e), kWhite);
    EXPECT_EQ(px(100 - e, 50 + e), kWhite);
    EXPECT_EQ(px(320 + e, 240 + e), kBlue);
    EXPECT_EQ(px(639 - e, 479 - e), kBlue);
    // the extra column and row are what lies beside the window on the screen
    EXPECT_EQ(px(639.5, 240.5), kDesktop);
    EXPECT_EQ(px(320.5, 479.5), kDesktop);
    // nothing beyond the image
    EXPECT_EQ(pic.at(int(w) + 2, 10), kWhite);
    EXPECT_EQ(pic.at(10, int(h) + 2), kWhite);
    EXPECT_EQ(px(639.5, 479.5), kDesktop);
  }
}

TEST_F(Printing, CancelInTheStatusDialogWritesNothing) {
  const fs::path pdf = dir_ / "cancelled.pdf";
  setenv("Q5W_PRINT_TO", pdf.c_str(), 1);
  printer_settings_set(file_settings(21000, 29700));
  script("at 1 key Escape\n");
  EXPECT_EQ(print_screen(0), 0);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_TRUE(g_messages.empty());  // the user asked for it
  EXPECT_TRUE(IsWindowEnabled(window_));
  // the next print is not cancelled
  headless_reset();
  EXPECT_EQ(print_screen(0), 1);
  EXPECT_TRUE(fs::exists(pdf));
  // a cancelled print leaves the earlier one as it was, and nothing of its own
  const auto size = fs::file_size(pdf);
  script("at 1 key Escape\n");
  EXPECT_EQ(print_screen(0), 0);
  EXPECT_EQ(fs::file_size(pdf), size);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Printing, UnwritableFileOrNoPrinterIsMessage36) {
  setenv("Q5W_PRINT_TO", (dir_ / "no" / "such" / "dir.pdf").c_str(), 1);
  printer_settings_set(file_settings(21000, 29700));
  EXPECT_EQ(print_screen(0), 0);
  ASSERT_EQ(g_messages, (std::vector<std::pair<int, int>>{{36, 2}}));
  char text[kMessageTextMax];
  const FmtArg sub[] = {FmtArg(2)};
  ASSERT_TRUE(message_text(36, sub, text, sizeof text));
  EXPECT_STREQ(text,
               "Cannot communicate with printer. Please check your printer settings in the Control Panel. Printing "
               "request cancelled.");
  const FmtArg one[] = {FmtArg(1)};
  ASSERT_TRUE(message_text(36, one, text, sizeof text));
  EXPECT_STREQ(text,
               "Cannot load default printer. Please check your default printer setting in the Control Panel. "
               "Printing request cancelled.");
}

// ---- a printing system of the test's own ----------------------------------------------------------------------
class CupsPrinting : public Printing {
 protected:
  void SetUp() override {
    Printing::SetUp();
    if (IsSkipped()) return;
    if (access("/usr/sbin/cupsd", X_OK) != 0) GTEST_SKIP() << "cupsd is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "cupsd needs root to start with a configuration of its own";
    root_ = dir_ / "cups";
    for (const char* d : {"spool", "tmp", "cache", "state", "ppd"}) fs::create_directories(root_ / d);
    // The printing system's filters run as another user: the folders are open to it.
    for (const fs::path& p : {dir_, root_, root_ / "spool", root_ / "tmp"})
      fs::permissions(p, fs::perms::all, fs::perm_options::replace);
    port_ = free_port();
    ASSERT_GT(port_, 0);
    const std::string r = root_.string();
    std::ofstream(root_ / "cupsd.conf") << "Listen 127.0.0.1:" << port_ << "\n"
                                        << "ServerName 127.0.0.1\nLogLevel warn\nPreserveJobFiles Yes\nBrowsing No\nWebInterface No\n"
                                        << "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                                        << "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                        << "  </Limit>\n</Policy>\n";
    std::ofstream(root_ / "cups-files.conf") << "ServerRoot " << r << "\nRequestRoot " << r << "/spool\nTempDir " << r
                                             << "/tmp\nCacheDir " << r << "/cache\nStateDir " << r << "/state\n"
                                             << "ErrorLog " << r << "/error_log\nAccessLog " << r << "/access_log\n"
                                             << "PageLog " << r << "/page_log\nPrintcap " << r << "/printcap\n"
                                             << "FileDevice Yes\nSystemGroup root\n";
    pid_ = fork();
    if (pid_ == 0) {
      FILE* n = std::fopen("/dev/null", "w");
      if (n) dup2(fileno(n), 1), dup2(fileno(n), 2);
      const std::string c = (root_ / "cupsd.conf").string(), s = (root_ / "cups-files.conf").string();
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", c.c_str(), "-s", s.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    server_ = "127.0.0.1:" + std::to_string(port_);
    // Wait until it takes connections (or has given up).
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        break;
      }
      up = connects(port_);
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) {
      std::string log;
      std::ifstream f(root_ / "error_log");
      std::getline(f, log, '\0');
      GTEST_SKIP() << "cupsd did not start: " << log;
    }
    setenv("CUPS_SERVER", server_.c_str(), 1);
    cupsSetServer(server_.c_str());
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    cupsSetServer(nullptr);
    unsetenv("CUPS_SERVER");
    Printing::TearDown();
  }
  // A raw printer (its output goes nowhere; the printing system keeps each job's file); enabled
  // and accepting jobs, or neither.
  bool add_printer(const std::string& name, bool enabled, bool as_default) {
    std::vector<std::string> a{"lpadmin", "-h", server_, "-p", name, "-v", "file:///dev/null"};
    if (enabled) a.push_back("-E");
    if (run(a) != 0) return false;
    return !as_default || run({"lpadmin", "-h", server_, "-d", name}) == 0;
  }
  // The file of the printer's last job as the printing system received it; empty when none.
  std::string last_job_of(const std::string& name) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.c_str(), 0, CUPS_WHICHJOBS_ALL);
    int id = 0;
    for (int i = 0; i < n; ++i) id = std::max(id, jobs[i].id);
    cupsFreeJobs(n, jobs);
    if (!id) return "";
    char file[32];
    std::snprintf(file, sizeof file, "d%05d-001", id);
    std::ifstream in(root_ / "spool" / file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(s);
    return port;
  }
  static bool connects(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
  }
  fs::path root_;
  int port_ = 0;
  pid_t pid_ = 0;
  std::string server_;
};

TEST_F(CupsPrinting, TheDefaultPrinterTakesThePageAsAJob) {
  ASSERT_TRUE(add_printer("q5wfirst", true, true));
  ASSERT_EQ(printer_setup(), 1);
  PrinterSettings s;
  ASSERT_TRUE(printer_settings_get(&s));
  EXPECT_EQ(s.printer, "q5wfirst");
  ASSERT_EQ(print_screen(0), 1);
  EXPECT_TRUE(g_messages.empty());
  const std::string job = last_job_of("q5wfirst");
  ASSERT_EQ(job.compare(0, 5, "%PDF-"), 0) << job.size();
  const fs::path pdf = dir_ / "job.pdf";
  std::ofstream(pdf, std::ios::binary) << job;
  Picture pic;
  ASSERT_TRUE(render(pdf, &pic));
  EXPECT_EQ(pic.at(312, 10), kRed);
  EXPECT_EQ(pic.at(1995, 1495), kBlue);
  // The job was named after the program.
  EXPECT_NE(job.find("Quillarbor"), std::string::npos);

  // Another default printer drops the kept settings; a change of another section keeps them.
  ASSERT_TRUE(add_printer("q5wsecond", true, true));
  printer_check_changed("intl");
  EXPECT_TRUE(printer_settings_get(&s));
  printer_check_changed("windows");
  EXPECT_FALSE(printer_settings_get(&s));
  ASSERT_EQ(printer_setup(), 1);
  ASSERT_TRUE(printer_settings_get(&s));
  EXPECT_EQ(s.printer, "q5wsecond");

  // A document goes to the printer as it is.
  const fs::path doc = dir_ / "notes.txt";
  std::ofstream(doc) << "certificate\n";
  EXPECT_GT(print_document(doc.c_str()), 32);
  EXPECT_EQ(last_job_of("q5wsecond"), "certificate\n");
  EXPECT_EQ(print_document((dir_ / "missing.txt").c_str()), 2);
}

TEST_F(CupsPrinting, APrinterThatRefusesJobsIsMessage36AndNoFileIsLeft) {
  ASSERT_TRUE(add_printer("q5wbroken", false, true));
  ASSERT_EQ(printer_setup(), 1);
  EXPECT_EQ(print_screen(0), 0);
  EXPECT_EQ(g_messages, (std::vector<std::pair<int, int>>{{36, 2}}));
  EXPECT_EQ(last_job_of("q5wbroken"), "");
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(CupsPrinting, CancelInTheSetUpOrStatusDialogSendsNoJob) {
  ASSERT_TRUE(add_printer("q5wcancel", true, true));
  script("at 1 key Escape\n");
  EXPECT_EQ(printer_setup(), 0);  // the set-up dialog's Cancel
  script("at 1 key Escape\n");
  EXPECT_EQ(print_screen(0), 0);  // the status dialog's Cancel
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(last_job_of("q5wcancel"), "");
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(CupsPrinting, NoPrinterAndNoFileIsMessage36) {
  EXPECT_EQ(printer_setup(), 0);
  EXPECT_EQ(print_screen(0), 0);
  EXPECT_EQ(g_messages, (std::vector<std::pair<int, int>>{{36, 1}, {36, 1}}));
}

}  // namespace
