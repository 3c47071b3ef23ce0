// The course-management operations on their own, with the course-management test plug-in of
// tests/plux/cmi.c (the first 28 operations under their "CMI" names, the others under "KS"): the
// name tables, forwarding by either name, message 274 without a plug-in and its switch, the
// attempts and objectives lists made once, a handler's failure, and the Login's arguments kept out
// of the trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../script/support/value_text.h"
#include "foundation/services.h"
#include "platform/backend/headless/headless.h"
#include "platform/backend/headless/script.h"
#include "platform/file/host_path.h"
#include "plugins/cmi.h"
#include "plugins/host.h"
#include "plugins/scripting.h"
#include "script/lang/listval.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/symdict.h"

using namespace plux;

namespace {

namespace fs = std::filesystem;

const std::string kPlugins = std::string(Q5W_BINARY_DIR) + "/plux/scripting-player/PLUXS";
constexpr const char* kNoProvider =
    "Cannot complete CMI operation because the CMI Scripting Plux was not found or could not be initialized.";

// Filled by the trace_cmi lambda that SetUp installs. That lambda captures nothing, so it needs a
// global to write to; SetUp empties it so that no test sees the operations of the one before.
std::vector<std::string> g_traced;

// SetUp prepares everything except the plug-in session: each test calls start() itself, with the
// folder it wants and after setting the environment it needs.
struct Cmi : ::testing::Test {
  fs::path dir, log;
  EngineServices saved;
  void SetUp() override {
    headless_reset();
    ASSERT_EQ(symdict_create(), 0);
    list_registry_init();
    // The process id and the test's name keep parallel runs apart; the remove_all below clears
    // what an earlier process with the same id may have left.
    dir = fs::temp_directory_path() / ("q5w-cmi-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "empty");
    log = dir / "plugin.log";
    setenv("Q5W_PLUX_TEST_LOG", log.c_str(), 1);
    // Only trace_cmi is replaced, on a copy; TearDown puts the saved set back so that later tests
    // don't trace into g_traced.
    saved = engine_services();
    EngineServices e = saved;
    e.trace_cmi = [](const char* operation) { g_traced.push_back(operation); };
    services_install(e);
    g_traced.clear();
  }
  void TearDown() override {
    // The cached attempts and objectives lists belong to the module, so they are let go before the
    // live count below is checked.
    cmi_release_lists();
    cmi_errors_reset();
    vrbo_stop();
    vux_session_stop();
    vux_test_folders(nullptr, nullptr);
    vrbo_errors_reset();
    services_install(saved);
    unsetenv("Q5W_PLUX_TEST_LOG");
    // An EXPECT, not an ASSERT: a leak is reported and the rest of the clean-up still runs.
    EXPECT_EQ(list_registry_live_count(), 0) << "containers leaked";
    list_registry_free();
    symdict_term();
    fs::remove_all(dir);
  }
  // A failed ASSERT in here leaves only this helper, and the calling test goes on. The cache file
  // lies in the test's own folder, so no test reads registrations cached by another.
  void start(const std::string& folder) {
    std::string w, cache;
    ASSERT_TRUE(windows_path_from_host(folder, &w));
    ASSERT_TRUE(windows_path_from_host(dir.string(), &cache));
    vux_test_folders((w + "\\").c_str(), (cache + "\\Run32Q50.mch").c_str());
    ASSERT_EQ(vux_session_start(), VUX_OK);
    vrbo_start();
  }
  // What the plug-in was given since the last call, one operation a line.
  std::string given() {
    // Reading also empties: the log is removed afterwards, so the next call sees only newer
    // operations. With no log file, nothing is read, remove does nothing, and the answer is "".
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    fs::remove(log);
    return s.str();
  }
  // Operation `n` with integer or text arguments; the answer's text form.
  static std::string op(int n, std::vector<std::string> args = {}) {
    std::vector<ExprValue> a(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      value_init(&a[i]);
      char* end = nullptr;
      const long v = std::strtol(args[i].c_str(), &end, 10);
      // An argument is an integer only if strtol consumes all of it: "-1" and "90" become
      // integers, while "obj-1", "course-7" and an empty argument stay text.
      if (!args[i].empty() && *end == 0)
        value_set_int(int32_t(v), &a[i]);
      else
        value_set_text(&a[i], args[i].c_str());
    }
    ExprValue out;
    cmi_call(n, int(a.size()), a.data(), &out);
    const std::string s = value_text_form(&out);
    value_free(&out);
    for (ExprValue& v : a) value_free(&v);
    return s;
  }
};

TEST_F(Cmi, OperationsReachTheirHandlerByEitherName) {
  // Numbers 28 and 29 lie on either side of the change from "CMI" to "KS" names; 0, 57 and -1 lie
  // outside 1..56 and must give an empty string, since EXPECT_STREQ tells that from a null
  // pointer.
  const struct {
    int n;
    const char* name;
  } names[] = {{0, ""}, {1, "GetUserID"}, {28, "IsObjCompleted"}, {29, "IsObjStarted"}, {54, "Login"},
               {56, "GetLastError"}, {57, ""}, {-1, ""}};
  for (const auto& c : names) EXPECT_STREQ(cmi_name(c.n), c.name) << c.n;
  start(kPlugins);
  const struct {
    int n;
    std::vector<std::string> args;
    const char* answer;
    const char* given;
  } cases[] = {
      {1, {}, "u-0042", "GetUserID\n"},                         // a "CMI" name
      {5, {}, "85", "GetScore\n"},                              // the handler's text as it is
      {23, {}, "17", "GetCourseID\n"},
      {26, {"2"}, "52", "GetObjScore 2\n"},
      {41, {}, "1", "SetPassed\n"},                             // a "KS" name
      {45, {"1", "obj-1", "90", "passed", "1", "0", "1", "0"}, "1", "SetObj 1, \"obj-1\", 90, \"passed\", 1, 0, 1, 0\n"},
      {56, {}, "0", "GetLastError\n"},
  };
  for (const auto& c : cases) {
    // The operation runs before given() reads the log, and given() clears it, so each row is
    // compared with its own line alone. In the SetObj row the integers appear bare and the texts
    // in quotes.
    EXPECT_EQ(op(c.n, c.args), c.answer) << cmi_name(c.n);
    EXPECT_EQ(given(), c.given) << cmi_name(c.n);
  }
  EXPECT_EQ(op(0), "");
  EXPECT_EQ(op(57), "");
  EXPECT_EQ(given(), "") << "no operation outside 1..56";
  EXPECT_TRUE(headless_message_boxes().empty());
}

TEST_F(Cmi, WithoutAPluginMessage274UntilTheUserTurnsItOff) {
  start((dir / "empty").string());
  InputScript s;
  std::vector<std::string> errors;
  // One answer for each expected box: the first operation's box gets 1, the second's gets 2, which
  // turns the message off, so the third and fourth show none. The last answer is left for the box
  // after cmi_errors_reset().
  parse_input_script("answer 1\nanswer 2\nanswer 1\n", &s, &errors);
  headless_set_script(s, ".");
  for (int n : {1, 5, 1, 5}) EXPECT_EQ(op(n), "") << "an operation without a handler gives nothing";
  const auto& boxes = headless_message_boxes();
  ASSERT_EQ(boxes.size(), 2u) << "shown until the second button is chosen";
  for (const auto& b : boxes) EXPECT_EQ(b.text, kNoProvider);
  EXPECT_TRUE(g_traced.empty());
  cmi_errors_reset();
  EXPECT_EQ(op(1), "");
  EXPECT_EQ(headless_message_boxes().size(), 3u);
}

TEST_F(Cmi, AttemptsAndObjectivesAreAskedOnce) {
  start(kPlugins);
  const auto list = [](int which) {
    ExprValue v;
    value_init(&v);
    cmi_list(which, &v);
    return value_text_form(&v);  // a view: the list stays the module's
  };
  const std::string attempts =
      "[[#Score:10, #Status:\"incomplete\", #Completed:0, #Failed:1, #Passed:0, #Started:1], "
      "[#Score:20, #Status:\"completed\", #Completed:1, #Failed:1, #Passed:1, #Started:1]]";
  EXPECT_EQ(list(kCmiAttempts), attempts);
  // One GetAttempt, then six operations for each of the two attempts in the order of the entry's
  // properties: 1 + 2 * 6 = 13 lines.
  EXPECT_EQ(given(),
            "GetAttempt\nGetAttemptScore 1\nGetAttemptStatus 1\nIsAttemptCompleted 1\nIsAttemptFailed 1\n"
            "IsAttemptPassed 1\nIsAttemptStarted 1\nGetAttemptScore 2\nGetAttemptStatus 2\nIsAttemptCompleted 2\n"
            "IsAttemptFailed 2\nIsAttemptPassed 2\nIsAttemptStarted 2\n");
  EXPECT_EQ(list(kCmiAttempts), attempts);
  EXPECT_EQ(given(), "") << "the second read is the cached list";
  EXPECT_EQ(list(kCmiObjectives),
            "[[#ID:\"obj-1\", #Score:51, #Status:\"passed\", #Completed:1, #Failed:0, #Passed:1, #Started:1], "
            "[#ID:\"obj-2\", #Score:52, #Status:\"failed\", #Completed:0, #Failed:1, #Passed:0, #Started:0]]");
  // This call also empties the log, without which the check after the second read would find the
  // first read's lines.
  EXPECT_NE(given(), "");
  EXPECT_EQ(list(kCmiObjectives).substr(0, 12), "[[#ID:\"obj-1");
  EXPECT_EQ(given(), "");
  // Once released (the run is quit) they are asked again.
  cmi_release_lists();
  EXPECT_EQ(list(kCmiAttempts), attempts);
  // The 11 characters include the line end, which tells GetAttempt itself from GetAttemptScore and
  // the others that begin alike.
  EXPECT_EQ(given().substr(0, 11), "GetAttempt\n");
}

TEST_F(Cmi, LongAnswersInTheListsAreCut) {
  // An objective's id of 300 characters keeps 199 in the objectives list; an operation asked
  // on its own gives the handler's whole text.
  setenv("Q5W_CMI_LONG_IDS", "1", 1);
  start(kPlugins);
  // 5 + 295 = 300 characters, so the cut at 199 falls among the x's.
  const std::string id = "obj-1" + std::string(295, 'x');
  EXPECT_EQ(op(25, {"1"}), id);
  ExprValue list, first, field, name;
  value_init(&list);
  cmi_list(kCmiObjectives, &list);
  // Unset before the first ASSERT of this body, which could otherwise end the test early and leave
  // the long ids on for later tests.
  unsetenv("Q5W_CMI_LONG_IDS");
  ASSERT_EQ(list_value_get_at(&list, 1, &first), 0);
  value_set_symbol(symbol_from_name("ID", 0), &name);
  ASSERT_EQ(proplist_value_get(&first, &name, &field), 0);
  EXPECT_EQ(value_text_form(&field), id.substr(0, 199));
  // The field and the entry are the test's to free; the list is a view of the module's own and is
  // not freed.
  value_free(&field);
  value_free(&first);
  EXPECT_EQ(op(7).size(), 1500u) << "GetData's 1500 digits, whole";
}

TEST_F(Cmi, AFailingHandlerIsReportedAndGivesNothing) {
  start(kPlugins);
  EXPECT_EQ(op(50, {"-1"}), "");
  EXPECT_EQ(given(), "NewLesson -1\n");
  ASSERT_EQ(headless_message_boxes().size(), 1u);
  // The message names the handler with its "KS" prefix, which the plug-in's log leaves out.
  EXPECT_NE(headless_message_boxes()[0].text.find("KSNewLesson"), std::string::npos)
      << headless_message_boxes()[0].text;
  // A failure does not disable the handler: the next call is answered, and the count of boxes
  // stays at 1.
  EXPECT_EQ(op(50, {"3"}), "1") << "the same handler answering";
  EXPECT_EQ(headless_message_boxes().size(), 1u);
}

TEST_F(Cmi, TheLoginsArgumentsAreNeverTraced) {
  start(kPlugins);
  EXPECT_EQ(op(54, {"ada", "s3cret", "course-7", "lesson-2"}), "1");
  EXPECT_EQ(given(), "Login ada, password right\n") << "the plug-in had them";
  // The whole vector is compared, so an extra entry or an argument added to the name would fail as
  // well.
  EXPECT_EQ(g_traced, (std::vector<std::string>{"Login"}));
  EXPECT_TRUE(headless_message_boxes().empty());
}

}  // namespace
