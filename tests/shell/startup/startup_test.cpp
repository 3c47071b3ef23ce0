// What the player maps when it starts: this program links every layer the player links, and none
// of the large libraries behind movies, downloads and printing is mapped at start; the first movie
// opened loads the movie decoder module, and the movie plays.
#include <link.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/ffmovie.h"

namespace {

// The file names of the shared objects mapped now that start with one of `prefixes`.
std::vector<std::string> mapped(const std::vector<std::string>& prefixes) {
  struct Walk {
    const std::vector<std::string>* prefixes;
    std::vector<std::string> found;
  } w{&prefixes, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* w = static_cast<Walk*>(data);
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        const std::string base = path.substr(path.rfind('/') + 1);
        for (const std::string& p : *w->prefixes)
          if (base.compare(0, p.size(), p) == 0) w->found.push_back(base);
        return 0;
      },
      &w);
  return w.found;
}

const std::vector<std::string> kMovieLibraries = {"libavformat", "libavcodec", "libswscale", "libswresample",
                                                  "q5w_movies"};
const std::vector<std::string> kOtherLibraries = {"libcurl", "libcups", "libcairo", "q5w_print"};

// The tests run in this order: the first sees the program as it started.
TEST(Startup, NoneOfTheLargeLibrariesIsMappedAtStart) {
  EXPECT_EQ(mapped(kMovieLibraries), std::vector<std::string>{});
  EXPECT_EQ(mapped(kOtherLibraries), std::vector<std::string>{});
}

TEST(Startup, TheFirstMovieLoadsTheDecoder) {
  std::string why;
  auto m = FfMovie::open_file(std::string(Q5W_BINARY_DIR) + "/bin/movie-mpeg1.mpg", &why);
  ASSERT_TRUE(m) << why;
  EXPECT_EQ(m->facts().width, 160);
  EXPECT_EQ(m->facts().frames, 50);
  std::vector<uint8_t> px(16 * 12 * 4);
  EXPECT_TRUE(m->frame(0, 16, 12, px.data(), &why)) << why;
  const auto now = mapped(kMovieLibraries);
  for (const char* lib : {"q5w_movies.so", "libavcodec"})
    EXPECT_TRUE(std::any_of(now.begin(), now.end(), [&](const std::string& s) { return s.find(lib) == 0; })) << lib;
}

}  // namespace
