#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock/clock.h"

namespace platform {
namespace {

struct ClockSettings {
  double scale = 1.0;
  std::chrono::steady_clock::time_point start;
  bool hasFixedStart = false;
  int64_t fixedStartMilliseconds = 0;
};

double ReadScale() {
  const char* text = std::getenv("FRESHLINE_TIME_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  double scale = std::strtod(text, &end);
  return (end && *end == '\0' && scale > 0.0 && scale <= 1000.0) ? scale : 1.0;
}

bool ReadFixedStart(int64_t* milliseconds) {
  const char* text = std::getenv("FRESHLINE_NOW");
  if (!text || !*text) return false;
  std::tm local{};
  const char* end = ::strptime(text, "%Y-%m-%d %H:%M:%S", &local);
  if (!end || *end != '\0') return false;
  local.tm_isdst = -1;
  std::time_t moment = std::mktime(&local);
  if (moment == -1) return false;
  *milliseconds = static_cast<int64_t>(moment) * 1000;
  return true;
}

// Read once: the settings are fixed for the life of the process (a function-local static,
// initialised thread-safely).
const ClockSettings& Settings() {
  static const ClockSettings settings = [] {
    ClockSettings s;
    s.scale = ReadScale();
    s.start = std::chrono::steady_clock::now();
    s.hasFixedStart = ReadFixedStart(&s.fixedStartMilliseconds);
    return s;
  }();
  return settings;
}

}  // namespace

double TimeScale() { return Settings().scale; }

std::chrono::nanoseconds RealDuration(uint64_t milliseconds) {
  const double nanoseconds = static_cast<double>(milliseconds) * 1e6 * TimeScale();
  return std::chrono::nanoseconds(static_cast<int64_t>(nanoseconds));
}

uint64_t GetTickCount64() {
  const ClockSettings& s = Settings();
  const auto elapsed = std::chrono::steady_clock::now() - s.start;
  const double realMilliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
  return static_cast<uint64_t>(realMilliseconds / s.scale);
}

uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(RealDuration(milliseconds)); }

int64_t NowUnixMilliseconds() {
  const ClockSettings& s = Settings();
  if (s.hasFixedStart) return s.fixedStartMilliseconds + static_cast<int64_t>(GetTickCount64());
  if (s.scale == 1.0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // A scaled clock without a fixed start runs faster from the real time of the first use.
  static const int64_t realStart = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
  return realStart + static_cast<int64_t>(GetTickCount64());
}

std::time_t NowUnixSeconds() { return static_cast<std::time_t>(NowUnixMilliseconds() / 1000); }

SYSTEMTIME ToLocalSystemTime(std::time_t moment) {
  std::tm local{};
  ::localtime_r(&moment, &local);
  SYSTEMTIME time{};
  time.wYear = static_cast<uint16_t>(local.tm_year + 1900);
  time.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  time.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  time.wDay = static_cast<uint16_t>(local.tm_mday);
  time.wHour = static_cast<uint16_t>(local.tm_hour);
  time.wMinute = static_cast<uint16_t>(local.tm_min);
  time.wSecond = static_cast<uint16_t>(local.tm_sec);
  return time;
}

void GetLocalTime(SYSTEMTIME* time) {
  const int64_t now = NowUnixMilliseconds();
  *time = ToLocalSystemTime(static_cast<std::time_t>(now / 1000));
  time->wMilliseconds = static_cast<uint16_t>(now % 1000);
}

std::time_t FromLocalSystemTime(const SYSTEMTIME& time) {
  std::tm local{};
  local.tm_year = time.wYear - 1900;
  local.tm_mon = time.wMonth - 1;
  local.tm_mday = time.wDay;
  local.tm_hour = time.wHour;
  local.tm_min = time.wMinute;
  local.tm_sec = time.wSecond;
  local.tm_isdst = -1;
  if (time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 || time.wDay > 31) return -1;
  return std::mktime(&local);
}

}  // namespace platform
