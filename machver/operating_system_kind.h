// The kind of operating system the suite stands in for, from the emulated system version.
// Thread-safe (read from the registry on every call).
#pragma once

#include <cstdint>

namespace machver {

enum OperatingSystemKind : int32_t {
  kOsWin32s = 0,
  kOsWindows95Or98 = 1,
  kOsWindowsMe = 2,
  kOsWindowsNtBefore5 = 3,
  kOsWindows2000OrLater = 4,
};

// Sets `kind` and answers true when the system version could be read.
bool GetOperatingSystemKind(OperatingSystemKind* kind);

}  // namespace machver
