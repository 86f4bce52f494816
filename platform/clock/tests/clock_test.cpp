// The clock reads its settings once per process, so each case runs in a child process
// started with the environment under test: this binary itself, running one of the disabled
// ClockChild cases.
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/paths/paths.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

// Runs one of the Child* tests below in a fresh process with the given environment.
int RunChildTest(const std::string& name, const std::string& scale, const std::string& now) {
  ::setenv("FRESHLINE_TIME_SCALE", scale.c_str(), 1);
  ::setenv("FRESHLINE_NOW", now.c_str(), 1);
  testing::ChildProcess child(ProgramPath(), {"--gtest_also_run_disabled_tests",
                                              "--gtest_filter=ClockChild.DISABLED_" + name});
  int code = child.Wait();
  ::unsetenv("FRESHLINE_TIME_SCALE");
  ::unsetenv("FRESHLINE_NOW");
  return code;
}

TEST(ClockChild, DISABLED_ScaledSleepIsShortAndTicksRunFast) {
  ASSERT_DOUBLE_EQ(TimeScale(), 0.01);
  const auto realStart = std::chrono::steady_clock::now();
  const uint64_t tickStart = GetTickCount64();
  Sleep(5000);
  const auto realElapsed = std::chrono::steady_clock::now() - realStart;
  EXPECT_LT(realElapsed, std::chrono::milliseconds(2000));
  EXPECT_GE(GetTickCount64() - tickStart, 5000u);
}

TEST(ClockChild, DISABLED_FixedStartSetsTheWallClock) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_EQ(now.wYear, 2026);
  EXPECT_EQ(now.wMonth, 3);
  EXPECT_EQ(now.wDay, 1);
  EXPECT_EQ(now.wHour, 9);
  EXPECT_EQ(now.wDayOfWeek, 0);  // 1 March 2026 is a Sunday
  Sleep(60 * 60 * 1000);         // an hour of the suite's time at scale 0.0001
  GetLocalTime(&now);
  EXPECT_EQ(now.wHour, 10);
}

TEST(ClockChild, DISABLED_InvalidSettingsFallBackToRealTime) {
  EXPECT_DOUBLE_EQ(TimeScale(), 1.0);
  const int64_t systemNow = static_cast<int64_t>(std::time(nullptr)) * 1000;
  EXPECT_NEAR(static_cast<double>(NowUnixMilliseconds()), static_cast<double>(systemNow), 2000.0);
}

// Writes "<steady nanoseconds> <wall milliseconds>" to the file CLOCK_REPORT names: the
// wall clock and the moment of the machine's monotonic clock it was read at, the two
// readings taken within a tenth of a millisecond of each other.
TEST(ClockChild, DISABLED_ReportsNow) {
  using std::chrono::steady_clock;
  for (;;) {
    const steady_clock::time_point before = steady_clock::now();
    const int64_t now = NowUnixMilliseconds();
    const steady_clock::time_point after = steady_clock::now();
    if (after - before > std::chrono::microseconds(100)) continue;
    const auto moment = (before + (after - before) / 2).time_since_epoch();
    std::ofstream(std::getenv("CLOCK_REPORT"))
        << std::chrono::duration_cast<std::chrono::nanoseconds>(moment).count() << " " << now;
    return;
  }
}

class ClockTest : public testing::HostRootTest {
 protected:
  struct Reading {
    int64_t steadyNanoseconds = 0;
    int64_t wallMilliseconds = 0;
  };
  // Starts a process with the settings that reads the clock once.
  Reading ReadInAnotherProcess(const std::string& scale, const std::string& now) {
    const std::string report = PathOf("clock-report");
    ::setenv("CLOCK_REPORT", report.c_str(), 1);
    EXPECT_EQ(RunChildTest("ReportsNow", scale, now), 0);
    ::unsetenv("CLOCK_REPORT");
    Reading reading;
    std::ifstream(report) >> reading.steadyNanoseconds >> reading.wallMilliseconds;
    return reading;
  }
};

TEST_F(ClockTest, ProcessesStartedApartAgreeOnNow) {
  constexpr double kScale = 0.001;
  const Reading first = ReadInAnotherProcess("0.001", "2026-03-01 09:00:00");
  // Seconds of real time, each a thousand seconds of the suite's.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Reading second = ReadInAnotherProcess("0.001", "2026-03-01 09:00:00");

  const double realMilliseconds = (second.steadyNanoseconds - first.steadyNanoseconds) / 1e6;
  const double expected = first.wallMilliseconds + realMilliseconds / kScale;
  EXPECT_NEAR(static_cast<double>(second.wallMilliseconds), expected, 1000.0);  // one second
  EXPECT_GT(second.wallMilliseconds - first.wallMilliseconds, 1000 * 1000);
}

TEST_F(ClockTest, OtherSettingsStartTheirOwnClock) {
  const Reading scaled = ReadInAnotherProcess("0.001", "2026-03-01 09:00:00");
  const Reading later = ReadInAnotherProcess("0.001", "2030-01-01 00:00:00");
  EXPECT_LT(later.wallMilliseconds - 1893456000000, 1000 * 1000);  // 2030-01-01 00:00:00 UTC
  EXPECT_GE(later.wallMilliseconds, 1893456000000);
  EXPECT_LT(scaled.wallMilliseconds, later.wallMilliseconds);
}

TEST_F(ClockTest, FileTimeCountsHundredNanosecondsSince1601) {
  const struct {
    int64_t unixMilliseconds;
    uint64_t fileTime;
  } cases[] = {
      {0, 116444736000000000ull},
      {1, 116444736000010000ull},
      {1772355600000, 134168292000000000ull},  // 2026-03-01 09:00:00 UTC
      {-11644473600000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileTimeFromUnixMilliseconds(c.unixMilliseconds), c.fileTime) << c.unixMilliseconds;
  }
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64_t units = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  EXPECT_NEAR(static_cast<double>(units),
              static_cast<double>(
                  FileTimeFromUnixMilliseconds(static_cast<int64_t>(std::time(nullptr)) * 1000)),
              2e7);  // within two seconds of the system's clock
}

TEST_F(ClockTest, ScaledSleepIsShortAndTicksRunFast) {
  EXPECT_EQ(RunChildTest("ScaledSleepIsShortAndTicksRunFast", "0.01", ""), 0);
}

TEST_F(ClockTest, FixedStartSetsTheWallClock) {
  EXPECT_EQ(RunChildTest("FixedStartSetsTheWallClock", "0.0001", "2026-03-01 09:00:00"), 0);
}

TEST_F(ClockTest, InvalidSettingsFallBackToRealTime) {
  EXPECT_EQ(RunChildTest("InvalidSettingsFallBackToRealTime", "-3", "yesterday"), 0);
}

TEST_F(ClockTest, LocalSystemTimeRoundTrips) {
  SYSTEMTIME time = ToLocalSystemTime(1772355600);  // 2026-03-01 09:00:00 UTC
  EXPECT_EQ(time.wYear, 2026);
  EXPECT_EQ(time.wMonth, 3);
  EXPECT_EQ(time.wDay, 1);
  EXPECT_EQ(time.wHour, 9);
  EXPECT_EQ(FromLocalSystemTime(time), 1772355600);
  time.wMonth = 13;
  EXPECT_EQ(FromLocalSystemTime(time), -1);
}

}  // namespace
}  // namespace platform
