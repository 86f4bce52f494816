/*
 * Maps the system version's platform and numbers to one of five kinds; a platform neither NT nor
 * 9x counts as Win32s.
 */
#include "machver/operating_system_kind.h"

#include "platform/wmi/os_version.h"

namespace machver {
namespace {

// Windows 98 is version 4.10, Windows Me 4.90.
constexpr uint32_t kWindowsMeVersionSum = 4 + 90;
constexpr uint32_t kWindows2000Major = 5;

}  // namespace

bool GetOperatingSystemKind(OperatingSystemKind* kind) {
  platform::OSVERSIONINFO version;
  // A null kind is refused before the version is read.
  if (!kind || !platform::GetVersionEx(&version)) return false;
  switch (version.dwPlatformId) {
    case platform::VER_PLATFORM_WIN32_NT:
      *kind =
          version.dwMajorVersion < kWindows2000Major ? kOsWindowsNtBefore5 : kOsWindows2000OrLater;
      break;
    // Major plus minor: 4.10 sums to 14, below 94, giving 95 or 98, while 4.90 reaches 94.
    case platform::VER_PLATFORM_WIN32_WINDOWS:
      *kind = version.dwMajorVersion + version.dwMinorVersion < kWindowsMeVersionSum
                  ? kOsWindows95Or98
                  : kOsWindowsMe;
      break;
    default:
      *kind = kOsWin32s;
      break;
  }
  return true;
}

}  // namespace machver
