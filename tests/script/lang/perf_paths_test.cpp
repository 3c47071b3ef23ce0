// The interpreter's and the values' quick paths give what the general paths give: integer
// comparisons and truth tests, the copy and release of plain values, the known length of handle
// texts, and container-change notices sent straight to the variables that hold a list.
#include <cstring>
#include <vector>

#include "foundation/services.h"
#include "script/vars/varstore.h"
#include "script_fixture.h"

namespace {

TEST_F(ScriptTest, IntegerComparisonsMatchTheGeneralPath) {
  // Both operands integers take the quick path; with one of them a real the general one.
  const char* ops[] = {"=", ">", "<", "<=", ">=", "<>"};
  const int pairs[][2] = {{3, 4}, {4, 3}, {5, 5}, {-7, 2}, {0, -2147483647}, {2147483647, -1}};
  for (const char* op : ops) {
    for (const auto& p : pairs) {
      std::string a = std::to_string(p[0]), b = std::to_string(p[1]);
      std::string quick = calc("x := " + a + "\r\ny := " + b + "\r\nz := x " + op + " y", "z");
      std::string general = calc("x := " + a + "\r\ny := " + b + " + 0.0\r\nz := x " + op + " y", "z");
      EXPECT_EQ(quick, general) << a << " " << op << " " << b;
    }
  }
}

TEST_F(ScriptTest, LoopsAndTruthTestsOverTheQuickPaths) {
  struct Case {
    const char* src;
    const char* show;
    const char* want;
  };
  const Case cases[] = {
      // "|" and "&" keep the tested value converted to its truth; the other operand stays.
      {"x := 5 | 0\r\ny := 0 & 5\r\nz := 2 & 3", "[x, y, z, 0 | 7, \"\" | 2, \"a\" & 1]", "[1, 0, 3, 7, 2, 0]"},
      {"x := 0\r\nrepeat with i := 1 to 10\r\nif i = 3 then next repeat\r\nif i = 8 then exit repeat\r\n"
       "x := x + i\r\nend repeat",
       "[x, i]", "[25, 8]"},
      {"x := 0\r\nrepeat with i := 10 down to 1\r\nx := x * 2 + i\r\nend repeat", "[x, i]", "[9217, 0]"},
      {"x := 0\r\nrepeat with i := 1 to 3\r\nrepeat with e in [10, 20, 30]\r\nif e = 20 then next repeat\r\n"
       "x := x + e * i\r\nend repeat\r\nend repeat",
       "[x, i, e]", "[240, 4, 30]"},
      {"lst := []\r\nrepeat with i := 1 to 50\r\nAddLinear(lst, i * i)\r\nend repeat\r\ns := 0\r\n"
       "repeat with e in lst\r\ns := s + e\r\nend repeat",
       "[s, ListCount(lst), lst[51]]", "[42925, 50, \"\"]"},
      {"lst := [#a: 1, #b: \"a long text value\"]\r\ns := \"\"\r\nrepeat with e in lst\r\ns := s ^ e\r\nend repeat",
       "[s, e]", "[\"1a long text value\", \"a long text value\"]"},
      {"lst := [1, 2]\r\nrepeat with lst[2] := 1 to 4\r\nx := lst\r\nend repeat", "[lst, x]", "[[1, 5], [1, 5]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(calc(c.src, c.show), c.want) << c.src;
}

TEST_F(ScriptTest, LongTextsKeepTheirLengthThroughConcatenation) {
  EXPECT_EQ(calc("s := \"\"\r\nrepeat with i := 1 to 3000\r\ns := s ^ i ^ \",\"\r\nend repeat",
                 "[CharCount(s), SubStr(s, CharCount(s) - 4, CharCount(s))]"),
            "[13893, \"3000,\"]");
  // Doubling runs into the 30,000-character cap; the last ten characters show where it cut.
  EXPECT_EQ(calc("s := \"abcdefghij\"\r\nrepeat with i := 1 to 12\r\ns := s ^ s\r\nend repeat",
                 "[CharCount(s), SubStr(s, 29991, 30000)]"),
            "[30000, \"abcdefghij\"]");
  EXPECT_EQ(calc("s := \"1234567\" ^ \"8\"", "[s, CharCount(s), s = \"12345678\"]"), "[\"12345678\", 8, 1]");
}

TEST_F(ScriptTest, TextLengthsAndCopiesOfEveryKind) {
  // A text given with a NUL inside counts only the characters before it, however it is kept.
  const char bytes[] = "abc\0defghijklmnop";
  ExprValue a, b;
  ASSERT_TRUE(value_set_text_n(&a, bytes, sizeof bytes - 1));
  EXPECT_EQ(value_text_kind(&a), TS_HANDLE);
  EXPECT_EQ(value_text_length(&a), 3u);
  ASSERT_TRUE(value_set_text(&b, "a text of some length"));
  EXPECT_EQ(value_text_length(&b), 21u);
  ExprValue c;
  ASSERT_EQ(value_copy(&c, &b), 0);
  EXPECT_EQ(text_of(&c), "a text of some length");
  EXPECT_NE(value_text_handle(&c).id, value_text_handle(&b).id);  // the copy owns its own block
  value_free(&a);
  value_free(&b);
  value_free(&c);
  EXPECT_EQ(value_text_handle(&c).id, 0u);

  // Inline texts copy as records; one without its NUL copies as the empty text.
  ExprValue in, out;
  value_set_text(&in, "1234567");
  ASSERT_EQ(value_copy(&out, &in), 0);
  EXPECT_EQ(std::memcmp(in.b, out.b, 16), 0);
  std::memset(in.b + 8, 'x', 8);
  ASSERT_EQ(value_copy(&out, &in), 0);
  EXPECT_TRUE(value_is_empty(&out));

  // Numbers built by the setters keep the byte layout of the record.
  ExprValue n;
  value_set_int(-2, &n);
  const uint8_t want_int[16] = {0, VT_INT, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(n.b, want_int, 16), 0);
  value_set_double(1.5, &n);
  EXPECT_EQ(value_type(&n), VT_REAL);
  EXPECT_EQ(value_real(&n), 1.5);
  EXPECT_EQ(n.b[0] | n.b[10] | n.b[15], 0);
  value_set_varref(VarRef{0x1234, 1, 0xBEEF}, &n);
  VarRef r = value_varref(&n);
  EXPECT_EQ(r.id, 0x1234);
  EXPECT_EQ(r.dynamic, 1);
  EXPECT_EQ(r.icon, 0xBEEF);
  EXPECT_EQ(n.b[8] | n.b[15], 0);
}

std::vector<int16_t> g_told;

TEST_F(ScriptTest, ContainerChangesReachEveryHolderInChainOrder) {
  list_set_var_changed_hook([](int32_t, int16_t var) { g_told.push_back(var); });
  // Held by three variables only: each hears of the change, in chain order (x, then the newest).
  g_told.clear();
  ASSERT_EQ(calc("x := [1]\r\ny := x\r\nz := x", "x"), "[1]");
  g_told.clear();
  ASSERT_EQ(calc("x[1] := 5", "[x, y, z]"), "[[5], [5], [5]]");
  EXPECT_EQ(g_told, (std::vector<int16_t>{1, 3, 2}));
  // Also held by a list that a variable holds: that variable hears of it after the direct holders.
  ASSERT_EQ(calc("lst := [x]\r\ny := 0\r\nz := 0", "lst"), "[[5]]");
  g_told.clear();
  ASSERT_EQ(calc("x[1] := 6", "lst"), "[[6]]");
  EXPECT_EQ(g_told, (std::vector<int16_t>{1, 9}));
  varstore_install_hooks();
}

TEST_F(ScriptTest, FlowMovedInsideALoopStopsBeforeTheNextOp) {
  // A function that changes the presentation window ends the loop at once; what ran stays.
  sysfn_set_handler(31051, [](int, ExprValue*, ExprValue* r) {
    *engine_services().registers = EngineRegisters{engine_registers().suspended, engine_registers().presentation_window + 1};
    value_set_int(0, r);
  });
  int err = -1;
  EXPECT_EQ(run("x := 0\r\nrepeat with i := 1 to 100\r\nx := x + 1\r\nif i = 5 then Beep()\r\nx := x + 100\r\n"
                "end repeat",
                kModeCalculation, &err),
            "");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(eval("[x, i]"), "[405, 5]");
  EXPECT_EQ(expr_stack_depth(), 0);
  sysfn_set_handler(31051, nullptr);
  *engine_services().registers = EngineRegisters{0, 0};
}

}  // namespace
