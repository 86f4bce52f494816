/*
 * Reads a file's last write time through the filesystem library, converts it to whole seconds
 * since the epoch and then to local time, and prints that as the model's date text.
 */
#include "app/listmodel/file_time_text.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/paths/paths.h"

namespace listmodel {

std::string FormatFileTimeText(const platform::SYSTEMTIME& localTime) {
  // Hours 0 and 12 both print as 12: hour 0 gives 12 AM, hour 13 gives 1 PM.
  const unsigned hour12 = localTime.wHour % 12 == 0 ? 12u : localTime.wHour % 12u;
  char text[64];
  std::snprintf(text, sizeof text, "%u/%u/%02u  %u:%02u %s", unsigned{localTime.wMonth},
                unsigned{localTime.wDay}, localTime.wYear % 100u, hour12,
                unsigned{localTime.wMinute}, localTime.wHour < 12 ? "AM" : "PM");
  return text;
}

std::optional<std::string> FileTimeText(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_time_type modified =
      std::filesystem::last_write_time(platform::ResolvePath(path), error);
  // An unreadable status, such as a missing file, gives nothing rather than a time.
  if (error) return std::nullopt;
  const auto sinceEpoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch).count();
  return FormatFileTimeText(platform::ToLocalSystemTime(static_cast<std::time_t>(seconds)));
}

}  // namespace listmodel
