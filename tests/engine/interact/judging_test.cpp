// Judging, key names and the judging counters over pieces built in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interaction_run.h"
#include "build/interactbuild.h"
#include "build/piecebuild.h"
#include "engine/engine_init.h"
#include "engine/engine_services.h"
#include "engine/icons/icons.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/kernel/runstate.h"
#include "foundation/timedtask.h"
#include "platform/file/host_path.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/script_init.h"
#include "script/vars/varstore.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"

namespace {

struct F {
  const char* name;
  int value;
};

PieceIcon response(int type, const char* title, std::vector<F> fields, std::vector<std::pair<int, const char*>> exprs = {}) {
  PieceIcon i = icon(kKindCalc, title);
  i.subtype = type;
  for (const F& f : fields) {
    std::string err;
    EXPECT_TRUE(piece_icon_set_field(&i, f.name, f.value, &err)) << err;
  }
  for (const auto& [tag, text] : exprs) i.code.push_back(PieceCode{uint16_t(tag), false, text, 0});
  return i;
}

class PieceRun : public InteractionRun {
 public:
  explicit PieceRun(std::vector<PieceIcon> children) : InteractionRun(std::move(children), "judging_test_") {}
  // The number of the icon the event matches (0 for none).
  int judge(InputEvent e) {
    int32_t out[2] = {};
    return judge_event(&e, out) ? node_number(NodeId(out[0])) : 0;
  }
};

InputEvent click(int x, int y) {
  InputEvent e;
  e.type = kEvClick;
  e.x = x;
  e.y = y;
  return e;
}

InputEvent button_event(int number) {
  InputEvent e;
  e.type = kEvButton;
  e.response = int32_t(node_id(1, uint32_t(number)));
  return e;
}

InputEvent key(int32_t code) {
  InputEvent e;
  e.type = kEvKey;
  e.key = code;
  return e;
}

}  // namespace

TEST(KeyNames, ParseAndPrint) {
  const struct {
    const char* text;
    int32_t code;
  } cases[] = {{"ctrlq", 0x40051}, {"CtrlQ", 0x40051}, {"CTRLq", 0x40051}, {"Ctrl+Q", 0},   {"a", 0x61},
               {"A", 0x41},        {"Alta", 0x80041},  {"F16", 0x1007F},  {"F17", 0},      {"F0", 0},
               {"PageUp", 0x10021}, {"CtrlShiftF1", 0x70070}, {"enter", 0xD}, {"Nothing", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(key_parse_name(c.text), c.code) << c.text;
  char text[32];
  ASSERT_TRUE(key_code_to_text(0, 0x40051, text, sizeof text));
  EXPECT_STREQ(text, "CtrlQ");
  ASSERT_TRUE(key_code_to_text(1, 0x70070, text, sizeof text));
  EXPECT_STREQ(text, "Ctrl+Shift+F1");
  ASSERT_TRUE(key_code_to_text(0, 0x30013, text, sizeof text));
  EXPECT_STREQ(text, "Pause");  // Shift is implied by the name
  EXPECT_FALSE(key_code_to_text(0, 0x1, text, sizeof text));
  // Virtual keys: letters by Shift and Caps Lock, F keys and the keypad.
  EXPECT_EQ(key_from_virtual('A', 0), 'a');
  EXPECT_EQ(key_from_virtual('A', kKeyShift), 'A' | kKeyShift);
  EXPECT_EQ(key_from_virtual('A', kKeyCaps), 'A' | kKeyCaps);
  EXPECT_EQ(key_from_virtual('Q', kKeyCtrl), 'Q' | kKeyCtrl);
  EXPECT_EQ(key_from_virtual(112, 0), 0x10070);
  EXPECT_EQ(key_from_virtual(99, 0), '3');
}

TEST(InputEvents, StoredWithoutPointers) {
  InputEvent e;
  e.type = kEvEntry;
  e.x = 7;
  e.object_kind = 3;
  static const char text[] = "entry";
  e.entry_text = text;
  e.plugin_event = &e;
  uint8_t bytes[kInputEventBytes];
  input_event_store(e, bytes);
  for (int i = 42; i < kInputEventBytes; ++i) EXPECT_EQ(bytes[i], 0) << i;
  const InputEvent back = input_event_load(bytes);
  EXPECT_EQ(back.type, kEvEntry);
  EXPECT_EQ(back.x, 7);
  EXPECT_EQ(back.object_kind, 3);
  EXPECT_EQ(back.entry_text, nullptr);
  EXPECT_EQ(back.plugin_event, nullptr);
}

// Responses are numbered from 8 (the interaction is 7).
TEST(Judging, OrderAndTieBreaks) {
  for (const char* condition : {"1 = 1", "1 = 2"}) {
    // A conditional placed first wins a button press while it holds, else the button does.
    PieceRun r({icon(kKindInteraction, "Q",
                     {response(kRespConditional, "C", {}, {{kExprCondition, condition}}),
                      response(kRespButton, "B", {{"left", 0}, {"top", 0}, {"right", 50}, {"bottom", 20}})})});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(ques_waiting_interaction(), int32_t(node_id(1, 7)));
    EXPECT_EQ(r.judge(button_event(9)), condition[4] == '1' ? 8 : 9) << condition;
    EXPECT_EQ(r.judge(click(300, 300)), 0) << "a weak match alone never matches";
  }
  {  // A perpetual conditional that holds is a strong match: placed first it takes the press.
    PieceRun r({icon(kKindInteraction, "Q",
                     {response(kRespConditional, "C", {{"perpetual", 1}}, {{kExprCondition, "1 = 1"}}),
                      response(kRespButton, "B", {{"left", 0}, {"top", 0}, {"right", 50}, {"bottom", 20}})})});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.judge(button_event(9)), 8);
  }
  {  // A tries limit before a button does not fire on a click on nothing; the edges of a hot
     // spot are outside; a rollover hot spot never takes a click.
    PieceRun r({icon(kKindInteraction, "Q",
                     {response(kRespTries, "T", {}, {{kExprTriesLimit, "0"}}),
                      response(kRespHotSpot, "Roll", {{"left", 0}, {"top", 0}, {"right", 100}, {"bottom", 100}, {"rollover", 1}}),
                      response(kRespHotSpot, "S", {{"left", 10}, {"top", 10}, {"right", 50}, {"bottom", 50}})})});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.judge(click(300, 300)), 0);
    EXPECT_EQ(r.judge(click(49, 49)), 8);  // the weak tries limit comes first
    EXPECT_EQ(r.judge(click(50, 30)), 0);
    EXPECT_EQ(r.judge(click(30, 50)), 0);
  }
  {  // A perpetual hot spot of an earlier interaction wins over the waiting one's own; keys
     // reach hot spots through their shortcut keys.
    PieceIcon shortcut = response(kRespHotSpot, "Local", {{"left", 0}, {"top", 0}, {"right", 50}, {"bottom", 50}});
    shortcut.props.push_back({10, {'x', 0}});
    PieceRun r({icon(kKindInteraction, "P",
                     {response(kRespHotSpot, "Perpetual", {{"perpetual", 1}, {"left", 0}, {"top", 0}, {"right", 50}, {"bottom", 50}})}),
                icon(kKindInteraction, "Q", {shortcut, response(kRespKeypress, "?", {})})});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(ques_waiting_interaction(), int32_t(node_id(1, 9)));
    EXPECT_EQ(r.judge(click(10, 10)), 8);
    EXPECT_EQ(r.judge(key('x')), 10);
    EXPECT_EQ(r.judge(key('z')), 11);
  }
}

// Resetting the perpetual responses of a part of the piece takes what they showed with them:
// the marks of their hot spots and their interaction's menu.
TEST(Judging, PerpetualResetTakesMarksAndMenus) {
  PieceRun r({icon(kKindInteraction, "P",
                   {response(kRespMenu, "Help", {{"perpetual", 1}}),
                    response(kRespHotSpot, "Spot", {{"perpetual", 1}, {"mark", 1}, {"left", 0}, {"top", 0}, {"right", 50}, {"bottom", 50}}),
                    response(kRespKeypress, "?", {})})});
  ASSERT_TRUE(r.ok());
  const int32_t p = int32_t(node_id(1, 7)), help = int32_t(node_id(1, 8));
  ASSERT_EQ(ques_waiting_interaction(), p);
  EXPECT_EQ(menu_item_state(help), 0);
  EXPECT_TRUE(marks_shown(p));
  perpetual_reset(int32_t(node_id(1, 1)));
  EXPECT_EQ(menu_item_state(help), -1);
  EXPECT_FALSE(marks_shown(p));
}

TEST(Judging, KeyListsOfKeypressResponses) {
  PieceRun r({icon(kKindInteraction, "Q", {response(kRespKeypress, "a|\\||Enter|\\?", {})})});
  ASSERT_TRUE(r.ok());
  for (int32_t code : {int32_t('a'), int32_t('|'), int32_t(13), int32_t('?')}) EXPECT_EQ(r.judge(key(code)), 8) << code;
  for (int32_t code : {int32_t('b'), int32_t('A'), int32_t(0x10070)}) EXPECT_EQ(r.judge(key(code)), 0) << code;
}

TEST(JudgingCounters, PercentagesAndSetting) {
  stats_reset();
  ExprValue v;
  value_set_int(2, &v);
  ASSERT_TRUE(judge_counter_set(8221, &v));
  value_set_int(1, &v);
  ASSERT_TRUE(judge_counter_set(8222, &v));
  ASSERT_TRUE(judge_counter_get(8225, &v));
  EXPECT_EQ(value_int(&v), 66);
  ASSERT_TRUE(judge_counter_get(8226, &v));
  EXPECT_EQ(value_int(&v), 33);
  value_set_int(-4, &v);
  ASSERT_TRUE(judge_counter_set(8223, &v));
  ASSERT_TRUE(judge_counter_get(8223, &v));
  EXPECT_EQ(value_int(&v), 0);
  EXPECT_FALSE(judge_counter_set(8225, &v));  // the percentages are computed
  EXPECT_FALSE(judge_counter_get(8300, &v));
  stats_reset();
  ASSERT_TRUE(judge_counter_get(8225, &v));
  EXPECT_EQ(value_int(&v), 0);
}

TEST(InteractionVariables, ResponsesOfTheWaitingInteraction) {
  // 7 the interaction; 8 "Maybe", 9 "Yes|Y" (correct, exit), 10 "No" (wrong, hot spot).
  PieceRun r({icon(kKindInteraction, "Q",
                   {response(kRespButton, "Maybe", {}),
                    response(kRespButton, "Yes\\|sure|Y", {{"judgement", 1}, {"branch", 1}}),
                    response(kRespHotSpot, "No", {{"judgement", 2}, {"left", 5}, {"top", 6}, {"right", 25}, {"bottom", 46}})})});
  ASSERT_TRUE(r.ok());
  const int32_t q = int32_t(node_id(1, 7)), no = int32_t(node_id(1, 10)), yes = int32_t(node_id(1, 9));
  const auto get = [](int id, int32_t icon) {
    ExprValue v;
    value_init(&v);
    sysvar_get(0, id, icon, &v);
    return v;
  };
  const auto num = [&](int id, int32_t icon) {
    ExprValue v = get(id, icon);
    return value_type(&v) == VT_REAL ? int(value_real(&v)) : value_int(&v);
  };
  ExprValue correct = get(8208, q);
  EXPECT_STREQ(value_text_lock(&correct), "Yes\\|sure");  // cut at the first bar no backslash escapes
  value_text_unlock(&correct);
  value_free(&correct);
  EXPECT_EQ(num(8210, q), 2);  // CorrectChoice
  EXPECT_EQ(num(8206, q), 3);  // ChoiceCount
  EXPECT_EQ(num(8205, no), 3);  // ChoiceNumber
  EXPECT_EQ(num(8330, no), 6);  // ResponseTop
  EXPECT_EQ(num(8331, no), 5);
  EXPECT_EQ(num(8332, no), 40);
  EXPECT_EQ(num(8333, no), 20);
  EXPECT_EQ(num(8216, yes), 1);  // BranchPath of Exit
  EXPECT_EQ(num(8216, no), 2);   // of Try again
  EXPECT_EQ(num(8338, q), 0);    // AllCorrectMatched
  ExprValue v;
  value_set_int(0, &v);
  sysvar_set(0, 8216, no, &v);  // BranchPath 0 is Continue
  EXPECT_EQ(response_branch(no), kBranchContinue);
  runword_set_count(yes, 1);
  runword_set_count(no, 2);
  EXPECT_EQ(num(8336, q), 1);  // CorrectChoicesMatched
  EXPECT_EQ(num(8337, q), 1);  // WrongChoicesMatched
  EXPECT_EQ(num(8338, q), 1);
}

TEST(KeyNames, CharOfKeyNamesAndPrefixes) {
  interact_install();
  sysfn_table_build();
  const int id = sysfn_lookup("Char");
  ASSERT_GT(id, 0);
  const struct {
    const char* arg;
    const char* want;
  } cases[] = {{"Tab", "\t"}, {"Enter", "\r"}, {"CtrlQ", "Q"}, {"Alta", "A"}, {"F5", ""}, {"PageUp", ""},
               {"x", "x"},   {"Nothing", ""}, {"65", "A"}};
  for (const auto& c : cases) {
    ExprValue arg, out;
    value_init(&arg);
    value_init(&out);
    value_set_text(&arg, c.arg);
    sysfn_call_by_id(0, id, 1, &arg, &out);
    EXPECT_STREQ(value_text_lock(&out), c.want) << c.arg;
    value_text_unlock(&out);
    value_free(&out);
    value_free(&arg);
  }
}

// The key queue: a key-down without a key is dropped, Caps Lock never stays on a key, Shift stays
// only on keys that are not printable characters; the 161st record finds the queue full.
TEST(KeyQueue, FilterAndCapacity) {
  key_queue_flush();
  const struct {
    int32_t kind, code, want;  // want 0: dropped
  } cases[] = {{1, 0, 0},
               {1, 'A' | kKeyShift, 'A'},
               {1, 'a' | kKeyCaps, 'a'},
               {1, ' ' | kKeyShift, ' ' | kKeyShift},
               {1, 13 | kKeyShift, 13 | kKeyShift},
               {1, 'Q' | kKeyCtrl | kKeyShift, 'Q' | kKeyCtrl},
               {0, 'A' | kKeyShift, 'A' | kKeyShift}};
  for (const auto& c : cases) {
    key_queue_flush();
    key_event_filter(KeyEvent{c.kind, c.code, 0, 0});
    if (!c.want) {
      EXPECT_EQ(key_queue_count(), 0) << c.code;
      continue;
    }
    ASSERT_EQ(key_queue_count(), 1) << c.code;
    EXPECT_EQ(key_queue_at(0).key_code, c.want) << c.code;
  }
  key_queue_flush();
  for (int i = 0; i < kKeyQueueCapacity + 1; ++i) key_event_post(KeyEvent{0, 'a' + i % 26, 0, i});
  EXPECT_EQ(key_queue_count(), kKeyQueueCapacity);
  EXPECT_EQ(key_queue_at(kKeyQueueCapacity - 1).character, kKeyQueueCapacity - 1);
  EXPECT_EQ(key_queue_pop().character, 0);
  EXPECT_EQ(key_queue_count(), kKeyQueueCapacity - 1);
  key_queue_flush();
}

// A key put back goes to the head, ahead of keys typed after it, and the queue has nothing to
// dispatch until the next pass begins or a key is posted; the last key is the one before it
// again, except for a modifier key, which never goes back.
TEST(KeyQueue, PutBackWaitsAtTheHeadWithoutKeepingTheLoopAwake) {
  key_queue_flush();
  hotkeys_reset();
  key_event_post(KeyEvent{1, 'x', 0, 1});
  key_event_post(KeyEvent{1, 'y', 0, 2});
  EXPECT_TRUE(key_queue_waiting());
  EXPECT_FALSE(key_chain_offer('n'));  // nothing uses a key without a piece; it is the last key
  const KeyEvent x = key_queue_pop();
  EXPECT_FALSE(key_chain_offer(x.key_code));
  EXPECT_EQ(key_last(), 'x');
  EXPECT_TRUE(key_last_put_back(x.key_code));
  key_queue_unget(x);
  EXPECT_EQ(key_last(), 'n');
  EXPECT_EQ(key_queue_count(), 2);
  EXPECT_EQ(key_queue_at(0).character, 1);
  EXPECT_EQ(key_queue_at(1).character, 2);
  EXPECT_FALSE(key_queue_waiting());
  key_queue_pass_begin();
  EXPECT_TRUE(key_queue_waiting());
  key_queue_unget(key_queue_pop());
  key_event_post(KeyEvent{1, 'z', 0, 3});
  EXPECT_TRUE(key_queue_waiting());
  EXPECT_EQ(key_queue_pop().character, 1);
  EXPECT_FALSE(key_last_put_back(0x10010));  // Shift
  key_queue_flush();
  EXPECT_FALSE(key_queue_waiting());
  hotkeys_reset();
}

namespace {
// A tagged block: {u16 tag, u16 length, data, pad to even} ..., u16 0.
std::vector<uint8_t> tagged(std::vector<std::pair<uint16_t, std::vector<uint8_t>>> entries) {
  std::vector<uint8_t> b;
  for (const auto& [tag, data] : entries) {
    b.push_back(uint8_t(tag)), b.push_back(uint8_t(tag >> 8));
    b.push_back(uint8_t(data.size())), b.push_back(uint8_t(data.size() >> 8));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
  }
  b.push_back(0), b.push_back(0);
  return b;
}
std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s) + 1); }
}  // namespace

TEST(EventResponses, SelectionBySenderAndNameAndTheContinueBranch) {
  // 8 takes "Done" and "Quit" from "Plux Timer" (continue); 9 takes every event of sprite icon
  // 20; 10 takes "Done" from anyone named "plux timer" too, after 8.
  PieceIcon by_name = response(kRespEvent, "Timer events", {{"branch", 2}});
  by_name.props.push_back({77, tagged({{1, tagged({{1, text("Plux Timer")}, {2, text("Done")}, {3, text("Quit")}})}})});
  PieceIcon by_icon = response(kRespEvent, "Sprite events", {});
  by_icon.props.push_back({78, tagged({{1, tagged({{1, {20, 0}}})}})});
  PieceIcon second = response(kRespEvent, "Also done", {});
  second.props.push_back({77, tagged({{1, tagged({{1, text("plux timer")}, {2, text("done")}})}})});
  PieceRun r({icon(kKindInteraction, "Q", {by_name, by_icon, second})});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(event_armed_count(), 3);
  const int32_t n8 = int32_t(node_id(1, 8)), n9 = int32_t(node_id(1, 9)), n10 = int32_t(node_id(1, 10));
  PluginEvent done{"PLUX TIMER", 0, "done"}, tick{"Plux Timer", 0, "Tick"}, sprite{"Icon S", int32_t(node_id(1, 20)), "Any"},
      other{"Plux Clock", 0, "Done"};
  EXPECT_TRUE(event_selects(n8, done));
  EXPECT_FALSE(event_selects(n8, tick));   // not among its names
  EXPECT_TRUE(event_selects(n9, sprite));  // a selection without names takes every event
  EXPECT_FALSE(event_selects(n9, done));
  EXPECT_FALSE(event_selects(n10, other));
  const auto judge = [&](const PluginEvent& e) {
    InputEvent ev;
    ev.type = kEvPlugin;
    ev.plugin_event = &e;
    return r.judge(ev);
  };
  EXPECT_EQ(judge(done), 8);
  EXPECT_EQ(judge(sprite), 9);
  EXPECT_EQ(judge(tick), 0);
  // The kept event of the Continue branch carries no event, so a Continue finds nothing to
  // judge against rather than a list that is gone.
  EXPECT_EQ(judge(done), 8);
  EXPECT_TRUE(judge_has_kept(int32_t(node_id(1, 7))));
  EXPECT_EQ(judge_continue(int32_t(node_id(1, 7)), n8), 0);
  // Offered by a sender: entered as the matched response.
  EXPECT_EQ(event_offer(other), 0);
  EXPECT_EQ(event_offer(sprite), n9);
}

TEST(EventResponses, SelectionsTheBuilderWritesSelectAsTheyRead) {
  PieceIcon r1 = response(kRespEvent, "Built", {});
  std::string why;
  ASSERT_TRUE(piece_event_selections({{"Plux Timer", 0, {"Done", "Quit"}}, {"", 20, {}}, {"Plux Clock", 0, {}}}, &r1, &why))
      << why;
  PieceIcon bad = response(kRespEvent, "Bad", {});
  EXPECT_FALSE(piece_event_selections({{"", 0, {}}}, &bad, &why));  // neither a name nor an icon
  EXPECT_FALSE(piece_event_selections({{"Plux Timer", 0, {""}}}, &bad, &why));
  PieceRun r({icon(kKindInteraction, "Q", {r1})});
  ASSERT_TRUE(r.ok());
  const int32_t n8 = int32_t(node_id(1, 8));
  const PluginEvent done{"plux timer", 0, "DONE"}, tick{"Plux Timer", 0, "Tick"}, any_clock{"Plux Clock", 0, "Tick"},
      sprite{"Icon S", int32_t(node_id(1, 20)), "Any"}, other_sprite{"Icon T", int32_t(node_id(1, 21)), "Any"};
  EXPECT_TRUE(event_selects(n8, done));
  EXPECT_FALSE(event_selects(n8, tick));
  EXPECT_TRUE(event_selects(n8, any_clock));
  EXPECT_TRUE(event_selects(n8, sprite));
  EXPECT_FALSE(event_selects(n8, other_sprite));
}

TEST(EventResponses, TheQueueTakesOneEventAPassAndWaitsWhileSuspended) {
  events_reset();
  const PluginEvent done{"Plux Timer", 0, "Done"}, other{"Plux Clock", 0, "Done"};
  EXPECT_EQ(event_post(done), 0);  // nobody listens: dropped, the sender told success
  EXPECT_EQ(event_queue_count(), 0);
  std::string why;
  PieceIcon quiet = response(kRespEvent, "Quiet", {{"branch", 1}, {"suspend_events", 1}});
  ASSERT_TRUE(piece_event_selections({{"Plux Clock", 0, {}}}, &quiet, &why)) << why;
  PieceIcon timer = response(kRespEvent, "Timer", {{"branch", 1}});
  ASSERT_TRUE(piece_event_selections({{"Plux Timer", 0, {}}}, &timer, &why)) << why;
  PieceRun r({icon(kKindInteraction, "Q", {quiet, timer}), icon(kKindCalc, "After")});
  ASSERT_TRUE(r.ok());
  // At most 100 wait; the 101st is refused and the first 100 stay.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(event_post(other), 0);
  EXPECT_EQ(event_post(other), kEventQueueFull);
  EXPECT_EQ(event_queue_count(), 100);
  event_queue_flush();
  EXPECT_EQ(event_queue_count(), 0);
  // The response that suspends events runs: a sent event waits until it is left.
  ASSERT_EQ(event_post(other), 0);
  EXPECT_EQ(event_dispatch_next(), int32_t(node_id(1, 8)));
  EXPECT_EQ(event_post(done), 0);
  EXPECT_EQ(event_queue_count(), 1);
  EXPECT_FALSE(event_queue_pending());
  EXPECT_EQ(event_dispatch_next(), 0);
  EXPECT_EQ(event_queue_count(), 1);
  for (int i = 0; i < 50 && !flow_step(); ++i) {
  }
  // "Quiet" has run and left the interaction: events go on; an event that no armed response
  // selects any more is taken and released without a match, and a new one is dropped.
  EXPECT_EQ(event_armed_count(), 0);
  EXPECT_EQ(event_post(done), 0);
  EXPECT_EQ(event_queue_count(), 1);
  ASSERT_TRUE(event_queue_pending());
  EXPECT_EQ(event_dispatch_next(), 0);
  EXPECT_EQ(event_queue_count(), 0);
}
