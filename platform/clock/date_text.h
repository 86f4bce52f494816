// Stored date-times of the suite: a local wall-clock time to the second and the one text form
// in which every program writes and reads it, "%m/%d/%Y %H:%M:%S" ("03/01/2026 00:00:00").
//
// A LocalDateTime counts the seconds of the local wall clock since 1 January 1970 00:00:00,
// as if every day had 86400 seconds: adding whole days keeps the time of day, also across a
// change to or from daylight saving time ("1 March 00:00 plus 30 days" is "31 March 00:00").
// The time zone only matters when the clock is read (LocalNow). All functions are pure and
// thread-safe except LocalNow, which reads the suite's clock (platform/clock/clock.h).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/result.h"
#include "platform/win_codes.h"

namespace platform {

constexpr int64_t kSecondsPerDay = 86400;

struct LocalDateTime {
  int64_t seconds = 0;  // local wall-clock seconds since 1970-01-01 00:00:00

  LocalDateTime PlusDays(int64_t days) const { return {seconds + days * kSecondsPerDay}; }
  friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

// Years a stored date-time may have; other years are out of range.
constexpr int kFirstDateTextYear = 100;
constexpr int kLastDateTextYear = 9999;

// The date-time of the given local fields; nullopt when a field is out of range (month 1-12,
// a day the month has, hour 0-23, minute and second 0-59, year as above).
std::optional<LocalDateTime> MakeLocalDateTime(int year, int month, int day, int hour = 0,
                                               int minute = 0, int second = 0);
std::optional<LocalDateTime> FromSystemTime(const SYSTEMTIME& time);  // milliseconds dropped
SYSTEMTIME ToSystemTime(LocalDateTime time);                          // with the day of week

// The local time now, to the second, from the suite's clock (FRESHLINE_NOW, TZ).
LocalDateTime LocalNow();

// The stored text of a date-time: "MM/DD/YYYY HH:MM:SS", zero-padded, 24-hour clock; it
// reads back to the same time for the years above.
std::string FormatDateText(LocalDateTime time);

// Reads a stored text back. Accepted: optional blanks, the date as M/D/YYYY (one or two
// digits for month and day, four for the year), then optionally one or more blanks and the
// time as H:MM or H:MM:SS (one or two digits for the hour), then optional blanks; a date
// alone is midnight. A text of another shape fails with DISP_E_TYPEMISMATCH (not a date);
// a text of this shape whose fields are out of range (month 13, 30 February, hour 24, year
// 0050) fails with DISP_E_OVERFLOW.
Result<LocalDateTime> ParseDateText(std::string_view text);

}  // namespace platform
