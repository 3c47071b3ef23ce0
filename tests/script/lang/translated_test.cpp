// Blocks with loops give the same results, errors, change marks and step-limit stops whether
// their fused steps run translated or every op runs through the reference interpreter, also
// where a fused step's guard fails part way through a loop.
#include "script_fixture.h"

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/lang/listval.h"
#include "script/vars/track.h"
#include "script/vars/varstore.h"

namespace {

class TranslatedTest : public ScriptTest {
 protected:
  void TearDown() override {
    expr_set_translation(1);
    expr_set_step_limit(0);
    ScriptTest::TearDown();
  }
  // The calculation's result (or error) both ways; the translated one is returned.
  std::string both(const std::string& src, const char* show) {
    expr_set_translation(0);
    std::string ref = calc(src, show);
    expr_set_translation(1);
    std::string tr = calc(src, show);
    EXPECT_EQ(tr, ref) << src;
    return tr;
  }
};

TEST_F(TranslatedTest, LoopsGiveTheSameResultsBothWays) {
  struct Case {
    const char* src;
    const char* show;
    const char* want;  // null: only both ways equal
  };
  const Case cases[] = {
      {"s := 0\r\nrepeat with i := 1 to 2000\r\ns := s + i * 2 - 1\r\nif s > 100000 then\r\ns := s - i * 2\r\nend if\r\n"
       "end repeat",
       "[s, i]", nullptr},
      {"x := 65536\r\nrepeat with i := 1 to 3\r\nx := x * x + i\r\nend repeat", "x", nullptr},  // wraps
      {"s := 0\r\nrepeat with i := 10 down to 1\r\ns := s * 3 - i\r\nend repeat", "[s, i]", nullptr},
      // The limit is read at every step and may change inside the loop.
      {"y := 5\r\ns := 0\r\nrepeat with i := 1 to y\r\ny := y - 1\r\ns := s + i\r\nend repeat", "[s, i, y]", "[6, 4, 2]"},
      // A limit that reads the counter, a counter changed by the body.
      {"s := 0\r\nrepeat with i := 1 to i + 1\r\ns := s + 1\r\nif s > 20 then\r\nexit repeat\r\nend if\r\nend repeat",
       "[s, i]", nullptr},
      {"s := 0\r\nrepeat with i := 1 to 10\r\ni := i + 2\r\ns := s + i\r\nend repeat", "[s, i]", nullptr},
      // Values that are no integers part way: a long text, a real, a list, a number text.
      {"s := 0\r\nrepeat with i := 1 to 6\r\nif i = 3 then\r\ns := \"a text of more than eight\"\r\nend if\r\n"
       "s := s + i\r\nend repeat",
       "s", nullptr},
      {"s := 0\r\nrepeat with i := 1 to 5\r\ns := s + i\r\nif i = 2 then\r\ns := s / 4\r\nend if\r\nend repeat", "s",
       "12.75"},
      {"s := 0\r\nrepeat with i := 1 to 4\r\ns := s + i\r\nif i = 2 then\r\ns := [s, 1]\r\nend if\r\nend repeat", "s",
       nullptr},
      {"s := \"7\"\r\nrepeat with i := 1 to 3\r\ns := s * 2\r\nend repeat", "s", "56"},
      {"repeat with i := 1.5 to 4\r\ns := i\r\nend repeat", "[s, i]", nullptr},
      {"i := \"abc\"\r\nrepeat with i := i to 3\r\ns := i\r\nend repeat", "[s, i]", nullptr},
      {"lst := []\r\nrepeat with i := 1 to 4\r\nrepeat with z := 1 to i\r\nAddLinear(lst, i * z)\r\nend repeat\r\n"
       "end repeat",
       "lst", "[1, 2, 4, 3, 6, 9, 4, 8, 12, 16]"},
      {"x := 0\r\nrepeat while x < 100\r\nx := x + 7\r\nend repeat", "x", "105"},
      {"s := 0\r\nlst := [3, 4, 5]\r\nrepeat with e in lst\r\ns := s + e * e\r\nend repeat", "[s, e]", "[50, 5]"},
      // Appending to a long text in its own block, up to the 30,000-character cut.
      {"s := \"\"\r\nrepeat with i := 1 to 8000\r\ns := s ^ i ^ \",\"\r\nend repeat",
       "[CharCount(s), SubStr(s, CharCount(s) - 4, CharCount(s)), i]", "[30000, \"21,62\", 8001]"},
      {"x := 1.5\r\ny := \"ab\"\r\ns := \"the start of a long text\"\r\nz := \"a second long text\"\r\n"
       "repeat with i := 1 to 4\r\ns := s ^ x ^ y ^ 7 ^ other\r\nif i = 2 then\r\ns := s ^ z\r\nend if\r\nend repeat",
       "s", nullptr},
      {"s := \"short\"\r\nrepeat with i := 1 to 4\r\ns := s ^ [i]\r\nend repeat", "s", nullptr},
      // Element loops over lists of every kind of element; call statements with every kind of
      // argument.
      {"x := \"a long text element\"\r\nlst := [1, 2.5, \"ab\", \"\", x, [7, 8], #sym, 9]\r\ne := [1]\r\n"
       "s := \"\"\r\nrepeat with e in lst\r\nAddLinear(other, e)\r\nend repeat",
       "[e, other]", nullptr},
      {"lst := []\r\nx := \"a long text argument\"\r\ny := [3]\r\nrepeat with i := 1 to 3\r\n"
       "AddLinear(lst, i)\r\nAddLinear(lst, \"literal text\")\r\nAddLinear(lst, x)\r\nAddLinear(lst, y)\r\n"
       "AddLinear(lst, count)\r\nend repeat",
       "lst", nullptr},
      {"lst := [1, 2, 3]\r\ns := 0\r\nrepeat with e in lst\r\nAddLinear(lst, e + 3)\r\ns := s + e\r\n"
       "if s > 100 then\r\nexit repeat\r\nend if\r\nend repeat",
       "[s, e, ListCount(lst)]", nullptr},
      {"lst := [1, 2, 3]\r\nrepeat with e in lst\r\nlst := [#a: 1]\r\nend repeat", "[e, lst]", nullptr},
      // Adding to a sorted list sorts the value in.
      {"lst := [5, 1, 3]\r\nSortByValue(lst)\r\ny := 2\r\nrepeat with i := 1 to 3\r\nAddLinear(lst, i)\r\n"
       "AddLinear(lst, 0)\r\nAddLinear(lst, y)\r\nend repeat",
       "lst", "[0, 0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 5]"},
      // Adding to an unsorted list: a counter, a constant, a text, a variable never given a
      // value, and after the loop a list.
      {"lst := [9]\r\ny := \"ab\"\r\nrepeat with i := 1 to 2\r\nAddLinear(lst, i)\r\nAddLinear(lst, 7)\r\n"
       "AddLinear(lst, y)\r\nAddLinear(lst, count)\r\nend repeat\r\nAddLinear(lst, [i])",
       "lst", "[9, 1, 7, \"ab\", 0, 2, 7, \"ab\", 0, [3]]"},
      // Statements with calls, system variables, reals, texts and lists in them.
      {"s := 0\r\nrepeat with i := 1 to 50\r\ns := s + ABS(i - 25) + EvalStatus\r\nend repeat", "s", "625"},
      {"repeat with i := 1 to 5\r\nx := i / 2 + 0.25\r\ny := CharCount(\"abc\" ^ i) * 2\r\nlst := [i] + i\r\n"
       "z := \"a\" ^ i ^ y\r\nend repeat",
       "[x, y, lst, z]", "[2.75, 8, [10], \"a58\"]"},
      {"repeat with i := 1 to 3\r\nEvalStatus := i * 2\r\ns := EvalStatus + 1\r\nend repeat", "[s, EvalStatus]", nullptr},
      // Statements with calls go on op by op where a call, a variable or a system variable gives
      // no integer part way, and store through the general assignment into a target that holds
      // a list.
      {"count := 0\r\ny := 1.5\r\nx := \"7\"\r\nz := [1]\r\nrepeat with i := 1 to 4\r\ns := ABS(y - i) * 2 + i\r\n"
       "other := ABS(i - 3) * 3 + x - EvalStatus\r\nz := ABS(i) + 1\r\nif i = 2 then\r\nx := [i]\r\nend if\r\n"
       "count := CharCount(x ^ i) + ABS(count) + s\r\nend repeat",
       "[s, other, z, count, x]", "[9, [-1], 5, 40, [2]]"},
      // Functions of integers only, with two arguments and with a real result part way.
      {"s := 0\r\nrepeat with i := 1 to 9\r\ns := s + MOD(i, 4) * SIGN(i - 3) + INT(i)\r\nx := SQRT(i * 4) + i\r\n"
       "end repeat",
       "[s, x]", "[49, 15]"},
      {"count := 0", "count", "0"},
      {"y := [2]\r\nrepeat with i := 1 to 3\r\ns := ABS(i) + y * i\r\nend repeat", "[s, y]", nullptr},
      // A system variable read while it has no entry, then given one, then read again.
      {"repeat with i := 1 to 3\r\ns := CharCount(EvalStatus) + i\r\nEvalStatus := s * 2\r\nend repeat\r\nEvalStatus := 0",
       "s", nullptr},
      // A variable first read inside the loop gets its entry then.
      {"repeat with i := 1 to 3\r\nother := count + i\r\nend repeat", "[other, count]", "[3, 0]"},
      // Operands read from slots with a constant, a variable right operand, compares of a
      // variable or of expressions with each other.
      {"y := 3\r\ns := 0\r\nrepeat with i := y to y * 4 - 1\r\nif s < i * 2 then\r\ns := s + i * 3\r\nend if\r\n"
       "if i >= 9 then\r\ns := s - 1\r\nend if\r\nend repeat",
       "[s, i]", nullptr},
      {"s := 0\r\nx := 1\r\nrepeat with i := 20 down to x\r\nif s <> 7 then\r\ns := s + 1\r\nend if\r\n"
       "if s = 7 then\r\nx := x + 1\r\nend if\r\nend repeat",
       "[s, i, x]", nullptr},
      {"s := 0\r\nrepeat with i := 1 to 3\r\nrepeat with e := i to 4\r\ns := s * 2 + e - i\r\nend repeat\r\n"
       "end repeat\r\nrepeat with e := 1 to 2\r\ns := s + e\r\nend repeat",
       "[s, i, e]", nullptr},
      // A variable left operand read by the operator itself, a sum of two products stored by
      // the last operator; the left operand turns into a text and a real part way.
      {"x := 10\r\ny := 3\r\nrepeat with i := 1 to 6\r\ns := x - i * y\r\nz := x * 2 + i * (y - 1)\r\n"
       "if i = 3 then\r\nx := \"12\"\r\nend if\r\nif i = 5 then\r\nx := 2.5\r\nend if\r\nend repeat",
       "[s, z]", "[-15.5, 17]"},
      // Stores of one variable with another or with a product, as their operands turn into a
      // text, a real and a list part way.
      {"y := 5\r\nz := 2\r\nrepeat with i := 1 to 7\r\nx := y - z\r\nother := z * y\r\ns := y - i * 3\r\n"
       "z := z + s\r\nif i = 3 then\r\ny := \"9\"\r\nend if\r\nif i = 4 then\r\nz := 1.5\r\nend if\r\n"
       "if i = 6 then\r\ny := [1, 2]\r\nend if\r\nend repeat",
       "[x, other, s, z, y]", nullptr},
      // A counter that holds a text before the loop, a target that holds a list in the middle.
      {"s := 0\r\nrepeat with i := 1 to 6\r\ns := s + i\r\nif i = 4 then\r\nz := [s]\r\nz := s - 1\r\nend if\r\n"
       "end repeat",
       "[s, z]", "[21, 9]"},
      // An integer row holding a real or a text as stored reads converted.
      {"repeat with i := 1 to 3\r\ns := EvalStatus + i\r\nif i = 1 then\r\nEvalStatus := 2.5\r\nend if\r\n"
       "if i = 2 then\r\nEvalStatus := \"41\"\r\nend if\r\nend repeat\r\nEvalStatus := 0",
       "s", nullptr},
  };
  for (const Case& c : cases) {
    std::string got = both(c.src, c.show);
    if (c.want) {
      EXPECT_EQ(got, c.want) << c.src;
    }
  }
}

// First reads part way through a statement and in its store create entries and move the store
// while the statement's other variables are already read; each way runs on a fresh store.
TEST_F(TranslatedTest, FirstReadsInsideAStatementBothWays) {
  const char* src =
      "z := 2\r\nrepeat with i := 1 to 4\r\ns := z * 3 + count * 5 - i + other\r\nother := s - 1\r\n"
      "x := x + y * 2 + 1\r\nend repeat";
  // A system variable read while it has no entry, then given one and read again.
  const char* sys = "repeat with i := 1 to 3\r\ns := CharCount(EvalStatus) + i\r\nEvalStatus := s * 5\r\nend repeat";
  std::string sys_result[2];
  for (int on : {1, 0}) {
    memvars_reset();
    for (const char* n : {"x", "y", "z", "i", "e", "s", "my score", "count", "lst", "other"}) memvars_declare(n, nullptr);
    expr_set_translation(on);
    EXPECT_EQ(calc(src, "[s, other, count, x, y]"), "[11, 10, 0, 4, 0]") << "translated " << on;
    sys_result[on] = calc(sys, "[s, EvalStatus]");
  }
  EXPECT_EQ(sys_result[0], sys_result[1]);
  EXPECT_EQ(sys_result[1], "[5, 25]");
}

// Container functions called from a loop take a list variable's value without a reference of
// their own; afterwards each list holds exactly the references of the variables and lists that
// keep it, both ways.
TEST_F(TranslatedTest, ContainerCallsLeaveReferenceCountsAsTheyWere) {
  auto refs = [&](const char* name) {
    Compiled c;
    compile(&c, name, kModeExpression);
    ExprValue v;
    EXPECT_EQ(value_eval_code(kCtx, c.bytes(), c.size, &v, 1), 0);
    const int32_t n = list_value_refcount(&v) - 1;  // less this copy
    value_free(&v);
    return n;
  };
  for (int on : {0, 1}) {
    expr_set_translation(on);
    EXPECT_EQ(calc("lst := []\r\ny := [0]\r\nrepeat with i := 1 to 50\r\nAddLinear(lst, i)\r\nAddLinear(y, lst)\r\n"
                   "SetAtIndex(y, lst, 1)\r\nDeleteAtIndex(y, 2)\r\nInflateRect(z, 1, 1)\r\nend repeat\r\n"
                   "repeat with i := 1 to 3\r\nAddLinear(lst, lst)\r\nAddProperty(lst, #a, 1)\r\nend repeat",
                   "[ListCount(lst), ListCount(y), ValueAtIndex(lst, 50)]"),
              "[50, 1, 50]")
        << "translated " << on;
    EXPECT_EQ(refs("lst"), 2) << "y's element and the variable";
    EXPECT_EQ(refs("y"), 1);
    calc("y := 0", "y");
    EXPECT_EQ(refs("lst"), 1);
    calc("lst := 0", "lst");
  }
}

// A loop's calls are resolved when its block is translated; a handler installed afterwards is the
// one the next run of the same block calls.
TEST_F(TranslatedTest, CallsFollowAHandlerInstalledAfterTranslation) {
  const int abs_id = sysfn_lookup("ABS");
  ASSERT_NE(abs_id, 0);
  const std::string loop = "s := 0\r\nrepeat with i := 1 to 4\r\ns := s + ABS(0 - i)\r\nABS(i)\r\nend repeat";
  Compiled c;
  compile(&c, loop, kModeCalculation);
  ASSERT_EQ(c.err, 0);
  static int calls;
  calls = 0;
  auto run = [&] {
    ExprValue out;
    EXPECT_EQ(value_eval_code(kCtx, c.bytes(), c.size, &out, 1), 0);
    value_free(&out);
    return eval("s");
  };
  EXPECT_EQ(run(), "10");
  sysfn_set_handler(abs_id, [](int, ExprValue*, ExprValue* r) {
    ++calls;
    value_set_int(100, r);
  });
  EXPECT_EQ(run(), "400");
  EXPECT_EQ(calls, 8);
  sysfn_install_families();  // the real handlers again
  EXPECT_EQ(run(), "10");
}

TEST_F(TranslatedTest, ErrorsAndStepLimitStopAtTheSamePlace) {
  const std::string loop = "x := 0\r\nrepeat with i := 1 to 1000\r\nx := x + i\r\nend repeat";
  for (uint32_t limit : {1u, 7u, 40u, 333u}) {
    expr_set_step_limit(limit);
    std::string r = both(loop, "x");
    expr_set_step_limit(0);
    EXPECT_EQ(r, "<eval 18>");
    EXPECT_EQ(both("x", "x"), both("i", "i")) << "stopped with the same state";
  }
  // Assignments refused: error 12 before anything is stored.
  Compiled c;
  compile(&c, loop, kModeCalculation);
  ASSERT_EQ(c.err, 0);
  for (int on : {0, 1}) {
    expr_set_translation(on);
    calc("x := 5", "x");
    ExprValue out;
    EXPECT_EQ(value_eval_code(kCtx, c.bytes(), c.size, &out, 0), 12);
    value_free(&out);
    EXPECT_EQ(eval("x"), "5");
  }
}

TEST_F(TranslatedTest, ChangesAreMarkedBothWaysWhenWatched) {
  const int x = memvars_find("x");
  static int watched;
  watched = x;
  const EngineServices saved = engine_services();
  EngineServices s = saved;
  s.dependency_property = [](int32_t, int, MemHandle* out) {
    uint8_t p[22] = {};
    le::put32(p + 8, 1u << 1);
    le::put16(p + 12, 1);
    le::put32(p + 14, static_cast<uint32_t>(watched));
    *out = mem_handle_from_bytes(p, sizeof p);
    return 1;
  };
  services_install(s);
  ASSERT_EQ(varchg_alloc(), 0);
  ASSERT_EQ(track_watch_property(2, 0x1000A, 1000, 0, 0), 1);
  for (int on : {0, 1}) {
    expr_set_translation(on);
    varchg_clear();
    EXPECT_EQ(calc("repeat with i := 1 to 3\r\ny := y + 1\r\nend repeat", "y"), on ? "6" : "3");
    EXPECT_TRUE(track_global_mask() & 2u);
    EXPECT_TRUE(varchg_any());
    EXPECT_FALSE(varchg_test(x));
    EXPECT_TRUE(varchg_test(memvars_find("y")));
    EXPECT_TRUE(varchg_test(memvars_find("i")));
    varchg_clear();
    calc("repeat with i := 1 to 3\r\nx := x + i\r\nend repeat", "x");
    EXPECT_TRUE(varchg_test(x));
  }
  track_reset();
  services_install(saved);
}

}  // namespace
