// Golden captures for the button tests: a window captured as PNG is compared pixel for pixel with
// tests/ui/buttons/golden/<name>; a missing golden is written (the test is then skipped), and
// Q5W_UPDATE_GOLDEN=1 rewrites it.
#pragma once

#include <filesystem>

#include "../../support/png_golden.h"

namespace q5test {

// Compares the capture at actual with the golden of that name; call it last in a test.
inline void expect_matches_golden(const std::filesystem::path& actual, const char* name) {
  expect_png_golden(actual, std::filesystem::path(__FILE__).parent_path() / "golden" / name);
}

}  // namespace q5test
