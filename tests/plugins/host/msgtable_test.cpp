// Message tables: the handlers a scripting plug-in declares and the events a sender describes.
#include <gtest/gtest.h>

#include <string>

#include "plugins/msgtable.h"

using plux::HandlerKind;

namespace {

std::string args_of(const plux::HandlerDesc& h) {
  std::string s;
  for (const auto& a : h.args) s += (s.empty() ? "" : " ") + a.name + ":" + std::to_string(a.type);
  return s;
}

}  // namespace

TEST(MessageTable, HandlersOfAPlux) {
  const std::string text =
      "  plux Counter -- counts things\r\n"
      "new object self, integer start\r\n"
      "forget\r\n"
      "add integer n -- adds n\r\n"
      "* Twice x\r\n"
      "+ /Total string label list items * rest\r\n";
  plux::MessageTable t;
  plux::TableError e;
  ASSERT_TRUE(plux::msgtable_parse(text.data(), uint32_t(text.size()), &t, &e));
  EXPECT_EQ(t.plux_name, "Counter");
  const struct {
    const char* name;
    HandlerKind kind;
    int count;
    const char* args;
    const char* prototype;
  } want[] = {
      {"new", HandlerKind::kInstance, 2, "self:4 start:0", "NewObject(\"Counter\", start)  -- create a new instance of Plux Counter"},
      {"forget", HandlerKind::kInstance, 0, "", "DeleteObject(object)  -- delete an instance of Plux Counter"},
      {"add", HandlerKind::kInstance, 1, "n:0", "CallObject(object, \"add\", n) -- adds n"},
      {"Twice", HandlerKind::kGlobal, 1, "x:5", "Twice(x)"},
      {"Total", HandlerKind::kPlux, 3, "label:2 items:10 rest:6",
       "CallParentObject(\"Counter\", \"Total\", \"label\", items[, *])"},
  };
  ASSERT_EQ(t.handlers.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& h = t.handlers[i];
    EXPECT_EQ(h.name, want[i].name);
    EXPECT_EQ(h.kind, want[i].kind) << h.name;
    EXPECT_EQ(h.ordinal, int(i)) << h.name;
    EXPECT_EQ(h.arg_count, want[i].count) << h.name;
    EXPECT_EQ(args_of(h), want[i].args) << h.name;
    EXPECT_EQ(h.prototype, want[i].prototype) << h.name;
  }
}

TEST(MessageTable, TablesThatFail) {
  const struct {
    const char* text;
    int sub;
  } cases[] = {
      {"", 13},                          // no header
      {"plugin Counter\r\nnew object o\r\n", 13},
      {"plux\r\n", 13},                  // no name
      {"plux Counter\r\nadd integer n\r\n", 9},  // the first entry is not "new"
      {"plux Counter\r\nnew integer n\r\n", 9},  // "new" without an object first
      {"plux Counter\r\nnew object o\r\n* , x\r\n", 9},  // an entry without a name
  };
  for (const auto& c : cases) {
    plux::MessageTable t;
    plux::TableError e;
    EXPECT_FALSE(plux::msgtable_parse(c.text, uint32_t(std::string(c.text).size()), &t, &e)) << c.text;
    EXPECT_EQ(e.sub, c.sub) << c.text;
  }
}

TEST(MessageTable, EventTablesAndBounds) {
  const std::string text = "-- events\r\nTick Count, string Label -- a tick\r\nReplied value\r\n";
  auto events = plux::msgtable_parse_events(text.data(), uint32_t(text.size()), "Timer");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(args_of(events[0]), "Count:5 Label:2");  // a bare first argument of an event is "any"
  EXPECT_EQ(events[0].kind, HandlerKind::kEvent);
  EXPECT_EQ(events[0].prototype, "Tick(Count, \"Label\") -- a tick");
  EXPECT_EQ(args_of(events[1]), "value:5");
  // The reader stops at the size it is given, in the middle of a word too.
  events = plux::msgtable_parse_events(text.data(), 14, "Timer");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "Tic");
  // 40 arguments: 32 are kept and the count becomes 0.
  std::string many = "Many";
  for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i);
  events = plux::msgtable_parse_events(many.data(), uint32_t(many.size()), "Timer");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].args.size(), 32u);
  EXPECT_EQ(events[0].arg_count, 0);
}
