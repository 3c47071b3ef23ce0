// The bounded formatter: conversions, widths, positional arguments, bad texts and the bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/format.h"

namespace {

// Compares the bounded formatter's output with fixed texts. The table of conversions goes through
// run, which hands an argument vector straight to format_core; the later tests call
// format_to_buffer and look at the bytes around the bound. The last two tests install a value
// writer, which stays in force between calls, so each of them sets it back to null at its end.
struct Case {
  const char* format;
  std::vector<FmtArg> args;
  const char* expect;
};

// The returned count must be the text's length without its closing zero. The '#' fill makes sure
// that the zero strlen finds is one the formatter wrote.
std::string run(const char* format, const std::vector<FmtArg>& args, int size = 256) {
  std::vector<char> buf(static_cast<size_t>(size) + 1, '#');
  const int n = format_core(buf.data(), size, format, args);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data()))) << format;
  return buf.data();
}

TEST(Format, Conversions) {
  // A width counts digits only: "%5d" of -42 puts the sign first, then pads 42 to five places, six
  // characters in all, and "%#06x" adds its prefix to six digits. The K forms round up, so 1025
  // gives 2. "%p" prints its second argument first. After "%2$d" a plain "%d" goes on with
  // argument 3.
  const Case cases[] = {
      {"%d", {42}, "42"},
      {"%5d", {-42}, "-   42"},
      {"%05d", {42}, "00042"},
      {"%d", {INT32_MIN}, "-2147483648"},
      {"%u", {-1}, "4294967295"},
      {"%x", {255}, "FF"},
      {"%#x", {255}, "0xFF"},
      {"%#06x", {255}, "0x0000FF"},
      {"%#k", {1025}, "2K"},
      {"%k", {0}, "0"},
      {"%K", {0xFFFFFFFFu}, "4194304"},
      {"%p", {4660, 22136}, "00005678:00001234"},
      {"%c%C", {0x141, 'b'}, "Ab"},
      {"%s and %S", {"one", "two"}, "one and two"},
      {"%s", {nullptr}, "<null>"},
      {"%s", {}, "<null>"},
      {"%s", {7}, "<invalid>"},
      {"%d", {"text"}, "0"},
      {"%ld %Lu", {-3, 3}, "-3 3"},
      {"100%%", {}, "100%"},
      {"%q", {}, "%q"},
      {"%5q!", {}, "%5q!"},
      {"end %", {}, "end %"},
      {"%$%2$ld %1$ld", {1, 2}, "2 1"},
      {"%$%d %d", {1, 2}, "2 2"},
      {"%2$d %d", {1, 2, 3}, "2 3"},
      {"%0$d", {9}, "9"},
      {"%v", {FmtArg::value(nullptr)}, "<null>"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.format, c.args), c.expect) << c.format;
}

TEST(Format, NullFormatIsFormattedAsText) { EXPECT_EQ(run(nullptr, {}), "<null>"); }

TEST(Format, BoundAndTruncation) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(format_to_buffer(buf, 0, "abc"), 0);
  EXPECT_EQ(buf[0], '#');  // size 0 writes nothing
  EXPECT_EQ(format_to_buffer(buf, 1, "abc"), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '#');
  // The full text would be "abcdef-12345"; the count returned is what was stored, not what was
  // needed.
  EXPECT_EQ(format_to_buffer(buf, 5, "%s-%d", "abcdef", 12345), 4);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], '#');
  EXPECT_EQ(format_to_buffer(buf, 6, "%05d", 7), 5);
  EXPECT_STREQ(buf, "00007");
}

TEST(Format, TextArgumentsAreCheckedAgainstTheirBound) {
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  const char terminated[8] = "abc";
  char buf[32];
  format_to_buffer(buf, sizeof buf, "[%s][%s]", unterminated, terminated);
  EXPECT_STREQ(buf, "[<invalid>][abc]");
  // The zero of "abc" stands at index 3, just outside a bound of 3, so the text counts as
  // unterminated.
  format_to_buffer(buf, sizeof buf, "[%s]", FmtArg::text(terminated, 3));
  EXPECT_STREQ(buf, "[<invalid>]");
}

TEST(Format, PluginValues) {
  const uint32_t value[2] = {static_cast<uint32_t>(-5), 0xAB};
  char buf[64];
  format_to_buffer(buf, sizeof buf, "%v", FmtArg::value(value));
  EXPECT_STREQ(buf, "<-5, AB>");

  format_set_value_writer([](char* out, int room, const void*) {
    // Claims more than the room: the formatter keeps within its bound.
    for (int i = 0; i < room; ++i) out[i] = 'v';
    return room + 10;
  });
  // Six bytes hold five characters and the zero: 'x' and four 'v', which leaves no place for the
  // 'y'.
  EXPECT_EQ(format_to_buffer(buf, 6, "x%vy", FmtArg::value(value)), 5);
  EXPECT_STREQ(buf, "xvvvv");
  format_set_value_writer(nullptr);
}

TEST(Format, ReentrantFromAValueWriter) {
  format_set_value_writer([](char* out, int room, const void* v) {
    const auto* w = static_cast<const uint32_t*>(v);
    char inner[32];
    // This formats while the outer call is halfway through its own arguments; the outer call must
    // still find its last argument, 2, afterwards.
    const int n = format_to_buffer(inner, sizeof inner, "#%d", w[1]);
    const int k = n < room ? n : room;
    std::memcpy(out, inner, static_cast<size_t>(k));
    return k;
  });
  const uint32_t value[2] = {4, 77};
  char buf[64];
  format_to_buffer(buf, sizeof buf, "%d %v %d", 1, FmtArg::value(value), 2);
  EXPECT_STREQ(buf, "1 #77 2");
  format_set_value_writer(nullptr);
}

}  // namespace
