#include "machver/startup_folder.h"

#include <cstdint>
#include <vector>

#include "machver/blank_fields.h"
#include "machver/directory_paths.h"
#include "machver/operating_system_kind.h"
#include "machver/registry_read.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace machver {
namespace {

constexpr const char* kShellFoldersKey =
    "software\\microsoft\\windows\\currentversion\\Explorer\\shell folders";
constexpr const char* kNtStartupFolder =
    "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup";
constexpr const char* kWindowsStartupFolder = "C:\\WINDOWS\\Start Menu\\Programs\\Startup";
// Buffers for a value's name (characters with the NUL) and its data (bytes).
constexpr uint32_t kNameBufferSize = 260;
constexpr uint32_t kDataBufferSize = 260;

// The data of the first value whose lower-cased name contains "startup"; "" when none does.
std::string FindStartupValue(platform::HKEY key) {
  for (uint32_t index = 0;; ++index) {
    std::vector<char> name(kNameBufferSize);
    std::vector<uint8_t> data(kDataBufferSize);
    uint32_t nameSize = kNameBufferSize;
    uint32_t dataSize = kDataBufferSize;
    const int32_t status = platform::RegEnumValue(key, index, name.data(), &nameSize, nullptr,
                                                  nullptr, data.data(), &dataSize);
    // A value whose name or data does not fit is passed over, not taken for the end.
    if (status == platform::ERROR_MORE_DATA) continue;
    if (status != platform::ERROR_SUCCESS) return "";
    const std::string lowerName = platform::ToLowerAscii(std::string_view(name.data(), nameSize));
    if (lowerName.find("startup") != std::string::npos) {
      data.resize(dataSize);
      return BufferText(data, kDataBufferSize);
    }
  }
}

}  // namespace

std::string GetStartupFolderPath() {
  platform::RegistryKey shellFolders;
  if (shellFolders.Open(platform::HKEY_CURRENT_USER, kShellFoldersKey, platform::KEY_READ) ==
      platform::ERROR_SUCCESS) {
    std::string folder = FindStartupValue(shellFolders.Get());
    if (!folder.empty()) return folder;
  }
  OperatingSystemKind kind = kOsWin32s;
  const bool known = GetOperatingSystemKind(&kind);
  const bool nt = known && (kind == kOsWindowsNtBefore5 || kind == kOsWindows2000OrLater);
  return nt ? kNtStartupFolder : kWindowsStartupFolder;
}

bool IsStartupShortcutPresent(std::string_view fileName) {
  return platform::PathExists(JoinPath(GetStartupFolderPath(), fileName));
}

}  // namespace machver
