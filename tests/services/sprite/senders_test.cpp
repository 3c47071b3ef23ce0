// The event-selection queries of BackDoor 12 over the senders a piece can choose from: a sprite
// icon whose asset type (tests/plux/sprite.c) has an event table, listed as "Icon " and its title
// and selected by its icon, then the classes whose class table names the event-sender interface,
// listed as "Plux " and their name and selected by name: the timer (tests/plux/timer.c), which has
// sent nothing, and the sprite's own class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../../engine/event_queries.h"
#include "../../engine/open_piece.h"
#include "build/interactbuild.h"
#include "engine/interact/interact.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/file/host_path.h"
#include "plugins/host.h"
#include "plugins/senders.h"
#include "script/functions/sysfn.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"

using namespace plux;

namespace {

namespace fs = std::filesystem;

const std::string kPluxs = std::string(Q5W_BINARY_DIR) + "/plux/senders-player/PLUXS";
constexpr int kSprite = 14, kCalc = 8, kInteraction = 4, kEventResponse = 12;

PieceIcon sprite_icon(const char* title, const char* type) {
  PieceIcon i = icon(kSprite, title);
  if (type) i.props.emplace_back(74, std::vector<uint8_t>(type, type + std::strlen(type) + 1));
  i.props.emplace_back(5, std::vector<uint8_t>{10, 0, 10, 0});
  return i;
}

PieceIcon response(const char* title) {
  PieceIcon i = icon(kCalc, title);
  i.subtype = kEventResponse;
  std::string why;
  EXPECT_TRUE(piece_icon_set_field(&i, "branch", 1, &why)) << why;
  return i;
}

// Icons 7.. of the piece: "Ball" (TestSprite), "Untyped" and "Stranger" (no type, a type nobody
// registers: no senders), the interaction "Wait" with the event response "Listen", and "End".
PieceDescription piece() {
  PieceDescription d;
  d.root = icon(6, "Main",
                {sprite_icon("Ball", "TestSprite"), sprite_icon("Untyped", nullptr), sprite_icon("Stranger", "NoSuchType"),
                 icon(kInteraction, "Wait", {response("Listen")}), icon(kCalc, "End")});
  return d;
}
constexpr int32_t kBall = 0x10007, kWait = 0x1000A, kListen = 0x1000B, kEnd = 0x1000C;

// A response's selections in property 77 or 78, as "tag:sender[event,...]" with an icon sender
// written as its number.
std::string selections(int32_t r, uint16_t property) {
  std::string out;
  NodePropLock p(NodeId(r), property);
  for (uint32_t at = 0; p && at + 4 <= p.length();) {
    const uint16_t tag = le::u16(p.data() + at), len = le::u16(p.data() + at + 2);
    const uint8_t* sel = p.data() + at + 4;
    out += (out.empty() ? "" : " ") + std::to_string(tag) + ":";
    std::string names;
    for (uint32_t k = 0; k + 4 <= len;) {
      const uint16_t t = le::u16(sel + k), n = le::u16(sel + k + 2);
      if (t == 1 && property == 78) out += std::to_string(le::u16(sel + k + 4));
      else if (t == 1) out += reinterpret_cast<const char*>(sel + k + 4);
      else names += (names.empty() ? "" : ",") + std::string(reinterpret_cast<const char*>(sel + k + 4));
      k += 4 + n + (n & 1);
    }
    out += "[" + names + "]";
    at += 4 + len + (len & 1);
  }
  return out;
}

struct Case {
  std::vector<int32_t> values;
  const char* text;
};

struct SendersFixture : ::testing::Test {
  fs::path dir;
  std::optional<SenderQueries> queries;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("q5w-senders-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string folder, cache;
    ASSERT_TRUE(windows_path_from_host(kPluxs, &folder));
    ASSERT_TRUE(windows_path_from_host((dir / "Run32Q50.mch").string(), &cache));
    folder += "\\";
    engine_test_start();
    vux_test_folders(folder.c_str(), cache.c_str());
    ASSERT_EQ(vux_session_start(), VUX_OK);
    queries.emplace(sender_info);
  }
  void TearDown() override {
    queries.reset();
    senders_clear();
    vux_session_stop();
    vux_test_folders(nullptr, nullptr);
    fs::remove_all(dir);
  }
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(backdoor12(c.values), c.text) << ::testing::PrintToString(c.values);
  }
};

TEST_F(SendersFixture, SpriteIconsComeFirstThenSenderClassesThatNeverSent) {
  OpenPiece p(piece(), "senders_list", nullptr);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(sender_count(), 0) << "nothing has sent an event";
  check({
      {{0}, "3"},
      {{1, 1}, "Icon Ball"},
      {{1, 2}, "Plux Timer"},
      {{1, 3}, "Plux TestSprite"},
      {{2, 1}, "2"},
      {{2, 2}, "2"},
      {{3, 1, 1}, "Clicked,1"},
      {{3, 1, 2}, "Key,1"},
      {{3, 2, 1}, "Tick,2"},
      {{3, 2, 2}, "Replied,1"},
      {{3, 3, 1}, "Clicked,1"},
      {{4, 1, 2}, "Key(code)"},
      {{4, 2, 1}, "Tick(Count, \"Label\") -- one tick"},
      // No such sender or event: the empty text.
      {{1, 0}, ""},
      {{1, 4}, ""},
      {{1, -1}, ""},
      {{2, 4}, ""},
      {{3, 1, 3}, ""},
      {{3, 1, 0}, ""},
      {{3, 4, 1}, ""},
      {{4, 2, 3}, ""},
      {{4, 0, 1}, ""},
      {{3, 1}, ""},  // a value missing
  });
  // Asked again, the same objects answer: the timer's class object is made once.
  EXPECT_EQ(backdoor12({1, 2}), "Plux Timer");
  EXPECT_EQ(sender_count(), 0) << "listing a sender does not make it a live one";
}

TEST_F(SendersFixture, SelectionsOfAnIconGoByIconAndOfAPluxByName) {
  OpenPiece p(piece(), "senders_select", nullptr);
  ASSERT_TRUE(p.ok());
  check({
      {{5, 1, 1, kListen}, "0"},
      {{6, 1, 1, kListen, 1}, "1"},  // Ball's Clicked
      {{5, 1, 1, kListen}, "1"},
      {{5, 1, 2, kListen}, "0"},
      {{6, 2, 1, kListen, 1}, "1"},  // the timer's Tick
      {{5, 2, 1, kListen}, "1"},
      {{5, 2, 2, kListen}, "0"},
      {{6, 1, 2, kListen, 1}, "1"},  // Ball's Key joins its entry
  });
  EXPECT_EQ(selections(kListen, 78), "1:7[Clicked,Key]");
  EXPECT_EQ(selections(kListen, 77), "1:Plux Timer[Tick]");
  // The judge reads what the queries wrote: Ball's events by its icon whatever the name they
  // carry; the timer's by name.
  EXPECT_TRUE(event_selects(kListen, PluginEvent{"Icon Renamed", kBall, "Key"}));
  EXPECT_FALSE(event_selects(kListen, PluginEvent{"Icon Ball", 0, "Key"}));
  EXPECT_TRUE(event_selects(kListen, PluginEvent{"plux timer", 0, "TICK"}));

  check({
      {{6, 1, 1, kListen, 0}, "1"},
      {{5, 1, 1, kListen}, "0"},
      {{5, 1, 2, kListen}, "1"},
      {{6, 1, 2, kListen, 0}, "1"},  // its last event: the entry goes
      {{5, 1, 2, kListen}, "0"},
      {{6, 1, 1, kListen, 0}, "1"},  // removing what is not there changes nothing
      {{6, 1, 0, kListen, 1}, "1"},  // every event of Ball, on the next free tag
      {{5, 1, 1, kListen}, "1"},
      {{5, 1, 2, kListen}, "1"},
  });
  EXPECT_EQ(selections(kListen, 78), "1:7[]");
  check({{{6, 1, 0, kListen, 0}, "1"}, {{6, 2, 1, kListen, 0}, "1"}, {{5, 1, 1, kListen}, "0"}});
  EXPECT_EQ(selections(kListen, 78), "");
  EXPECT_EQ(selections(kListen, 77), "");

  // Bad sender, event, response or flag: the empty text, and nothing is written.
  check({
      {{5, 4, 1, kListen}, ""},
      {{5, 1, 3, kListen}, ""},
      {{5, 1, 0, kListen}, ""},
      {{5, 1, 1, kWait}, ""},
      {{5, 1, 1, kEnd}, ""},
      {{5, 1, 1, 0}, ""},
      {{5, 1, 1, 0x1FFFF}, ""},
      {{6, 0, 1, kListen, 1}, ""},
      {{6, 1, 9, kListen, 1}, ""},
      {{6, 1, 1, kEnd, 1}, ""},
      {{6, 1, 1, kListen, 2}, ""},
      {{6, 2, 1, kListen}, ""},
      {{7, kEnd, 1}, ""},
      {{7, -1, 1}, ""},
      {{8, kWait}, ""},
      {{9, 0}, ""},
  });
  EXPECT_EQ(selections(kListen, 78), "");
  EXPECT_EQ(selections(kListen, 77), "");
}

}  // namespace
