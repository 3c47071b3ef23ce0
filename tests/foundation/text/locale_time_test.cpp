// The time value and the locale's date and time texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "foundation/locale_time.h"
#include "foundation/locale.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "platform/win32/profile.h"

namespace {
// A fresh WIN.INI folder (so the [intl] defaults hold) and a time zone for the test.
class LocaleTime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(mkdtemp(dir_), nullptr);
    setenv("Q5W_WINDOWS_DIR", dir_, 1);
    zone("UTC0");
  }
  void TearDown() override {
    unsetenv("Q5W_WINDOWS_DIR");
    std::filesystem::remove_all(dir_);
    unsetenv("TZ");
    tzset();
  }
  static void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  char dir_[32] = "/tmp/q5w-localetime-XXXXXX";
};

std::string picture(const char* pic, int y, int m, int d, int wd, size_t size = 128) {
  char buf[128];
  format_date_picture(buf, size, pic, y, m, d, wd);
  return buf;
}
}  // namespace

TEST_F(LocaleTime, ValuesFromDatesAndBack) {
  EXPECT_EQ(time_from_date(1, 1, 1970), kTimeValueEpochOffset);
  EXPECT_EQ(time_from_date(31, 12, 1899), 0u);
  EXPECT_EQ(time_from_date(1, 13, 1999), time_from_date(1, 1, 2000));  // months carry into the year
  EXPECT_EQ(time_from_date(0, 3, 2000), time_from_date(29, 2, 2000));   // days carry through
  const TimeValue v = time_from_date(4, 7, 1999) + 5 * 60;
  EXPECT_EQ(time_get_part(v, 0), 4);
  EXPECT_EQ(time_get_part(v, 1), 7);
  EXPECT_EQ(time_get_part(v, 2), 1999);
  EXPECT_EQ(time_get_part(v, 3), 0);
  int y, mo, d, h, mi, s;
  time_split_fields(v + 7, &y, &mo, &d, &h, &mi, &s);
  EXPECT_EQ((std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d) + " " + std::to_string(h) + ":" +
             std::to_string(mi) + ":" + std::to_string(s)),
            "1999-7-4 0:5:7");
  // A value before 1970 cannot be split by the run time.
  EXPECT_EQ(time_get_part(time_from_date(1, 6, 1950), 2), 0);
  // Values count local standard time; splitting applies daylight saving.
  zone("EST5EDT,M3.2.0,M11.1.0");
  time_split_fields(time_from_date(4, 7, 1999), &y, &mo, &d, &h, nullptr, nullptr);
  EXPECT_EQ(d * 100 + h, 401);
  time_split_fields(time_from_date(4, 1, 1999), &y, &mo, &d, &h, nullptr, nullptr);
  EXPECT_EQ(d * 100 + h, 400);
}

TEST_F(LocaleTime, DatePictures) {
  struct Case {
    const char* pic;
    const char* want;
  } cases[] = {
      {"MMMM d, yyyy", "July 4, 1999"},
      {"dd/MM/yy", "04/07/99"},
      {"ddd, MMM d", "Sun, Jul 4"},
      {"dddd dddddd", "Sunday Sunday"},
      {"M/d/y", "7/4/1999"},  // one "y" is the four-digit year
      {"yyy", "1999"},
      {"'d' d \"of\" MM", "d 4 of 07"},
      {"d 'open", "4 open"},
      {"G W n x", "G W n x"},  // the Japanese letters are ordinary outside the "J" interface
  };
  for (const Case& c : cases) EXPECT_EQ(picture(c.pic, 1999, 7, 4, 0), c.want) << c.pic;
  EXPECT_EQ(picture("MMMM", 1999, 7, 4, 0, 4), "Jul");  // stops one byte before the end
  EXPECT_EQ(picture("yy", 2005, 1, 1, 6), "05");
}

TEST_F(LocaleTime, JapaneseLettersFollowTheEra) {
  const bool dbcs = str_dbcs_mode();
  const char letter = str_language_letter();
  str_mode_set(dbcs, 'J', false);
  EXPECT_EQ(picture("nn/MM", 1999, 7, 4, 0), "11/07");
  EXPECT_EQ(picture("n", 2005, 7, 4, 0), "17");  // the era's year, not the year modulo 100 minus 88
  str_mode_set(dbcs, letter, false);
}

TEST_F(LocaleTime, LocaleDatesNamesAndTimes) {
  const TimeValue v = time_from_date(4, 7, 1999) + 5 * 60 + 9;
  char buf[64];
  format_short_date(buf, sizeof buf, v);
  EXPECT_STREQ(buf, "7/4/99");
  format_long_date(buf, sizeof buf, v);
  EXPECT_STREQ(buf, "Sunday, July 4, 1999");
  EXPECT_EQ(date_name_text(buf, sizeof buf, v, 1), 4);
  EXPECT_STREQ(buf, "July");
  date_name_text(buf, sizeof buf, v, 0);
  EXPECT_STREQ(buf, "Sunday");
  EXPECT_EQ(date_name_text(buf, sizeof buf, v, 2), 0);
  format_time_of_day(buf, sizeof buf, v, false);
  EXPECT_STREQ(buf, "12:05 AM");
  WriteProfileStringA("intl", "sShortDate", "dd.MM.yyyy");
  WriteProfileStringA("intl", "iTime", "1");
  format_short_date(buf, sizeof buf, v);
  EXPECT_STREQ(buf, "04.07.1999");
  format_time_of_day(buf, sizeof buf, v + 13 * 3600, true);
  EXPECT_STREQ(buf, "13:05:09");
}

// The Japanese interface (or double-byte mode) widens the sets number parsing accepts by the
// full-width forms; a single-byte text still reads as before.
TEST(LocaleSets, FullWidthFormsInJapaneseMode) {
  const bool dbcs = str_dbcs_mode();
  const char letter = str_language_letter();
  str_mode_set(false, 'E', false);
  locale_set_separators('.', ',', ',');
  EXPECT_STREQ(locale_digit_set(), "0123456789");
  EXPECT_STREQ(locale_sign_set(), "+-");
  ASSERT_TRUE(platform_set_codepage(932));
  str_mode_set(true, 'J', false);
  locale_set_separators('.', ',', ',');
  EXPECT_TRUE(char_in_set("\x82\x54", locale_digit_set()));  // full-width 5
  EXPECT_TRUE(char_in_set("7", locale_digit_set()));
  EXPECT_TRUE(char_in_set("\x81\x7B", locale_sign_set()));   // full-width plus
  EXPECT_TRUE(char_in_set("\x81\x44", locale_decimal_set()));  // full-width full stop
  EXPECT_TRUE(char_in_set("\x81\x41", locale_thousands_set()));
  EXPECT_FALSE(char_in_set("D", locale_decimal_set()));  // a trail byte is no member of its own
  str_mode_set(dbcs, letter, false);
  platform_set_codepage(1252);
  locale_set_separators('.', ',', ',');
  EXPECT_STREQ(locale_digit_set(), "0123456789");
}

// The time value follows the zone setting at once, even within one second, whether the setting is
// replaced or its text changed where it stands, and never sees daylight saving.
TEST(LocaleTimeZone, TimeValueFollowsAChangedZoneAtOnce) {
  static char in_place[32] = "TZ=UTC0";
  struct Case {
    const char* zone;  // null: the text set in place below
    const char* text_in_place;
    long offset;  // seconds east of UTC, standard time
  } cases[] = {
      {"UTC0", nullptr, 0},
      {"EST5", nullptr, -18000},
      {"EST5EDT,M3.2.0,M11.1.0", nullptr, -18000},
      {"JST-9", nullptr, 32400},
      {nullptr, "TZ=UTC0", 0},
      {nullptr, "TZ=IST-5:30", 19800},
      {"UTC0", nullptr, 0},
  };
  for (const Case& c : cases) {
    if (c.zone) {
      setenv("TZ", c.zone, 1);
    } else {
      std::strcpy(in_place, c.text_in_place);
      putenv(in_place);
    }
    const long long before = static_cast<long long>(std::time(nullptr));
    const uint32_t v = time_now_since_1900();
    const long long after = static_cast<long long>(std::time(nullptr));
    const long long local = static_cast<long long>(v) - 2209075200ll;
    EXPECT_GE(local, before + c.offset) << (c.zone ? c.zone : c.text_in_place);
    EXPECT_LE(local, after + c.offset) << (c.zone ? c.zone : c.text_in_place);
  }
  unsetenv("TZ");
  tzset();
}
