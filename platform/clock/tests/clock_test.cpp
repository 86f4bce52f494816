// The clock reads its settings once per process, so each case runs in a child process
// started with the environment under test: this binary itself, running one of the disabled
// ClockChild cases.
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

class ClockTest : public testing::HostRootTest {};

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
