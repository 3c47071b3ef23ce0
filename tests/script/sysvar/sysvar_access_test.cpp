// Reading, assigning and resetting system variables through the table: the scope rule, the
// judging counters, stored values, installed value rules and the rows still waiting for one.
#include "../vars/vars_fixture.h"

#include <algorithm>

#include "script/functions/sysvar.h"

namespace {

using namespace vtest;

// The expected texts below show these in decimal: kCalc is 65546, kAsk 65547, kYes 65548, kChoose
// 65549 and kPath 65550.
constexpr int32_t kCalc = 0x1000A, kAsk = 0x1000B, kYes = 0x1000C, kChoose = 0x1000D, kPath = 0x1000E;
constexpr int kTries = 8204, kChoiceNumber = 8205, kEntryText = 8201, kJudgeString = 8217,
              kJudgedInteractions = 8219, kUserName = 8232, kEvalStatus = 8288, kSearchPath = 8353,
              kGlobalTempo = 8392, kEventQueue = 8396, kTotalScore = 8409;

// A read rule that shows which icon it was called for.
void show_icon(const SysVarCall& c, ExprValue* out) {
  // The result may already hold a value, so it is released before the text is written over it.
  value_free(out);
  value_set_text(out, ("@" + std::to_string(c.icon)).c_str());
}

// The hooks and rules installed by the tests capture nothing, so they report through these
// globals, and TearDown resets them.
int g_tempo_reads = 0;
std::vector<std::pair<int, std::string>> g_counter_sets;

class SysVarTest : public VarsTest {
 protected:
  // Installed rules and held containers outlive a single test, so they are dropped here, before
  // the base fixture takes its own state down.
  void TearDown() override {
    sysvar_rules_clear();
    sysvar_release_held();
    g_counter_sets.clear();
    g_tempo_reads = 0;
    VarsTest::TearDown();
  }
  // Puts Ask, Choose and Yes in place as current interaction, current decision and context icon.
  // Ask has matched Yes and Choose has matched Path; other icons have matched nothing. It starts
  // from the installed services, so hooks not named here stay as they were.
  void engine() {
    EngineServices e = engine_services();
    e.current_interaction = [] { return kAsk; };
    e.current_decision = [] { return kChoose; };
    e.context_icon = [] { return kYes; };
    e.matched_response = [](int32_t icon) { return icon == kAsk ? kYes : icon == kChoose ? kPath : 0; };
    services_install(e);
  }
  // Compiles and runs source text in the calculation icon; the result's text form or "<compile N>".
  std::string run(const std::string& src, int mode = kModeExpression, int* type = nullptr) {
    MemHandle block;
    uint32_t size = 0;
    int32_t pos = 0, len = 0;
    // A compile error returns before anything is evaluated and leaves *type as the caller set it,
    // so a caller that starts with -1 can see that no value was made.
    if (int err = expr_compile(kCalc, src.c_str(), &block, &size, mode, 0, 0, 0, &pos, &len))
      return "<compile " + std::to_string(err) + ">";
    ExprValue out;
    int err = value_eval_code(kCalc, static_cast<const uint8_t*>(mem_addr(block)), size, &out, 1);
    // The code block is released before the result is turned into text, so the result must not
    // depend on the code it came from.
    mem_free_handle(block);
    if (type) *type = value_type(&out);
    std::string s = err ? "<eval " + std::to_string(err) + ">" : text_of(&out);
    value_free(&out);
    return s;
  }
  // Looks in the variable store directly, under context 0. Reading the variable through run()
  // would not do, since a row without a stored value still reads as its default.
  bool stored(int id) {
    ExprValue v;
    return varstore_get(0, id, &v) != 0;
  }
};

TEST_F(SysVarTest, ReadsWithoutValueRulesGiveTheEmptyValueOfTheType) {
  struct Case {
    const char* src;
    const char* want;
    int type;
  } cases[] = {
      {"Tries", "0", VT_INT},                  {"EntryText", "", VT_TEXT},
      {"TimeInInteraction", "0", VT_REAL},     {"DisplayX@\"Calc\"", "0", VT_INT},
      {"Tries@\"Ask\"", "0", VT_INT},          {"Correct@\"Calc\"", "", VT_TEXT},
      {"EvalStatus", "0", VT_INT},             {"GlobalTempo", "15", VT_REAL},
      {"JudgedInteractions", "0", VT_INT},     {"SearchPath", "", VT_TEXT},
  };
  // The type is checked beside the text because "0" alone does not tell an integer row from a real
  // one. GlobalTempo stands out: it reads 15 although nothing was assigned.
  for (const auto& c : cases) {
    int type = -1;
    EXPECT_EQ(run(c.src, kModeExpression, &type), c.want) << c.src;
    EXPECT_EQ(type, c.type) << c.src;
  }
  ExprValue v;
  EXPECT_EQ(sysvar_get(kCalc, kEntryText, 0, &v), 0) << "the empty text";
  // The return value is 0 both for a row of the table and for ids outside it, so it cannot be used
  // to tell whether a row exists. The last check probes the first id past the end.
  EXPECT_EQ(sysvar_get(kCalc, 8192, 0, &v), 0);
  EXPECT_EQ(value_type(&v), VT_INT) << "outside the table: the integer 0";
  EXPECT_EQ(sysvar_get(kCalc, kSysVarFirst + kSysVarCount, 0, &v), 0);
}

TEST_F(SysVarTest, ScopeKindsPickTheIconTheRuleIsCalledFor) {
  // With show_icon on all these rows, "@n" means the rule ran for icon n, and "0" or empty text
  // means it was not called at all.
  for (int id : {8380 /*IconID*/, kTries, kChoiceNumber, 8227 /*PathSelected*/, 8194 /*RepCount*/,
                 8260 /*ExecutingIconID*/, 8356 /*PageCount*/, 8397 /*EventLastMatched*/, 8433 /*KnowledgeObjectID*/,
                 8209 /*WindowLeft*/})
    ASSERT_TRUE(sysvar_rules_install(id, show_icon, nullptr));
  // ChoiceNumber alone goes from the current interaction Ask to its matched response Yes,
  // "@65548". Naming Ask takes the same step and so still needs the engine, giving "0" without it;
  // naming Yes needs no step and works in both passes. PathSelected goes from Choose to Path in
  // the same way, "@65550". Tries accepts Ask but not Choose.
  struct Case {
    const char* src;
    const char* with_engine;
    const char* without_engine;
  } cases[] = {
      {"IconID", "@65546", "@65546"},
      {"IconID@\"Ask\"", "@65547", "@65547"},
      {"Tries", "@65547", "0"},
      {"Tries@\"Ask\"", "@65547", "@65547"},
      {"Tries@\"Choose\"", "0", "0"},
      {"RepCount", "@65549", "0"},
      {"ChoiceNumber", "@65548", "0"},
      {"ChoiceNumber@\"Ask\"", "@65548", "0"},
      {"ChoiceNumber@\"Yes\"", "@65548", "@65548"},
      {"ChoiceNumber@\"Calc\"", "0", "0"},
      {"PathSelected", "@65550", "0"},
      {"PathSelected@\"Path\"", "@65550", "@65550"},
      {"ExecutingIconID", "@65548", "0"},
      {"PageCount", "0", "0"},
      {"EventLastMatched", "@0", "@0"},
      {"KnowledgeObjectID", "", ""},
      {"WindowLeft", "@0", "@0"},
      {"IconID@(65536 + 12)", "@65548", "@65548"},
      {"Tries@65547", "@65547", "@65547"},
      {"IconID@99999", "", ""},
  };
  // Pass 0 runs with the engine hooks, and restore_engine() takes them away again, so pass 1 runs
  // the same sources without a current icon.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) engine();
    for (const auto& c : cases)
      EXPECT_EQ(run(c.src), pass == 0 ? c.with_engine : c.without_engine) << c.src << " pass " << pass;
    restore_engine();
  }
}

TEST_F(SysVarTest, AssignmentsStoreConvertOrDropTheValue) {
  struct Case {
    const char* statement;
    const char* show;
    const char* want;
    int id;
    bool kept;
  } cases[] = {
      {"EvalStatus := \"7\"", "EvalStatus + 1", "8", kEvalStatus, true},
      {"JudgeString := 12", "JudgeString ^ \"!\"", "12!", kJudgeString, true},
      {"JudgeString := \"a text longer than eight\"", "JudgeString", "a text longer than eight", kJudgeString, true},
      {"UserName := \"Smith, john\"", "UserName", "Smith, john", kUserName, true},
      {"JudgedInteractions := 3", "JudgedInteractions", "3", kJudgedInteractions, true},
      {"GlobalTempo := 30", "GlobalTempo", "30", kGlobalTempo, true},
      {"SearchPath := \"C:\\\\lib\"", "SearchPath", "C:\\lib", kSearchPath, true},
      {"EntryText := \"an answer that is long\"", "EntryText", "", kEntryText, false},
      {"BranchPath := 3", "BranchPath", "0", 8216, false},
  };
  // The last two rows of the table are dropped silently: the statement compiles and runs without
  // an error, yet nothing is stored and the next read gives the default. Callers get no sign that
  // the value was lost.
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.statement, kModeCalculation), "") << c.statement;
    EXPECT_EQ(run(c.show), c.want) << c.statement;
    EXPECT_EQ(stored(c.id), c.kept) << c.statement;
  }
  // Read-only rows are refused when the assignment is compiled.
  for (const char* s : {"ChoiceNumber := 3", "Tries := 1", "Pi := 3"})
    EXPECT_EQ(run(s, kModeCalculation), "<compile 12>") << s;
}

TEST_F(SysVarTest, AValueNobodyKeepsIsReleased) {
  // Run-time writers reach read-only rows too; a scoped row without its icon keeps nothing.
  ExprValue list;
  ASSERT_TRUE(list_value_new(VT_LIST, 0, nullptr, &list));
  // var_set returns 1 although nothing was kept. The caller has given the list away in either
  // case, which the live count of 0 below confirms, so it must not use or free it afterwards.
  EXPECT_EQ(var_set(kCalc, kTries, 0, &list), 1);
  EXPECT_FALSE(stored(kTries));
  EXPECT_EQ(list_registry_live_count(), 0);

  ExprValue text;
  value_set_text(&text, "a text that owns a block");
  sysvar_set(kCalc, kEntryText, 0, &text);
  EXPECT_EQ(value_type(&text), VT_TEXT);
  // The variable keeps its text type but has gone back to inline storage, so the block of the long
  // text no longer hangs on it.
  EXPECT_EQ(value_text_kind(&text), TS_INLINE) << "released, nothing left to own";

  // An assignment rule that does not keep the value leaves it to the table; one that stores it
  // leaves it in store form.
  ASSERT_TRUE(sysvar_rules_install(kEntryText, nullptr, [](const SysVarCall&, ExprValue*) { return 0; }));
  ASSERT_TRUE(sysvar_rules_install(kUserName, nullptr, [](const SysVarCall& c, ExprValue* v) {
    // The rule's result tells the table who owns the value: 0 leaves it to the table, which
    // releases it, and nonzero says that the rule has stored it. Context 0 is where the later read
    // looks.
    return varstore_put_create(0, c.id, v);
  }));
  EXPECT_EQ(run("EntryText := \"another long answer\"", kModeCalculation), "");
  EXPECT_EQ(run("UserName := \"Ann Lee of the long name\"", kModeCalculation), "");
  EXPECT_EQ(run("UserName"), "Ann Lee of the long name");
}

TEST_F(SysVarTest, JudgingCountersAnswerBeforeTheStore) {
  EngineServices h = engine_services();
  h.judge_counter_get = [](int id, ExprValue* out) {
    // The hook answers for 8219 to 8226 and 8409 and declines the rest with 0, which sends the
    // read on to the store. The answer is id - 8000, so JudgedInteractions (8219) reads 219,
    // TotalScore (8409) reads 409, and EvalStatus (8288) falls through to its default 0.
    if (id < 8219 || (id > 8226 && id != 8409)) return 0;
    value_set_int(id - 8000, out);
    return 1;
  };
  h.judge_counter_set = [](int id, const ExprValue* v) {
    // The range is narrower than for reading: 8225, 8226 and 8409 can be read from the counters
    // but not set through this hook.
    if (id < 8219 || id > 8224) return 0;
    g_counter_sets.emplace_back(id, text_of(v));
    return 1;
  };
  h.motion_read_tempo = [] { ++g_tempo_reads; };
  services_install(h);
  EXPECT_EQ(run("JudgedInteractions := \"4\"", kModeCalculation), "");
  EXPECT_FALSE(stored(kJudgedInteractions)) << "the counters took it";
  ASSERT_EQ(g_counter_sets.size(), 1u);
  EXPECT_EQ(g_counter_sets[0], std::make_pair(kJudgedInteractions, std::string("4")));
  EXPECT_EQ(run("[JudgedInteractions, TotalScore, EvalStatus]"), "[219, 409, 0]");

  // Reset: the counters get the empty value; kept rows stay; others lose their stored value.
  EXPECT_EQ(run("UserName := \"Kim\"\r\nJudgeString := \"yes\"\r\nGlobalTempo := 2", kModeCalculation), "");
  // The list mixes a counter, kept and cleared rows, a read-only row and two ids without effect.
  // Only JudgedInteractions may reach the counters, which is why the record grows by exactly one.
  for (int id : {kJudgedInteractions, kUserName, kJudgeString, kGlobalTempo, kTries, 8192, 9000}) sysvar_reset(id);
  ASSERT_EQ(g_counter_sets.size(), 2u);
  EXPECT_EQ(g_counter_sets[1], std::make_pair(kJudgedInteractions, std::string("0")));
  EXPECT_EQ(run("[UserName, JudgeString, GlobalTempo]"), "[\"Kim\", \"\", 15]");
  // One call in total covers the assignment, the reset and the read that follows it; a second one
  // would mean that the tempo is read more often than needed.
  EXPECT_EQ(g_tempo_reads, 1);
}

TEST_F(SysVarTest, ContainersMadeByARuleAreHeldUntilTheNextRead) {
  ASSERT_TRUE(sysvar_rules_install(kEventQueue, [](const SysVarCall& c, ExprValue* out) {
    ExprValue one;
    value_set_int(1, &one);
    // If the list cannot be made there is nothing to hold, and the result is left as it was.
    if (!list_value_new(VT_LIST, 1, &one, out)) return;
    sysvar_hold(c.id, out);
  }, nullptr));
  EXPECT_EQ(run("EventQueue"), "[1]");
  // The second read makes a new list and drops the hold on the first one, yet both show up: the
  // outer list has its own reference to each. Once that outer list is freed, only the held list
  // remains.
  EXPECT_EQ(run("[EventQueue, EventQueue]"), "[[1], [1]]");
  EXPECT_EQ(list_registry_live_count(), 1) << "the last one made is held";
  sysvar_release_held();
  EXPECT_EQ(list_registry_live_count(), 0);
}

TEST_F(SysVarTest, UnbuiltRowsAreListed) {
  auto has = [](const std::vector<int>& v, int id) { return std::find(v.begin(), v.end(), id) != v.end(); };
  std::vector<int> read = sysvar_unbuilt(kSysVarRead), assign = sysvar_unbuilt(kSysVarAssign);
  EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
  for (int id : {kTries, kEntryText, kSearchPath, 8374}) EXPECT_TRUE(has(read, id)) << id;
  for (int id : {kEvalStatus, kJudgedInteractions, kTotalScore, kGlobalTempo, 8263}) EXPECT_FALSE(has(read, id)) << id;
  // A row listed here can still work. UserName and GlobalTempo have no assignment rule, but the
  // table stores what is assigned to them.
  for (int id : {kEntryText, kUserName, kGlobalTempo, 8295 /*Resume*/}) EXPECT_TRUE(has(assign, id)) << id;
  for (int id : {8412 /*CMIAttemptCount*/, 8432 /*CMIObjectives*/}) EXPECT_FALSE(has(read, id)) << id;
  EXPECT_FALSE(has(assign, 8428 /*CMITimedOut*/));
  // Tries is read-only, so it is not waiting for an assignment rule even though it has none.
  for (int id : {kEvalStatus, kJudgedInteractions, kSearchPath, kTries}) EXPECT_FALSE(has(assign, id)) << id;
  // An exact count, so giving a row its value rule, or taking one away, means changing this number
  // too.
  EXPECT_EQ(read.size(), 173u);  // the 18 course-management rows read through the plug-in host
  ASSERT_TRUE(sysvar_rules_install(kTries, show_icon, nullptr));
  ASSERT_TRUE(sysvar_rules_install(kEntryText, nullptr, [](const SysVarCall&, ExprValue*) { return 0; }));
  // The list is worked out from the rules installed at the moment of the call, so both rows drop
  // out at once.
  EXPECT_FALSE(has(sysvar_unbuilt(kSysVarRead), kTries));
  EXPECT_FALSE(has(sysvar_unbuilt(kSysVarAssign), kEntryText));
  EXPECT_EQ(sysvar_rules_install(8192, show_icon, nullptr), 0);
}

}  // namespace
