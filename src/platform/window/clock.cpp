// The millisecond clock, Sleep, the date and time and the system version.
//
// The clock comes from the backend: the host's monotonic clock (sdl) or the virtual clock
// (headless). Dates: the sdl backend answers the host's; the headless one a fixed start date plus
// the virtual clock, so runs are exact.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/backend/backend.h"
#include "platform/win32/system.h"

namespace {
// Serves the tick count, Sleep, calendar time and the reported Windows version. Ticks come from
// the backend; the date is the host's, or for a headless backend a start date advanced by those
// ticks. The start date and the version have defaults that an environment variable can replace,
// read once at first use. A value set by a call wins over the environment, provided the flags that
// mark it as set are kept up.
DWORD g_major = 4, g_minor = 0, g_build = 1381, g_platform = VER_PLATFORM_WIN32_NT;
bool g_version_read = false;

void read_version_env() {
  if (g_version_read) return;
  g_version_read = true;
  const char* v = std::getenv("Q5W_WINVER");
  if (!v || !*v) return;
  unsigned major = 0, minor = 0, platform = VER_PLATFORM_WIN32_NT;
  // The platform part is optional, so two parsed numbers are enough and NT remains the default.
  // "4.10:1" gives version 4.10 on platform 1 with build 950, while "4.0" gives NT with build
  // 1381.
  int n = std::sscanf(v, "%u.%u:%u", &major, &minor, &platform);
  if (n >= 2 && major < 256 && minor < 256 && platform <= 2) {
    g_major = major, g_minor = minor, g_platform = platform;
    g_build = platform == VER_PLATFORM_WIN32_NT ? (major == 3 ? 1057 : major == 4 ? 1381 : 2195) : 950;
  } else {
    std::fprintf(stderr, "q5w: Q5W_WINVER \"%s\" is not MAJOR.MINOR[:PLATFORM]; ignored\n", v);
  }
}

bool g_date_set = false;
SYSTEMTIME g_date_start{2000, 1, 1, 3, 9, 0, 0, 0};

void read_date_env() {
  static bool read = false;
  // A date set by clock_set_virtual_date takes precedence, and the environment isn't read then.
  if (read || g_date_set) return;
  read = true;
  const char* d = std::getenv("Q5W_DATE");
  if (!d) return;
  unsigned y, mo, da, h, mi, s;
  if (std::sscanf(d, "%u-%u-%uT%u:%u:%u", &y, &mo, &da, &h, &mi, &s) == 6 && y >= 1601 && y <= 30827 && mo >= 1 &&
      mo <= 12 && da >= 1 && da <= 31 && h < 24 && mi < 60 && s < 60) {
    // The weekday is left 0 because virtual_time doesn't read it; gmtime_r works out the weekday
    // of the resulting date.
    g_date_start = SYSTEMTIME{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(da),
                              static_cast<WORD>(h), static_cast<WORD>(mi), static_cast<WORD>(s), 0};
  } else {
    std::fprintf(stderr, "q5w: Q5W_DATE \"%s\" is not YYYY-MM-DDTHH:MM:SS; ignored\n", d);
  }
}

void from_tm(const std::tm& t, int ms, SYSTEMTIME* st) {
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  st->wSecond = static_cast<WORD>(t.tm_sec);
  st->wMilliseconds = static_cast<WORD>(ms);
}

void virtual_time(SYSTEMTIME* st) {
  read_date_env();
  std::tm t{};
  t.tm_year = g_date_start.wYear - 1900;
  t.tm_mon = g_date_start.wMonth - 1;
  t.tm_mday = g_date_start.wDay;
  t.tm_hour = g_date_start.wHour;
  t.tm_min = g_date_start.wMinute;
  t.tm_sec = g_date_start.wSecond;
  // timegm reads the fields as UTC, so the host's time zone can't alter the result of a headless
  // run.
  time_t base = timegm(&t);
  uint32_t ms = backend().clock_ms();
  // Whole seconds move the date and the rest becomes the milliseconds: from the default start of
  // 09:00:00, a clock of 61500 gives 09:01:01.500.
  time_t now = base + static_cast<time_t>(ms / 1000);
  std::tm out{};
  gmtime_r(&now, &out);
  from_tm(out, static_cast<int>(ms % 1000), st);
}

void host_time(SYSTEMTIME* st, bool local) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm t{};
  if (local)
    localtime_r(&ts.tv_sec, &t);
  else
    gmtime_r(&ts.tv_sec, &t);
  from_tm(t, static_cast<int>(ts.tv_nsec / 1000000), st);
}
}  // namespace

DWORD timeGetTime() {
  // The backend is told of each tick read made here. GetTickCount goes through this function too,
  // so both calls report the read and share one clock; the date functions read the clock without
  // reporting it.
  backend().note_clock_read();
  return backend().clock_ms();
}

DWORD GetTickCount() { return timeGetTime(); }

void Sleep(DWORD ms) { backend().sleep_ms(ms); }

void GetLocalTime(SYSTEMTIME* st) {
  if (!st) return;
  // In headless mode local and system time are the same, as the virtual date has no time zone.
  if (backend().is_headless()) virtual_time(st);
  else host_time(st, true);
}

void GetSystemTime(SYSTEMTIME* st) {
  if (!st) return;
  if (backend().is_headless()) virtual_time(st);
  else host_time(st, false);
}

BOOL Beep(DWORD, DWORD) {
  backend().beep(0xFFFFFFFFu);
  return TRUE;
}

DWORD GetVersion() {
  read_version_env();
  // Major goes in the low byte, minor in the next and the NT build in the high word: 4.0 build
  // 1381 gives 0x05650004. Other platforms set the top bit and leave the build out, so 4.10 gives
  // 0x80000A04. The mask on the build keeps that top bit clear for NT.
  DWORD v = g_major | (g_minor << 8);
  if (g_platform == VER_PLATFORM_WIN32_NT) return v | ((g_build & 0x7FFF) << 16);
  return v | 0x80000000u;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
  read_version_env();
  info->dwMajorVersion = g_major;
  info->dwMinorVersion = g_minor;
  // Outside NT the version is repeated above the build number: 4.10 with build 950 gives
  // 0x040A03B6.
  info->dwBuildNumber = g_platform == VER_PLATFORM_WIN32_NT ? g_build : ((g_major << 24) | (g_minor << 16) | g_build);
  info->dwPlatformId = g_platform;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  if (g_platform == VER_PLATFORM_WIN32_NT && g_major == 4) std::strcpy(info->szCSDVersion, "Service Pack 6");
  return TRUE;
}

DWORD GetCurrentThreadId() { return 1; }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void system_set_version(DWORD major, DWORD minor, DWORD build, DWORD platform) {
  // Marks the environment as already read, or the next version query could overwrite the values
  // set here.
  g_version_read = true;
  // Major and minor are cut to a byte, the room GetVersion has for them.
  g_major = major & 0xFF;
  g_minor = minor & 0xFF;
  g_build = build;
  g_platform = platform;
}

void clock_set_virtual_date(const SYSTEMTIME& start) {
  // Keeps read_date_env from replacing this date on the first query.
  g_date_set = true;
  g_date_start = start;
}
