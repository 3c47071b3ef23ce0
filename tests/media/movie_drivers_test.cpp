// The movie driver table on real driver files: the scan and probe of a program folder holding the
// test driver beside broken ones, the filter rules, the loading and unloading of a driver by its
// instances, opening a movie (and failing to), and the open-movie list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "media/movie_drivers.h"
#include "platform/file/host_path.h"
#include "platform/win32/module.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the text is on disk before the
// function returns. An existing file is cut to nothing first, which is how a test empties the
// driver log.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// Answers the three questions the table asks when a built-in driver is entered: probe, format name
// and filter. Other selectors fail, so no movie can be opened through it.
uint16_t builtin_entry(void*, uint32_t selector, intptr_t arg) {
  switch (selector) {
    case XMO_SEL_PROBE: {
      auto* p = reinterpret_cast<XmoProbe*>(arg);
      p->kind = XMO_DRIVER_KIND;
      p->format_count = 1;
      return XMO_OK;
    }
    case XMO_SEL_FORMAT: std::strcpy(reinterpret_cast<XmoFormat*>(arg)->name, "Built-in"); return XMO_OK;
    case XMO_SEL_FILTER: {
      // 80 characters without a terminating zero: read only within the field.
      std::memset(reinterpret_cast<XmoFilter*>(arg)->text, 'b', 80);
      // Twelve characters are copied, without the string's zero, so the remaining 68 of the 80
      // stay 'b'.
      std::memcpy(reinterpret_cast<XmoFilter*>(arg)->text, "Built|*.bin|", 12);
      return XMO_OK;
    }
    default: return XMO_FAILED;
  }
}

// Reports success but leaves a wrong kind, so its refusal has to come from the check of the kind
// and not from the return code. It takes the argument for a probe whatever the selector is.
uint16_t not_a_driver(void*, uint32_t, intptr_t arg) {
  reinterpret_cast<XmoProbe*>(arg)->kind = 7;
  return XMO_OK;
}

// Built-in drivers are entered once for the whole suite, while each test gets its own temporary
// program folder, driver log and scan.
class MovieDrivers : public ::testing::Test {
 protected:
  // The program enters its built-in drivers once, at start-up.
  static void SetUpTestSuite() {
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(external_movie_register_builtin("builtin", builtin_entry), 1);
    EXPECT_EQ(external_movie_register_builtin("odd", not_a_driver), 0);
    // The refusal is printed here, before the first test runs, so it is kept for the scan test to
    // look at.
    odd_report_ = ::testing::internal::GetCapturedStderr();
  }
  void SetUp() override {
    // mkdtemp writes the real name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/q5w-xmo-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::string d = Q5W_XMO_DIR;
    // Copying "/." brings the contents of the driver folder, not the folder itself. The second
    // copy of test.xmo, under Scenarch, offers the same two formats again, so the table comes to 1
    // built-in + 2 + 2 = 5 records.
    ASSERT_EQ(run("cp -r '" + d + "'/. '" + dir_ + "'/ && mkdir '" + dir_ + "/Scenarch' && cp '" + d + "/test.xmo' '" +
                  dir_ + "/Scenarch/q5scn32.xmo'"),
              0);
    host_program_path_override(dir_ + "/q5w");
    log_ = dir_ + "/driver.log";
    // The test driver writes the calls it gets to this file, and tests compare its text to check
    // their order.
    setenv("XMO_TEST_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    // This comes first because it closes listed movies and unloads their drivers, which still need
    // the folder and the log removed below. It also drops the table, so the next test scans its
    // own folder.
    external_movies_term();
    unsetenv("XMO_TEST_LOG");
    host_program_path_override("");
    ASSERT_EQ(run("rm -rf '" + dir_ + "'"), 0);
  }
  std::string movie(const char* name, const char* text) {
    write_file(dir_ + "/" + name, text);
    return dir_ + "/" + name;
  }
  std::string dir_, log_;
  static std::string odd_report_;
};
std::string MovieDrivers::odd_report_;

TEST_F(MovieDrivers, ScanProbesEveryDriverFileAndSkipsTheOthersNamingThemOnce) {
  EXPECT_NE(odd_report_.find("odd does not answer the probe"), std::string::npos) << odd_report_;
  ::testing::internal::CaptureStderr();
  // The first scan has to happen inside the capture: a later one does not repeat the complaints,
  // even after external_movies_term.
  const auto& recs = external_movie_drivers();
  const std::string err = ::testing::internal::GetCapturedStderr();

  // The built-in driver first, then test.xmo's formats (asked for from the last down), then the
  // driver of the Scenarch folder.
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_STREQ(recs[0].name, "builtin");
  EXPECT_STREQ(recs[0].format, "Built-in");
  // 12 characters of filter and 67 of the 68 b's make 79, which leaves the last of the 80 places
  // for the terminating zero.
  EXPECT_EQ(std::string(recs[0].filter), "Built|*.bin|" + std::string(67, 'b'));
  EXPECT_NE(recs[0].entry, nullptr);
  EXPECT_NE(recs[1].file.find("test.xmo"), std::string::npos);
  EXPECT_STREQ(recs[1].name, "");
  EXPECT_STREQ(recs[1].format, "Test clips and movies");  // a full field, cut at its end
  EXPECT_EQ(recs[1].format_number, 2);
  EXPECT_EQ(recs[1].word, 102);
  EXPECT_STREQ(recs[1].filter, "Test clips|*.tcl|");
  EXPECT_STREQ(recs[2].format, "Test movie");
  EXPECT_STREQ(recs[2].filter, "Test movies (*.tmv)|*.TMV;*.tmq|");
  EXPECT_EQ(recs[1].entry, nullptr);  // unloaded after the probe
  // The record holds the path with a backslash, though the folder was made with the host's slash.
  EXPECT_NE(recs[3].file.find("Scenarch\\q5scn32.xmo"), std::string::npos);
  EXPECT_EQ(GetModuleHandleA("test.xmo"), HMODULE());

  for (const char* want : {"win.xmo is a Windows program library", "noexport.xmo does not export xmo_entry",
                           "wrongkind.xmo does not answer the probe", "text.xmo is not a shared object"})
    EXPECT_NE(err.find(want), std::string::npos) << want << " in\n" << err;
  // Unlike the four files above, this entry is passed over without a message.
  EXPECT_EQ(err.find("folder.xmo"), std::string::npos);

  // A second scan names nothing again.
  external_movies_term();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(external_movie_drivers().size(), 5u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(MovieDrivers, FilterPatternsAndExtensionsCompareWithoutCase) {
  // The pattern part decides, not the description: "Movies (*.mov)|*.avi|" does not take c.mov.
  // The extension is sought after the last backslash, so dir.mov\file has none, and a name ending
  // in a dot matches nothing.
  struct Case {
    const char* filter;
    const char* file;
    bool match;
  } cases[] = {
      {"Movies|*.mov|", "clip.MOV", true},
      {"Movies|*.MOV|", "clip.mov", true},
      {"Movies|*.mov|", "clip.mov2", false},
      {"Movies|*.mov;*.qt|", "a.mov", true},
      {"Movies|*.mov;*.qt|", "b.QT", true},
      {"Movies (*.mov)|*.avi|", "c.mov", false},
      {"Movies|*.mov|", "noextension", false},
      {"Movies|*.mov|", "dir.mov\\file", false},
      {"Movies|*.mov|", "C:\\films\\intro.mov", true},
      {"Movies|*.mov|", "trailing.", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(external_movie_filter_matches(c.filter, c.file), c.match) << c.filter << " " << c.file;

  // Results are indexes into the table. Record 4, from the Scenarch copy, has the same filter as
  // record 2, and the earlier one wins.
  EXPECT_EQ(external_movie_driver_for_file("intro.TMQ"), 2);
  EXPECT_EQ(external_movie_driver_for_file("intro.tcl"), 1);
  EXPECT_EQ(external_movie_driver_for_file("intro.BIN"), 0);
  EXPECT_EQ(external_movie_driver_for_file("intro.avi"), -1);
  char text[160];
  ASSERT_TRUE(external_movie_filter_text(text, sizeof text));
  // The two filters are 17 and 32 characters long, 98 for both pairs. The built-in driver's filter
  // does not appear.
  EXPECT_STREQ(text, "Test clips|*.tcl|Test movies (*.tmv)|*.TMV;*.tmq|Test clips|*.tcl|Test movies (*.tmv)|*.TMV;*.tmq|");
  // Only what fits whole.
  char small[40];
  ASSERT_TRUE(external_movie_filter_text(small, sizeof small));
  // After the first 17 characters the 32 of the next filter would make 49, too many for 40, so it
  // is skipped whole. The search goes on and the third filter still fits, giving 34.
  EXPECT_STREQ(small, "Test clips|*.tcl|Test clips|*.tcl|");
}

TEST_F(MovieDrivers, InstancesLoadTheirDriverOnceAndUnloadItAfterTheLast) {
  const std::string a = movie("a.tmv", "TMV 10 15 32 24\n"), b = movie("b.tmq", "TMV 4 5 8 8\n");
  const uint32_t ia = external_movie_instance_new(a.c_str());
  const uint32_t ib = external_movie_instance_new(b.c_str());
  ASSERT_NE(ia, 0u);
  ASSERT_NE(ib, 0u);
  // Creating an instance is enough to load the driver; nothing has been opened yet. Both files
  // match record 2, so it counts two users.
  EXPECT_NE(GetModuleHandleA("test.xmo"), HMODULE());
  EXPECT_EQ(external_movie_drivers()[2].users, 2);
  ASSERT_TRUE(external_movie_instance_open(ia, 7, nullptr, a.c_str(), "a.tmv", true));
  ASSERT_TRUE(external_movie_instance_open(ib, 8, nullptr, b.c_str(), "b.tmq", false));
  XmoInfo info{};
  ASSERT_EQ(external_movie_call(ia, XMO_SEL_INFO, reinterpret_cast<intptr_t>(&info)), XMO_OK);
  EXPECT_EQ(info.frame_count, 10);
  EXPECT_EQ(info.right, 32);
  EXPECT_EQ(external_movie_instance_icon(ib), 8);

  EXPECT_TRUE(external_movie_close_instance(ia));
  external_movie_instance_free(ia);
  EXPECT_NE(GetModuleHandleA("test.xmo"), HMODULE());
  EXPECT_TRUE(external_movie_close_instance(ib));
  external_movie_instance_free(ib);
  EXPECT_EQ(GetModuleHandleA("test.xmo"), HMODULE());
  EXPECT_EQ(external_movie_drivers()[2].users, 0);
  // The number of a freed instance is refused without reaching the driver, so the log below shows
  // a single "info". Its "after open" line appears just for icon 7, the one opened with true as
  // last argument.
  EXPECT_EQ(external_movie_call(ia, XMO_SEL_INFO, reinterpret_cast<intptr_t>(&info)), XMO_FAILED);
  EXPECT_EQ(slurp(log_), "open 7\nafter open\nfile ok\nopen 8\nfile ok\ninfo\nclose\nclose-end\nclose\nclose-end\n");
}

TEST_F(MovieDrivers, AnOpenThatFailsClosesAndFreesTheInstance) {
  const std::string bad = movie("bad.tmv", "garbage, no movie\n");
  EXPECT_EQ(external_movie_instance_new((dir_ + "/x.avi").c_str()), 0u);  // no driver plays it
  const uint32_t in = external_movie_instance_new(bad.c_str());
  ASSERT_NE(in, 0u);
  // A failed open has already closed and freed the instance, so the caller must not do either
  // again. As it was the sole user, the driver is unloaded too.
  EXPECT_FALSE(external_movie_instance_open(in, 3, nullptr, bad.c_str(), "bad.tmv", false));
  EXPECT_EQ(slurp(log_), "open 3\nfile refused\nclose\nclose-end\n");
  EXPECT_EQ(external_movie_call(in, XMO_SEL_POSITION, 0), XMO_FAILED);
  EXPECT_EQ(GetModuleHandleA("test.xmo"), HMODULE());
}

// Stands in for the question whether a running movie uses an instance; odd numbers count as in
// use.
bool in_use_odd(uint32_t instance) { return instance % 2 == 1; }

TEST_F(MovieDrivers, TheOpenMovieListKeepsInstancesByIconUntilTheEnd) {
  const std::string a = movie("a.tmv", "TMV 10 15 32 24\n");
  uint32_t ids[3];
  for (int i = 0; i < 3; ++i) {
    ids[i] = external_movie_instance_new(a.c_str());
    ASSERT_TRUE(external_movie_instance_open(ids[i], 10 + i, nullptr, a.c_str(), "a.tmv", false));
    ASSERT_TRUE(external_movie_list_add(10 + i, ids[i]));
  }
  // Icon 10 is already listed, so a second instance under it is refused.
  EXPECT_FALSE(external_movie_list_add(10, ids[1]));
  EXPECT_EQ(external_movie_find(11), ids[1]);
  EXPECT_EQ(external_movie_find(99), 0u);
  EXPECT_TRUE(external_movie_list_remove(11));
  EXPECT_FALSE(external_movie_list_remove(11));
  // Removing an entry neither closes nor frees the instance, so the same number can be listed
  // again.
  ASSERT_TRUE(external_movie_list_add(11, ids[1]));
  // Freeing an instance unlists it.
  (void)external_movie_close_instance(ids[2]);
  external_movie_instance_free(ids[2]);
  EXPECT_EQ(external_movie_list().size(), 2u);
  write_file(log_, "");
  // Unloading every movie closes the listed instances that no running movie uses; the end
  // closes the rest.
  external_movies_close_all(in_use_odd);
  // The test does not rely on which numbers the instances got but counts the even ones. With 1 and
  // 2, for example, one is closed here, one stays listed, and the log holds one pair of lines.
  const int closed = (ids[0] % 2 == 0) + (ids[1] % 2 == 0);
  std::string want;
  for (int i = 0; i < closed; ++i) want += "close\nclose-end\n";
  EXPECT_EQ(slurp(log_), want);
  EXPECT_EQ(external_movie_list().size(), size_t(2 - closed));
  external_movies_term();
  // The log was not emptied in between, so it shows two closings in total however the numbers
  // fell: each remaining instance is closed once.
  EXPECT_EQ(slurp(log_), "close\nclose-end\nclose\nclose-end\n");
  EXPECT_EQ(GetModuleHandleA("test.xmo"), HMODULE());
}

}  // namespace
