// Damaged results: the code comes back and the place that found the damage is kept.
#include <gtest/gtest.h>

#include <string>

#include "foundation/errcodes.h"

TEST(ErrDamaged, ReturnsTheCodeAndKeepsThePlace) {
  uint32_t before = err_damaged_count();
  EXPECT_EQ(err_damaged(), kErrDamaged);
  int line = __LINE__ - 1;
  EXPECT_EQ(std::string(err_damaged_last()), "errcodes_test.cpp:" + std::to_string(line));
  EXPECT_EQ(err_damaged(kErrFormatOld), kErrFormatOld);
  EXPECT_EQ(err_damaged_count(), before + 2);
}
