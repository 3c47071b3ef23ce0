// The expression language end to end: precedence, comparisons, loops, errors and positions.
#include "script_fixture.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "foundation/services.h"

// Puts whole scripts through the compiler, the interpreter and the conversion of code back to
// source, and compares the outcome as text. Most tests are tables of source and expected result:
// eval takes one expression, while calc runs statements and then evaluates a second expression to
// show what they left in the variables. Failures are checked by error number and, where it
// matters, by the position and length of the offending characters. Tests that set the engine
// registers or the code page put them back before they end.
struct Case {
  const char* src;
  const char* want;
};

TEST_F(ScriptTest, ExpressionResults) {
  // Several rows fix the binding of operators. Powers group from the left, so 2**3**2 is 8**2 =
  // 64, and a leading minus binds tighter, so -2**2 is 4. Joining is looser than adding: 2^3+1
  // joins 2 and 4 to "24". Integers wrap at 32 bits, so 65536*32768 is -2147483648. When lists of
  // different length are added, the surplus elements stay as they are.
  const Case cases[] = {
      {"2**3**2", "64"},         {"-2**2", "4"},          {"1&5", "5"},           {"0&5", "0"},
      {"0|\"a\"", "a"},          {"2|1/0", "1"},          {"1+2*3", "7"},         {"(1+2)*3", "9"},
      {"7/2", "3.5"},            {"7*2", "14"},           {"\"3\"+4", "7"},       {"1/0", "#"},
      {"\"ab\"^12", "ab12"},     {"10-2-3", "5"},         {"2^3+1", "24"},        {"\"abc\"=\"ABC\"", "0"},
      {"\"10\"=10", "1"},        {"#a=\"#a\"", "1"},      {"[1,2]<[1,2,3]", "1"}, {"[5]<[:]", "1"},
      {"Test(1,\"a\")", "a"},    {"Test(0,\"a\")", "0"},  {"~0", "1"},            {"-\"5\"", "-5"},
      {"65536*32768", "-2147483648"}, {"[1,2,3]+10", "[11, 12, 13]"}, {"[1,2,3]+[10,20]", "[11, 22, 3]"},
      {"-[1,[2]]", "[-1, [-2]]"}, {"[#a:1]*2", "[#a:2]"},
      {"\"\"", ""},              {"", ""},                {"TRUE + ON", "2"},     {"1.5", "1.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.src), c.want) << c.src;
}

TEST_F(ScriptTest, ResultTypes) {
  EXPECT_EQ(type_of("7/2"), VT_REAL);
  EXPECT_EQ(type_of("2**0.5"), VT_REAL);
  // Division gives a real even when the quotient is whole.
  EXPECT_EQ(type_of("4/2"), VT_REAL);
  EXPECT_EQ(type_of("32767"), VT_INT);
  EXPECT_EQ(type_of("1234567890"), VT_REAL);
}

TEST_F(ScriptTest, ShortCircuitSkipsTheRightOperand) {
  // The assignment inside the brackets is the witness: x keeps 0 unless the right operand is
  // evaluated.
  EXPECT_EQ(calc("x := 0\r\ny := 2 | (x := 5)", "x"), "0");
  EXPECT_EQ(calc("x := 0\r\ny := 0 & (x := 5)", "x"), "0");
  EXPECT_EQ(calc("x := 0\r\ny := 1 & (x := 5)", "x"), "5");
}

TEST_F(ScriptTest, AbbreviatedComparisons) {
  // A comparison without a left side takes over the one before it: x > 5 & < 10 means x > 5 & x <
  // 10, so 12 fails on the second part.
  const Case cases[] = {
      {"x := 7\r\ny := x > 5 & < 10", "1"}, {"x := 12\r\ny := x > 5 & < 10", "0"},
      {"x := 2\r\ny := x = 1 | = 2", "1"},  {"x := 3\r\ny := x = 1 | = 2", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(calc(c.src, "y"), c.want) << c.src;
  int err = 0;
  // Comparisons cannot be chained directly; without & or | between them this is a syntax error.
  run("1 < 2 < 3", kModeExpression, &err);
  EXPECT_EQ(err, 5);
}

TEST_F(ScriptTest, StatementsAndLoops) {
  // The sums s * 10 + i record the order of the passes as digits. A counting loop leaves its
  // variable one step past the end (4 after 1 to 3), a loop that never starts leaves the first
  // value, and a loop over a list leaves the last element. Storing beyond the end of a list fills
  // the gap with 0, while reading there gives an empty value.
  const struct {
    const char* src;
    const char* show;
    const char* want;
  } cases[] = {
      {"x = 5", "x", "5"},
      {"my score := 1\r\nmy score := my score + 1", "my score", "2"},
      {"s := 0\r\nrepeat with i := 1 to 3\r\ns := s * 10 + i\r\nend repeat", "[s, i]", "[123, 4]"},
      {"s := 0\r\nrepeat with i := 3 down to 1\r\ns := s * 10 + i\r\nend repeat", "[s, i]", "[321, 0]"},
      {"s := 0\r\nrepeat with i := 5 to 1\r\ns := 1\r\nend repeat", "[s, i]", "[0, 5]"},
      {"s := 0\r\nrepeat with e in []\r\ns := 1\r\nend repeat", "s", "0"},
      {"s := \"\"\r\nrepeat with e in [7, 8]\r\ns := s ^ e\r\nend repeat", "[s, e]", "[\"78\", 8]"},
      {"i := 0\r\nrepeat while i < 10\r\ni := i + 1\r\nif i = 4 then exit repeat\r\nend repeat", "i", "4"},
      {"s := 0\r\nrepeat with i := 1 to 5\r\nif i = 2 then next repeat\r\ns := s + i\r\nend repeat", "s", "13"},
      {"if 1 then x := 1 else x := 2", "x", "1"},
      {"if 0 then x := 1\r\nelse x := 2", "x", "2"},
      {"if 0 then\r\nx := 1\r\nelse\r\nx := 3\r\nend if", "x", "3"},
      {"x := 1\r\nexit\r\nx := 2", "x", "1"},
      {"lst := [0, [0, 0]]\r\nlst[2, 2] := 5", "lst", "[0, [0, 5]]"},
      {"lst := []\r\nlst[3] := 9", "lst", "[0, 0, 9]"},
      {"lst := [1, 2]\r\nx := lst[2]\r\ny := lst[5]", "[x, y]", "[2, \"\"]"},
      {"lst := [1, 2]\r\nrepeat with lst[1] := 1 to 3\r\nend repeat", "lst", "[4, 2]"},
      {"lst := [0]\r\nrepeat with lst[1] in [5, 6]\r\ny := lst[1]\r\nend repeat", "[lst, y]", "[[6], 6]"},
      {"x := [#a: 1]\r\nx[#b] := 2", "x", "[#a:1, #b:2]"},
      {"x := 1 -- a comment\r\n\r\ny := x", "y", "1"},
      {"x := 1 + \xAC  \r\n 2", "x", "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(calc(c.src, c.show), c.want) << c.src;
}

TEST_F(ScriptTest, CompileErrorsAndPositions) {
  // The rows are only compiled, so these stubs never run; the SQRT and SubStr rows fail on their
  // argument counts.
  auto zero = [](int, ExprValue*, ExprValue* r) { value_set_int(0, r); };
  sysfn_set_handler(31011, zero);  // SQRT
  sysfn_set_handler(31012, zero);  // SubStr
  // Positions count from 0 through the whole source, with CR and LF as one character each. In the
  // "my score" row the second line starts at 15 and its value at 27, which puts the closing
  // bracket of Test(1) at 33.
  const struct {
    const char* src;
    int mode;
    int err;
    int pos, len;
  } cases[] = {
      {"x + 1", 1, 13, 2, 1},         {"5", 1, 17, 0, 1},        {"(1 + 2", 0, 8, 0, 6},
      {"1 + )", 0, 9, 4, 1},          {"1 +", 0, 14, 2, 1},      {"- - 2", 0, 19, 2, 1},
      {"\"abc\r\nx", 0, 3, 4, 1},          {"1 $ 2", 0, 4, 2, 1},     {"#1", 0, 43, 0, 1},
      {"nothere + 1", 0, 22, 0, 7},   {"Nofunc(1)", 0, 21, 0, 6}, {"SQRT(1, 2)", 0, 15, 0, 0},
      {"SubStr(\"a\")", 0, 29, 0, 0}, {"if 1 x := 2", 1, 35, 5, 1}, {"exit repeat", 1, 41, 0, 0},
      {"repeat x", 1, 38, 0, 0},      {"Pi := 3", 1, 12, 0, 5},  {"[1, 2", 0, 45, 0, 0},
      {"[1: 2, 3]", 0, 44, 0, 0},     {"x@\"Nowhere\"", 0, 23, 3, 7},
      {"SetMoov(1)", 0, 21, 0, 7},    {"x := 1\r\ny := \"a\\\\b\" ^ 1 +", 1, 14, 24, 1},
      {"my score := 2\r\nmy score := Test(1)", 1, 7, 33, 1},    {"x := \"a\x12" "b\"", 1, 4, 7, 1},
  };
  for (const auto& c : cases) {
    Compiled k;
    compile(&k, c.src, c.mode);
    EXPECT_EQ(k.err, c.err) << c.src;
    // A length of 0 in the table means that the row checks the error number alone.
    if (c.len) {
      EXPECT_EQ(k.pos, c.pos) << c.src;
      EXPECT_EQ(k.len, c.len) << c.src;
    }
  }
}

TEST_F(ScriptTest, ErrorMessages) {
  auto msg = [](int code, const char* src, int pos, int len) {
    MemHandle h = expr_error_text(code, src, pos, len);
    // The text is copied before the handle is freed, as the pointer is only good until then.
    std::string s = static_cast<const char*>(mem_addr(h));
    mem_free_handle(h);
    return s;
  };
  EXPECT_EQ(msg(22, "score + 1", 0, 5), "Variable 'score' is not defined.");
  EXPECT_EQ(msg(-4, "", 0, 0), "An internal error -4 occurred.");
  // A code without a message of its own gives an empty text rather than a failure.
  EXPECT_EQ(msg(35, "if x", 0, 2), "");
  EXPECT_EQ(msg(5, "x", 0, 1), "Syntax error.");
}

TEST_F(ScriptTest, CodeToTextRoundTrip) {
  // The source is already in the layout that the conversion writes, so it can be compared
  // character by character, blank line and comments included.
  const char* src =
      "-- totals\r\n"
      "x := 1\r\n"
      "\r\n"
      "my score := x + 2.5   -- kept\r\n"
      "lst := [1, \"a\\tb\", #sym]\r\n"
      "if x > 0 then\r\n"
      "  repeat with i := 1 to 3\r\n"
      "    y := y ^ i\r\n"
      "  end repeat\r\n"
      "end if";
  Compiled k;
  compile(&k, src, kModeCalculation);
  ASSERT_EQ(k.err, 0);
  MemHandle h = expr_code_to_text(kCtx, k.bytes(), k.size);
  EXPECT_STREQ(static_cast<const char*>(mem_addr(h)), src);
  mem_free_handle(h);
  Compiled a;
  // Spelling is not always kept: an assignment written with = comes back with :=.
  compile(&a, "x = 5", kModeCalculation);
  h = expr_code_to_text(kCtx, a.bytes(), a.size);
  EXPECT_STREQ(static_cast<const char*>(mem_addr(h)), "x := 5");
  mem_free_handle(h);
}

TEST_F(ScriptTest, StackLimitNestingAndFlowMoved) {
  std::string call = "NBF__(";
  for (int i = 0; i < 41; ++i) call += i ? ",1" : "1";
  call += ")";
  int err = 0;
  run(call, kModeExpression, &err);
  EXPECT_EQ(err, 10);  // 41 arguments do not fit the 40-slot stack
  // The overflow must also unwind the arguments already pushed, or later evaluations would start
  // with less room.
  EXPECT_EQ(expr_stack_depth(), 0);
  run("(((((((((((((((1)))))))))))))))", kModeExpression, &err);
  EXPECT_EQ(err, 0);
  run("((((((((((((((((1))))))))))))))))", kModeExpression, &err);
  EXPECT_EQ(err, 10);  // sixteen open brackets are refused

  // A function that moves the flow ends the calculation at once, without an error.
  sysfn_set_handler(31051, [](int, ExprValue*, ExprValue* r) {
    *engine_services().registers = EngineRegisters{1, 0};
    value_set_int(0, r);
  });
  EXPECT_EQ(run("x := 1\r\nBeep()\r\nx := 2", kModeCalculation, &err), "");
  EXPECT_EQ(err, 0);
  *engine_services().registers = EngineRegisters{0, 0};
  EXPECT_EQ(eval("x"), "1");
  sysfn_set_handler(31051, nullptr);
}

// A declared variable whose name is a system variable's (names ignore case) is what the name
// means in expressions: the system variable is hidden, also with "@".
TEST_F(ScriptTest, ADeclaredVariableHidesTheSystemVariableOfItsName) {
  memvars_add_icon(0x10010, "Title");
  EXPECT_NE(eval("Pi"), "7");
  int err = 0;
  run("Pi@\"Title\"", kModeExpression, &err);
  EXPECT_EQ(err, 24) << "the system variable takes no icon";
  ExprValue seven;
  value_init(&seven);
  value_set_int(7, &seven);
  // Declared in lower case and read back as PI and Pi, to show that the hiding ignores case.
  memvars_declare("pi", &seven);
  EXPECT_EQ(eval("PI"), "7");
  // The same expression gave error 24 before the declaration. Now it stores 9 for the icon, and
  // the plain variable keeps its 7.
  EXPECT_EQ(calc("pi@\"Title\" := 9", "[Pi, pi@\"Title\"]"), "[7, 9]");
}

TEST_F(ScriptTest, VariablesAtIcons) {
  memvars_add_icon(0x10010, "Title");
  memvars_add_icon(0x10011, "Twin");
  memvars_add_icon(0x10012, "Twin");
  // A variable has a separate value at each icon, so storing 5 at "Title" leaves the plain x at 1.
  EXPECT_EQ(calc("x := 1\r\nx@\"Title\" := 5", "[x, x@\"Title\"]"), "[1, 5]");
  EXPECT_EQ(eval("x@\"title\""), "5");  // titles ignore case
  // The icon chosen at run time: an icon id, a title made by an expression, or nothing valid.
  EXPECT_EQ(eval("x@65552"), "5");
  EXPECT_EQ(eval("x@(\"Ti\" ^ \"tle\")"), "5");
  EXPECT_EQ(eval("x@12345"), "");
  EXPECT_EQ(calc("x@65552 := 7", "x@\"Title\""), "7");
  int err = 0;
  // Two icons share this title, so it cannot select one of them and the compiler refuses it.
  run("x@\"Twin\"", kModeExpression, &err);
  EXPECT_EQ(err, 26);
  run("x@\"Untitled\"", kModeExpression, &err);
  EXPECT_EQ(err, 28);
  memvars_declare_runtime("dyn");
  run("dyn@\"Title\"", kModeExpression, &err);
  EXPECT_EQ(err, 25);
  run("Pi@\"Title\"", kModeExpression, &err);
  EXPECT_EQ(err, 24);
  Compiled c;
  compile(&c, "y := x@\"Title\" + 1", kModeCalculation);
  ASSERT_EQ(c.err, 0);
  MemHandle t = expr_code_to_text(kCtx, c.bytes(), c.size);
  EXPECT_STREQ(static_cast<const char*>(mem_addr(t)), "y := x@\"Title\" + 1");
  mem_free_handle(t);
}

TEST_F(ScriptTest, LongTextsAndConcatenationLimit) {
  int err = 0;
  // The loop builds 2000 * 10 = 20000 characters; joining that text to itself would give 40000,
  // but the result is cut at 30000 without an error.
  run("s := \"\"\r\nrepeat with i := 1 to 2000\r\ns := s ^ \"abcdefghij\"\r\nend repeat\r\nx := s ^ s", kModeCalculation, &err);
  ASSERT_EQ(err, 0);
  Compiled c;
  compile(&c, "x", kModeExpression);
  ExprValue out;
  ASSERT_EQ(value_eval_code(kCtx, c.bytes(), c.size, &out, 1), 0);
  EXPECT_EQ(value_text_length(&out), 30000u);
  EXPECT_EQ(value_text_kind(&out), TS_HANDLE);  // the stack's own copy of a stored long text
  value_free(&out);
  EXPECT_EQ(eval("\"1234567\" ^ \"\""), "1234567");
  EXPECT_EQ(eval("\"1234567\" ^ \"8\""), "12345678");
}

TEST_F(ScriptTest, DoubleByteMode) {
  platform_set_codepage(932);
  str_mode_set(true, 'J', false);
  // Full-width x and 1 read as their single-byte forms; a text whose trail byte is a backslash
  // stays one character, is not an escape, and is written back unchanged.
  EXPECT_EQ(calc("\x82\x98 := \x82\x50", "x"), "1");
  // The second byte of this character, 0x5C, is the code of a backslash.
  const char* src = "y := \"\x95\x5C\"";
  Compiled c;
  compile(&c, src, kModeCalculation);
  ASSERT_EQ(c.err, 0);
  MemHandle t = expr_code_to_text(kCtx, c.bytes(), c.size);
  EXPECT_STREQ(static_cast<const char*>(mem_addr(t)), src);
  mem_free_handle(t);
  Compiled e;
  // The double-byte character counts once, so the quoted text takes positions 0 to 2 and nothere
  // starts at 6; counted in bytes it would be 7.
  compile(&e, "\"\x95\x5C\" ^ nothere", kModeExpression);
  EXPECT_EQ(e.err, 22);
  EXPECT_EQ(e.pos, 6);  // characters, not bytes
  EXPECT_EQ(e.len, 7);
  // Back to single-byte mode, since the setting outlives this test.
  str_mode_set(false, 'E', false);
  platform_set_codepage(1252);
}
