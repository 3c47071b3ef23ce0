// The display icon's executor over a piece built in memory: what takes a display sequence number.
#include <gtest/gtest.h>

#include "../../engine/open_piece.h"
#include "engine/engine_init.h"
#include "engine/kernel/erase.h"
#include "shell/display_exec.h"

namespace {

TEST(DisplayExecutor, AnIconWithoutPictureDataTakesNoSequenceNumber) {
  PieceDescription d;
  d.root = icon(kKindMap, "Main", {icon(kKindDisplay, "Empty"), icon(kKindDisplay, "Also empty"), icon(kKindCalc, "After")});
  OpenPiece p(d, "display_exec_test_", engine_services_install);
  ASSERT_TRUE(p.ok());
  display_executor_install();
  const int before = seq_counter();
  for (int i = 0; i < 100 && !flow_step(); ++i) {
  }
  EXPECT_TRUE(flow_is_ended());
  // Nothing was shown, so the counter did not move.
  EXPECT_EQ(seq_counter(), before);
}

}  // namespace
