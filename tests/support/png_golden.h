// Golden captures: a window captured as PNG is compared pixel for pixel with a golden file kept
// beside the tests; a missing golden is written (the test is then skipped), and
// Q5W_UPDATE_GOLDEN=1 rewrites it.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace q5test {

// The picture's pixels as RGB bytes, row by row from the top.
inline bool read_png(const std::filesystem::path& p, int* w, int* h, std::vector<uint8_t>* px) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, p.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  px->resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px->data(), 0, nullptr)) return false;
  *w = int(img.width);
  *h = int(img.height);
  return true;
}

// Compares the capture at `actual` with the golden file `golden`; call it last in a test.
inline void expect_png_golden(const std::filesystem::path& actual, const std::filesystem::path& golden) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::exists(actual)) << actual;
  const char* upd = std::getenv("Q5W_UPDATE_GOLDEN");
  if (!fs::exists(golden) || (upd && *upd == '1')) {
    fs::create_directories(golden.parent_path());
    fs::copy_file(actual, golden, fs::copy_options::overwrite_existing);
    GTEST_SKIP() << "golden written: " << golden;
  }
  int w1, h1, w2, h2;
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(read_png(golden, &w1, &h1, &a));
  ASSERT_TRUE(read_png(actual, &w2, &h2, &b));
  ASSERT_EQ(w1, w2);
  ASSERT_EQ(h1, h2);
  size_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff += a[i] != b[i];
  EXPECT_EQ(diff, 0u) << golden.filename().string() << ": pixels differ; the actual picture is " << actual;
}

}  // namespace q5test
