// The page history: adding, going back, its capacity, and a saved history read back.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/icons/navigate.h"
#include "foundation/le_bytes.h"

namespace {

TEST(PageHistory, AddBackAndCapacity) {
  history_clear();
  EXPECT_EQ(history_back(), 0);  // empty
  EXPECT_EQ(history_add(11), 1);
  EXPECT_EQ(history_add(12), 1);
  EXPECT_EQ(history_add(12), 0);  // the newest again: only the back position moves
  EXPECT_EQ(history_add(13), 1);
  EXPECT_EQ(history_page_at(1), 13);
  EXPECT_EQ(history_page_at(3), 11);
  EXPECT_EQ(history_page_at(4), 0);
  // Back twice goes two pages back.
  EXPECT_EQ(history_back(), 12);
  EXPECT_EQ(history_back(), 11);
  EXPECT_EQ(history_back(), 0);
  // Pages entered by going back are not recorded again.
  history_page_entered(12, 8);
  EXPECT_EQ(history_count(), 3);
  history_clear();
  for (int32_t p = 1; p <= 101; ++p) history_add(p);  // the 101st drops the oldest
  EXPECT_EQ(history_count(), kHistoryCapacity);
  EXPECT_EQ(history_page_at(kHistoryCapacity), 2);
  history_clear();
}

TEST(PageHistory, ADamagedSavedHistoryStartsEmpty) {
  uint8_t block[kHistoryBlockBytes] = {};
  le::put16(block + 2, 500);  // more pages than a history holds
  ModuleRequest r{kModRestore, kHistoryBlockBytes, block};
  EXPECT_NE(history_module(&r), 0);
  EXPECT_EQ(history_count(), 0);
  r.tag = 5;  // not the history's block
  EXPECT_NE(history_module(&r), 0);
}

}  // namespace
