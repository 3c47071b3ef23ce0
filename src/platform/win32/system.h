// The clock, sleeping, the date and time, the beep and the system version (KERNEL32/WINMM part).
//
// Owns: the millisecond clock (timeGetTime, GetTickCount), Sleep, GetLocalTime/GetSystemTime,
// Beep, GetVersion/GetVersionExA. Implemented in src/platform/window/clock.cpp over the backend.
//
// Promises: the clock is a u32 count of milliseconds that wraps at 2^32 like the original's; on
// the sdl backend it follows the host's monotonic clock, on the headless backend a virtual clock that
// moves only through Sleep, idle waits and the test hooks below (so runs are exact). The version
// answered is a Windows NT-family version (4.0 by default), configurable for tests of the old and
// new looks.
#pragma once
#include "platform/win32/types.h"

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;  // 148
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

DWORD timeGetTime();
DWORD GetTickCount();
void Sleep(DWORD ms);
void GetLocalTime(SYSTEMTIME* st);
void GetSystemTime(SYSTEMTIME* st);
BOOL Beep(DWORD frequency, DWORD duration_ms);
// Low byte major, next byte minor; bit 31 clear on the NT family; high word the build number.
DWORD GetVersion();
BOOL GetVersionExA(OSVERSIONINFOA* info);  // fails unless dwOSVersionInfoSize is 148
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// ---- platform-side hooks (not Win32) -------------------------------------------------------
// Sets the version GetVersion/GetVersionExA answer. The start-up reads Q5W_WINVER when set:
// "MAJOR.MINOR" (NT family) or "MAJOR.MINOR:PLATFORM" with PLATFORM 0, 1 or 2.
void system_set_version(DWORD major, DWORD minor, DWORD build, DWORD platform);
// Headless backend: sets or advances the virtual clock (ms since start-up, wrapping at 2^32).
// Ignored on the sdl backend.
void clock_set_virtual(DWORD ms);
void clock_advance_virtual(DWORD ms);
// The local date and time the headless backend answers (fixed, so runs are exact): by default
// 2000-01-03 (a Monday) 09:00:00.000 plus the virtual clock. Q5W_DATE=YYYY-MM-DDTHH:MM:SS sets it.
void clock_set_virtual_date(const SYSTEMTIME& start);

#define OSVERSIONINFO OSVERSIONINFOA
#define GetVersionEx GetVersionExA
