/*
 * Converts between local date-times, stored as wall-clock seconds on uniform 86400-second days,
 * and the single text form "MM/DD/YYYY HH:MM:SS". Dates map to day numbers with era arithmetic on
 * 400-year cycles. MakeLocalDateTime range-checks fields before building a value. Parsing is split
 * in two: DateTextScanner and ScanDateText check only the shape, then MakeLocalDateTime checks the
 * ranges. This lets a malformed text fail differently from a well-formed one with impossible
 * fields. Formatting goes back through ToSystemTime, and LocalNow is the one function that reads
 * the clock.
 */
#include "platform/clock/date_text.h"

#include <cstdio>

namespace platform {
namespace {

// Rounds toward negative infinity, where C++ division truncates toward zero. For example, -1 / 400
// gives quotient 0 with remainder -1; the signs differ, so the result is -1. Dates before the
// epoch need this to land in the right era and day.
int64_t FloorDivide(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back (the
// era-based conversions that need no tables and no time zone).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Counts years from March, so the leap day is the last day of the counted year. January and
  // February belong to the previous year.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDivide(year, 400);
  const int64_t yearOfEra = year - era * 400;
  // Day within the March-based year. For month index m, (153m + 2) / 5 gives the days before that
  // month: m = 1 (April) gives 31, and m = 2 gives 61.
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 146097 is the number of days in 400 Gregorian years (400 × 365 + 97). Tracing 1970-01-01: year
  // 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 × 146097 + 135080 = 719468,
  // so the result is 0.
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = FloorDivide(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 = March
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, or kDays is indexed outside its bounds.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads the parts of a date text from left to right.
class DateTextScanner {
 public:
  explicit DateTextScanner(std::string_view text) : m_text(text) {}

  // Reads minCount to maxCount decimal digits.
  bool Number(size_t minCount, size_t maxCount, int* value) {
    size_t count = 0;
    int number = 0;
    while (count < maxCount && m_position < m_text.size() && IsDigit(m_text[m_position])) {
      number = number * 10 + (m_text[m_position] - '0');
      ++m_position;
      ++count;
    }
    *value = number;
    return count >= minCount;
  }
  bool Separator(char separator) {
    if (m_position >= m_text.size() || m_text[m_position] != separator) return false;
    ++m_position;
    return true;
  }
  // Skips blanks and answers how many there were.
  size_t Blanks() {
    const size_t start = m_position;
    while (m_position < m_text.size() && (m_text[m_position] == ' ' || m_text[m_position] == '\t'))
      ++m_position;
    return m_position - start;
  }
  bool AtEnd() const { return m_position == m_text.size(); }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view m_text;
  size_t m_position = 0;
};

struct DateTextFields {
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
};

// The fields of a text of the accepted shape, unchecked; false for any other shape.
bool ScanDateText(std::string_view text, DateTextFields* fields) {
  DateTextScanner scanner(text);
  scanner.Blanks();
  if (!scanner.Number(1, 2, &fields->month) || !scanner.Separator('/') ||
      !scanner.Number(1, 2, &fields->day) || !scanner.Separator('/') ||
      !scanner.Number(4, 4, &fields->year)) {
    return false;
  }
  // The time may follow only after at least one blank. Trailing blanks alone end the date, so the
  // time fields stay 0 (midnight). "03/01/202600:00:00" fails here: the year stops after four
  // digits and the text is not at its end.
  if (scanner.Blanks() > 0 && !scanner.AtEnd()) {
    if (!scanner.Number(1, 2, &fields->hour) || !scanner.Separator(':') ||
        !scanner.Number(2, 2, &fields->minute)) {
      return false;
    }
    // Seconds are optional, but a second colon must be followed by exactly two digits.
    if (scanner.Separator(':') && !scanner.Number(2, 2, &fields->second)) return false;
    scanner.Blanks();
  }
  return scanner.AtEnd();
}

}  // namespace

std::optional<LocalDateTime> MakeLocalDateTime(int year, int month, int day, int hour, int minute,
                                               int second) {
  // The month is checked before DaysInMonth, and the || short-circuits, so DaysInMonth only ever
  // sees months 1 to 12.
  if (year < kFirstDateTextYear || year > kLastDateTextYear || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    return std::nullopt;
  }
  const int64_t days = DaysFromCivil(year, month, day);
  return LocalDateTime{days * kSecondsPerDay + hour * 3600 + minute * 60 + second};
}

std::optional<LocalDateTime> FromSystemTime(const SYSTEMTIME& time) {
  return MakeLocalDateTime(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                           time.wSecond);
}

SYSTEMTIME ToSystemTime(LocalDateTime time) {
  // The floor keeps secondOfDay in [0, 86400) before 1970. For example, -1 second gives day -1 and
  // second 86399, which is 1969-12-31 23:59:59.
  const int64_t days = FloorDivide(time.seconds, kSecondsPerDay);
  const int64_t secondOfDay = time.seconds - days * kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);
  SYSTEMTIME result{};
  result.wYear = static_cast<uint16_t>(date.year);
  result.wMonth = static_cast<uint16_t>(date.month);
  result.wDay = static_cast<uint16_t>(date.day);
  // 1 January 1970 was a Thursday (4).
  result.wDayOfWeek = static_cast<uint16_t>(days + 4 - FloorDivide(days + 4, 7) * 7);
  result.wHour = static_cast<uint16_t>(secondOfDay / 3600);
  result.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  result.wSecond = static_cast<uint16_t>(secondOfDay % 60);
  return result;
}

LocalDateTime LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // The clock's local time always has valid fields; years outside the stored range do not
  // occur on a running system.
  return FromSystemTime(now).value_or(LocalDateTime{});
}

std::string FormatDateText(LocalDateTime time) {
  const SYSTEMTIME fields = ToSystemTime(time);
  char text[64];
  // Years below 1000 get zero-padded to four digits, e.g. "0100", because the parser requires
  // exactly four year digits.
  std::snprintf(text, sizeof(text), "%02d/%02d/%04d %02d:%02d:%02d", fields.wMonth, fields.wDay,
                fields.wYear, fields.wHour, fields.wMinute, fields.wSecond);
  return text;
}

Result<LocalDateTime> ParseDateText(std::string_view text) {
  DateTextFields fields;
  if (!ScanDateText(text, &fields)) {
    // The shape is wrong, which is distinct from the range failure below.
    return MakeError(DISP_E_TYPEMISMATCH, "not a date: " + std::string(text));
  }
  const std::optional<LocalDateTime> time = MakeLocalDateTime(
      fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second);
  if (!time) return MakeError(DISP_E_OVERFLOW, "date out of range: " + std::string(text));
  return *time;
}

}  // namespace platform
