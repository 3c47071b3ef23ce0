// Tab moving the keyboard focus among the display objects that take it, and the global tempo's
// tick interval read from GlobalTempo.
#include <gtest/gtest.h>

#include <vector>

#include "../open_piece.h"
#include "build/piecebuild.h"
#include "engine/interact/interact.h"
#include "engine/motion/motion.h"
#include "foundation/services.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"

namespace {

// The screen of the focus test: objects of icons 1..4 in display-list order; 2 and 4 take the
// focus, 1 and 3 do not.
int32_t g_focused = 0;
std::vector<int32_t> g_offered;
bool g_none_take = false;

int fake_list(int32_t* icons, uint16_t* kinds, int max) {
  int n = 0;
  for (int32_t i = 1; i <= 4 && n < max; ++i, ++n) icons[n] = i, kinds[n] = 0;
  return n;
}
int32_t fake_focus_icon() { return g_focused; }
bool fake_focus_to(int32_t icon, int) {
  g_offered.push_back(icon);
  if (g_none_take || icon % 2) return false;
  g_focused = icon;
  return true;
}

class FocusCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = presentation_services();
    PresentationServices s = saved_;
    s.icon_objects_list = fake_list;
    s.focus_icon = fake_focus_icon;
    s.focus_to_object = fake_focus_to;
    services_install(s);
    g_focused = 0;
    g_offered.clear();
    g_none_take = false;
  }
  void TearDown() override { services_install(saved_); }
  PresentationServices saved_;
};

}  // namespace

TEST_F(FocusCycle, TabOffersTheObjectsAfterTheFocusedOneAndComesRound) {
  // Nothing focused: the walk starts at the first object.
  EXPECT_TRUE(focus_cycle(false));
  EXPECT_EQ(g_focused, 2);
  EXPECT_EQ(g_offered, (std::vector<int32_t>{1, 2}));
  g_offered.clear();
  EXPECT_TRUE(focus_cycle(false));  // 3 refuses
  EXPECT_EQ(g_focused, 4);
  EXPECT_EQ(g_offered, (std::vector<int32_t>{3, 4}));
  g_offered.clear();
  EXPECT_TRUE(focus_cycle(false));  // past the last: round to the first
  EXPECT_EQ(g_focused, 2);
  EXPECT_EQ(g_offered, (std::vector<int32_t>{1, 2}));
  // Shift+Tab goes backwards, wrapping below the first object.
  g_offered.clear();
  EXPECT_TRUE(focus_cycle(true));
  EXPECT_EQ(g_focused, 4);
  EXPECT_EQ(g_offered, (std::vector<int32_t>{1, 4}));
}

TEST_F(FocusCycle, ATabThatNoObjectTakesGoesOnDownTheKeyChain) {
  g_none_take = true;
  EXPECT_FALSE(focus_cycle(false));
  EXPECT_EQ(g_offered.size(), 4u);  // every object asked once
  g_offered.clear();
  EXPECT_FALSE(key_chain_offer(0x9));
  EXPECT_EQ(g_offered.size(), 4u);
  // Ctrl+Tab and the other keys do not move the focus.
  g_offered.clear();
  EXPECT_FALSE(key_chain_offer(0x9 | kKeyCtrl));
  EXPECT_FALSE(key_chain_offer('a'));
  EXPECT_TRUE(g_offered.empty());
}

TEST(GlobalTempo, TheTickIntervalFollowsTheTempo) {
  PieceDescription d;
  d.root.type = kKindMap;
  d.root.title = "Main";
  OpenPiece piece(d, "focus_tempo_test_", [] {
    interact_install();
    interact_reset();
  }, interact_reset);
  ASSERT_TRUE(piece.ok());
  EXPECT_EQ(motion_tick_interval(), 66u);  // the default tempo of 15 read at the fresh start
  struct Case {
    double tempo;
    uint32_t interval;
  } cases[] = {{1000, 1}, {4, 250}, {0, 0}, {-3, 0}, {1e-12, 0xFFFFFFFFu}, {30, 33}};
  for (const Case& c : cases) {
    ExprValue v;
    value_init(&v);
    value_set_double(c.tempo, &v);
    sysvar_set(0, 8392, 0, &v);
    value_free(&v);
    EXPECT_EQ(motion_tick_interval(), c.interval) << c.tempo;
  }
}
