// Locale settings and the number-to-text formatter (see locale.h).
#include "foundation/locale.h"

#include "foundation/strings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <string>

namespace {

struct LocaleState {
  char decimal = '.';
  char thousands = ',';
  char list = ',';
  char decimal_set[44] = ".";
  char thousands_set[44] = ",";
  char list_set[44] = ",";
  char sign_set[44] = "+-";
  char digit_set[44] = "0123456789";
};
LocaleState g_locale;

void make_set(char* out, char c, char extra) {
  out[0] = c;
  out[1] = c == extra ? 0 : extra;
  out[2] = 0;
}

}  // namespace

void locale_set_separators(char decimal, char thousands, char list) {
  g_locale.decimal = decimal ? decimal : '.';
  g_locale.thousands = thousands ? thousands : ',';
  g_locale.list = list ? list : ',';
  make_set(g_locale.decimal_set, g_locale.decimal, '.');
  make_set(g_locale.thousands_set, g_locale.thousands, ',');
  make_set(g_locale.list_set, g_locale.list, ',');
  std::strcpy(g_locale.sign_set, "+-");
  std::strcpy(g_locale.digit_set, "0123456789");
  // The Japanese interface and double-byte mode also accept the full-width forms (Shift-JIS):
  // the ideographic and full-width full stops as decimal separators, the ideographic comma as
  // thousands and list separator, the full-width plus and the long vowel mark as signs and the
  // full-width digits.
  if (str_japanese_mode() || str_dbcs_mode()) {
    std::strcat(g_locale.decimal_set, "\x81\x42\x81\x44");
    std::strcat(g_locale.thousands_set, "\x81\x41");
    std::strcat(g_locale.list_set, "\x81\x41");
    std::strcat(g_locale.sign_set, "\x81\x7B\x81\x5B");
    for (char t = 0x4F; t <= 0x58; ++t) {
      const char pair[3] = {char(0x82), t, 0};
      std::strcat(g_locale.digit_set, pair);
    }
  }
}

char locale_decimal_char() { return g_locale.decimal; }
char locale_thousands_char() { return g_locale.thousands; }
char locale_list_char() { return g_locale.list; }
const char* locale_decimal_set() { return g_locale.decimal_set; }
const char* locale_thousands_set() { return g_locale.thousands_set; }
const char* locale_list_set() { return g_locale.list_set; }
const char* locale_sign_set() { return g_locale.sign_set; }
const char* locale_digit_set() { return g_locale.digit_set; }

// Fixed-point digits of |value| with `decimals` places: the digit string without leading zeros
// before the point, and the number of integer digits. False for values too long to convert.
static bool fixed_digits(double mag, int decimals, char* digits, int* int_digits) {
  static char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, mag);
  if (n <= 0 || n >= static_cast<int>(sizeof buf)) return false;
  const char* dot = std::strchr(buf, '.');
  int ilen = dot ? static_cast<int>(dot - buf) : n;
  const char* ip = buf;
  while (ilen > 0 && *ip == '0') {
    ++ip;
    --ilen;
  }
  if (ilen > 300) return false;
  std::memcpy(digits, ip, ilen);
  int len = ilen;
  if (dot) {
    int flen = static_cast<int>(std::strlen(dot + 1));
    std::memcpy(digits + len, dot + 1, flen);
    len += flen;
  }
  digits[len] = 0;
  *int_digits = ilen;
  return true;
}


namespace {
// The decimal and thousands separators a number's flags choose: the locale's, or '.' / ','.
void number_separators(uint32_t flags, char* dsep, char* tsep) {
  *dsep = g_locale.decimal;
  switch (flags & 0x300) {
    case 0x100:
    case 0x300: *dsep = '.'; break;
    case 0x200: *dsep = ','; break;
    default: break;
  }
  *tsep = g_locale.thousands;
  switch (flags & 0x3000) {
    case 0x1000: *tsep = '.'; break;
    case 0x2000:
    case 0x3000: *tsep = ','; break;
    default: break;
  }
}
}  // namespace

char* number_to_text(double value, uint32_t flags, char* out) {
  int decimals = (flags & kNumDecimalsOn) ? static_cast<int>(flags & kNumDecimalsMask) : 0;
  if (!std::isfinite(value)) {
    std::strcpy(out, "#");
    return out;
  }
  double mag = std::fabs(value);
  char digits[400];
  int ilen = 0;
  if (!fixed_digits(mag, decimals, digits, &ilen)) {
    std::strcpy(out, "#");
    return out;
  }
  if (decimals + ilen > 15) {
    decimals = 15 - ilen < 0 ? 0 : 15 - ilen;
    if (!fixed_digits(mag, decimals, digits, &ilen)) {
      std::strcpy(out, "#");
      return out;
    }
  }
  if (ilen + decimals + 2 > 90) {
    std::strcpy(out, "#");
    return out;
  }
  char dsep, tsep;
  number_separators(flags, &dsep, &tsep);
  char* p = out;
  if (std::signbit(value)) *p++ = '-';
  int pad = (flags & 0x600000) ? static_cast<int>((flags >> 16) & 0x1F) + 1 : 0;
  for (int i = ilen; i < pad; ++i) *p++ = '0';
  for (int i = 0; i < ilen; ++i) {
    *p++ = digits[i];
    int left = ilen - 1 - i;
    if ((flags & kNumGroup) && left > 0 && left % 3 == 0) *p++ = tsep;
  }
  const char* frac = digits + ilen;
  int flen = decimals;
  if (!(flags & kNumKeepZeros))
    while (flen > 0 && frac[flen - 1] == '0') --flen;
  if (flen > 0) {
    *p++ = dsep;
    std::memcpy(p, frac, flen);
    p += flen;
  }
  *p = 0;
  // Nothing but a sign (or nothing at all): zero.
  bool any_digit = false;
  bool nonzero = false;
  for (const char* q = out; *q; ++q) {
    if (*q >= '0' && *q <= '9') {
      any_digit = true;
      if (*q != '0') nonzero = true;
    }
  }
  if (!any_digit) {
    std::strcpy(out, "0");
  } else if (out[0] == '-' && !nonzero) {
    std::memmove(out, out + 1, std::strlen(out));
  }
  return out;
}

// The same text as number_to_text gives for the integer, written from its decimal digits: no
// leading zero before the point (zero alone has no integer digit), the same cap of 15 digits in
// all, padding, grouping and separators, and "0" for a text without any digit.
char* int_to_text(int32_t value, uint32_t flags, char* out) {
  int decimals = (flags & kNumDecimalsOn) ? static_cast<int>(flags & kNumDecimalsMask) : 0;
  uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char rev[10];
  int ilen = 0;
  for (; mag; mag /= 10) rev[ilen++] = static_cast<char>('0' + mag % 10);
  if (decimals + ilen > 15) decimals = 15 - ilen < 0 ? 0 : 15 - ilen;
  char dsep, tsep;
  number_separators(flags, &dsep, &tsep);
  char* p = out;
  if (value < 0) *p++ = '-';
  int pad = (flags & 0x600000) ? static_cast<int>((flags >> 16) & 0x1F) + 1 : 0;
  for (int i = ilen; i < pad; ++i) *p++ = '0';
  for (int i = 0; i < ilen; ++i) {
    *p++ = rev[ilen - 1 - i];
    int left = ilen - 1 - i;
    if ((flags & kNumGroup) && left > 0 && left % 3 == 0) *p++ = tsep;
  }
  const bool any_digit = ilen > 0 || pad > 0 || ((flags & kNumKeepZeros) && decimals > 0);
  if ((flags & kNumKeepZeros) && decimals > 0) {
    *p++ = dsep;
    for (int i = 0; i < decimals; ++i) *p++ = '0';
  }
  *p = 0;
  if (!any_digit) std::strcpy(out, "0");
  return out;
}

namespace {

// The local standard time's bias (seconds west of UTC, daylight saving not included), worked out
// at most once a second, and again at once when the time zone setting changed: both the value's
// place and its text are compared, and a changed zone is read again before the bias is.
struct ZoneBias {
  std::time_t second = -1;
  const char* tz = nullptr;
  std::string tz_text;
  bool tz_set = false;
  long bias = 0;
};

long zone_bias(std::time_t now) {
  thread_local ZoneBias z;
  const char* tz = std::getenv("TZ");
  const bool same_zone = tz == z.tz && (tz != nullptr) == z.tz_set && (!tz || z.tz_text == tz);
  if (same_zone && now == z.second) return z.bias;
  if (!same_zone) {
    tzset();
    z.tz = tz;
    z.tz_set = tz != nullptr;
    z.tz_text = tz ? tz : "";
  }
  std::tm local{};
  localtime_r(&now, &local);
  z.bias = -local.tm_gmtoff + (local.tm_isdst > 0 ? 3600 : 0);
  z.second = now;
  return z.bias;
}

}  // namespace

uint32_t time_now_since_1900() {
  const std::time_t now = std::time(nullptr);
  const long bias = zone_bias(now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(bias) + 2209075200ull);
}
