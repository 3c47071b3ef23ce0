// Libraries loaded at first need: a program module is found in the build's module folder (a test
// program runs from another folder), an outside library by its versioned name; what is missing is
// refused with the reason, the same reason on a second ask.
#include "platform/file/lazy_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LazyLibrary, ProgramModules) {
  struct Case {
    const char* file;
    const char* symbol;
    const char* why;  // null: found
  } cases[] = {
      {"q5w_movies.so", "q5w_movie_module", nullptr},
      {"q5w_movies.so", "no_such_entry", "q5w_movies.so: no no_such_entry"},
      {"q5w_no_such_module.so", "q5w_movie_module", "q5w_no_such_module.so: not found beside the program"},
  };
  for (const Case& c : cases) {
    for (int ask = 0; ask < 2; ++ask) {
      std::string why;
      void* p = program_module_symbol(c.file, c.symbol, &why);
      if (!c.why) {
        EXPECT_NE(p, nullptr) << c.file << ": " << why;
      } else {
        EXPECT_EQ(p, nullptr) << c.file;
        EXPECT_EQ(why, c.why) << c.file << " ask " << ask;
      }
    }
  }
}

TEST(LazyLibrary, OutsideLibraries) {
  const char* const zlib[] = {"zlibVersion", "inflate"};
  void* got[2] = {};
  std::string why;
  ASSERT_TRUE(system_library_symbols("libz.so.1", zlib, got, 2, &why)) << why;
  EXPECT_NE(got[0], nullptr);
  EXPECT_NE(got[1], nullptr);

  const char* const missing[] = {"zlibVersion", "no_such_entry"};
  EXPECT_FALSE(system_library_symbols("libz.so.1", missing, got, 2, &why));
  EXPECT_EQ(why, "libz.so.1: no no_such_entry");
  EXPECT_EQ(got[0], nullptr);  // all or nothing

  for (int ask = 0; ask < 2; ++ask) {
    EXPECT_FALSE(system_library_symbols("libq5w-no-such.so.9", zlib, got, 2, &why));
    EXPECT_NE(why.find("libq5w-no-such.so.9"), std::string::npos) << why;
  }
}

}  // namespace
