// Eval, CallTarget, the diagnostic selector and the scripted-object guards.
#include "fn_fixture.h"
#include "foundation/memhandle.h"
#include "script/vars/uservar.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recmgr.h"
#include "storage/nodes/world.h"

// Each row runs src as statements and then evaluates show as a separate program, so EvalStatus and
// EvalMessage must outlive the run that set them. Eval refuses an assignment with status 12 and
// leaves the variable alone: x stays 1, while EvalAssign stores 5 and also returns it. The
// optional arguments replace the decimal and list separators: with "," as decimal, "1,5" reads as
// 1.5 and the list separator becomes ";", unless a third argument names another.
TEST_F(FnTest, EvalAndEvalAssign) {
  const struct {
    const char* src;
    const char* show;
    const char* want;
  } cases[] = {
      {"y := Eval(\"1+2\")", "[y, EvalStatus, EvalMessage]", "[3, 0, \"\"]"},
      {"x := 1\r\ny := Eval(\"x := 5\")", "[x, EvalStatus]", "[1, 12]"},
      {"x := [1]\r\ny := Eval(\"x[1] := 5\")", "[x, y, EvalStatus]", "[[1], \"\", 12]"},
      {"x := 1\r\ny := EvalAssign(\"x := 5\")", "[x, y, EvalStatus]", "[5, 5, 0]"},
      {"y := Eval(\"1,5\", \",\")", "[y, EvalStatus]", "[1.5, 0]"},
      {"y := Eval(\"[1;2]\", \",\")", "y", "[1, 2]"},
      {"y := Eval(\"[1|2]\", \".\", \"|\")", "y", "[1, 2]"},
      {"y := Eval(\"1+\")", "[y, EvalStatus > 0, EvalMessage <> \"\"]", "[\"\", 1, 1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(calc(c.src, c.show), c.want) << c.src;
}

// The rows follow the order of the checks: a known name, one allowed on a target, then the
// argument count, and last the target itself. ABS with 0 or 2 arguments stops at the count (29,
// 15); with 1 it passes and ends at 48, the furthest a call gets here.
TEST_F(FnTest, CallTargetWithoutLink) {
  const struct {
    const char* src;
    const char* status;
    const char* message;
  } cases[] = {
      {"CallTarget(\"NoSuch\")", "21", "Function 'NoSuch()' is not defined."},
      {"CallTarget(\"Quit\")", "47", "Function 'Quit()' cannot be called on target file."},
      {"CallTarget(\"ABS\")", "29", "Not enough arguments for function."},
      {"CallTarget(\"ABS\", 1, 2)", "15", "Too many arguments for function."},
      {"CallTarget(\"ABS\", 1)", "48", "Cannot locate target file."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(c.src), "") << c.src;
    // Reading the status must not clear it, since the message is fetched by yet another
    // evaluation.
    EXPECT_EQ(eval("EvalStatus"), c.status) << c.src;
    EXPECT_EQ(eval("EvalMessage"), c.message) << c.src;
  }
}

TEST_F(FnTest, BackDoorSelectors) {
  const FnCase cases[] = {
      {"BackDoor(25)", "0"},    {"BackDoor(0)", "0"},     {"BackDoor(-3)", "0"},
      {"BackDoor(16, 5)", "1"}, {"BackDoor(20)", "1"},    {"BackDoor(14)", "0"},
      {"BackDoor(8)", ""},      {"BackDoor(6)", "-1"},    {"BackDoor(7)", "0"},
      {"BackDoor(22)", "0"},    {"BackDoor(22, 9)", "0"}, {"BackDoor(3, 12345)", "0"},
  };
  expect_cases(cases);
  // Selector 7 adds its second argument to MemoryBudget and returns the sum. Adding 0 only reads
  // it, so the order in which the two sides are evaluated does not matter.
  EXPECT_EQ(eval("BackDoor(7, 0)"), std::to_string(MemoryBudget));
  int32_t before = MemoryBudget;
  EXPECT_EQ(eval("BackDoor(7, 100)"), std::to_string(before + 100));
  // MemoryBudget is a global that the fixture does not reset, so the 100 is taken off again for
  // the tests that follow.
  eval("BackDoor(7, -100)");
  EXPECT_EQ(MemoryBudget, before);
  int limit = rec_lru_limit();
  eval("BackDoor(5, 2000)");
  // Selector 5 sets the record cache limit but caps it: 2000 is stored as 1000. The saved limit is
  // put back afterwards.
  EXPECT_EQ(rec_lru_limit(), 1000);
  rec_lru_set_limit(static_cast<int16_t>(limit));
}

// Selector 11 builds (any non-zero integer) or drops (0) the name index of the calling icon's
// file. A name written into the names record behind the index's back shows which one is used.
TEST_F(FnTest, BackDoorBuildsAndDropsTheNameIndex) {
  const char late[] = "late";
  // ASSERT_EQ returns from the enclosing function, which must be void; here it leaves only the
  // lambda, and the step loop goes on. The size written, 5, includes the terminating zero.
  auto add_late = [&] {
    ASSERT_EQ(fg_set_block(rec_id(1, world_index_word(1, kIdxVarNames)), 63, 50, late, sizeof late), 0);
  };
  // The first three calls are refused for a missing, extra or text argument. Step four builds the
  // index, then adds "late", so the lookup through the index gives 0. Dropping the index exposes
  // the record (50), and rebuilding takes the name in (50 again). The last step drops it so no
  // index is left behind.
  const struct {
    const char* src;
    const char* want;
    bool add;      // "late" declared behind the index after the call
    int late_id;   // what a lookup of "late" finds then
  } steps[] = {
      {"BackDoor(11)", "", false, 0},      {"BackDoor(11, 1, 2)", "", false, 0},
      {"BackDoor(11, \"1\")", "", false, 0}, {"BackDoor(11, 7)", "1", true, 0},
      {"BackDoor(11, 0)", "", false, 50},  {"BackDoor(11, 1)", "1", false, 50},
      {"BackDoor(11, 0)", "", false, 50},
  };
  for (const auto& c : steps) {
    EXPECT_EQ(eval(c.src), c.want) << c.src;
    if (c.add) add_late();
    EXPECT_EQ(var_find_decl(kFnCtx, "late"), c.late_id) << c.src;
    EXPECT_EQ(var_find_decl(kFnCtx, "b"), memvars_find("b")) << c.src;
  }
}

TEST_F(FnTest, ScriptedObjectsGiveZeroWithoutBridge) {
  const FnCase cases[] = {
      {"NewObject(\"Cls\", 1)", "0"}, {"DeleteObject(1)", "0"}, {"CallObject(1, \"h\", 2)", "0"},
      {"CallParentObject(\"P\", \"h\")", "0"},
  };
  expect_cases(cases);
  // Stored code may call with fewer arguments than the compiler allows.
  ExprValue out;
  value_init(&out);
  // Calling by id bypasses expr_compile and its argument check, so the handler gets a count of 0
  // and a null argument array.
  sysfn_call_by_id(kFnCtx, kSysFnFirst + 199, 0, nullptr, &out);
  EXPECT_EQ(value_type(&out), VT_INT);
  EXPECT_EQ(value_int(&out), 0);
}

// Stored code is not bounded by the compiler: every handler copes with any count and type.
TEST_F(FnTest, EveryHandlerCopesWithAnyArguments) {
  const int rows[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  19,  20,  21,
                      22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,
                      40,  42,  46,  54,  62,  68,  72,  73,  76,  77,  78,  93,  94,  95,  105, 118, 120, 121,
                      126, 171, 196, 199, 200, 201, 202, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219,
                      220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237,
                      238, 239, 243};
  for (int row : rows) {
    int id = kSysFnFirst + row;
    ASSERT_TRUE(sysfn_has_handler(id)) << row;
    // Three arguments are prepared whatever argc is; the handler is told of only the first argc.
    // Results are not compared: the call must return, and TearDown must find no live containers.
    for (int argc = 0; argc <= 3; ++argc) {
      for (int kind = 0; kind < 3; ++kind) {
        // Built afresh for each call, because some handlers change a list argument in place.
        ExprValue args[3];
        for (ExprValue& a : args) {
          if (kind == 0) value_set_text(&a, "[1, 2]");
          if (kind == 1) value_set_int(-1, &a);
          if (kind == 2) list_value_new(VT_LIST, 2, nullptr, &a);
        }
        ExprValue out;
        value_init(&out);
        sysfn_call_by_id(kFnCtx, id, argc, args, &out);
        value_free(&out);
        for (ExprValue& a : args) value_free(&a);
      }
    }
  }
}
