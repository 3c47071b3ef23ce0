// List and value-type functions through the compiler and the interpreter.
#include "fn_fixture.h"
#include "script/vars/vars.h"

// Array of a long text copies it into every element only while the copies stay within what one
// text may hold (64 MB); past that it is the empty text, as for too many elements.
TEST_F(FnTest, ArrayOfALongTextStaysWithinOneTextsSize) {
  // Each element holds 3 * 10000 = 30000 characters, so two copies are far below the limit; the
  // second is measured to show it is complete.
  EXPECT_EQ(calc("s := RepeatString(\"abc\", 10000)", "[ListCount(Array(s, 2)), CharCount(ValueAtIndex(Array(s, 2), 2))]"),
            "[2, 30000]");
  // 2300 copies need 69,000,000 characters, more than 64 MB (67,108,864). With two dimensions the
  // counts multiply: 50 * 50 * 30000 = 75,000,000.
  EXPECT_EQ(calc("s := RepeatString(\"abc\", 10000)", "[Array(s, 2300), Array(s, 50, 50)]"), "[\"\", \"\"]");
}

TEST_F(FnTest, ListResults) {
  // Two corner points are sorted into a rect, but four numbers are kept as given. Intersect takes
  // the larger left and top and the smaller right and bottom, so disjoint rects give an inverted
  // result, rect(20, 20, 10, 10). The right edge counts as inside: x 10 is in, 11 is out. Integer
  // averages drop the fraction toward zero (15 / 2 gives 7, -15 / 2 gives -7), and integer sums
  // wrap on overflow. FindValue's third argument is the starting position, yet the answer still
  // counts from the list's start.
  const FnCase cases[] = {
      {"Array(0, 2, 3)", "[[0, 0, 0], [0, 0, 0]]"},        {"Array(\"a\", 0)", "[]"},
                                           {"Rect(point(30, 40), point(10, 20))", "rect(10, 20, 30, 40)"},
      {"Rect(30, 40, 10, 20)", "rect(30, 40, 10, 20)"},     {"Rect(1, 2)", ""},
      {"Intersect(rect(0, 0, 10, 10), rect(20, 20, 30, 30))", "rect(20, 20, 10, 10)"},
      {"UnionRect(rect(0, 5, 10, 10), rect(2, 0, 30, 8))", "rect(0, 0, 30, 10)"},
      {"PointInRect(rect(0, 0, 10, 10), point(10, 5))", "1"}, {"PointInRect(rect(0, 0, 10, 10), point(11, 5))", "0"},
      {"PointInRect(1, 2)", "0"},                           {"Min(5, 3, 9)", "3"},
      {"Min([])", "0"},                                     {"Average(7, 8)", "7"},
      {"Average(-7, -8)", "-7"},                            {"Max([1, 9, 4])", "9"},
      {"Sum([#a:2, #b:3])", "5"},                           {"Sum(2147483647, 1)", "-2147483648"},
      {"Fraction(-2.5)", "-.5"},                           {"Fraction(3000000000.25)", ".25"},
      {"ListCount(rect(1, 2, 3, 4))", "4"},                 {"ListCount(5)", "-1"},
      {"FindValue([1, 2, 3], 3)", "3"},                     {"FindValue([1, 2, 1], 1, 2)", "3"},
      {"FindValue([#a:1], 1)", "1"},                        {"FindValue(7, 1)", "-1"},
      {"FindProperty([#a:1, #b:2], #b)", "2"},              {"FindProperty([1], 1)", "-1"},
      {"PropertyAtIndex([#a:1, #b:2], 2)", "#b"},            {"ValueAtIndex(rect(1, 2, 3, 4), 3)", "3"},
      {"ValueAtIndex([#a:1, #b:2], 2)", "2"},               {"ValueAtIndex([1], 5)", ""},
      {"List(5)", "[5]"},                                   {"List([1])", "[1]"},
      {"List(\" [1, 2]\")", "[1, 2]"},                      {"List(\"ab\")", "[\"ab\"]"},
      {"String(12)", "12"},                                 {"String([1, 2])", "[1, 2]"},
      {"Symbol(\"#abc\") = #abc", "1"},                     {"TypeOf(1.5) = #real", "1"},
      {"TypeOf([:]) = #propList", "1"},                     {"Number(\"12\") + 1", "13"},
      {"Real(3) / 2", "1.5"},
  };
  expect_cases(cases);
  // The text form does not tell an integer from a whole real, so the type is checked too. It
  // starts at -1 because run leaves it untouched when compiling fails.
  int t = -1;
  eval("Number(\"12\")", &t);
  EXPECT_EQ(t, VT_INT);
  eval("Real(3)", &t);
  EXPECT_EQ(t, VT_REAL);
}

// These functions change the list held by the variable and return a status in n, so both are
// shown. Sorting affects later adds: AddLinear(a, 2) appends to [3, 1], but after SortByValue it
// goes between 1 and 3. A second list is reordered along with the first: descending order of 1, 3,
// 2 turns x, y, z into y, z, x. If the lengths differ, the result is -1 and neither list changes.
// CopyList also copies nested lists, so writing 9 into the inner list of b leaves a at [[1]].
TEST_F(FnTest, ListChangesInPlace) {
  const struct {
    const char* src;
    const char* show;
    const char* want;
  } cases[] = {
      {"a := [3, 1]\r\nn := AddLinear(a, 2)", "[n, a]", "[0, [3, 1, 2]]"},
      {"a := [3, 1]\r\nn := SortByValue(a)\r\nn := AddLinear(a, 2)", "a", "[1, 2, 3]"},
      {"a := [1, 2]\r\nn := AddLinear(a, 9, 1)", "a", "[9, 1, 2]"},
      {"a := [1, 3, 2]\r\nb := [\"x\", \"y\", \"z\"]\r\nn := SortByValue(a, b, FALSE)", "[n, a, b]",
       "[0, [3, 2, 1], [\"y\", \"z\", \"x\"]]"},
      {"a := [1, 3, 2]\r\nb := [\"x\", \"y\"]\r\nn := SortByValue(a, b)", "[n, a, b]", "[-1, [1, 3, 2], [\"x\", \"y\"]]"},
      {"a := [#b:1, #a:2]\r\nn := SortByProperty(a)", "[n, a]", "[0, [#a:2, #b:1]]"},
      {"a := [1]\r\nn := SortByProperty(a)", "n", "-1"},
      {"a := [:]\r\nn := AddProperty(a, #b, 2)\r\nn := AddProperty(a, #a, 1, 1)", "a", "[#a:1, #b:2]"},
      {"a := [#a:1, #b:2]\r\nn := DeleteAtProperty(a, #a)", "[n, a]", "[0, [#b:2]]"},
      {"a := [#a:1]\r\nn := DeleteAtProperty(a, #z)", "n", "-1"},
      {"a := [1, 2]\r\nn := DeleteAtIndex(a, 1)", "[n, a]", "[0, [2]]"},
      {"a := [1, 2]\r\nn := DeleteAtIndex(a, 5)", "n", "8004"},
      {"a := [#a:1]\r\nn := SetAtIndex(a, 7, 1)", "a", "[#a:7]"},
      {"a := rect(0, 0, 10, 10)\r\nn := InflateRect(a, 2, 3)", "[n, a]", "[0, rect(-2, -3, 12, 13)]"},
      {"a := rect(0, 0, 10, 10)\r\nn := OffsetRect(a, 2, 3)", "a", "rect(2, 3, 12, 13)"},
      {"a := [[1]]\r\nb := CopyList(a)\r\nn := SetAtIndex(ValueAtIndex(b, 1), 9, 1)", "[a, b]", "[[[1]], [[9]]]"},
  };
  // Variables keep their values from row to row, so each row assigns the lists it uses first.
  for (const auto& c : cases) EXPECT_EQ(calc(c.src, c.show), c.want) << c.src;
}

// The fixture declares x and y, so "not defined" comes from the way List reads its text, not from
// a missing variable. In "[ABS(y)]" the variable is reported rather than the function, as the
// argument is met before the call is resolved.
TEST_F(FnTest, ListOfTextRefusesVariablesAndCalls) {
  const struct {
    const char* text;
    const char* want;
    const char* status;
    const char* message;  // null: any non-empty message
  } cases[] = {
      {"[1, 2]", "[1, 2]", "0", ""},
      {"[1, x]", "", "22", "Variable 'x' is not defined."},
      {"[y]", "", "22", "Variable 'y' is not defined."},
      {"[1, ABS(2)]", "", "21", "Function 'ABS()' is not defined."},
      {"[ABS(y)]", "", "22", "Variable 'y' is not defined."},
      {"[x := 3]", "", "22", "Variable 'x' is not defined."},
      {"[1,", "", "1", nullptr},
  };
  for (const auto& c : cases) {
    std::string src = std::string("s := List(\"") + c.text + "\")";
    EXPECT_EQ(calc(src, "s"), c.want) << c.text;
    std::string status = eval("EvalStatus");
    // A status of "1" in the table stands for any non-zero status; the other values are compared
    // exactly.
    if (std::string(c.status) == "1")
      EXPECT_NE(status, "0") << c.text;
    else
      EXPECT_EQ(status, c.status) << c.text;
    if (c.message)
      EXPECT_EQ(eval("EvalMessage"), c.message) << c.text;
    else
      EXPECT_NE(eval("EvalMessage"), "") << c.text;
  }
  EXPECT_EQ(eval("x"), "0");  // the refused assignment never ran
}
