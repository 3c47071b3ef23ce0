// Event selections of a piece written in the other byte order: the incoming conversion gives
// the sender names, event names and sprite icon numbers back, so that every event is judged as
// in the native piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../open_piece.h"
#include "build/interactbuild.h"
#include "build/piecebuild.h"
#include "engine/engine_init.h"
#include "engine/interact/interact.h"

namespace {

PieceIcon event_response(const char* title, const std::vector<PieceEventSelection>& selections) {
  PieceIcon i = icon(kKindCalc, title);
  i.subtype = kRespEvent;
  std::string why;
  EXPECT_TRUE(piece_event_selections(selections, &i, &why)) << why;
  return i;
}

PieceDescription piece(bool other_order) {
  PieceDescription d;
  // 8 by sender and names, 9 by sprite icon 20 (every event), 10 by sprite icon 0x1234 with a
  // name and by a sender without names.
  d.root = icon(kKindMap, "Main",
                {icon(kKindInteraction, "Q",
                      {event_response("By name", {{"Plux Timer", 0, {"Done", "Quit"}}}),
                       event_response("By icon", {{"", 20, {}}}),
                       event_response("Mixed", {{"", 0x1234, {"Moved"}}, {"Plux Clock", 0, {}}})})});
  d.other_order = other_order;
  return d;
}

// Which response each event is judged to, in the piece built in the given order.
std::vector<int> judged(bool other_order) {
  std::vector<int> out;
  OpenPiece p(piece(other_order), other_order ? "event_order_other_" : "event_order_native_", [] {
    engine_converters_install();
    interact_install();
    interact_reset();
  }, interact_reset);
  EXPECT_TRUE(p.ok());
  if (!p.ok()) return out;
  for (int i = 0; i < 200 && !flow_step(); ++i) {
  }
  const PluginEvent events[] = {
      {"Plux Timer", 0, "quit"},  {"Plux Timer", 0, "Tick"},          {"Icon S", int32_t(node_id(1, 20)), "Any"},
      {"Icon S", int32_t(node_id(1, 0x1234)), "Moved"}, {"Icon S", int32_t(node_id(1, 0x1234)), "Other"},
      {"Icon S", int32_t(node_id(1, 0x3412)), "Moved"}, {"plux clock", 0, "Any"}, {"Plux", 0, "Done"}};
  for (const PluginEvent& e : events) {
    InputEvent ev;
    ev.type = kEvPlugin;
    ev.plugin_event = &e;
    int32_t r[2] = {};
    out.push_back(judge_event(&ev, r) ? int(node_number(NodeId(r[0]))) : 0);
  }
  return out;
}

TEST(EventResponses, SelectionsFromTheOtherByteOrderJudgeAsTheNativeOnes) {
  const std::vector<int> native = judged(false);
  EXPECT_EQ(native, (std::vector<int>{8, 0, 9, 10, 0, 0, 10, 0}));
  EXPECT_EQ(judged(true), native);
}

}  // namespace
