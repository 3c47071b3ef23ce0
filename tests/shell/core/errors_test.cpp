// Error texts and the diagnostic log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/errcodes.h"
#include "foundation/errors.h"
#include "foundation/services.h"
#include "platform/file/host_path.h"
#include "presentation/formats/pigutil.h"
#include "presentation/text/textlayout.h"
#include "platform/win32/win32.h"
#include "storage/files/inifile.h"

namespace {

// The Windows folder of this test program: a fresh temporary folder, set before anything asks.
// (A plain array: it outlives the exit handler that removes the folder.)
char g_dir[] = "/tmp/q5w-errors-XXXXXX";
const std::string kWindowsDir = [] {
  if (!mkdtemp(g_dir)) std::abort();
  setenv("Q5W_WINDOWS_DIR", g_dir, 1);
  std::atexit([] { std::filesystem::remove_all(g_dir); });
  StorageServices s;  // the settings file answers as it does in the program
  s.ini_read_string = ini_read_string;
  services_install(s);
  return std::string(g_dir);
}();

std::string read_log() {
  std::ifstream f(kWindowsDir + "/Q5W.LOG", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(ErrorTexts, Codes) {
  struct Case {
    int32_t code;
    const char* system;  // error_text_for_code
    const char* own;     // own_error_text
  };
  const Case cases[] = {
      {4, "too many open files", "too many open files"},
      {2, "no such file or directory", "unknown error (2)"},
      {30, "bad file handle or attempt to write to read-only file", "unknown error (30)"},
      {0, "no error", "no error"},
      {5001, "file format is too old", "file format is too old"},
      {5011, "internal error (ERR_REC_TOO_BIG)", "internal error (ERR_REC_TOO_BIG)"},
      {8009, "Plux failed", "Plux failed"},
      {1223, "unknown error (1223)", "unknown error (1223)"},
      {-7, "unknown error (-7)", "unknown error (-7)"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(error_text_for_code(c.code), c.system) << c.code;
    EXPECT_STREQ(own_error_text(c.code), c.own) << c.code;
  }
}

// Every error number the program can report reads as a text, never as "unknown error (N)": the
// program's own numbers, what the file layer makes of every host error, and the results of
// picture runs.
TEST(ErrorTexts, EveryReportedCodeHasAText) {
  std::vector<int32_t> codes = {kErrFileNotFound, kErrAccessDenied, kErrOutOfMemory, kErrSharing, kErrDiskFull,
                                kErrNotReady,     kErrBadName,      kErrDamaged,     kErrFormatOld, kErrMissingRecord,
                                kErrTooMany,      kErrWrongKind,    kErrShortRead,   kErrFormatNew, kErrCopyright,
                                kErrCompactDir,   kErrNoTable,      kErrBadArgument, kErrNotConvertible,
                                kErrOperationFailed, kErrNoReference, kLayoutTooBig};
  for (int e = 1; e < 134; ++e) codes.push_back(int32_t(win32_error_from_errno(e)));
  for (int r : std::initializer_list<int>{kPigNoPicture, kPigCannotLock, kPigNoMemory, kPigDamaged, kPigMissingBitmap, kPigTooManyColours,
                kPigOverBudget, kPigMediaNoMemory, kPigMediaMissing, kPigMediaDamaged, kPigMediaNoFile})
    codes.push_back(pig_error_code(r));
  for (int32_t code : codes) EXPECT_EQ(std::string(error_text_for_code(code)).find("unknown error"), std::string::npos) << code;
  EXPECT_STREQ(error_text_for_code(pig_error_code(kPigDamaged)), "file is damaged or not an Quillarbor file");
  EXPECT_STREQ(error_text_for_code(pig_error_code(kPigNoMemory)), "computer memory is full");
}

TEST(DiagnosticLog, SwitchedOnByShowErrors) {
  struct Case {
    const char* setting;
    bool on;
  };
  const Case cases[] = {{"yes", true}, {"True", true}, {"1", true}, {"0", false}, {"", false}, {"no", false}};
  for (const Case& c : cases) {
    std::remove((kWindowsDir + "/Q5W.LOG").c_str());
    ASSERT_TRUE(WritePrivateProfileStringA("Debug", "ShowErrors", c.setting, "Q5W.INI"));
    ASSERT_TRUE(ini_open());
    EXPECT_EQ(log_append("Internal Error", "main2_w, 241"), c.on) << c.setting;
    ini_close();
    const std::string log = read_log();
    EXPECT_EQ(!log.empty(), c.on) << c.setting;
  }
}

TEST(DiagnosticLog, EntryLayout) {
  std::remove((kWindowsDir + "/Q5W.LOG").c_str());
  ASSERT_TRUE(WritePrivateProfileStringA("Debug", "ShowErrors", "Y", "Q5W.INI"));
  ASSERT_TRUE(ini_open());
  EXPECT_TRUE(log_append("A kind longer than twenty characters", "first"));
  EXPECT_TRUE(log_append("Internal Error", "second"));
  ini_close();
  const std::string log = read_log();

  std::istringstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "+++ A kind longer than t: first\r");
  std::getline(in, line);
  ASSERT_EQ(line.size(), 18u) << line;  // MM/DD/YY HH:MM:SS
  EXPECT_EQ(line[2], '/');
  EXPECT_EQ(line[8], ' ');
  EXPECT_EQ(line[11], ':');
  std::getline(in, line);  // the program's path and version
  char path[MAX_PATH];
  GetModuleFileNameA(HMODULE(), path, sizeof path);
  EXPECT_EQ(line.rfind(path, 0), 0u) << line;
  std::getline(in, line);
  EXPECT_EQ(line.find("Windows "), 0u) << line;
  std::getline(in, line);
  EXPECT_EQ(line, "\r");  // no piece, no user records: no Course or Records line
  std::getline(in, line);
  EXPECT_EQ(line, "+++ Internal Error: second\r");
}

}  // namespace
