/*
 * Gives the process a clock whose tick count, sleeps and wall time can run at a scaled speed
 * (FRESHLINE_TIME_SCALE) and whose wall time can start at a fixed local moment (FRESHLINE_NOW).
 * Settings() reads both variables once. When either is in effect, it agrees on a wall-clock anchor
 * with other processes through a record file in RunDirectory(), so processes with the same
 * settings report the same suite time. Sleeps convert suite milliseconds to real time by
 * multiplying by the scale, and clock readings divide elapsed real time by it. The FILETIME and
 * SYSTEMTIME helpers convert that suite time.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"

namespace platform {
namespace {

// Built once by Settings() and only read afterwards, so the clock functions take no locks.
struct ClockSettings {
  // Real time per unit of suite time. At 0.01, a sleep of 5000 suite milliseconds lasts 50 real
  // milliseconds, and ticks advance 100 per real millisecond.
  double scale = 1.0;
  std::chrono::steady_clock::time_point start;  // of this process's tick count
  // The wall clock: it read `wallStartMilliseconds` at `wallStart` and runs scaled since.
  bool anchored = false;  // false: the real wall clock
  std::chrono::steady_clock::time_point wallStart;
  int64_t wallStartMilliseconds = 0;
};

// Milliseconds between the Unix epoch and the file-time epoch (1601-01-01).
constexpr int64_t kFileTimeEpochOffsetMilliseconds = 11644473600000;
// One millisecond is 10000 units of 100 nanoseconds.
constexpr uint64_t kFileTimeUnitsPerMillisecond = 10000;

// The machine's real wall clock, ignoring the settings. It is used when the clock is not anchored,
// and as the start of an anchor that has no fixed start.
int64_t RealUnixMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The record of a root's clock: "<settings>\n<steady nanoseconds> <wall milliseconds>\n",
// where the settings line holds the scale and FRESHLINE_NOW as given.
struct ClockRecord {
  std::string settings;
  int64_t steadyNanoseconds = 0;
  int64_t wallMilliseconds = 0;
};

std::string FormatRecord(const ClockRecord& record) {
  return record.settings + "\n" + std::to_string(record.steadyNanoseconds) + " " +
         std::to_string(record.wallMilliseconds) + "\n";
}

// Needs a first line, then two integers followed by exactly a newline. The %c catches that
// newline, so a record cut off after the second number yields 2 from sscanf and is rejected.
// Anything after that newline is ignored.
std::optional<ClockRecord> ParseRecord(const std::string& text) {
  const size_t lineEnd = text.find('\n');
  if (lineEnd == std::string::npos) return std::nullopt;
  ClockRecord record;
  record.settings = text.substr(0, lineEnd);
  long long steady = 0;
  long long wall = 0;
  char end = 0;
  if (std::sscanf(text.c_str() + lineEnd + 1, "%lld %lld%c", &steady, &wall, &end) != 3 ||
      end != '\n') {
    return std::nullopt;
  }
  record.steadyNanoseconds = steady;
  record.wallMilliseconds = wall;
  return record;
}

// Makes a single read of at most 511 bytes. A missing, empty or unreadable file, or a symbolic
// link as the last path part (O_NOFOLLOW), gives nullopt.
std::optional<ClockRecord> ReadRecord(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char buffer[512];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  return ParseRecord(std::string(buffer, static_cast<size_t>(got)));
}

// Places `record` at `path`: linked into place when none is there (the first process wins),
// renamed over one of other settings. False when it cannot be written.
bool WriteRecord(const std::string& path, const ClockRecord& record, bool replace) {
  // The temporary name carries the process id, so processes writing at the same time never share a
  // temporary file.
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = FormatRecord(record);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  bool placed = false;
  if (written) {
    // link fails when `path` already exists, so only one process's record gets placed. rename
    // replaces an existing record atomically, so readers see either the old record or the new one.
    placed = replace ? ::rename(temporary.c_str(), path.c_str()) == 0
                     : ::link(temporary.c_str(), path.c_str()) == 0;
  }
  // After a link, the temporary is a second name for the record and is removed. After a successful
  // rename, that name no longer exists.
  if (!replace || !placed) ::unlink(temporary.c_str());
  return placed;
}

// The root's record for `settings`, made from `proposed` when the root has none for them.
std::optional<ClockRecord> AnchorOnRoot(const ClockRecord& proposed) {
  const std::string path = RunDirectory() + "/clock";
  // Two rounds: when the link fails because another process placed its record first, the second
  // round reads and adopts that record.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (std::optional<ClockRecord> recorded = ReadRecord(path)) {
      // The recorded steady time may come from an earlier process. This process's wall clock then
      // continues that process's timeline rather than starting at its own start.
      if (recorded->settings == proposed.settings) return recorded;
      if (WriteRecord(path, proposed, true)) return proposed;
      return std::nullopt;
    }
    if (WriteRecord(path, proposed, false)) return proposed;
    // Another process placed its record first, or the record cannot be written: look again.
  }
  return std::nullopt;
}

// The whole variable must be a number in (0, 1000]; otherwise the scale is 1. For example, "-3",
// "0.5x" and "inf" all give 1, and so does a NaN, because every comparison with it is false.
double ReadScale() {
  const char* text = std::getenv("FRESHLINE_TIME_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  double scale = std::strtod(text, &end);
  return (end && *end == '\0' && scale > 0.0 && scale <= 1000.0) ? scale : 1.0;
}

bool ReadFixedStart(const char* text, int64_t* milliseconds) {
  if (!text || !*text) return false;
  std::tm local{};
  // Accepts only "YYYY-MM-DD HH:MM:SS" with nothing after it, so "yesterday" fails. tm_isdst -1
  // lets mktime decide from the local time zone whether daylight saving time applies.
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
    const char* nowText = std::getenv("FRESHLINE_NOW");
    int64_t fixedStart = 0;
    const bool hasFixedStart = ReadFixedStart(nowText, &fixedStart);
    // With neither setting in effect the clock stays unanchored and no record file is read or
    // written.
    if (!hasFixedStart && s.scale == 1.0) return s;
    ClockRecord proposed;
    // The settings line identifies the timeline. Processes with equal text share one anchor; a
    // process with other settings replaces the record and starts its own. std::to_string prints
    // the scale with six decimals, e.g. "scale=0.001000".
    proposed.settings = "scale=" + std::to_string(s.scale) +
                        " now=" + (hasFixedStart ? std::string(nowText) : std::string());
    proposed.steadyNanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(s.start.time_since_epoch()).count();
    proposed.wallMilliseconds = hasFixedStart ? fixedStart : RealUnixMilliseconds();
    // When the record cannot be read or placed, the process anchors on its own proposal and runs
    // alone.
    const ClockRecord anchor = AnchorOnRoot(proposed).value_or(proposed);
    s.anchored = true;
    // The anchor's steady nanoseconds are compared with this process's steady clock. Sharing
    // therefore relies on that clock counting from the same point in every process.
    s.wallStart = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(anchor.steadyNanoseconds)));
    s.wallStartMilliseconds = anchor.wallMilliseconds;
    return s;
  }();
  return settings;
}

}  // namespace

double TimeScale() { return Settings().scale; }

std::chrono::nanoseconds RealDuration(uint64_t milliseconds) {
  // Suite milliseconds to real nanoseconds, truncated. For example, 5000 × 1e6 × 0.01 gives 5e7
  // ns, which is 50 ms.
  const double nanoseconds = static_cast<double>(milliseconds) * 1e6 * TimeScale();
  return std::chrono::nanoseconds(static_cast<int64_t>(nanoseconds));
}

uint64_t GetTickCount64() {
  const ClockSettings& s = Settings();
  const auto elapsed = std::chrono::steady_clock::now() - s.start;
  const double realMilliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
  // Counts from this process's first clock use, not from the shared anchor. For example, 50 real
  // ms at scale 0.01 gives 5000.
  return static_cast<uint64_t>(realMilliseconds / s.scale);
}

// Keeps the low 32 bits, so the value wraps to 0 after 2^32 suite milliseconds.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(RealDuration(milliseconds)); }

int64_t NowUnixMilliseconds() {
  const ClockSettings& s = Settings();
  if (!s.anchored) return RealUnixMilliseconds();
  const auto elapsed = std::chrono::steady_clock::now() - s.wallStart;
  const double realMilliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
  // Anchor wall time plus scaled elapsed time. For example, with an anchor of 09:00:00, 2 real
  // seconds at scale 0.001 add 2,000,000 ms, which is about 33 minutes.
  return s.wallStartMilliseconds + static_cast<int64_t>(realMilliseconds / s.scale);
}

uint64_t FileTimeFromUnixMilliseconds(int64_t unixMilliseconds) {
  // For example, 1 gives (1 + 11644473600000) × 10000 = 116444736000010000.
  return static_cast<uint64_t>(unixMilliseconds + kFileTimeEpochOffsetMilliseconds) *
         kFileTimeUnitsPerMillisecond;
}

void GetSystemTimeAsFileTime(FILETIME* time) {
  const uint64_t units = FileTimeFromUnixMilliseconds(NowUnixMilliseconds());
  // FILETIME holds the 64-bit count as two 32-bit halves, low and high.
  time->dwLowDateTime = static_cast<uint32_t>(units);
  time->dwHighDateTime = static_cast<uint32_t>(units >> 32);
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
  // Only the milliseconds come from the suite time's remainder; the other fields come from
  // ToLocalSystemTime.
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
  // Only month and day are range-checked. mktime normalises the rest, so 31 April becomes 1 May
  // and an hour of 25 rolls into the next day.
  if (time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 || time.wDay > 31) return -1;
  return std::mktime(&local);
}

}  // namespace platform
