// Hot objects hit-tested through the presentation's object search, the mouse-over matching of
// hot areas and the hot-area list in the user records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interaction_run.h"
#include "build/piecebuild.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "storage/nodes/nodeprop.h"

namespace {

PieceIcon hot_object(const char* title, std::vector<int16_t> objects, bool rollover) {
  PieceIcon i = icon(kKindCalc, title);
  i.subtype = kRespHotObject;
  std::string err;
  if (rollover) EXPECT_TRUE(piece_icon_set_field(&i, "rollover", 1, &err)) << err;
  std::vector<uint8_t> bytes;
  for (int16_t v : objects) bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
  i.props.push_back({30, bytes});
  return i;
}

// The screen of the test: objects of icons 20, 21 and 22 (kind 0) side by side, 100 pixels wide.
int fake_find(int32_t x, int32_t y, int32_t* icon, uint16_t* kind) {
  if (y < 0 || y >= 100 || x < 0 || x >= 300) return 0;
  *icon = int32_t(node_id(1, uint32_t(20 + x / 100)));
  *kind = 0;
  return 1;
}

class HotObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = presentation_services();
    PresentationServices s = saved_;
    s.icon_obj_find_at_point = fake_find;
    services_install(s);
  }
  void TearDown() override { services_install(saved_); }
  PresentationServices saved_;
};

class PieceRun : public InteractionRun {
 public:
  explicit PieceRun(std::vector<PieceIcon> children) : InteractionRun(std::move(children), "hotobject_test_") {}
};

int32_t id(int n) { return int32_t(node_id(1, uint32_t(n))); }

}  // namespace

// The interaction is 7, its responses 8 and 9.
TEST_F(HotObjects, ClicksAndMouseOverByTheObjectUnderThePointer) {
  PieceRun r({icon(kKindInteraction, "Q", {hot_object("Pick", {20, 0}, false), hot_object("Over", {21, 0, 22, 0}, true)})});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(ques_waiting_interaction(), id(7));
  // A click is judged against the object the press found.
  InputEvent e;
  e.type = kEvClick;
  e.x = 50;
  e.y = 50;
  e.object_icon = id(20);
  int32_t out[2] = {};
  ASSERT_TRUE(judge_event(&e, out));
  EXPECT_EQ(out[0], id(8));
  e.object_icon = id(21);  // the rollover one never takes a click
  EXPECT_FALSE(judge_event(&e, out));
  // Entering an object of the rollover response matches (without allow: would match).
  EXPECT_EQ(area_mouse_moved(150, 50, false), 1);
  EXPECT_EQ(area_mouse_moved(150, 50, true), 1);
  EXPECT_EQ(ques_object_matched(id(7)), id(21));
  for (int i = 0; i < 50 && !flow_step(); ++i) {
  }
  // Moving within the same object does not match again; onto the next object of the same
  // response it does; off every object and back in, again.
  EXPECT_EQ(area_mouse_moved(160, 60, true), 0);
  EXPECT_EQ(area_mouse_moved(250, 60, false), 1);
  EXPECT_EQ(area_mouse_moved(250, 60, true), 1);
  EXPECT_EQ(ques_object_matched(id(7)), id(22));
  for (int i = 0; i < 50 && !flow_step(); ++i) {
  }
  EXPECT_EQ(area_mouse_moved(250, 200, true), 0);
  EXPECT_EQ(area_mouse_moved(50, 50, true), 0);  // "Pick" matches on clicks only
  EXPECT_EQ(area_mouse_moved(250, 60, false), 1);
}

TEST_F(HotObjects, TheAreaListSurvivesTheUserRecords) {
  PieceRun r({icon(kKindInteraction, "Q", {hot_object("Over", {21, 0}, true)})});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(area_count(), 1);
  uint8_t block[kModuleBufferBytes] = {};
  ModuleRequest save{kModSave, 24, block};
  ASSERT_EQ(hotareas_module(&save), 0);
  ModuleRequest wrong{kModRestore, 10, block};
  EXPECT_NE(hotareas_module(&wrong), 0);
  hotareas_reset();
  ASSERT_EQ(area_count(), 0);
  ModuleRequest restore{kModRestore, 24, block};
  ASSERT_EQ(hotareas_module(&restore), 0);
  EXPECT_EQ(area_count(), 1);
  EXPECT_EQ(area_mouse_moved(150, 50, false), 1);
  // An entry that names no response of the piece is not taken back; a count beyond the stored
  // list reads only what is there.
  const uint8_t bad[10] = {0x07, 0, 0x63, 0, 1, 0, 0x07, 0, 1, 0};  // response 99, interaction 7
  ASSERT_EQ(ublock_write(uint16_t(block[0] | block[1] << 8), bad, sizeof bad), 0);
  block[2] = 200;
  hotareas_reset();
  ModuleRequest again{kModRestore, 24, block};
  ASSERT_EQ(hotareas_module(&again), 0);
  EXPECT_EQ(area_count(), 0);
}

namespace {
std::vector<std::pair<int, int>> g_messages;  // (message, icon number)
int32_t g_answer = 0;
int32_t fake_message(int32_t icon, int, int message, int32_t, int32_t, int) {
  g_messages.push_back({message, node_number(NodeId(icon))});
  return g_answer;
}
}  // namespace

TEST_F(HotObjects, RightAndMiddleButtonsReachTheObjectThatTakesThePress) {
  PresentationServices s = presentation_services();
  s.icon_object_message = fake_message;
  services_install(s);
  PieceRun r({icon(kKindInteraction, "Q", {hot_object("Pick", {20, 0}, false)})});
  ASSERT_TRUE(r.ok());
  // An object that answers the press with 0 gets no release and holds no capture.
  g_messages.clear();
  g_answer = 0;
  click_other_button(WM_RBUTTONDOWN, 50, 50);
  EXPECT_FALSE(click_tracker_pressed(1));
  click_other_button(WM_RBUTTONUP, 50, 50);
  EXPECT_EQ(g_messages, (std::vector<std::pair<int, int>>{{50, 20}}));
  // One that takes it gets the release at the point of release, from its own button only.
  g_messages.clear();
  g_answer = 1;
  click_other_button(WM_MBUTTONDOWN, 150, 50);
  EXPECT_TRUE(click_tracker_pressed(2));
  click_other_button(WM_RBUTTONUP, 250, 50);
  click_other_button(WM_MBUTTONUP, 250, 50);
  EXPECT_FALSE(click_tracker_pressed(2));
  EXPECT_EQ(g_messages, (std::vector<std::pair<int, int>>{{52, 21}, {53, 21}}));
  // A press with nothing under it sends nothing.
  g_messages.clear();
  click_other_button(WM_RBUTTONDOWN, 50, 500);
  EXPECT_TRUE(g_messages.empty());
}
