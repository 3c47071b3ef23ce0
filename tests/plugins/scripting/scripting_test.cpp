// The scripting bridge with the test plug-ins of tests/plux/scripting.c: the tables read from a
// plug-in folder (clashing names refused and reported), objects made, called and forgotten with
// the bridge's reports as the user sees them, and the saved block of objects restored under its
// numbers, also when it is cut short or damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend/headless/headless.h"
#include "platform/backend/headless/script.h"
#include "platform/file/host_path.h"
#include "plugins/host.h"
#include "plugins/installed.h"
#include "plugins/scripting.h"
#include "script/lang/symdict.h"

using namespace plux;

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = std::string(Q5W_BINARY_DIR) + "/plux/scripting-player/PLUXS";
const std::string kTwins = std::string(Q5W_BINARY_DIR) + "/plux/scripting-twins";

struct Bridge : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    headless_reset();
    ASSERT_EQ(symdict_create(), 0);  // asset types are listed by their symbols
    dir = fs::temp_directory_path() / ("q5w-scripting-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    vrbo_stop();
    vux_session_stop();
    vux_test_folders(nullptr, nullptr);
    vrbo_errors_reset();
    symdict_term();
    fs::remove_all(dir);
  }
  void start(const std::string& folder) {
    std::string w, cache;
    ASSERT_TRUE(windows_path_from_host(folder, &w));
    ASSERT_TRUE(windows_path_from_host(dir.string(), &cache));
    w += "\\";
    cache += "\\Run32Q50.mch";
    vux_test_folders(w.c_str(), cache.c_str());
    ASSERT_EQ(vux_session_start(), VUX_OK);
    vrbo_start();
  }
  // The texts of the message boxes shown since the last call.
  std::vector<std::string> boxes() {
    std::vector<std::string> out;
    const auto& all = headless_message_boxes();
    for (size_t i = seen; i < all.size(); ++i) out.push_back(all[i].text);
    seen = all.size();
    return out;
  }
  size_t seen = 0;
};

ExprValue int_value(int32_t n) {
  ExprValue v;
  value_init(&v);
  value_set_int(n, &v);
  return v;
}
ExprValue text_value(const char* t) {
  ExprValue v;
  value_init(&v);
  value_set_text(&v, t);
  return v;
}
std::string text_of(ExprValue* v) {
  value_convert(v, VT_TEXT);
  std::string s;
  if (const char* t = value_text_lock(v)) s.assign(t, value_text_length(v));
  value_text_unlock(v);
  return s;
}

int32_t make(int32_t start) {
  ExprValue a = int_value(start);
  return vrbo_new_instance("counter", 1, &a);  // names are found without regard to case
}

std::string call(int kind, const char* plux, const char* handler, int32_t object, std::vector<ExprValue> args = {}) {
  ExprValue out;
  value_init(&out);
  vrbo_call_handler(&out, int(args.size()), kind, plux, handler, object, args.data());
  for (ExprValue& a : args) value_free(&a);
  const std::string s = text_of(&out);
  value_free(&out);
  return s;
}

TEST_F(Bridge, TablesGiveHandlersAndTheirPrototypes) {
  start(kPlayer);
  ASSERT_EQ(vrbo_plux_count(), 2);  // Counter and the course-management plug-in
  EXPECT_TRUE(boxes().empty());
  struct Case {
    const char* handler;
    const char* prototype;
  } cases[] = {
      {"new", "NewObject(\"Counter\", start) -- a counter from start"},
      {"forget", "DeleteObject(object)  -- delete an instance of Plux Counter"},
      {"add", "CallObject(object, \"add\", n) -- adds n and answers the count"},
      {"label", "CallObject(object, \"label\", \"text\") -- the text and the count"},
      {"made", "CallParentObject(\"Counter\", \"made\") -- how many counters were made"},
      {"CounterEcho", "CounterEcho(x[, *]) -- the argument count and the first"},
      {"CounterFail", "CounterFail()"},
  };
  for (const Case& c : cases) EXPECT_EQ(vrbo_prototype("Counter", c.handler), c.prototype) << c.handler;
  EXPECT_TRUE(vrbo_handler_exists("countertotal"));
  EXPECT_FALSE(vrbo_handler_exists("add"));  // an instance handler is no global one
  EXPECT_EQ(vrbo_global_arg_count("CounterEcho"), 2);
  EXPECT_EQ(vrbo_global_arg_count("NoSuch"), -1);
}

TEST_F(Bridge, ClashingTablesAreReportedAndTheFirstKeepsItsNames) {
  start(kTwins);
  // Counter and Tally are offered; the table named COUNTER and the one without "new me" are not.
  EXPECT_EQ(vrbo_plux_count(), 2);
  const std::vector<std::string> shown = boxes();
  const std::vector<std::string> want = {
      "Error in message entry of Scripting Plux \"NoNew\":\n \"new\" ",
      "Duplicate Scripting Pluxs found in your Pluxs folder.  Name from Scripting message table is \"COUNTER\".",
      "Duplicate global Scripting Plux method \"CounterEcho\", previously defined in Plux \"Counter\", found and "
      "ignored in Plux \"Tally\".",
  };
  for (const std::string& w : want) EXPECT_NE(std::find(shown.begin(), shown.end(), w), shown.end()) << w;
  EXPECT_EQ(shown.size(), want.size());
  EXPECT_TRUE(vrbo_handler_exists("TallyOnly"));
  EXPECT_FALSE(vrbo_handler_exists("SameNameOnly"));
  EXPECT_FALSE(vrbo_handler_exists("NoNewOnly"));
  // The echo stays Counter's: it reports its argument count.
  ExprValue a = text_value("x"), out;
  value_init(&out);
  EXPECT_EQ(vrbo_call_global("CounterEcho", nullptr, 1, &a, &out), 1);
  EXPECT_EQ(text_of(&out), "1:x");
  value_free(&a);
  value_free(&out);
}

TEST_F(Bridge, ObjectsAnswerAndFaultsAreReportedAsTheUserSeesThem) {
  start(kPlayer);
  const int32_t a = make(5), b = make(10);
  ASSERT_NE(a, 0);
  ASSERT_NE(a, b);
  EXPECT_EQ(vrbo_instance_count(), 2);
  EXPECT_EQ(call(kScriptInstance, nullptr, "ADD", a, {int_value(3)}), "8");
  EXPECT_EQ(call(kScriptInstance, nullptr, "label", b, {text_value("count")}), "count 10");
  EXPECT_EQ(call(kScriptPlux, "Counter", "made", 0), "2");
  EXPECT_TRUE(boxes().empty());
  vrbo_forget_instance(b);
  EXPECT_EQ(vrbo_instance_count(), 1);
  struct Case {
    int kind;
    const char* plux;
    const char* handler;
    int32_t object;
    std::vector<ExprValue> args;
    const char* result;
    const char* shown;
  };
  Case cases[] = {
      // Too few: the missing argument is 0, converted by its declared type.
      {kScriptInstance, nullptr, "add", a, {}, "8",
       "Wrong number of parameters passed to Scripting Plux function \"add\".  Got 1 but wanted 2."},
      {kScriptInstance, nullptr, "add", b, {int_value(1)}, "0",
       "Invalid, possibly destroyed, Scripting Plux object passed to CallObject() of function \"add\"."},
      {kScriptInstance, nullptr, "subtract", a, {}, "0",
       "Unable to execute a Scripting Plux function. There is no function named \"subtract\" in the Scripting Plux "
       "\"Counter\"."},
      {kScriptPlux, "Nobody", "made", 0, {}, "0",
       "Unable to locate Scripting Plux \"Nobody\" needed by function \"made\" called from this file. The file may "
       "not run correctly."},
      // The handler answers 99 with a failure code: the answer is dropped and the failure shown.
      {kScriptGlobal, nullptr, "CounterFail", 0, {}, "0", "Unable to call the Scripting Plux function \"CounterFail\"."},
      {kScriptGlobal, nullptr, "CounterEcho", 0, {}, "1:",  // the missing argument is the integer 0
       "Wrong number of parameters passed to Scripting Plux function \"CounterEcho\".  Got 0 but wanted 1."},
      {kScriptGlobal, nullptr, "NoSuch", 0, {}, "0",
       "Internal error in Quillarbor: unable to find a valid in-memory Scripting Plux object for call of function "
       "\"NoSuch\"."},
  };
  for (Case& c : cases) {
    EXPECT_EQ(call(c.kind, c.plux, c.handler, c.object, std::move(c.args)), c.result) << c.handler;
    EXPECT_EQ(boxes(), std::vector<std::string>{c.shown}) << c.handler;
  }
  // Further arguments of "*" are passed as they are.
  EXPECT_EQ(call(kScriptGlobal, nullptr, "CounterEcho", 0, {text_value("one"), int_value(2), int_value(3)}), "3:one");
  // Forgetting a number that is gone, or 0, does nothing.
  vrbo_forget_instance(b);
  vrbo_forget_instance(0);
  EXPECT_TRUE(boxes().empty());
}

// The second button of a report turns the reports off for the rest of the run: later faults are
// shown no more, though the calls still answer as before.
TEST_F(Bridge, TheSecondButtonOfAReportSilencesTheRest) {
  InputScript script;
  std::vector<std::string> errors;
  parse_input_script("answer 1\nanswer 2\n", &script, &errors);
  ASSERT_TRUE(errors.empty());
  headless_set_script(script, ".");
  start(kPlayer);
  const int32_t a = make(4);
  const std::string missing =
      "Unable to execute a Scripting Plux function. There is no function named \"subtract\" in the Scripting Plux "
      "\"Counter\".";
  EXPECT_EQ(call(kScriptInstance, nullptr, "subtract", a), "0");
  EXPECT_EQ(call(kScriptInstance, nullptr, "subtract", a), "0");  // answered with the second button
  EXPECT_EQ(boxes(), (std::vector<std::string>{missing, missing}));
  EXPECT_EQ(call(kScriptInstance, nullptr, "subtract", a), "0");
  EXPECT_EQ(call(kScriptPlux, "Nobody", "made", 0), "0");
  EXPECT_EQ(call(kScriptInstance, nullptr, "add", a), "4");  // too few arguments, not reported
  EXPECT_TRUE(boxes().empty());
  vrbo_errors_reset();  // on again, as at program start
  EXPECT_EQ(call(kScriptInstance, nullptr, "subtract", a), "0");
  EXPECT_EQ(boxes(), std::vector<std::string>{missing});
}

// A saved block as the bridge writes it: the plug-in's objects {number, count}.
struct Saved {
  std::vector<uint8_t> b;
  void u16(uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  void i32(int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  }
  Saved(const char* name, std::vector<std::pair<int32_t, int32_t>> objects) {
    u16(1);
    const VuxGuid clsid = VUX_GUID_INIT(0x7E57A000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8);
    const auto* c = reinterpret_cast<const uint8_t*>(&clsid);
    b.insert(b.end(), c, c + sizeof clsid);
    u16(uint16_t(std::strlen(name)));
    b.insert(b.end(), name, name + std::strlen(name));
    u16(0);
    i32(int32_t(objects.size()));
    for (auto [number, count] : objects) {
      i32(number);
      i32(8);
      i32(0);
      i32(count);
    }
    u16(0);
  }
  void restore(size_t n) const { vrbo_restore_instances(mem_handle_from_bytes(b.data(), uint32_t(n)), uint32_t(n)); }
};

TEST_F(Bridge, SavedObjectsComeBackUnderTheirNumbersAndNewNumbersSkipThem) {
  start(kPlayer);
  const int32_t a = make(1), b = make(2), c = make(3);
  call(kScriptPlux, "Counter", "made", 0);  // the shared instance saves too
  uint32_t size = 0;
  MemHandle block = vrbo_save_instances(&size);
  ASSERT_TRUE(block);
  // b and c go; a stays with a count of its own, which the restore leaves alone.
  vrbo_forget_instance(b);
  vrbo_forget_instance(c);
  call(kScriptInstance, nullptr, "add", a, {int_value(100)});
  vrbo_restore_instances(block, size);
  EXPECT_EQ(vrbo_instance_count(), 3);
  EXPECT_EQ(call(kScriptInstance, nullptr, "value", a), "101");
  EXPECT_EQ(call(kScriptInstance, nullptr, "value", b), "2");
  EXPECT_EQ(call(kScriptInstance, nullptr, "value", c), "3");
  EXPECT_TRUE(boxes().empty());

  // A block from another run holds the numbers this run would hand out next: they are restored as
  // saved, and the next new object gets a number of its own.
  vrbo_forget_all_instances(true);
  const int32_t probe = make(0);
  vrbo_forget_instance(probe);
  const Saved other("Counter", {{probe + 1, 41}, {probe + 2, 42}, {probe + 3, 43}});
  other.restore(other.b.size());
  EXPECT_EQ(vrbo_instance_count(), 3);
  const int32_t fresh = make(7);
  for (int k = 1; k <= 3; ++k) EXPECT_NE(fresh, probe + k);
  EXPECT_EQ(call(kScriptInstance, nullptr, "value", probe + 2), "42");
  EXPECT_EQ(call(kScriptInstance, nullptr, "value", fresh), "7");
}

TEST_F(Bridge, DamagedBlocksRestoreWhatTheyHoldWholeAndReportTheRest) {
  start(kPlayer);
  const Saved whole("Counter", {{1001, 5}, {1002, 6}});
  const std::string report = "Cannot restore all object data for Scripting Plux \"Counter\".";
  // Cut at every length: never more than the whole block gives, never a crash, and a cut inside
  // the plug-in's objects is reported.
  for (size_t n = 0; n < whole.b.size(); ++n) {
    whole.restore(n);
    EXPECT_LE(vrbo_instance_count(), 2) << n;
    const std::vector<std::string> shown = boxes();
    if (n > 29 && n < whole.b.size() - 2) EXPECT_EQ(shown, std::vector<std::string>{report}) << n;
    vrbo_forget_all_instances(true);
  }
  // A count beyond what the block can hold, and a plug-in that is not there.
  Saved huge("Counter", {{1001, 5}});
  huge.b[29] = 0xFF;  // the count of objects
  huge.b[30] = 0xFF;
  huge.b[31] = 0xFF;
  huge.b[32] = 0x7F;
  huge.restore(huge.b.size());
  EXPECT_EQ(vrbo_instance_count(), 0);
  const Saved absent("Nobody", {{1001, 5}});
  absent.restore(absent.b.size());
  EXPECT_EQ(boxes(), (std::vector<std::string>{report, "Cannot restore all object data for Scripting Plux \"Nobody\"."}));
  EXPECT_EQ(vrbo_instance_count(), 0);
}

TEST_F(Bridge, InstalledSpritePluginsAreListedFourLinesEach) {
  start(kPlayer);
  const std::string list = plux_installed_list();
  // A registration without a display name shows "???" in its place.
  EXPECT_NE(list.find("CounterSprite\r    ???\r    scripting.p32\r    local\r"), std::string::npos) << list;
  EXPECT_NE(list.find("CourseBadge\r    Course badge\r    cmi.p32\r    local\r"), std::string::npos) << list;
  EXPECT_EQ(std::count(list.begin(), list.end(), '\r'), 8);
  EXPECT_EQ(list.find('\n'), std::string::npos);
}

}  // namespace
