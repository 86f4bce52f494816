// The suite's clock: local time, tick counts, sleeps and the real length of every wait.
//
// FRESHLINE_TIME_SCALE (tests only, a positive number such as 0.01) multiplies every
// duration the suite waits: Sleep(1000) lasts 10 ms of real time and the tick count and the
// wall clock run 100 times faster, so fixed waits keep their ratios while tests run fast.
// FRESHLINE_NOW ("YYYY-MM-DD HH:MM:SS", local time) sets the wall clock's start.
// Both are read once, at the first use of the clock.
//
// One clock per root: when either is set, the wall clock's origin is anchored once per host
// root, so every process of a test agrees on "now" whenever it started. The first process
// with those settings records in <root>/run/clock the moment of the machine's monotonic
// clock at which the suite's time started and the wall-clock time it started at (the
// FRESHLINE_NOW moment, or the real time then); later processes with the same settings run
// their wall clock from that record. A record of other settings is replaced. A process that
// can neither read nor write the record (a root it may not write, not laid out yet) starts
// its own clock at its first use, as a single process would. Tick counts stay per process
// (milliseconds since the process first used the clock). All functions are thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace platform {

struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;      // 1..12
  uint16_t wDayOfWeek;  // 0 = Sunday
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

// The scale factor (1.0 unless FRESHLINE_TIME_SCALE is set to a valid positive number).
double TimeScale();

// The real duration of a wait of `milliseconds` of the suite's time.
std::chrono::nanoseconds RealDuration(uint64_t milliseconds);

// Milliseconds of the suite's time since the process first used the clock (wraps like
// Windows' tick count in the 32-bit form).
uint64_t GetTickCount64();
uint32_t GetTickCount();

// Sleeps for `milliseconds` of the suite's time.
void Sleep(uint32_t milliseconds);

// The wall clock, in seconds and milliseconds since the Unix epoch.
int64_t NowUnixMilliseconds();
std::time_t NowUnixSeconds();

// The wall clock as Windows' file time: 100-nanosecond units since 1601-01-01 UTC.
struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};
void GetSystemTimeAsFileTime(FILETIME* time);
uint64_t FileTimeFromUnixMilliseconds(int64_t unixMilliseconds);

// Local time now (TZ applies), and local time of a given moment.
void GetLocalTime(SYSTEMTIME* time);
SYSTEMTIME ToLocalSystemTime(std::time_t moment);
// A local SYSTEMTIME back to a moment (the day of week is ignored); -1 when invalid.
std::time_t FromLocalSystemTime(const SYSTEMTIME& time);

}  // namespace platform
