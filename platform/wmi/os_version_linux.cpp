/*
 * Reads the emulated Windows version from the registry for GetVersionEx. ReadNt is tried first,
 * and ReadWindows9x only when ReadNt fails. Each reader parses its version text with ParseNumbers
 * and writes fields only after every required value has parsed. GetVersionEx builds the answer in
 * a local and copies it out only on success, so a failed call leaves the caller's struct as it
 * was.
 */
#include <charconv>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/wmi/os_version.h"

namespace platform {
namespace {

constexpr const char* kNtVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kWindowsVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// "5.1" or "4.10.2222": `count` dot-separated decimal numbers, nothing else.
bool ParseNumbers(std::string_view text, size_t count, std::vector<uint32_t>* numbers) {
  numbers->clear();
  const char* position = text.data();
  const char* end = text.data() + text.size();
  while (numbers->size() < count) {
    uint32_t number = 0;
    // from_chars skips no spaces and takes no sign, and it reports an error for a number too big
    // for uint32_t, so " 5.1", "+5.1" and "99999999999.0" are all refused.
    const auto [next, error] = std::from_chars(position, end, number);
    if (error != std::errc() || next == position) return false;
    numbers->push_back(number);
    position = next;
    if (numbers->size() < count) {
      if (position == end || *position != '.') return false;
      ++position;
    }
  }
  // Trailing text such as "5.1 " makes the whole value unreadable.
  return position == end;
}

bool ReadNt(OSVERSIONINFO* info) {
  RegistryKey key;
  std::string version, build;
  std::vector<uint32_t> numbers, buildNumber;
  if (key.Open(HKEY_LOCAL_MACHINE, kNtVersionKey) != ERROR_SUCCESS ||
      key.QueryString("CurrentVersion", &version) != ERROR_SUCCESS ||
      !ParseNumbers(version, 2, &numbers)) {
    return false;
  }
  // A missing build number is build 0; an unreadable one makes the version unknown.
  if (key.QueryString("CurrentBuildNumber", &build) == ERROR_SUCCESS &&
      !ParseNumbers(build, 1, &buildNumber)) {
    return false;
  }
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->dwMajorVersion = numbers[0];
  info->dwMinorVersion = numbers[1];
  // buildNumber is filled only when CurrentBuildNumber was present and parsed, so an empty vector
  // means the value is absent.
  info->dwBuildNumber = buildNumber.empty() ? 0 : buildNumber[0];
  info->szCSDVersion.clear();
  // The status is ignored: a missing service-pack name does not fail the read.
  key.QueryString("CSDVersion", &info->szCSDVersion);
  return true;
}

bool ReadWindows9x(OSVERSIONINFO* info) {
  RegistryKey key;
  std::string version;
  std::vector<uint32_t> numbers;
  if (key.Open(HKEY_LOCAL_MACHINE, kWindowsVersionKey) != ERROR_SUCCESS ||
      key.QueryString("VersionNumber", &version) != ERROR_SUCCESS ||
      !ParseNumbers(version, 3, &numbers)) {
    return false;
  }
  info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
  info->dwMajorVersion = numbers[0];
  info->dwMinorVersion = numbers[1];
  info->dwBuildNumber = numbers[2];
  info->szCSDVersion.clear();
  key.QueryString("SubVersionNumber", &info->szCSDVersion);
  return true;
}

}  // namespace

bool GetVersionEx(OSVERSIONINFO* info) {
  if (!info) return false;
  OSVERSIONINFO read;
  // The 9x key is read only when ReadNt fails, and ReadNt returns false before writing any field,
  // so `read` is still untouched then.
  if (!ReadNt(&read) && !ReadWindows9x(&read)) return false;
  *info = read;
  return true;
}

}  // namespace platform
