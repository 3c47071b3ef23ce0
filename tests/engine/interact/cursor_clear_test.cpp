// Typing hides the mouse pointer: the cursor is forgotten and none shows until the cursor is
// chosen again for the pointer's position.
#include <gtest/gtest.h>

#include "engine/interact/interact.h"
#include "foundation/services.h"
#include "platform/win32/gdi.h"
#include "ui/cursors.h"

namespace {

TEST(CursorClear, NoPointerShowsUntilTheCursorIsChosenAgain) {
  ASSERT_TRUE(cursors_init());
  cursor_restore();
  const HCURSOR shown = GetCursor();
  ASSERT_TRUE(shown);
  const EngineServices saved = engine_services();
  interact_install();
  engine_services().cursor_clear();  // as the texts call it
  EXPECT_TRUE(cursor_is_hidden());
  EXPECT_FALSE(GetCursor());
  cursor_choose(5, 5);
  EXPECT_FALSE(cursor_is_hidden());
  EXPECT_EQ(GetCursor(), shown) << "the current cursor shows again";
  interact_reset();
  services_install(saved);
  cursors_shutdown();
}

}  // namespace
