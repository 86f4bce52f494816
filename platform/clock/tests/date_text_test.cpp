/*
 * Checks the date-text functions by round trips and tables. Values from MakeLocalDateTime are
 * formatted to the stored form and parsed back unchanged, including across a sweep of three
 * centuries. Day arithmetic is checked, and so are the SYSTEMTIME fields with their day of week.
 * Lenient hand-written variants are accepted, and bad texts are rejected with the expected error
 * code, which separates shape failures from range failures. LocalNow is checked in a child
 * process, because the clock reads its environment only once.
 */
#include "platform/clock/date_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/paths/paths.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

// A field combination that MakeLocalDateTime refuses records a failure without aborting, and
// yields the epoch, so a case table still builds.
LocalDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  const std::optional<LocalDateTime> time =
      MakeLocalDateTime(year, month, day, hour, minute, second);
  EXPECT_TRUE(time.has_value()) << year << "-" << month << "-" << day;
  return time.value_or(LocalDateTime{});
}

struct StoredTextCase {
  LocalDateTime time;
  const char* text;
};

TEST(DateTextTest, FormatsAndReadsBackTheStoredForm) {
  // Covers the stored year limits 100 and 9999, times before 1970 (negative seconds), and 2000 as
  // a leap year divisible by 400.
  const StoredTextCase cases[] = {
      {LocalDateTime{0}, "01/01/1970 00:00:00"},
      {At(2026, 3, 1), "03/01/2026 00:00:00"},
      {At(1997, 1, 1), "01/01/1997 00:00:00"},
      {At(1980, 1, 1), "01/01/1980 00:00:00"},
      {At(1899, 12, 30, 6, 0, 0), "12/30/1899 06:00:00"},
      {At(1969, 12, 31, 23, 59, 59), "12/31/1969 23:59:59"},
      {At(2000, 2, 29, 12, 0, 1), "02/29/2000 12:00:01"},
      {At(2024, 2, 29, 23, 59, 59), "02/29/2024 23:59:59"},
      {At(100, 1, 1), "01/01/0100 00:00:00"},
      {At(9999, 12, 31, 23, 59, 59), "12/31/9999 23:59:59"},
  };
  for (const StoredTextCase& c : cases) {
    EXPECT_EQ(FormatDateText(c.time), c.text);
    const Result<LocalDateTime> parsed = ParseDateText(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().Text();
    // Every case is checked both ways: the text formatted from the value, and the value parsed
    // from the text.
    EXPECT_EQ(*parsed, c.time) << c.text;
  }
}

TEST(DateTextTest, EveryDayOfThreeCenturiesRoundTripsInOrder) {
  LocalDateTime previous = At(1850, 1, 1);
  // Runs from 1850-01-02 up to 2149-12-31, roughly 109,500 days. ASSERT stops at the first
  // mismatch, so a broken conversion reports once instead of flooding the output.
  for (LocalDateTime day = previous.PlusDays(1); day < At(2150, 1, 1); day = day.PlusDays(1)) {
    // Adds 3661 seconds, giving 01:01:01, so each field of the time is nonzero.
    const LocalDateTime time{day.seconds + 3661};
    const std::string text = FormatDateText(time);
    const Result<LocalDateTime> parsed = ParseDateText(text);
    ASSERT_TRUE(parsed.ok()) << text;
    ASSERT_EQ(*parsed, time) << text;
    // Values must strictly increase, so two days never format to the same text.
    ASSERT_LT(previous, time) << text;
    previous = time;
  }
}

TEST(DateTextTest, AddingDaysKeepsTheTimeOfDay) {
  // A month of the schedule is 30 days: from 1 March it ends on 31 March at the same hour,
  // whatever daylight saving time does in between.
  EXPECT_EQ(FormatDateText(At(2026, 3, 1).PlusDays(30)), "03/31/2026 00:00:00");
  EXPECT_EQ(FormatDateText(At(2026, 10, 20, 8, 15, 0).PlusDays(7)), "10/27/2026 08:15:00");
  // Crosses a year boundary.
  EXPECT_EQ(FormatDateText(At(2024, 12, 31, 23, 0, 0).PlusDays(1)), "01/01/2025 23:00:00");
  // Going back 40 days from 1 March 2026 crosses a 28-day February: minus 28 days gives 1
  // February, and 12 days more gives 20 January.
  EXPECT_EQ(FormatDateText(At(2026, 3, 1).PlusDays(-40)), "01/20/2026 00:00:00");
}

TEST(DateTextTest, SystemTimeFieldsAndDayOfWeek) {
  const SYSTEMTIME sunday = ToSystemTime(At(2026, 3, 1, 9, 8, 7));
  EXPECT_EQ(sunday.wYear, 2026);
  EXPECT_EQ(sunday.wMonth, 3);
  EXPECT_EQ(sunday.wDay, 1);
  EXPECT_EQ(sunday.wDayOfWeek, 0);
  EXPECT_EQ(sunday.wHour, 9);
  EXPECT_EQ(sunday.wMinute, 8);
  EXPECT_EQ(sunday.wSecond, 7);
  EXPECT_EQ(ToSystemTime(At(1969, 12, 31)).wDayOfWeek, 3);  // a Wednesday
  EXPECT_EQ(ToSystemTime(At(1899, 12, 30)).wDayOfWeek, 6);  // a Saturday
  EXPECT_EQ(FromSystemTime(sunday), At(2026, 3, 1, 9, 8, 7));
  // April has 30 days, so day 31 is refused rather than rolled into May.
  SYSTEMTIME invalid = sunday;
  invalid.wDay = 31;
  invalid.wMonth = 4;
  EXPECT_FALSE(FromSystemTime(invalid).has_value());
}

TEST(DateTextTest, ReadsHandWrittenVariantsOfTheForm) {
  // Lenient input: month and day of one digit, a one-digit hour, no seconds, and blanks or tabs
  // before, between and after the parts.
  const StoredTextCase cases[] = {
      {At(2026, 3, 1), "3/1/2026"},
      {At(2026, 3, 1), "03/01/2026"},
      {At(2026, 3, 1, 9, 5, 0), " 03/01/2026 9:05 "},
      {At(2026, 3, 1, 23, 59, 59), "03/01/2026\t23:59:59"},
      {At(2026, 12, 9, 7, 0, 30), "12/9/2026   07:00:30\t"},
      {At(2026, 3, 1), "03/01/2026  "},
  };
  for (const StoredTextCase& c : cases) {
    const Result<LocalDateTime> parsed = ParseDateText(c.text);
    ASSERT_TRUE(parsed.ok()) << "'" << c.text << "': " << parsed.error().Text();
    EXPECT_EQ(*parsed, c.time) << c.text;
  }
}

struct MalformedCase {
  std::string text;
  int32_t code;
};

TEST(DateTextTest, RejectsMalformedAndOutOfRangeTexts) {
  // Shape errors include a two-digit year, a three-digit month, a missing blank before the time, a
  // one-digit minute or second, and a trailing word. A newline is not a blank, and an embedded NUL
  // (the length 20 keeps it) ends nothing. "02/29/1900" is out of range because 1900 is divisible
  // by 100 but not by 400. "0099" and "0000" have the right shape but fall below year 100.
  const MalformedCase cases[] = {
      {"", DISP_E_TYPEMISMATCH},
      {"   ", DISP_E_TYPEMISMATCH},
      {"never", DISP_E_TYPEMISMATCH},
      {"2026-03-01 00:00:00", DISP_E_TYPEMISMATCH},
      {"03-01-2026 00:00:00", DISP_E_TYPEMISMATCH},
      {"03/01/26 00:00:00", DISP_E_TYPEMISMATCH},
      {"03/01/20260 00:00:00", DISP_E_TYPEMISMATCH},
      {"003/01/2026 00:00:00", DISP_E_TYPEMISMATCH},
      {"x03/01/2026", DISP_E_TYPEMISMATCH},
      {"03/01/2026x", DISP_E_TYPEMISMATCH},
      {"03/01/202600:00:00", DISP_E_TYPEMISMATCH},
      {"03/01/2026 00", DISP_E_TYPEMISMATCH},
      {"03/01/2026 00:0", DISP_E_TYPEMISMATCH},
      {"03/01/2026 00:00:", DISP_E_TYPEMISMATCH},
      {"03/01/2026 00:00:0", DISP_E_TYPEMISMATCH},
      {"03/01/2026 00:00:00:00", DISP_E_TYPEMISMATCH},
      {"03/01/2026 00:00:00 PM", DISP_E_TYPEMISMATCH},
      {"03/01/2026 00:00:00\n", DISP_E_TYPEMISMATCH},
      {std::string("03/01/2026\0 00:00:00", 20), DISP_E_TYPEMISMATCH},
      {"-3/01/2026", DISP_E_TYPEMISMATCH},
      {"13/01/2026 00:00:00", DISP_E_OVERFLOW},
      {"00/10/2026 00:00:00", DISP_E_OVERFLOW},
      {"01/00/2026 00:00:00", DISP_E_OVERFLOW},
      {"04/31/2026 00:00:00", DISP_E_OVERFLOW},
      {"02/29/2025 00:00:00", DISP_E_OVERFLOW},
      {"02/29/1900 00:00:00", DISP_E_OVERFLOW},
      {"02/30/2024 00:00:00", DISP_E_OVERFLOW},
      {"03/01/2026 24:00:00", DISP_E_OVERFLOW},
      {"03/01/2026 23:60:00", DISP_E_OVERFLOW},
      {"03/01/2026 23:59:60", DISP_E_OVERFLOW},
      {"01/01/0099 00:00:00", DISP_E_OVERFLOW},
      {"01/01/0000", DISP_E_OVERFLOW},
  };
  for (const MalformedCase& c : cases) {
    const Result<LocalDateTime> parsed = ParseDateText(c.text);
    // The streamed message is built only when the assertion fails, that is, when a value was
    // actually parsed, so *parsed is read only then.
    ASSERT_FALSE(parsed.ok()) << "'" << c.text << "' gave " << FormatDateText(*parsed);
    EXPECT_EQ(parsed.code(), c.code) << "'" << c.text << "'";
  }
}

// LocalNow reads the suite's clock, which reads its settings once per process: the case runs
// in a child process (this binary) started with the environment under test.
TEST(DateTextChild, DISABLED_LocalNowIsTheClocksLocalTime) {
  // FRESHLINE_NOW is read as local time by mktime, and LocalNow converts back through the same TZ,
  // so the expected text is the start value in the stored form.
  EXPECT_EQ(FormatDateText(LocalNow()), "07/04/2026 12:34:56");
}

class DateTextClockTest : public testing::HostRootTest {};

TEST_F(DateTextClockTest, LocalNowIsTheClocksLocalTime) {
  // Scale 1000 slows the clock down so that the fixed start stays on its second.
  ::setenv("FRESHLINE_TIME_SCALE", "1000", 1);
  ::setenv("FRESHLINE_NOW", "2026-07-04 12:34:56", 1);
  ::setenv("TZ", "America/New_York", 1);
  // The variables are set before the child starts because the clock reads them once, at its first
  // use in that process.
  testing::ChildProcess child(
      ProgramPath(), {"--gtest_also_run_disabled_tests",
                      "--gtest_filter=DateTextChild.DISABLED_LocalNowIsTheClocksLocalTime"});
  EXPECT_EQ(child.Wait(), 0);
  ::unsetenv("FRESHLINE_TIME_SCALE");
  ::unsetenv("FRESHLINE_NOW");
}

}  // namespace
}  // namespace platform
