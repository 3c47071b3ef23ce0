// The judging state of each interaction goes into the user records with the kept events and
// comes back: judgement, wait flag, both stopwatches, the last response time, the matched
// object and the force-capitals option; a damaged record is ignored; the stopwatches are held
// while the engine is suspended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../open_piece.h"
#include "build/interactbuild.h"
#include "build/piecebuild.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/clock.h"
#include "platform/win32/system.h"
#include "foundation/le_bytes.h"

TEST(QuesState, SavedWithTheUserRecordsAndHeldWhileSuspended) {
  PieceIcon wrong = icon(kKindCalc, "Wrong");
  wrong.subtype = kRespButton;
  std::string why;
  for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{
           {"branch", 0}, {"judgement", 2}, {"left", 0}, {"top", 0}, {"right", 50}, {"bottom", 20}})
    ASSERT_TRUE(piece_icon_set_field(&wrong, name, value, &why)) << why;
  PieceDescription d;
  d.root = icon(kKindMap, "Main", {icon(kKindInteraction, "Q", {wrong})});
  OpenPiece p(d, "quesrecord_test_", [] {
    interact_install();
    interact_reset();
  }, interact_reset);
  ASSERT_TRUE(p.ok());
  for (int i = 0; i < 200 && !flow_step(); ++i) {
  }
  const int32_t inter = int32_t(node_id(1, 7)), resp = int32_t(node_id(1, 8));
  clock_advance_virtual(300);
  ASSERT_EQ(ques_enter_response(resp, 1), 0);
  for (int i = 0; i < 50 && !flow_step(); ++i) {
  }
  ques_set_object_matched(inter, resp);
  ques_set_force_caps(inter, true);
  ASSERT_EQ(ques_judgement(inter), 2);
  const int32_t response_time = ques_response_time(inter);
  ASSERT_GE(response_time, 300);

  // Suspended: the time in the interaction stands still.
  ModuleRequest suspend{kModSuspend, 0, nullptr};
  judge_module(&suspend);
  const uint32_t before = ques_time_in(inter);
  clock_advance_virtual(500);
  EXPECT_EQ(ques_time_in(inter), before);
  ModuleRequest resume{kModResume, 0, nullptr};
  judge_module(&resume);
  clock_advance_virtual(100);
  EXPECT_GE(ques_time_in(inter), before + 100);

  uint8_t area[64] = {};
  ModuleRequest save{kModSave, 6, area};
  ASSERT_EQ(judge_module(&save), 0);
  const uint32_t saved_in = ques_time_in(inter);
  ques_reset();
  EXPECT_EQ(ques_judgement(inter), 0);
  EXPECT_FALSE(ques_force_caps(inter));
  ModuleRequest restore{kModRestore, 6, area};
  ASSERT_EQ(judge_module(&restore), 0);
  EXPECT_EQ(ques_judgement(inter), 2);
  EXPECT_EQ(ques_response_time(inter), response_time);
  EXPECT_EQ(ques_object_matched(inter), resp);
  EXPECT_TRUE(ques_force_caps(inter));
  EXPECT_GE(ques_time_in(inter), saved_in);
  EXPECT_LT(ques_time_in(inter), saved_in + 50);

  // A damaged block: a short record, a record for an icon that is no interaction, an object that
  // does not exist; none of them is taken.
  std::vector<uint8_t> bytes;
  const auto put = [&](uint16_t tag, std::vector<uint8_t> data) {
    const size_t at = bytes.size();
    bytes.resize(at + 4 + ((data.size() + 1) & ~size_t(1)), 0);
    le::put16(bytes.data() + at, tag);
    le::put16(bytes.data() + at + 2, uint16_t(data.size()));
    std::copy(data.begin(), data.end(), bytes.begin() + long(at + 4));
  };
  std::vector<uint8_t> state(kQuesStateBytes, 0);
  state[0] = 1;
  le::put32(state.data() + 14, 0x0001FFFF);  // no such object
  put(0x8000 + 7, std::vector<uint8_t>(state.begin(), state.begin() + 5));
  put(0x8000 + 8, state);  // the response, not an interaction
  put(0x8000 + 7, state);
  bytes.resize(bytes.size() + 2, 0);
  ASSERT_EQ(ublock_write(le::u16(area), bytes.data(), uint32_t(bytes.size())), 0);
  ques_reset();
  ASSERT_EQ(judge_module(&restore), 0);
  EXPECT_EQ(ques_judgement(inter), 1);
  EXPECT_EQ(ques_object_matched(inter), 0);
  EXPECT_EQ(ques_judgement(resp), 0);
}
