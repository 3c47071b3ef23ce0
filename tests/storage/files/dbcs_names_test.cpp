// File names in code page 932 on the host file system: a double-byte character whose trail byte
// is '\' (or '|', or a letter) is one character of a name, never a separator, an invalid
// character or a letter to fold, in the file functions, full paths, the current folder and
// folder-path creation; names reach the host as UTF-8. Code page 1252 keeps its bytewise rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/strings.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/text.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fsp_w.h"

namespace {

// 932 characters and their UTF-8 forms.
#define HYO "\x95\\"   // trail byte '\' (U+8868)
#define SO "\x83\\"    // trail byte '\' (U+30BD)
#define PO "\x83|"     // trail byte '|' (U+30DD)
#define DI "\x83\x61"  // trail byte 'a' (U+30C2)
#define A_ "\x83\x41"  // trail byte 'A' (U+30A2)
#define U_HYO "\xE8\xA1\xA8"
#define U_SO "\xE3\x82\xBD"
#define U_PO "\xE3\x83\x9D"
#define U_DI "\xE3\x83\x82"

bool host_exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

class DbcsNames : public ::testing::Test {
 protected:
  void SetUp() override {
    host_drive_table_reset();
    char tmpl[] = "/tmp/q5w-dbcs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host_ = tmpl;
    ASSERT_TRUE(windows_path_from_host(host_, &win_));
    setenv("Q5W_WINDOWS_DIR", (host_ + "/windows").c_str(), 1);
    ASSERT_TRUE(platform_set_codepage(932));
    str_mode_set(true, 'J', false);
  }
  void TearDown() override {
    str_mode_set(false, 'E', false);
    platform_set_codepage(1252);
    ASSERT_EQ(chdir("/"), 0);
    host_drive_table_reset();
    std::string cmd = "rm -rf '" + host_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string w(const std::string& rel) const { return win_ + "\\" + rel; }
  std::string host_, win_;
};

TEST_F(DbcsNames, CreateFindAndLookUpWithoutCase) {
  struct Case {
    const char* folder;       // created with CreateDirectoryA
    const char* file;         // created inside it with CreateFileA
    const char* host;         // where it lands, UTF-8
    const char* other_case;   // the same file spelled with other single-byte case
    const char* pattern;      // a wildcard that finds it
  } cases[] = {
      {HYO, SO ".txt", U_HYO "/" U_SO ".txt", HYO "\\" SO ".TXT", HYO "\\?.txt"},
      {"Ab" SO, HYO "x.dat", "Ab" U_SO "/" U_HYO "x.dat", "aB" SO "\\" HYO "X.DAT", "ab" SO "\\" HYO "*"},
      {PO "d", "f" PO, U_PO "d/f" U_PO, PO "D\\F" PO, PO "D\\F?"},
      {DI, "n", U_DI "/n", DI "\\N", DI "\\N*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    ASSERT_TRUE(CreateDirectoryA(w(c.folder).c_str(), nullptr)) << GetLastError();
    std::string file = w(c.folder) + "\\" + c.file;
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, HANDLE());
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(h);
    EXPECT_TRUE(host_exists(host_ + "/" + c.host));

    for (const std::string& find : {file, w(c.other_case), w(c.pattern)}) {
      WIN32_FIND_DATAA fd;
      HANDLE f = FindFirstFileA(find.c_str(), &fd);
      ASSERT_NE(f, INVALID_HANDLE_VALUE) << find;
      EXPECT_STREQ(fd.cFileName, c.file) << find;
      FindClose(f);
    }
    EXPECT_NE(GetFileAttributesA(w(c.other_case).c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // A trail byte is no letter: "\x83\x41" is another character than "\x83\x61".
  EXPECT_EQ(GetFileAttributesA(w(A_).c_str()), INVALID_FILE_ATTRIBUTES);
  std::string host;
  ASSERT_EQ(host_path_resolve(w(A_).c_str(), &host), 0u);
  EXPECT_EQ(host, host_ + "/\xE3\x82\xA2");
}

TEST_F(DbcsNames, FullPathsAndCurrentFolder) {
  ASSERT_TRUE(CreateDirectoryA(w(HYO).c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA(w(HYO).c_str()));
  char buf[300];
  ASSERT_GT(GetCurrentDirectoryA(sizeof buf, buf), 0u);
  EXPECT_EQ(std::string(buf), w(HYO));  // its last byte is not a separator to drop
  ASSERT_TRUE(SetCurrentDirectoryA(win_.c_str()));

  struct Case {
    const char* in;
    std::string out;
    const char* file_part;
  } cases[] = {
      {HYO "\\" SO "\\..\\f", w(HYO "\\f"), "f"},
      {"x\\" HYO "..", w("x\\" HYO ".."), HYO ".."},  // "<c>.." is a name, not ".."
      {SO, w(SO), SO},
      {"d\\" SO "\\", w("d\\" SO "\\"), nullptr},
      {"\\\\srv\\" HYO "\\a\\..\\" SO, "\\\\srv\\" HYO "\\" SO, SO},
  };
  for (const auto& c : cases) {
    char* part = nullptr;
    DWORD n = GetFullPathNameA(c.in, sizeof buf, buf, &part);
    EXPECT_EQ(std::string(buf, n), c.out) << c.in;
    if (c.file_part) {
      EXPECT_STREQ(part, c.file_part) << c.in;
    } else {
      EXPECT_EQ(part, nullptr) << c.in;
    }
  }
}

TEST_F(DbcsNames, FolderPathCreatesEveryLevel) {
  ASSERT_TRUE(fsp_manager_create());
  struct Case {
    const char* spec;
    const char* levels[3];  // host folders that must exist afterwards, outermost first
  } cases[] = {
      {HYO "\\" SO "\\sub\\f.txt", {U_HYO, U_HYO "/" U_SO, U_HYO "/" U_SO "/sub"}},
      {"a" SO "\\" HYO HYO "\\", {"a" U_SO, "a" U_SO "/" U_HYO U_HYO, nullptr}},
  };
  for (const auto& c : cases) {
    Win32FileSpec s;
    s.parse(w(c.spec).c_str());
    EXPECT_EQ(fs_create_folder_path(&s), 0) << c.spec;
    for (const char* level : c.levels)
      if (level) {
        EXPECT_TRUE(host_exists(host_ + "/" + level)) << level;
      }
  }
  Win32FileSpec f;
  f.parse(w(SO "\\" PO "\\x.txt").c_str());
  EXPECT_EQ(fs_create(&f), 0);
  EXPECT_TRUE(host_exists(host_ + "/" U_SO "/" U_PO "/x.txt"));
  fsp_manager_destroy();
}

TEST_F(DbcsNames, CodePage1252StaysBytewise) {
  struct Case {
    UINT cp;
    const char *a, *b;
    bool equal;
  } cases[] = {
      {1252, "CAF\xC9", "caf\xE9", true},  {932, "CAF\xC9", "caf\xE9", false},
      {1252, DI, A_, true},                {932, DI, A_, false},
      {932, "ab" SO "c", "AB" SO "C", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform_set_codepage(c.cp));
    EXPECT_EQ(ansi_equal_nocase(c.a, c.b), c.equal) << c.cp << " " << c.a;
  }
  // In 1252 0x95 is a bullet and the '\' after it a separator.
  ASSERT_TRUE(platform_set_codepage(1252));
  str_mode_set(false, 'E', false);
  std::string host;
  ASSERT_EQ(host_path_resolve(w(HYO "x").c_str(), &host), 0u);
  EXPECT_EQ(host, host_ + "/\xE2\x80\xA2/x");
  EXPECT_EQ(host_path_resolve(w(PO).c_str(), &host), 123u);  // '|' is refused
}

}  // namespace
