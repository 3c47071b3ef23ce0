// The program's time value and the locale's date and time texts.
#include "foundation/locale_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/strings.h"
#include "platform/core/calendar.h"
#include "platform/win32/profile.h"
#include "platform/win32/resource.h"

namespace {
// Turns the program's count of seconds into calendar fields and text, and calendar dates back into
// the count. Values pass through split, which fills a std::tm or fails for moments before 1970;
// the field functions then give zeros and the text functions an empty text. The short and long
// dates read a picture from the profile and hand it with the fields to format_date_picture, which
// finds names in string resources numbered upward by weekday or month from the constants here.
// Text for a caller's buffer goes through Out, which cuts it to fit.
constexpr unsigned kStrDayShort = 16;      // "Sun" .. "Sat"
constexpr unsigned kStrWeekdayForm = 23;   // weekday forms of the Japanese interface
constexpr unsigned kStrMonthShort = 32;    // "Jan" .. "Dec"
constexpr unsigned kStrEraName = 44;
constexpr unsigned kStrMonthFull = 1184;
constexpr unsigned kStrDayFull = 1200;
constexpr unsigned kStrWeekdayForm2 = 1207;

// A result of 0 or less counts as no text, so a string that cannot be loaded adds nothing to the
// output.
std::string load_string(unsigned id) {
  char buf[256];
  const int n = LoadStringA(platform_program_instance(), id, buf, sizeof buf);
  return std::string(buf, n > 0 ? size_t(n) : 0);
}

std::string profile(const char* key, const char* fallback) {
  char buf[128];
  GetProfileStringA("intl", key, fallback, buf, sizeof buf);
  return buf;
}

// Seconds west of UTC for local standard time (daylight saving not included).
long standard_bias() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff counts seconds east of UTC and includes daylight saving, so the sign is turned and
  // the hour put back: at UTC-5 in summer, 14400 + 3600 = 18000, the same as in winter.
  return -local.tm_gmtoff + (local.tm_isdst > 0 ? 3600 : 0);
}

// Copies `text` to the output within its size (one byte kept for the terminator).
struct Out {
  char* p;
  size_t size, n = 0;
  void put(const std::string& s) {
    for (char c : s) {
      // One byte stays reserved, so a buffer of 4 takes 3 characters and a size of 0 takes none.
      if (n + 1 >= size) return;
      p[n++] = c;
    }
  }
  int done() {
    if (size) p[n] = 0;
    return int(n);
  }
};

std::string number(int v, bool two) {
  char b[16];
  std::snprintf(b, sizeof b, two ? "%02d" : "%d", v);
  return b;
}

bool split(TimeValue value, std::tm* out) {
  // In signed 64-bit arithmetic a value below the epoch offset comes out negative and is refused
  // instead of wrapping. The bias leaves daylight saving out because the value counts standard
  // time; localtime_r adds it where it applies.
  const int64_t utc = int64_t(value) - int64_t(kTimeValueEpochOffset) + standard_bias();
  if (utc < 0) return false;
  const std::time_t t = static_cast<std::time_t>(utc);
  return localtime_r(&t, out) != nullptr;
}
}  // namespace

TimeValue time_from_date(int day, int month, int year) {
  // Months outside 1-12 carry into the year; days carry through the day count.
  int64_t y = year, m = int64_t(month) - 1;
  // Division truncates toward zero, so a negative month is shifted by 11 to round down: month 0
  // gives m = -1, one year back and then m = 11, December. The next line works out the same
  // quotient again, so m must still be unchanged here.
  y += m >= 0 ? m / 12 : (m - 11) / 12;
  m -= (m >= 0 ? m / 12 : (m - 11) / 12) * 12;
  const int64_t days = days_from_civil(y, m + 1, 1) + (int64_t(day) - 1) - days_from_civil(1899, 12, 31);
  return static_cast<TimeValue>(static_cast<uint64_t>(days * 86400));
}

void time_split_fields(TimeValue value, int* year, int* month, int* day, int* hour, int* minute, int* second) {
  std::tm t{};
  const bool ok = split(value, &t);
  if (year) *year = ok ? t.tm_year + 1900 : 0;
  if (month) *month = ok ? t.tm_mon + 1 : 0;
  if (day) *day = ok ? t.tm_mday : 0;
  if (hour) *hour = ok ? t.tm_hour : 0;
  if (minute) *minute = ok ? t.tm_min : 0;
  if (second) *second = ok ? t.tm_sec : 0;
}

int time_get_part(TimeValue value, int part) {
  int y = 0, m = 0, d = 0;
  time_split_fields(value, &y, &m, &d, nullptr, nullptr, nullptr);
  return part == 0 ? d : part == 1 ? m : part == 2 ? y : 0;
}

int date_name_text(char* out, size_t size, TimeValue value, int kind) {
  Out o{out, size};
  std::tm t{};
  if ((kind == 0 || kind == 1) && split(value, &t))
    o.put(load_string(kind == 0 ? kStrDayFull + unsigned(t.tm_wday) : kStrMonthFull + unsigned(t.tm_mon)));
  return o.done();
}

int format_date_picture(char* out, size_t size, const char* picture, int year, int month, int day, int weekday) {
  Out o{out, size};
  const bool japanese = str_language_letter() == 'J';
  // Brings a weekday outside 0-6 into range, negative ones too: -1 gives 6 and 8 gives 1.
  const unsigned wd = unsigned(weekday % 7 + 7) % 7;
  // Keeps the resource number among the month names; a month outside 1-12 takes the first name,
  // while its number form prints as given.
  const unsigned mo = unsigned(month >= 1 && month <= 12 ? month - 1 : 0);
  const char* p = picture ? picture : "";
  while (*p) {
    const char c = *p;
    if (c == '\'' || c == '"') {
      const char* e = std::strchr(p + 1, c);
      // Without a closing quote the rest of the picture is literal, and p then advances one
      // character less so that it stops on the terminator.
      const size_t n = e ? size_t(e - p - 1) : std::strlen(p + 1);
      o.put(std::string(p + 1, n));
      p += n + 1 + (e ? 1 : 0);
      continue;
    }
    size_t n = 1;
    while (p[n] == c) ++n;
    if (c == 'd') {
      o.put(n <= 2 ? number(day, n == 2) : load_string((n == 3 ? kStrDayShort : kStrDayFull) + wd));
    } else if (c == 'M') {
      o.put(n <= 2 ? number(month, n == 2) : load_string((n == 3 ? kStrMonthShort : kStrMonthFull) + mo));
    } else if (c == 'y') {
      // The second remainder keeps the two digits positive for a negative year: -5 gives 95.
      o.put(n == 2 ? number(((year % 100) + 100) % 100, true) : number(year, false));
    } else if (japanese && c == 'G') {
      for (size_t k = 0; k < n; ++k) o.put(load_string(kStrEraName));
    } else if (japanese && c == 'W') {
      o.put(load_string((n >= 2 ? kStrWeekdayForm2 : kStrWeekdayForm) + wd));
    } else if (japanese && c == 'n') {
      // The year of the era that began in 1989.
      o.put(number(year - 1988, n >= 2));
    } else {
      o.put(std::string(n, c));
    }
    p += n;
  }
  return o.done();
}

namespace {
int format_date_by(const char* key, const char* fallback, char* out, size_t size, TimeValue value) {
  std::tm t{};
  if (!split(value, &t)) return Out{out, size}.done();
  const std::string pic = profile(key, fallback);
  return format_date_picture(out, size, pic.c_str(), t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday);
}
}  // namespace

int format_short_date(char* out, size_t size, TimeValue value) {
  return format_date_by("sShortDate", "M/d/yy", out, size, value);
}
int format_long_date(char* out, size_t size, TimeValue value) {
  return format_date_by("sLongDate", "dddd, MMMM d, yyyy", out, size, value);
}

std::string locale_time_text(int hour, int minute, int second, bool with_seconds) {
  const bool twelve = GetProfileIntA("intl", "iTime", 0) == 0;
  const bool lead = GetProfileIntA("intl", "iTLZero", 0) == 1;
  std::string sep = profile("sTime", ":");
  if (sep.size() > 7) sep.resize(7);
  // Hours 0 and 12 both show as 12 on the twelve-hour clock; with the fallback settings 13:05
  // reads "1:05 PM".
  const int h = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
  std::string out = number(h, lead) + sep + number(minute, true);
  if (with_seconds) out += sep + number(second, true);
  if (twelve) out += " " + profile(hour < 12 ? "s1159" : "s2359", hour < 12 ? "AM" : "PM");
  return out;
}

int format_time_of_day(char* out, size_t size, TimeValue value, bool with_seconds) {
  Out o{out, size};
  std::tm t{};
  if (split(value, &t)) o.put(locale_time_text(t.tm_hour, t.tm_min, t.tm_sec, with_seconds));
  return o.done();
}
