// The interpreter's shortcuts give what the general paths give: integer arithmetic, assignments
// whose value is dropped at once (texts, lists, loop variables), and long texts kept by the
// in-memory store across many later assignments.
#include "script_fixture.h"

namespace {
struct CalcCase {
  const char* src;
  const char* want;
};
}  // namespace

TEST_F(ScriptTest, IntegerShortcutMatchesTheGeneralPath) {
  const CalcCase cases[] = {
      {"x := 65536\r\ny := x * x + x - 1", "65535"},           // wraps at 32 bits
      {"x := 2147483647 - 2147483646\r\ny := x + 1", "2"},      // large literals are reals
      {"x := 7\r\ny := x - 10 * 2", "-13"},
      {"x := 7\r\ny := x + 0.5", "7.5"},
      {"x := 7\r\ny := x / 2", "3.5"},
      {"x := \"4\"\r\ny := x * 2", "8"},
  };
  for (const CalcCase& c : cases) EXPECT_EQ(calc(c.src, "y"), c.want) << c.src;
}

TEST_F(ScriptTest, DroppedAssignmentsKeepTheStoredValue) {
  EXPECT_EQ(calc("x := \"a text longer than eight\"\r\ny := x\r\nx := \"other\"", "[x, y]"),
                 "[\"other\", \"a text longer than eight\"]");
  EXPECT_EQ(calc("lst := [1, [2, 3]]\r\nz := lst\r\nlst := 0", "[lst, z]"), "[0, [1, [2, 3]]]");
  // The loop variable takes each element over, texts and lists included.
  EXPECT_EQ(calc("lst := [\"a long text element\", 5, \"and a last long one\"]\r\ns := \"\"\r\n"
                 "repeat with e in lst\r\ns := s ^ e ^ \";\"\r\nend repeat",
                 "[s, e]"),
            "[\"a long text element;5;and a last long one;\", \"and a last long one\"]");
  EXPECT_EQ(calc("lst := [\"first long element\", [7, 8]]\r\nrepeat with e in lst\r\nend repeat", "e"), "[7, 8]");
}

TEST_F(ScriptTest, LongTextsSurviveManyLaterAssignments) {
  EXPECT_EQ(calc("x := \"the first long text\"\r\n"
                 "repeat with i := 1 to 33000\r\ny := \"another long text \" ^ i\r\nend repeat",
                 "[x, y]"),
            "[\"the first long text\", \"another long text 33000\"]");
}
