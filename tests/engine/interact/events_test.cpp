// Plug-in events as the piece sees them: the event property list, the queue read as EventQueue,
// EventLastMatched globally and per icon, SendEventReply through the plug-in host, the armed
// responses kept in the user records, and the pointer messages of the click module.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../event_queries.h"
#include "interaction_run.h"
#include "build/interactbuild.h"
#include "build/piecebuild.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/lang/listval.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/value.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodeprop.h"

namespace {

constexpr int kEventQueue = 8396, kEventLastMatched = 8397;

PieceIcon event_response(const char* title, const std::vector<PieceEventSelection>& selections, int branch = 1) {
  PieceIcon i = icon(kKindCalc, title);
  i.subtype = kRespEvent;
  std::string why;
  EXPECT_TRUE(piece_icon_set_field(&i, "branch", branch, &why)) << why;
  EXPECT_TRUE(piece_event_selections(selections, &i, &why)) << why;
  return i;
}

class PieceRun : public InteractionRun {
 public:
  explicit PieceRun(std::vector<PieceIcon> children) : InteractionRun(std::move(children), "events_test_") {}
};

// A property of an event list as text (symbols by name, numbers in decimal); "-" when absent.
std::string prop(const ExprValue* event, const char* name) {
  ExprValue p, v;
  value_set_symbol(symbol_from_name(name, 0), &p);
  if (proplist_value_get(event, &p, &v)) return "-";
  std::string out;
  char buf[256] = {};
  if (value_type(&v) == VT_SYMBOL) {
    symbol_name(value_int(&v), buf, sizeof buf);
    out = std::string("#") + buf;
  } else if (value_type(&v) == VT_INT) {
    out = std::to_string(value_int(&v));
  } else if (value_type(&v) == VT_TEXT) {
    TextLock lock(&v);
    out = lock.get() ? lock.get() : "";
  }
  value_free(&v);
  return out;
}

// Each property name of an event list, in order.
std::vector<std::string> prop_names(const ExprValue* event) {
  std::vector<std::string> out;
  for (int i = 1; i <= list_value_count(event); ++i) {
    ExprValue p;
    if (proplist_value_prop_at(event, i, &p)) break;
    char buf[256] = {};
    symbol_name(value_int(&p), buf, sizeof buf);
    out.push_back(buf);
    value_free(&p);
  }
  return out;
}

struct Reply {
  int32_t sender, symbol, refcon, value;
};
std::vector<Reply> g_replies;

}  // namespace

TEST(EventValues, QueueLastMatchedAndReplies) {
  PieceRun r({icon(kKindInteraction, "Q", {event_response("Timer", {{"Plux Timer", 0, {"Done"}}})}),
              icon(kKindCalc, "After")});
  ASSERT_TRUE(r.ok());
  const int32_t inter = int32_t(node_id(1, 7)), resp = int32_t(node_id(1, 8));
  ExprValue v;
  sysvar_get(0, kEventQueue, 0, &v);
  EXPECT_TRUE(value_is_empty(&v)) << "no event queued yet";
  sysvar_get(0, kEventLastMatched, 0, &v);
  EXPECT_NE(value_type(&v), VT_EVENT);

  // Three arguments, the sender's table naming two; a reply is asked for.
  ExprValue args[3];
  value_set_int(7, &args[0]);
  ASSERT_TRUE(value_set_text(&args[1], "seven"));
  value_set_int(9, &args[2]);
  const char* names[3] = {"Count", "Label", nullptr};
  PluginEvent done{"Plux Timer", 0, "Done", 4242, 3, args, names, true, 77};
  PluginEvent quiet{"Plux Timer", 0, "Done", 4243};  // no reply wanted
  ASSERT_EQ(event_post(done), 0);
  ASSERT_EQ(event_post(quiet), 0);
  value_free(&args[1]);

  ExprValue queue;
  sysvar_get(0, kEventQueue, 0, &queue);
  ASSERT_EQ(value_type(&queue), VT_LIST);
  ASSERT_EQ(list_value_count(&queue), 2);
  ExprValue first;
  ASSERT_EQ(list_value_get_at(&queue, 1, &first), 0);
  EXPECT_EQ(value_type(&first), VT_EVENT);
  EXPECT_EQ(prop_names(&first), (std::vector<std::string>{"__Sender", "__SenderPluxName", "__EventName", "__NumArgs",
                                                          "Count", "Label", "arg2", "__ReplyRefcon"}));
  EXPECT_EQ(prop(&first, "__SenderPluxName"), "Plux Timer");
  EXPECT_EQ(prop(&first, "__EventName"), "#Done");
  EXPECT_EQ(prop(&first, "Label"), "seven");
  EXPECT_EQ(prop(&first, "arg2"), "9");
  value_free(&first);

  // Taken: EventLastMatched is the event, globally, for the response and for the interaction.
  EXPECT_EQ(event_dispatch_next(), resp);
  EXPECT_EQ(list_value_count(&queue), 1);
  for (int32_t at : {0, resp, inter}) {
    ExprValue m;
    sysvar_get(0, kEventLastMatched, at, &m);
    ASSERT_EQ(value_type(&m), VT_EVENT) << at;
    EXPECT_EQ(prop(&m, "__NumArgs"), "3") << at;
    EXPECT_EQ(prop(&m, "__ReplyRefcon"), "77") << at;
  }
  ExprValue none;
  sysvar_get(0, kEventLastMatched, int32_t(node_id(1, 9)), &none);
  EXPECT_NE(value_type(&none), VT_EVENT) << "an icon that matched nothing";

  // SendEventReply goes to the sender with its reply reference; without one, or with the sender
  // cleared, nothing is sent.
  const PluginServices saved = plugin_services();
  PluginServices fake = saved;
  g_replies.clear();
  fake.event_reply = [](int32_t sender, int32_t symbol, const ExprValue* value, int32_t refcon) {
    g_replies.push_back(Reply{sender, symbol, refcon, value_int(value)});
  };
  services_install(fake);
  ExprValue matched;
  sysvar_get(0, kEventLastMatched, 0, &matched);
  ExprValue call[2];
  ASSERT_EQ(value_copy(&call[0], &matched), 0);
  value_set_int(5, &call[1]);
  ExprValue result;
  sysfn_call_by_id(0, kSysFnFirst + 241, 2, call, &result);
  ASSERT_EQ(g_replies.size(), 1u);
  EXPECT_EQ(g_replies[0].sender, 4242);
  EXPECT_EQ(g_replies[0].symbol, symbol_from_name("Done", 0));
  EXPECT_EQ(g_replies[0].refcon, 77);
  EXPECT_EQ(g_replies[0].value, 5);
  ExprValue sender, zero;
  value_set_symbol(symbol_from_name("__Sender", 0), &sender);
  value_set_int(0, &zero);
  // A number no sender has: nobody is called.
  ExprValue forged;
  value_set_int(4244, &forged);
  ASSERT_EQ(proplist_value_set(&call[0], &sender, &forged), 0);
  EXPECT_EQ(event_send_reply(&call[0], &call[1]), 0);
  ASSERT_EQ(proplist_value_set(&call[0], &sender, &zero), 0);
  EXPECT_EQ(event_send_reply(&call[0], &call[1]), 0);
  value_free(&call[0]);
  ExprValue second;
  ASSERT_EQ(list_value_get_at(&queue, 1, &second), 0);
  EXPECT_EQ(prop(&second, "__ReplyRefcon"), "-");
  EXPECT_EQ(event_send_reply(&second, &call[1]), 0);
  value_free(&second);
  EXPECT_EQ(g_replies.size(), 1u);
  services_install(saved);

  // A script may leave anything in the queue: what is not an event list is dropped unjudged.
  event_queue_flush();
  ExprValue junk;
  value_set_int(3, &junk);
  ASSERT_EQ(list_value_append(&queue, &junk), 0);
  EXPECT_EQ(event_dispatch_next(), 0);
  EXPECT_EQ(event_queue_count(), 0);
}

TEST(EventValues, ResetReportsTheLastMatchedEventAndArmedSetRoundTrips) {
  PieceRun r({icon(kKindInteraction, "Q",
                   {event_response("A", {{"Plux A", 0, {}}}, 0), event_response("B", {{"Plux B", 0, {}}}, 0)})});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(event_armed_count(), 2);
  uint32_t size = 0;
  MemHandle h = events_save_armed(&size);
  ASSERT_TRUE(h);
  ASSERT_EQ(size, 8u);
  // A damaged block: an id that is no event response, one past the end, and a repeat are dropped.
  std::vector<uint8_t> bytes(mem_addr_as<uint8_t>(h), mem_addr_as<uint8_t>(h) + size);
  mem_free_handle(h);
  for (uint32_t bad : {uint32_t(node_id(1, 7)), 0xFFFFFFFFu, le::u32(bytes.data())}) {
    bytes.resize(bytes.size() + 4);
    le::put32(bytes.data() + bytes.size() - 4, bad);
  }
  bytes.push_back(0xAB);  // a torn entry
  events_restore_armed(mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size())), uint32_t(bytes.size()));
  EXPECT_EQ(event_armed_count(), 2);

  ASSERT_EQ(event_offer(PluginEvent{"Plux B", 0, "Go"}), int32_t(node_id(1, 9)));
  varchg_clear();
  ASSERT_EQ(var_reset_all(), 0);
  EXPECT_TRUE(varchg_test(kEventLastMatched)) << "the event-value slots held an event";

  events_restore_armed(MemHandle{}, 0);
  EXPECT_EQ(event_armed_count(), 0);
}

namespace {
struct Sent {
  int32_t icon;
  int message;
};
std::vector<Sent> g_sent;
int32_t g_under = 0;  // the icon whose object lies under the pointer (0: none)
}  // namespace

TEST(PointerMessages, EnteredWithinAndLeftGoToTheObjectsUnderThePointer) {
  click_reset();
  const PresentationServices saved = presentation_services();
  PresentationServices fake = saved;
  static int tracking = 0;
  fake.pointer_tracking = [] { return tracking; };
  fake.icon_obj_find_at_point = [](int32_t, int32_t, int32_t* icon, uint16_t* kind) {
    *icon = g_under;
    *kind = 0;
    return g_under ? 1 : 0;
  };
  fake.pointer_message = [](int32_t icon, int, int message, int32_t, int32_t) {
    g_sent.push_back(Sent{icon, message});
    return int32_t(0);
  };
  services_install(fake);
  g_sent.clear();
  g_under = 5;
  click_mouse_move(10, 10);
  EXPECT_TRUE(g_sent.empty()) << "no object asks for pointer messages";
  tracking = 1;
  click_mouse_move(10, 10);  // 5 entered
  click_mouse_move(11, 10);  // within 5
  g_under = 6;
  click_mouse_move(30, 10);  // left 5, entered 6
  g_under = 0;
  click_mouse_move(90, 90);  // left 6
  click_mouse_move(91, 90);  // over nothing: nothing is sent
  services_install(saved);
  tracking = 0;
  const std::vector<std::pair<int32_t, int>> want = {{5, 79}, {5, 81}, {5, 80}, {6, 79}, {6, 80}};
  ASSERT_EQ(g_sent.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(g_sent[i].icon, want[i].first) << i;
    EXPECT_EQ(g_sent[i].message, want[i].second) << i;
  }
  click_reset();
}

namespace {
// Two senders as the plug-in host would tell them: a timer with two events and a network sender.
int32_t fake_sender_info(int32_t what, int32_t n, int32_t m, char* text, int32_t size) {
  struct Event {
    const char *name, *description;
    int args;
  };
  struct Sender {
    const char* name;
    std::vector<Event> events;
  };
  static const std::vector<Sender> senders = {
      {"Plux Timer", {{"Tick", "Tick Count, Label -- one tick", 2}, {"Replied", "Replied value", 1}}},
      {"Plux Net", {{"Message", "Message Body", 1}}}};
  if (text && size > 0) text[0] = 0;
  if (what == 0) return int32_t(senders.size());
  if (n < 1 || size_t(n) > senders.size()) return -1;
  const Sender& s = senders[size_t(n - 1)];
  if (what == 1) return std::snprintf(text, size_t(size), "%s", s.name);
  if (what == 2) return int32_t(s.events.size());
  if (m < 1 || size_t(m) > s.events.size()) return -1;
  const Event& e = s.events[size_t(m - 1)];
  std::snprintf(text, size_t(size), "%s", what == 3 ? e.name : e.description);
  return what == 3 ? e.args : 0;
}

// The tags of the entries of a response's selections by sender name.
std::vector<uint16_t> named_tags(int32_t response) {
  std::vector<uint16_t> tags;
  NodePropLock p(NodeId(response), 77);
  for (uint32_t at = 0; p && at + 4 <= p.length(); at += 4 + ((le::u16(p.data() + at + 2) + 1u) & ~1u))
    tags.push_back(le::u16(p.data() + at));
  return tags;
}

}  // namespace

TEST(EventSelectionQueries, SendersEventsSelectionsAndArming) {
  PieceRun run({icon(kKindInteraction, "Q", {event_response("Timer", {{"Plux Timer", 0, {"Tick"}}}, 0)})});
  ASSERT_TRUE(run.ok());
  const int32_t inter = int32_t(node_id(1, 7)), resp = int32_t(node_id(1, 8));
  const SenderQueries queries(fake_sender_info);  // over the two senders above

  struct Case {
    std::vector<int32_t> values;
    const char* text;
  };
  const std::vector<Case> reads = {
      {{0}, "2"},
      {{1, 1}, "Plux Timer"},
      {{1, 2}, "Plux Net"},
      {{1, 3}, ""},  // no such sender
      {{2, 1}, "2"},
      {{2, 0}, ""},
      {{3, 1, 1}, "Tick,2"},
      {{3, 2, 1}, "Message,1"},
      {{3, 1, 3}, ""},  // no such event
      {{4, 1, 1}, "Tick Count, Label -- one tick"},
      {{5, 1, 1, resp}, "1"},
      {{5, 1, 2, resp}, "0"},
      {{5, 2, 1, resp}, "0"},
      {{5, 1, 1, inter}, ""},  // not an event response
      {{5, 1, 1}, ""},         // a value missing
      {{10}, ""},              // no such query
      {{-1}, ""},
      {{}, ""},
  };
  for (const Case& c : reads) EXPECT_EQ(backdoor12(c.values), c.text) << ::testing::PrintToString(c.values);

  // Selections edited: a name added to an entry, a new entry on the next free tag, the last name
  // of an entry removed with its entry, a whole sender selected and removed.
  const std::vector<Case> edits = {
      {{6, 1, 2, resp, 1}, "1"}, {{5, 1, 2, resp}, "1"}, {{5, 1, 1, resp}, "1"},
      {{6, 1, 1, resp, 0}, "1"}, {{5, 1, 1, resp}, "0"}, {{5, 1, 2, resp}, "1"},
      {{6, 2, 1, resp, 1}, "1"}, {{5, 2, 1, resp}, "1"},
      {{6, 1, 2, resp, 0}, "1"}, {{5, 1, 2, resp}, "0"},
      {{6, 1, 0, resp, 1}, "1"}, {{5, 1, 1, resp}, "1"}, {{5, 1, 2, resp}, "1"},
      {{6, 1, 1, resp, 2}, ""},  // a flag neither 0 nor 1
      {{6, 1, 9, resp, 1}, ""},  // no such event
  };
  for (const Case& c : edits) EXPECT_EQ(backdoor12(c.values), c.text) << ::testing::PrintToString(c.values);
  EXPECT_EQ(named_tags(resp), (std::vector<uint16_t>{2, 3})) << "the net entry on tag 2, the timer again on 3";
  // What the queries wrote is what the judge reads: the timer's Replied is taken by the response.
  EXPECT_TRUE(event_selects(resp, PluginEvent{"Plux Timer", 0, "Replied"}));
  EXPECT_EQ(backdoor12({6, 1, 0, resp, 0}), "1");
  EXPECT_EQ(backdoor12({6, 2, 1, resp, 0}), "1");
  EXPECT_TRUE(named_tags(resp).empty());
  EXPECT_FALSE(event_selects(resp, PluginEvent{"Plux Net", 0, "Message"}));

  // Arming and the suspend option.
  ASSERT_EQ(event_armed_count(), 1);
  EXPECT_EQ(backdoor12({7, resp, 0}), "1");
  EXPECT_EQ(event_armed_count(), 0);
  EXPECT_EQ(backdoor12({7, resp, 1}), "1");
  EXPECT_EQ(event_armed_count(), 1);
  EXPECT_EQ(backdoor12({7, inter, 1}), "");
  EXPECT_EQ(event_armed_count(), 1);
  EXPECT_EQ(backdoor12({8, resp}), "1");
  EXPECT_EQ(node_get_prop(NodeId(resp), 0x1010780), 1);
  EXPECT_EQ(backdoor12({9, resp}), "1");
  EXPECT_EQ(node_get_prop(NodeId(resp), 0x1010780), 0);
}

namespace {
// An event named by its symbol (the form the queue hands the judge, whose answers are kept) or
// by its text alone (always worked out afresh).
PluginEvent named(const char* sender, const char* event, bool by_symbol, int32_t icon = 0) {
  PluginEvent e{sender, icon, event};
  if (by_symbol) e.event_symbol = symbol_from_name(event, 0);
  return e;
}

// Sends the timer's event and lets the engine take it: the response entered (0: none).
int32_t send_and_take(const char* event) {
  PluginEvent e{"Plux Timer", 0, event, 4242};
  EXPECT_EQ(event_post(e), 0);
  const int32_t entered = event_dispatch_next();
  event_queue_flush();
  for (int i = 0; i < 50 && !flow_step(); ++i) {
  }
  return entered;
}

void set_suspended(int on) {
  ExprValue v;
  value_set_int(on, &v);
  sysvar_set(0, 8398, 0, &v);
}
}  // namespace

TEST(EventCaches, KeptAnswersMatchFreshOnesAndNeverOutliveAnEditOrTheStore) {
  PieceRun run({icon(kKindInteraction, "Q",
                     {event_response("Timer", {{"Plux Timer", 0, {"Tick"}}}, 0),
                      event_response("Any", {{"Plux Net", 0, {}}, {"", 20, {"Moved"}}}, 0)}),
                icon(kKindCalc, "S")});
  ASSERT_TRUE(run.ok());
  const int32_t timer = int32_t(node_id(1, 8)), any = int32_t(node_id(1, 9)), sprite = int32_t(node_id(1, 20));
  struct Case {
    const char *sender, *event;
    int32_t icon;
    bool timer, any;
  };
  const std::vector<Case> cases = {
      {"Plux Timer", "Tick", 0, true, false},  {"PLUX TIMER", "tick", 0, true, false},
      {"Plux Timer", "Tock", 0, false, false}, {"Plux Net", "Tick", 0, false, true},
      {"Plux Net", "Anything", 0, false, true}, {"Icon S", "Moved", sprite, false, true},
      {"Icon S", "Other", sprite, false, false}, {"Icon S", "Moved", 0, false, false},
  };
  // Asked twice over, so that the second answer is the kept one.
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& c : cases)
      for (const auto& [response, want] : {std::pair{timer, c.timer}, std::pair{any, c.any}}) {
        const std::string what = std::string(c.sender) + " " + c.event + " pass " + std::to_string(pass);
        EXPECT_EQ(event_selects(response, named(c.sender, c.event, false, c.icon)), want) << what;
        EXPECT_EQ(event_selects(response, named(c.sender, c.event, true, c.icon)), want) << what;
      }

  // A selection added and removed through the diagnostic selector is judged at once, though the
  // old answer about it was kept.
  {
    const SenderQueries queries(fake_sender_info);  // over the two senders above
    EXPECT_EQ(send_and_take("Replied"), 0) << "not selected yet";
    ASSERT_EQ(backdoor12({6, 1, 2, timer, 1}), "1");
    EXPECT_EQ(send_and_take("Replied"), timer);
    EXPECT_EQ(send_and_take("Tick"), timer);
    ASSERT_EQ(backdoor12({6, 1, 1, timer, 0}), "1");
    EXPECT_EQ(send_and_take("Tick"), 0) << "Tick was taken out of the selection";
  }

  // The same response number standing for other selections (as after a jump to another piece):
  // once the variable store starts fresh, nothing kept about the old ones answers.
  ASSERT_TRUE(event_selects(any, named("Plux Net", "Message", true)));
  ASSERT_EQ(node_prop_set_data(NodeId(any), 77, nullptr, 0), 0);
  ASSERT_EQ(var_reset_all(), 0);
  EXPECT_FALSE(event_selects(any, named("Plux Net", "Message", true)));
  EXPECT_TRUE(event_selects(any, named("Icon S", "Moved", true, sprite))) << "its selection by icon stays";

  // EventsSuspended is read once and kept until it is set again, or the store starts fresh.
  ASSERT_EQ(event_post(PluginEvent{"Plux Timer", 0, "Replied", 4242}), 0);
  EXPECT_TRUE(event_queue_pending());
  set_suspended(1);
  EXPECT_FALSE(event_queue_pending()) << "suspended by the script";
  EXPECT_EQ(event_dispatch_next(), 0);
  EXPECT_EQ(event_queue_count(), 1) << "kept while suspended";
  set_suspended(0);
  EXPECT_TRUE(event_queue_pending());
  set_suspended(1);
  ASSERT_EQ(var_reset_all(), 0);
  EXPECT_TRUE(event_queue_pending()) << "a fresh store holds no suspension";
  EXPECT_EQ(event_dispatch_next(), timer);
}
