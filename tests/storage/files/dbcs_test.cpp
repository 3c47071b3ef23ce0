// File specs on double-byte text (code page 932): a character whose trail byte is '\' is one
// character of a name, never a separator, in parsing, composing, display shortening, relative
// and absolute folders, roots and comparisons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "storage/files/fsp.h"
#include "storage/files/fsp_w.h"
#include "storage/files/fspops.h"

namespace {

// Two double-byte characters whose trail byte is '\' (0x95 0x5C, 0x83 0x5C).
#define HYO "\x95\\"
#define SO "\x83\\"

class DoubleByte : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_set_codepage(932));
    str_mode_set(true, 'J', false);
    ASSERT_TRUE(fsp_manager_create());
  }
  void TearDown() override {
    fsp_manager_destroy();
    str_mode_set(false, 'E', false);
    platform_set_codepage(1252);
  }
};

std::string part(FileSpec* s, int32_t (FileSpec::*get)(char*, int32_t)) {
  char buf[300];
  (s->*get)(buf, sizeof buf);
  return buf;
}

TEST_F(DoubleByte, ParseAndRoot) {
  struct Case {
    const char* in;
    uint8_t flags;
    const char* folder;
    const char* name;
    const char* root;
    int network_root;
  } cases[] = {
      {"C:\\" HYO "\\" SO ".txt", kFspHasRoot | kFspHasFolder | kFspHasName | kFspHasExtension, "C:\\" HYO "\\",
       SO ".txt", "C:\\", 0},
      {HYO SO, kFspHasName, "", HYO SO, "", 0},
      {"C:" HYO, kFspHasRoot | kFspHasName, "", HYO, "C:\\", 0},
      {"\\\\srv\\" HYO "\\dir\\f", kFspHasFolder | kFspHasName, "\\\\srv\\" HYO "\\dir\\", "f", "\\\\srv\\" HYO "\\", 9},
      {"\\\\" SO "\\share\\f", kFspHasFolder | kFspHasName, "\\\\" SO "\\share\\", "f", "\\\\" SO "\\share\\", 11},
      {"\\\\srv\\" HYO, kFspHasFolder | kFspHasName, "\\\\srv\\", HYO, "\\\\srv\\", 8},
      {"\x95:\\x\\f", kFspHasFolder | kFspHasName, "\x95:\\x\\", "f", "", 0},  // not a drive letter
  };
  for (const auto& c : cases) {
    Win32FileSpec s;
    s.parse(c.in);
    EXPECT_EQ(s.flags(), c.flags) << c.in;
    EXPECT_EQ(part(&s, &FileSpec::get_folder), c.folder) << c.in;
    EXPECT_EQ(part(&s, &FileSpec::get_name), c.name) << c.in;
    EXPECT_EQ(part(&s, &FileSpec::get_root), c.root) << c.in;
    EXPECT_EQ(fsp_root_length(&s), c.network_root) << c.in;
  }
}

TEST_F(DoubleByte, ComposeAndCompare) {
  Win32FileSpec s;
  s.parse("C:\\a\\f.txt");
  s.set_folder("C:\\" HYO);  // ends in a trail byte '\': a separator is still added
  EXPECT_STREQ(s.text(), "C:\\" HYO "\\f.txt");
  EXPECT_EQ(part(&s, &FileSpec::get_name), "f.txt");
  s.set_name(SO SO ".dat");
  EXPECT_STREQ(s.text(), "C:\\" HYO "\\" SO SO ".dat");
  s.set_extension("q5r");
  EXPECT_STREQ(s.text(), "C:\\" HYO "\\" SO SO ".q5r");
  EXPECT_EQ(part(&s, &FileSpec::get_base_name), SO SO);

  // Cuts at the path's length fall before a character that does not fit whole.
  Win32FileSpec n;
  n.parse("C:\\");
  n.set_name((std::string(256, 'x') + HYO).c_str());  // room for 257 bytes
  EXPECT_EQ(std::string(n.text()), "C:\\" + std::string(256, 'x'));
  n.parse("");
  n.set_name((std::string(255, 'x') + HYO ".a").c_str());
  n.set_extension("txt");  // the base name keeps at most 256 bytes
  EXPECT_EQ(std::string(n.text()), std::string(255, 'x') + ".txt");
  char code[4];
  EXPECT_EQ(type_code_from_text(code, "ab" HYO), 0x00006261u);
  char buf[300];
  s.parse("C:\\" HYO "\\f");
  fsp_get_path(&s, buf, 5);
  EXPECT_STREQ(buf, "C:\\");

  // Letters fold, double-byte characters do not: 0x95 'a' and 0x95 'A' are different characters.
  struct Eq {
    const char* a;
    const char* b;
    bool equal;
  } eqs[] = {
      {"c:\\" HYO "\\x", "C:\\" HYO "\\X", true},
      {"C:\\\x95" "a", "C:\\\x95" "A", false},
      {"C:\\\xE0@", "C:\\\xC0@", false},
  };
  for (const auto& e : eqs) {
    Win32FileSpec a, b;
    a.parse(e.a);
    b.parse(e.b);
    EXPECT_EQ(a.equals(&b), e.equal) << e.a;
    EXPECT_EQ(a.same_name(&b), e.equal) << e.a;
  }

  s.parse("C:\\" HYO "&\\f");
  s.get_text(buf, sizeof buf, 1);
  EXPECT_STREQ(buf, "C:\\" HYO "&&\\f");
}

TEST_F(DoubleByte, ShortenForDisplay) {
  struct Case {
    const char* in;
    int length;
    const char* out;
  } cases[] = {
      {"C:\\" HYO "\\beta\\gamma\\" SO SO ".txt", 16, "C:\\...\\" SO SO ".txt"},
      {"C:\\" HYO "\\beta\\gamma\\" SO SO ".txt", 22, "C:\\...\\gamma\\" SO SO ".txt"},
      {"C:\\a\\" HYO HYO HYO HYO HYO, 8, HYO HYO HYO},  // the name alone, cut before a character
      {"\\\\srv\\" HYO "\\a\\b\\c\\name", 18, "\\\\srv\\" HYO "\\...\\name"},
  };
  for (const auto& c : cases) {
    char buf[300];
    std::strcpy(buf, c.in);
    EXPECT_EQ(fsp_mgr_shorten_path(buf, c.length), 0);
    EXPECT_STREQ(buf, c.out) << c.in << " " << c.length;
  }
  Win32FileSpec s;
  s.parse("C:\\d\\" HYO HYO HYO ".txt");
  char buf[300];
  s.get_text(buf, 6, 0);
  EXPECT_STREQ(buf, HYO HYO);
}

TEST_F(DoubleByte, RelativeAndAbsolute) {
  struct Case {
    const char* spec;
    const char* base;
    const char* relative;  // after make_relative against the base
    const char* absolute;  // the original after make_absolute against the base
  } cases[] = {
      {"c:\\" HYO "\\Sub\\f.txt", "C:\\" HYO "\\", ".\\Sub\\f.txt", "c:\\" HYO "\\Sub\\f.txt"},
      {"C:\\\x95" "A\\Sub\\f.txt", "C:\\\x95" "a\\", "C:\\\x95" "A\\Sub\\f.txt", "C:\\\x95" "A\\Sub\\f.txt"},
      {HYO "\\f.txt", "C:\\" SO "\\", HYO "\\f.txt", "C:\\" SO "\\" HYO "\\f.txt"},
      {"\\" HYO "\\f.txt", "D:\\x\\", "\\" HYO "\\f.txt", "D:\\" HYO "\\f.txt"},
      {"\\" HYO "\\f.txt", "\x95:\\x\\", "\\" HYO "\\f.txt", "\\" HYO "\\f.txt"},  // the base has no drive
      {"\x95:\\f.txt", "C:\\b\\", "\x95:\\f.txt", "C:\\b\\\x95:\\f.txt"},         // nor has the file spec
  };
  for (const auto& c : cases) {
    Win32FileSpec base, s;
    base.parse(c.base);
    s.parse(c.spec);
    ASSERT_EQ(s.make_relative(&base), 0) << c.spec;
    EXPECT_STREQ(s.text(), c.relative) << c.spec;
    s.parse(c.spec);
    ASSERT_EQ(s.make_absolute(&base), 0) << c.spec;
    EXPECT_STREQ(s.text(), c.absolute) << c.spec;
    EXPECT_EQ(part(&s, &FileSpec::get_name), "f.txt") << c.spec;
  }
}

TEST_F(DoubleByte, NetworkNames) {
  ASSERT_EQ(fsp_mgr_connections_refresh(), 0);
  ASSERT_EQ(fsp_mgr_connection_add("N:", "\\\\srv\\" HYO), 0);
  ASSERT_EQ(fsp_mgr_connection_add("M:", "\\\\srv\\\x95"), 0);  // half a character: never a prefix
  Win32FileSpec s;
  s.parse("\\\\srv\\" HYO "\\dir\\f.txt");
  s.unc_to_drive();
  EXPECT_STREQ(s.text(), "N:\\dir\\f.txt");
  s.parse("\\\\srv\\\x95" "A\\f.txt");  // 0x95 'A' is not 0x95 'a'
  ASSERT_EQ(fsp_mgr_connection_add("O:", "\\\\srv\\\x95" "a"), 0);
  s.unc_to_drive();
  EXPECT_STREQ(s.text(), "\\\\srv\\\x95" "A\\f.txt");
}

}  // namespace
