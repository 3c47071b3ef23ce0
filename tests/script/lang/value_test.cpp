// Values: conversions, real-to-text, truth, equality and text order.
#include <cmath>
#include <limits>

#include "script_fixture.h"

namespace {
// Returns "type:text", so one comparison checks both the type the value ended up with and its
// content: "3.7" converted to VT_INT gives "1:3".
std::string convert_text(const char* text, int target) {
  ExprValue v;
  value_set_text(&v, text);
  value_convert(&v, target);
  std::string s = std::to_string(value_type(&v)) + ":" + text_of(&v);
  value_free(&v);
  return s;
}
std::string real_text(double d) {
  ExprValue v;
  value_set_double(d, &v);
  value_convert(&v, VT_TEXT);
  std::string s = text_of(&v);
  value_free(&v);
  return s;
}
}  // namespace

TEST_F(ScriptTest, TextConversions) {
  // VT_NUMBER lets the text pick the type: "12" becomes an integer (1), while "12.0" and the
  // ten-digit "1234567890" become reals (2). An exponent is not honoured: "1.5E3" skips the E and
  // reads as 1.53.
  const struct {
    const char* text;
    int target;
    const char* want;
  } cases[] = {
      {"yes", VT_INT, "1:1"},     {"On", VT_INT, "1:1"},      {"t", VT_INT, "1:1"},
      {"no", VT_INT, "1:0"},      {"off", VT_INT, "1:0"},     {"Y", VT_INT, "1:0"},
      {"1,234", VT_INT, "1:1234"}, {"3.7", VT_INT, "1:3"},    {"abc", VT_INT, "1:0"},
      {"-12x", VT_INT, "1:-12"},  {"1.5E3", VT_REAL, "2:1.53"}, {"12", VT_NUMBER, "1:12"},
      {"12.0", VT_NUMBER, "2:12"}, {"1234567890", VT_NUMBER, "2:1234567890"}, {"", VT_INT, "1:0"},
      {"#Done", VT_SYMBOL, "4:#Done"}, {"Done", VT_SYMBOL, "4:#Done"}, {"", VT_SYMBOL, "4:#"},
      {"x", VT_LIST, "7:[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_text(c.text, c.target), c.want) << c.text;
}

TEST_F(ScriptTest, RealToText) {
  const struct {
    double d;
    const char* want;
  } cases[] = {
      {1.0 / 3, ".33333333333"},  {100.0, "100"},        {-0.0, "0"},          {0.25, ".25"},
      {-0.5, "-.5"},              {0.0, "0"},            {123456789.125, "123456789.125"},
      {1e15 / 7, "142857142857143"}, {-1e-13, "0"},      {1e95, "#"},
      {std::numeric_limits<double>::infinity(), "#"},    {std::nan(""), "#"},
  };
  for (const auto& c : cases) EXPECT_EQ(real_text(c.d), c.want) << c.d;
  // INT32_MIN has no positive counterpart in 32 bits, so a conversion that negated first and then
  // printed digits would overflow here.
  ExprValue v;
  value_set_int(INT32_MIN, &v);
  value_convert(&v, VT_TEXT);
  EXPECT_EQ(text_of(&v), "-2147483648");
  value_free(&v);
}

TEST_F(ScriptTest, NumberFormatWord) {
  char buf[100];
  locale_set_separators('.', ',', ',');
  // The low digits of the word give the decimals. 0x8000 adds grouping, and 0x80 keeps trailing
  // zeros, the only difference between "2.5" and "2.500".
  EXPECT_STREQ(number_to_text(1234567.891, 0x0800 + 2 + 0x8000, buf), "1,234,567.89");
  EXPECT_STREQ(number_to_text(2.5, 0x0800 + 3, buf), "2.5");
  EXPECT_STREQ(number_to_text(2.5, 0x0800 + 3 + 0x80, buf), "2.500");
  EXPECT_STREQ(number_to_text(-0.001, 0x0800 + 2, buf), "0");
  EXPECT_STREQ(number_to_text(0.5, 0x0800 + 1 + 0x200, buf), ",5");
  locale_set_separators(',', '.', ';');
  EXPECT_STREQ(number_to_text(0.25, kNumRealDefault, buf), ",25");
  // The separators are shared state that number_to_text reads by itself, so the first set is put
  // back for whatever runs next.
  locale_set_separators('.', ',', ',');
}

TEST_F(ScriptTest, StorageTruthAndEquality) {
  ExprValue a, b;
  value_init(&a);
  EXPECT_TRUE(value_is_empty(&a));
  // Seven characters plus the terminator make 8 bytes and stay inline; one more character makes 9
  // and moves the text to a handle.
  value_set_text(&a, "1234567");
  EXPECT_EQ(value_text_kind(&a), TS_INLINE);
  EXPECT_EQ(value_text_size(&a), 8u);
  value_set_text(&b, "12345678");
  EXPECT_EQ(value_text_kind(&b), TS_HANDLE);
  EXPECT_EQ(value_text_size(&b), 9u);
  value_free(&b);
  value_set_text(&a, "0");
  EXPECT_FALSE(value_is_empty(&a));
  EXPECT_EQ(value_truth(&a), 0);

  const struct {
    double d;
    int truth;
  } reals[] = {{0.0, 0}, {-0.0, 0}, {std::nan(""), 1}, {0.1, 1}};
  for (const auto& r : reals) {
    // value_truth turns its argument into an integer in place, so the real has to be set again in
    // each round.
    value_set_double(r.d, &a);
    EXPECT_EQ(value_truth(&a), r.truth);
    EXPECT_EQ(value_type(&a), VT_INT);
  }
  value_set_int(1, &a);
  value_set_double(1.0, &b);
  EXPECT_EQ(value_equal(&a, &b), 0);  // different types
  value_set_text(&a, "a");
  value_set_text(&b, "B");
  // 'a' is 0x61 and 'B' is 0x42, so "a" sorts after "B"; an order that ignored case would give the
  // opposite sign.
  EXPECT_GT(value_text_compare(&a, &b), 0);  // byte order

  list_value_new(VT_LIST, 0, nullptr, &a);
  list_value_new(VT_LIST, 0, nullptr, &b);
  EXPECT_EQ(value_equal(&a, &b), 0);  // equal contents, different lists
  value_free(&a);
  value_free(&b);
}
