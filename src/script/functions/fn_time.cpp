// Date functions: day numbers (days after 1899-12-31 in local time), their parts, names and the
// locale's date pictures, and the day number of a date; and the timing functions SyncPoint,
// SyncWait and TimeOutGoTo, which hand their work to the engine's operations (engine_services()).
//
// Promises: day numbers are clamped to 1970-01-01 .. 9999-12-31, so every date in that range,
// after February 2036 included, converts both ways exactly; all calendar arithmetic is done in
// 64 bits on the proleptic Gregorian calendar and cannot overflow.
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/locale_time.h"
#include "platform/win32/profile.h"
#include "platform/core/calendar.h"
#include "script/functions/fn_families.h"
#include "script/lang/script_strings.h"
#include "script/functions/sysfn.h"
#include "foundation/services.h"
#include "storage/nodes/nodetree.h"

namespace {

constexpr unsigned kStrMonthNames = 1184;
constexpr unsigned kStrDayNames = 1200;

struct Civil {
  int64_t y;
  int m, d;
};
Civil to_civil(int64_t z) {
  const CivilDate c = civil_from_days(z);
  return Civil{c.year, c.month, c.day};
}

const int64_t kDayOfUnixEpoch = -days_from_civil(1899, 12, 31);  // 25568
constexpr int64_t kFirstDay = 25568;                              // 1970-01-01
const int64_t kLastDay = days_from_civil(9999, 12, 31) + kDayOfUnixEpoch;

int64_t clamp_day(int64_t d) { return d < kFirstDay ? kFirstDay : (d > kLastDay ? kLastDay : d); }
Civil civil_of_day(int64_t day) { return to_civil(clamp_day(day) - kDayOfUnixEpoch); }
int weekday_of_day(int64_t day) { return static_cast<int>(clamp_day(day) % 7); }  // day 0 was a Sunday

int64_t day_arg(int argc, const ExprValue* a) { return argc >= 1 && value_type(&a[0]) == VT_INT ? value_int(&a[0]) : 0; }

std::string month_name(int m) { return script_string(kStrMonthNames + m - 1); }
std::string day_name(int wd) { return script_string(kStrDayNames + wd); }

// Formats a date by a picture of the locale (foundation's picture language).
std::string format_date(const std::string& pic, int64_t day) {
  const Civil c = civil_of_day(day);
  char buf[256];
  format_date_picture(buf, sizeof buf, pic.c_str(), int(c.y), c.m, c.d, weekday_of_day(day));
  return buf;
}

std::string intl_picture(const char* key, const char* fallback) {
  char buf[128];
  GetProfileStringA("intl", key, fallback, buf, sizeof buf);
  return buf;
}

}  // namespace

std::string format_time_of_day(int hour, int minute, int second, bool with_seconds) {
  return locale_time_text(hour, minute, second, with_seconds);
}

namespace {

void fn_date(int argc, ExprValue* a, ExprValue* r) {
  fn_set_text(r, format_date(intl_picture("sShortDate", "M/d/yy"), day_arg(argc, a)));
}
void fn_full_date(int argc, ExprValue* a, ExprValue* r) {
  fn_set_text(r, format_date(intl_picture("sLongDate", "dddd, MMMM d, yyyy"), day_arg(argc, a)));
}
void fn_day(int argc, ExprValue* a, ExprValue* r) { value_set_int(civil_of_day(day_arg(argc, a)).d, r); }
void fn_month(int argc, ExprValue* a, ExprValue* r) { value_set_int(civil_of_day(day_arg(argc, a)).m, r); }
void fn_year(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(static_cast<int32_t>(civil_of_day(day_arg(argc, a)).y), r);
}
void fn_day_name(int argc, ExprValue* a, ExprValue* r) { fn_set_text(r, day_name(weekday_of_day(day_arg(argc, a)))); }
void fn_month_name(int argc, ExprValue* a, ExprValue* r) {
  fn_set_text(r, month_name(civil_of_day(day_arg(argc, a)).m));
}

void fn_date_to_num(int argc, ExprValue* a, ExprValue* r) {
  auto arg = [&](int i) -> int64_t { return i < argc && value_type(&a[i]) == VT_INT ? value_int(&a[i]) : 0; };
  int64_t d = arg(0), m = arg(1), y = arg(2);
  if (y < 70 || (y >= 100 && y < 1970)) {
    value_set_int(static_cast<int32_t>(kFirstDay), r);
    return;
  }
  if (y < 100) y += 1900;
  if (y > 9999) {
    value_set_int(static_cast<int32_t>(kLastDay), r);
    return;
  }
  m = m < 1 ? 1 : (m > 12 ? 12 : m);
  d = d < 1 ? 1 : (d > 31 ? 31 : d);
  // A day beyond the month's end runs on into the next month.
  int64_t day = days_from_civil(y, m, 1) + (d - 1) + kDayOfUnixEpoch;
  value_set_int(static_cast<int32_t>(clamp_day(day)), r);
}

// ---- timing --------------------------------------------------------------------------------------
int icon_kind(int32_t icon) { return node_is_valid(static_cast<NodeId>(icon)) ? node_type(static_cast<NodeId>(icon)) : 0; }

void fn_sync_point(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  const EngineServices& engine = engine_services();
  int32_t icon = sysfn_context();
  int kind = icon_kind(icon);
  int mode = 1;
  if (argc >= 1 && value_type(&a[0]) == VT_INT) {
    int32_t m = value_int(&a[0]);
    mode = m == 1 ? 2 : (m == 2 ? (kind == 4 ? 3 : 2) : 1);
  }
  engine.sync_point_set(mode, icon);
  if (mode == 1 && ((kind >= 4 && kind <= 8) || kind == 15)) engine.clock_end_pause(1, kind, icon);
}

// Waits in a nested loop: messages are handled and the engine runs idle steps until the time
// since the synchronisation point is reached, the calling icon stops being the engine's
// calculation context, or a close command waits.
void fn_sync_wait(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  const EngineServices& engine = engine_services();
  if (engine.sync_clock_stopped()) return;
  double seconds = argc >= 1 && value_type(&a[0]) == VT_REAL ? value_real(&a[0]) : 0.0;
  int32_t icon = sysfn_context();
  engine.flow_sync_wait();
  while (!engine.sync_elapsed_reached(seconds) && engine.context_icon() == icon) {
    if (shell_services().yield_messages() == 2) break;
    engine.ex_idle_step(0x7FFF);
  }
  engine.flow_sync_resume();
}

void fn_timeout_goto(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  engine_services().timeout_set_target(argc >= 1 && value_type(&a[0]) == VT_INT ? value_int(&a[0]) : 0);
}

}  // namespace

void fn_time_install() {
  const struct {
    int index;
    SysFnHandler h;
  } rows[] = {
      {33, fn_date},  {34, fn_full_date}, {35, fn_day},      {36, fn_month},
      {37, fn_year},  {38, fn_day_name},  {39, fn_month_name}, {40, fn_date_to_num},
      {105, fn_timeout_goto}, {120, fn_sync_point}, {121, fn_sync_wait},
  };
  for (const auto& row : rows) sysfn_set_handler(kSysFnFirst + row.index, row.h);
}
