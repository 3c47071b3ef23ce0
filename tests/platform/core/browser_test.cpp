// The browser hand-off: the program of $BROWSER receives the address as one argument, unchanged,
// and only http, https and file addresses are handed over.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/browser.h"

namespace {

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/q5w-browser-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Records its arguments, one a line, then renames the record into place (so it is read whole).
    std::ofstream(dir_ + "/browser") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << dir_
                                     << "/args.tmp\"\nmv \"" << dir_ << "/args.tmp\" \"" << dir_ << "/args\"\n";
    ASSERT_EQ(chmod((dir_ + "/browser").c_str(), 0755), 0);
    const char* old = std::getenv("BROWSER");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("BROWSER", (dir_ + "/browser").c_str(), 1);
  }
  void TearDown() override {
    if (had_) setenv("BROWSER", old_.c_str(), 1);
    else unsetenv("BROWSER");
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  // The arguments the browser got (waits for the record; "<none>" when it never came).
  std::string received() {
    for (int i = 0; i < 2000; ++i) {
      std::ifstream in(dir_ + "/args");
      if (in) {
        std::stringstream s;
        s << in.rdbuf();
        unlink((dir_ + "/args").c_str());
        return s.str();
      }
      usleep(5000);
    }
    return "<none>";
  }
  std::string dir_, old_;
  bool had_ = false;
};

TEST_F(Browser, AddressArrivesAsOneArgument) {
  const char* addresses[] = {
      "http://example.test/a?b=1&c=$(touch pwned);x|y`z` 'q' \"w\"",
      "HTTPS://example.test/path with blanks",
      "file:///tmp/page.htm",
  };
  for (const char* a : addresses) {
    EXPECT_EQ(browser_open(a), 0) << a;
    EXPECT_EQ(received(), std::string(a) + "\n") << a;
  }
  EXPECT_NE(access("pwned", F_OK), 0);
}

TEST_F(Browser, OtherSchemesAreRefused) {
  for (const char* a : {"javascript:alert(1)", "ftp://example.test/", "-h", "mailto:x@example.test", "",
                        "/etc/passwd", "C:\\page.htm"}) {
    EXPECT_EQ(browser_open(a), kBrowserNone) << a;
  }
  EXPECT_EQ(browser_open(nullptr), kBrowserNone);
  // Nothing was started for any of them.
  EXPECT_EQ(browser_open("http://example.test/last"), 0);
  EXPECT_EQ(received(), "http://example.test/last\n");
}

TEST_F(Browser, NoBrowserProgram) {
  setenv("BROWSER", (dir_ + "/absent").c_str(), 1);
  EXPECT_EQ(browser_open("http://example.test/"), kBrowserNone);
}

}  // namespace
