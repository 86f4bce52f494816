// CVer's file readers: size, modification date and version resource.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "machver/ver.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/version/file_version.h"

namespace machver {
namespace {

// The longest path the version reader holds (its buffer has 260 characters with the NUL).
constexpr size_t kLongestVersionPath = 259;

bool IsBareName(std::string_view path) {
  if (path.empty()) return false;
  const bool hasDrive = path.size() >= 2 && path[1] == ':';
  return !hasDrive && path.find_first_of("\\/") == std::string_view::npos;
}

// Where a version query finds a bare file name: the program directory, the system
// directory, the Windows directory, then each directory of PATH, as the system searches for
// a library (the current directory is left out: it is whatever the caller's happens to be).
// A name found nowhere stays as given.
std::string VersionFilePath(const std::string& path) {
  if (!IsBareName(path)) return path;
  std::vector<std::string> directories = {platform::ProgramDirectory(), platform::SystemDirectory(),
                                          platform::WindowsDirectory()};
  if (const char* searchPath = std::getenv("PATH")) {
    std::string_view rest = searchPath;
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      if (colon != 0) directories.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const std::string& directory : directories) {
    const std::string candidate = platform::ResolvePath(directory + "/" + path);
    if (platform::PathExists(candidate)) return candidate;
  }
  return path;
}

// "%Y/%m/%d_%H:%M:00" of a moment in local time.
std::string LocalMinuteText(std::filesystem::file_time_type modified) {
  const auto sinceEpoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch).count();
  const platform::SYSTEMTIME local = platform::ToLocalSystemTime(static_cast<std::time_t>(seconds));
  char text[64];
  std::snprintf(text, sizeof text, "%d/%02d/%02d_%02d:%02d:00", local.wYear, local.wMonth,
                local.wDay, local.wHour, local.wMinute);
  return text;
}

}  // namespace

bool CVer::GetVerFileVersion(const std::string& path) {
  m_versionText = "0.0";
  if (path.size() > kLongestVersionPath) return false;
  const platform::Result<platform::FileVersion> version =
      platform::ReadFileVersion(VersionFilePath(path));
  if (!version) return false;
  m_versionText = version->Text();
  return true;
}

bool CVer::GetVerFileSize(const std::string& path) {
  const std::filesystem::path hostPath = platform::ResolvePath(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(hostPath, error);
  if (error || !std::filesystem::exists(status)) return false;
  uintmax_t size = 0;
  if (std::filesystem::is_regular_file(status)) {
    size = std::filesystem::file_size(hostPath, error);
    if (error) return false;
  }
  m_versionText = std::to_string(size);
  return true;
}

bool CVer::GetVerFileDate(const std::string& path) {
  const bool versionRead = GetVerFileVersion(path);
  std::error_code error;
  const std::filesystem::file_time_type modified =
      std::filesystem::last_write_time(platform::ResolvePath(path), error);
  if (error) return versionRead;
  m_versionText = LocalMinuteText(modified);
  return true;
}

}  // namespace machver
