// Events sent through the table of live senders: the property names of their arguments (from
// the sender's event table, else "arg" and the index), also when asked again, after the variable
// store changed, and from a sender whose table is not the first one's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "plugins/senders.h"
#include "q5w/plux.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/symdict.h"
#include "script/lang/value.h"
#include "script/vars/varsave.h"
#include "../../support/fake_sender.h"

namespace {

using TestSender = fake_sender::Sender;

// What reached the piece's queue: the sender's name, the event and the argument property names.
std::vector<std::string> g_posted;

std::string symbol_text(int32_t symbol) {
  char buf[256] = {};
  return symbol_name(symbol, buf, sizeof buf) ? buf : "?";
}

struct Senders : ::testing::Test {
  EngineServices saved;
  void SetUp() override {
    ASSERT_EQ(symdict_create(), 0);
    saved = engine_services();
    EngineServices e = saved;
    e.plugin_event_post = [](const char* sender, int32_t event, int32_t, int32_t, int argc, const ExprValue*,
                             const int32_t* arg_symbols, int, int32_t) {
      std::string line = std::string(sender) + " " + symbol_text(event) + ":";
      for (int i = 0; i < argc; ++i) line += " " + symbol_text(arg_symbols[i]);
      g_posted.push_back(line);
      return int32_t(0);
    };
    services_install(e);
    g_posted.clear();
  }
  void TearDown() override {
    plux::senders_clear();
    services_install(saved);
  }
};

VuxResult send(TestSender* s, const char* event, int count) {
  VuxValue args[3] = {{VUX_VALUE_INT, 0, 1}, {VUX_VALUE_INT, 0, 2}, {VUX_VALUE_INT, 0, 3}};
  return plux::sender_post_event(symbol_from_name(event, 0), reinterpret_cast<VuxUnknown*>(&s->iface), count, args,
                                 false, 0);
}

}  // namespace

TEST_F(Senders, ArgumentsAreNamedByTheSendersTableEveryTime) {
  static TestSender timer = fake_sender::make("Timer", "Done Count, Label -- done\r\nTick -- tick\r\n");
  static TestSender clock = fake_sender::make("Clock", "Done Hour -- the hour\r\n");
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(send(&timer, "Done", 3), VUX_OK);
    ASSERT_EQ(send(&timer, "DONE", 1), VUX_OK);
    ASSERT_EQ(send(&timer, "Tick", 2), VUX_OK);
    ASSERT_EQ(send(&clock, "Done", 2), VUX_OK);
    ASSERT_EQ(send(&timer, "#Done", 1), VUX_OK);
    ASSERT_EQ(send(&timer, "Gone", 1), VUX_OK);
    if (round == 0) varstore_release();  // the store changes between the rounds
  }
  const std::vector<std::string> once = {"Plux Timer Done: Count Label arg2", "Plux Timer Done: Count",
                                         "Plux Timer Tick: arg0 arg1",        "Plux Clock Done: Hour arg1",
                                         "Plux Timer Done: Count",            "Plux Timer Gone: arg0"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(g_posted, twice);
  // A refused event: a symbol that names nothing, too many arguments.
  VuxValue v{VUX_VALUE_INT, 0, 1};
  EXPECT_EQ(plux::sender_post_event(999999, reinterpret_cast<VuxUnknown*>(&timer.iface), 1, &v, false, 0),
            VUX_E_NOT_FOUND);
  EXPECT_EQ(plux::sender_post_event(symbol_from_name("Done", 0), reinterpret_cast<VuxUnknown*>(&timer.iface), 33, &v,
                                    false, 0),
            VUX_E_NOT_FOUND);
  EXPECT_EQ(g_posted.size(), twice.size());
}
