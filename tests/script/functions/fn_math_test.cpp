// Mathematics functions through the compiler and the interpreter.
#include <set>

#include "fn_fixture.h"
#include "script/functions/fn_families.h"

TEST_F(FnTest, MathResults) {
  // MOD takes the sign of the dividend and gives 0 for a zero divisor. Round moves halves away
  // from zero, and negative digits round left of the point: -1250 at -2 is -12.5 hundreds, hence
  // -1300. SQRT works on the magnitude, INT cuts toward zero and gives 0 when the value is out of
  // integer range.
  const FnCase cases[] = {
      {"MOD(7, -3)", "1"},         {"MOD(-7, 3)", "-1"},          {"MOD(7, 0)", "0"},
      {"MOD(7.5, 2)", "1.5"},      {"MOD(-7.5, 2)", "-1.5"},      {"MOD(-2147483647 - 1, -1)", "0"},
      {"Round(2.5)", "3"},         {"Round(-2.5)", "-3"},         {"Round(0.5)", "1"},
      {"Round(-0.5)", "-1"},       {"Round(2.4, 0)", "2"},        {"Round(1234.5678, 2)", "1234.57"},
      {"Round(1234.5, -2)", "1200"}, {"Round(-1250, -2)", "-1300"}, {"SQRT(-16)", "4"},
      {"ABS(-5)", "5"},            {"ABS(-5.5)", "5.5"},          {"INT(-3.7)", "-3"},
      {"INT(10 ** 300)", "0"},       {"Sign(0.0)", "0"},            {"Sign(-0.25)", "-1"},
      {"Sign(7)", "1"},            {"EXP10(2)", "100"},           {"LOG10(1000)", "3"},
  };
  expect_cases(cases);
  int t = -1;
  eval("ABS(-5)", &t);
  EXPECT_EQ(t, VT_INT);
  eval("MOD(7.5, 2)", &t);
  EXPECT_EQ(t, VT_REAL);
  // The smallest integer has no integer magnitude and stays as it is; the same number as a real
  // gives the real magnitude.
  EXPECT_EQ(eval("ABS(65536 * 32768)", &t), "-2147483648");
  // The product is 2147483648, which wraps to -2147483648 as an integer.
  EXPECT_EQ(t, VT_INT);
  EXPECT_EQ(eval("ABS(INT(-2147483648))", &t), "-2147483648");
  EXPECT_EQ(t, VT_INT);
  EXPECT_EQ(eval("ABS(-2147483648)", &t), "2147483648");
  EXPECT_EQ(t, VT_REAL);
}

TEST_F(FnTest, RandomStaysOnItsSteps) {
  // A fixed seed makes the 400 rounds repeatable, so the exact set comparisons below cannot fail
  // by chance from run to run.
  fn_random_seed(12345);
  std::set<std::string> ints, quarters;
  for (int i = 0; i < 400; ++i) {
    int t = -1;
    std::string v = eval("Random(1, 10, 1)", &t);
    EXPECT_EQ(t, VT_INT) << v;
    ints.insert(v);
    std::string q = eval("Random(0, 1, 0.25)", &t);
    // Whole results of a fractional step come back as integers, the rest as reals. The last call
    // has its bounds reversed and a step of 0, which gives a real anywhere between them.
    EXPECT_EQ(t, q == "0" || q == "1" ? VT_INT : VT_REAL) << q;
    quarters.insert(q);
    std::string r = eval("Random(10, 1, 0)", &t);
    EXPECT_EQ(t, VT_REAL);
    double d = std::stod(r);
    EXPECT_TRUE(d >= 1 && d <= 10) << r;
  }
  EXPECT_EQ(ints, (std::set<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(quarters, (std::set<std::string>{"0", ".25", ".5", ".75", "1"}));
}
