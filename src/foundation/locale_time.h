// The program's time value and the locale's date and time texts.
//
// Owns: `TimeValue` (an unsigned count of seconds from 1899-12-31 00:00 local standard time),
// its construction from a date and its splitting into calendar fields, the weekday and month
// names, the date pictures of the "intl" section (short and long date, read each time a date is
// made) and the time of day in the locale's clock form.
// Promises: every text is written within the buffer it is given and always terminated (the output
// stops one byte before the buffer's end); a value that cannot be split gives 0 fields; a picture
// letter outside the picture language is copied as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using TimeValue = uint32_t;

// Seconds between 1899-12-31 00:00 and 1970-01-01 00:00.
inline constexpr uint32_t kTimeValueEpochOffset = 2209075200u;

// The value of that day at 00:00 (month 1-12; months and days outside their range carry over as
// the run time's date arithmetic does).
TimeValue time_from_date(int day, int month, int year);
// 0 the day of the month, 1 the month (1-12), 2 the four-digit year; 0 when the value cannot be
// split (a value before 1970-01-01 00:00 UTC) or for another part.
int time_get_part(TimeValue value, int part);
// The calendar fields of a value in local time (daylight saving applied); each pointer may be
// null. All 0 when the value cannot be split.
void time_split_fields(TimeValue value, int* year, int* month, int* day, int* hour, int* minute, int* second);

// Kind 0: the full weekday name; kind 1: the full month name. The length written (0 for another
// kind or a value that cannot be split).
int date_name_text(char* out, size_t size, TimeValue value, int kind);

// Writes a date by a picture: d dd ddd dddd, M MM MMM MMMM, yy (two digits) and y/yyy/yyyy (four),
// text in single or double quotes copied without them; with the interface language "J" also G
// (era name), W/WW (weekday forms) and n/nn (year of the era). `weekday` 0 is Sunday.
int format_date_picture(char* out, size_t size, const char* picture, int year, int month, int day, int weekday);
// The date of a value by the locale's short ("sShortDate") or long ("sLongDate") picture.
int format_short_date(char* out, size_t size, TimeValue value);
int format_long_date(char* out, size_t size, TimeValue value);

// The time of day by the locale ("iTime", "iTLZero", "sTime", "s1159", "s2359").
std::string locale_time_text(int hour, int minute, int second, bool with_seconds);
int format_time_of_day(char* out, size_t size, TimeValue value, bool with_seconds);
