// Profile files: reading, listing, trimming, quotes, truncation, writing and deleting, on files in
// a temporary Windows folder.
#include "platform/win32/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file/host_path.h"

namespace {

namespace fs = std::filesystem;

struct Profiles : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/q5w-profile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("Q5W_WINDOWS_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("Q5W_WINDOWS_DIR");
    fs::remove_all(dir);
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
  std::string read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// A list result ("a\0b\0\0") as "a|b|".
std::string list(const char* buf, DWORD n) {
  std::string s;
  for (DWORD i = 0; i < n; ++i) s += buf[i] ? buf[i] : '|';
  return s;
}

const char kSample[] =
    "; top comment\n"
    "[Options]\r\n"
    "  QuickTime  =  no  \r\n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Unbalanced=\"abc\n"
    "Empty=\n"
    "Number= -42xyz\n"
    "Plus=+7\n"
    "Word=abc\n"
    "NoEquals\n"
    "; comment inside\n"
    "[ Debug ]\n"
    "ShowErrors=Yes\n"
    "[options]\n"
    "QuickTime=second section of the same name is not read\n";

TEST_F(Profiles, ReadsValuesAsWindowsDoes) {
  write("Q5W.INI", kSample);
  struct Case {
    const char *section, *key, *def, *expected;
  };
  const Case cases[] = {
      {"Options", "QuickTime", "", "no"},           // blanks around names and values trimmed
      {"OPTIONS", "quicktime", "", "no"},           // names compare without case
      {"Options", "Quoted", "", "  spaced  "},      // one pair of quotes stripped
      {"Options", "Single", "", "x"},
      {"Options", "Unbalanced", "", "\"abc"},
      {"Options", "Empty", "dflt", ""},             // present but empty: not the default
      {"Options", "Missing", "dflt  ", "dflt"},     // default, trailing blanks removed
      {"Options", "Missing", nullptr, ""},
      {"Nowhere", "QuickTime", "d", "d"},
      {"Debug", "ShowErrors", "", "Yes"},
  };
  for (const Case& c : cases) {
    char buf[64];
    DWORD n = GetPrivateProfileStringA(c.section, c.key, c.def, buf, sizeof buf, "Q5W.INI");
    EXPECT_STREQ(buf, c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(n, std::strlen(c.expected));
  }
  EXPECT_EQ(GetPrivateProfileIntA("Options", "Number", 5, "q5w.ini"), UINT(-42));
  EXPECT_EQ(GetPrivateProfileIntA("Options", "Plus", 5, "Q5W.INI"), 7u);
  EXPECT_EQ(GetPrivateProfileIntA("Options", "Word", 5, "Q5W.INI"), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("Options", "Missing", 5, "Q5W.INI"), 5u);
  EXPECT_EQ(GetPrivateProfileIntA("Options", "Missing", 5, "NOFILE.INI"), 5u);
}

TEST_F(Profiles, ListsAndTruncation) {
  write("Q5W.INI", kSample);
  char buf[128];
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, buf, sizeof buf, "Q5W.INI");
  EXPECT_EQ(list(buf, n + 1), "Options|Debug|options||");
  n = GetPrivateProfileStringA("Options", nullptr, nullptr, buf, sizeof buf, "Q5W.INI");
  EXPECT_EQ(list(buf, n + 1), "QuickTime|Quoted|Single|Unbalanced|Empty|Number|Plus|Word|NoEquals||");
  // A list that does not fit: cut, two zeros at the end, size - 2 returned.
  n = GetPrivateProfileStringA("Options", nullptr, nullptr, buf, 13, "Q5W.INI");
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(list(buf, 13), "QuickTime|Q||");
  // A value that does not fit: size - 1 bytes and the terminator.
  n = GetPrivateProfileStringA("Debug", "ShowErrors", "", buf, 3, "Q5W.INI");
  EXPECT_EQ(n, 2u);
  EXPECT_STREQ(buf, "Ye");
  EXPECT_EQ(GetPrivateProfileStringA("Debug", "ShowErrors", "", buf, 0, "Q5W.INI"), 0u);
  n = GetPrivateProfileSectionA("Debug", buf, sizeof buf, "Q5W.INI");
  EXPECT_EQ(list(buf, n + 1), "ShowErrors=Yes||");
  n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, buf, sizeof buf, "NOFILE.INI");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(Profiles, WritesKeepEverythingElse) {
  write("Q5W.INI", "; keep me\n[A]\nx=1\n; inner\n\n[B]\ny=2\n");
  EXPECT_TRUE(WritePrivateProfileStringA("a", "X", "10", "Q5W.INI"));   // replace
  EXPECT_TRUE(WritePrivateProfileStringA("A", "z", "3", "Q5W.INI"));    // add after the last key
  EXPECT_TRUE(WritePrivateProfileStringA("C", "w", "4", "Q5W.INI"));    // new section at the end
  EXPECT_EQ(read("Q5W.INI"),
            "; keep me\r\n[A]\r\nX=10\r\nz=3\r\n; inner\r\n\r\n[B]\r\ny=2\r\n[C]\r\nw=4\r\n");
  EXPECT_TRUE(WritePrivateProfileStringA("A", "x", nullptr, "Q5W.INI"));  // delete a key
  EXPECT_TRUE(WritePrivateProfileStringA("b", nullptr, nullptr, "Q5W.INI"));  // delete a section
  EXPECT_TRUE(WritePrivateProfileStringA("A", "gone", nullptr, "Q5W.INI"));   // deleting nothing
  EXPECT_EQ(read("Q5W.INI"), "; keep me\r\n[A]\r\nz=3\r\n; inner\r\n\r\n[C]\r\nw=4\r\n");
  char buf[16];
  GetPrivateProfileStringA("C", "W", "", buf, sizeof buf, "Q5W.INI");
  EXPECT_STREQ(buf, "4");
}

TEST_F(Profiles, CreatesTheFileAndTakesFullPaths) {
  EXPECT_TRUE(WriteProfileStringA("intl", "sDecimal", ","));
  EXPECT_EQ(read("WIN.INI"), "[intl]\r\nsDecimal=,\r\n");
  // [intl] keys missing from WIN.INI come from the locale, not from the caller's default.
  char buf[32];
  GetProfileStringA("intl", "sThousand", "?", buf, sizeof buf);
  EXPECT_STREQ(buf, ",");
  GetProfileStringA("INTL", "sLongDate", "?", buf, sizeof buf);
  EXPECT_STREQ(buf, "dddd, MMMM d, yyyy");
  GetProfileStringA("intl", "sDecimal", "?", buf, sizeof buf);  // the file's value wins
  EXPECT_STREQ(buf, ",");
  GetProfileStringA("intl", "sNoSuchKey", "?", buf, sizeof buf);
  EXPECT_STREQ(buf, "?");
  EXPECT_EQ(GetProfileIntA("intl", "iTime", 5), 0u);
  EXPECT_EQ(GetProfileIntA("windows", "iTime", 5), 5u);
  std::string win;
  ASSERT_TRUE(windows_path_from_host((dir / "Sub.ini").string(), &win));
  EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", win.c_str()));
  EXPECT_EQ(read("Sub.ini"), "[S]\r\nk=v\r\n");
  // A folder that does not exist is not made.
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", (win.substr(0, win.size() - 7) + "\\nodir\\x.ini").c_str()));
}

}  // namespace
