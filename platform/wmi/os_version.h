// The emulated operating system's version, as GetVersionEx reports it.
//
// The suite runs on Linux and stands in for a Windows machine: the version is what the
// registry says, as the setup writes it. The NT platform is HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion" with "CurrentVersion" ("5.1"),
// "CurrentBuildNumber" ("2600"; build 0 when absent) and optionally "CSDVersion"
// ("Service Pack 2"). When that key holds no readable version, HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows\CurrentVersion" with "VersionNumber"
// ("4.10.2222") and optionally "SubVersionNumber" (" A") is the Windows 9x platform.
// Thread-safe; read from the registry on every call.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFO {
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  std::string szCSDVersion;
};

// Fills `info`; false when neither platform's key holds a readable version.
bool GetVersionEx(OSVERSIONINFO* info);

}  // namespace platform
