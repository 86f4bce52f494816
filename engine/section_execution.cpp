#include "engine/section_execution.h"

#include <cstdio>
#include <cstdlib>

#include "engine/engine_trace.h"
#include "machver/path_macros.h"
#include "machver/ver_spec.h"
#include "platform/paths/paths.h"
#include "platform/shell/shell_execute.h"
#include "platform/trust/trust.h"
#include "platform/win_codes.h"

namespace engine {
namespace {

constexpr int kNumberedAddresses = 100;

std::string NumberedKey(const char* prefix, int number) {
  char key[16];
  std::snprintf(key, sizeof key, "%s%02d", prefix, number);
  return key;
}

}  // namespace

std::optional<SectionAddress> ChooseSectionAddress(const std::string& verFilePath,
                                                   const std::string& section) {
  auto read = [&](const std::string& key) {
    return machver::ReadVerFileValue(section, key, verFilePath);
  };
  if (read("sURL00").empty()) return SectionAddress{read("sURL"), true};
  for (int number = 0; number < kNumberedAddresses; ++number) {
    std::string url = read(NumberedKey("sURL", number));
    if (url.empty()) break;
    // An address without its specification is taken as soon as it is reached.
    if (machver::CheckAtLeast(read(NumberedKey("sVER", number)))) {
      return SectionAddress{url, false};
    }
  }
  return std::nullopt;
}

std::string SectionLocalFile(const std::string& verFilePath, const std::string& section) {
  return machver::ReadVerFileValue(section, "sDirLocal", verFilePath) + "\\" +
         machver::ReadVerFileValue(section, "sFile", verFilePath);
}

bool AutoRunSection(const std::string& verFilePath, const std::string& section,
                    const std::string& localFile, platform::HWND owner) {
  auto read = [&](const char* key) { return machver::ReadVerFileValue(section, key, verFilePath); };
  if (std::atoi(read("fAutoRun").c_str()) == 0) return false;
  // Nothing downloaded is started unless its publisher's signature verifies.
  int32_t trust = platform::WinVerifyTrust(
      platform::TrustAction::WIN_SPUB_ACTION_PUBLISHED_SOFTWARE,
      {platform::TrustSubjectType::WIN_TRUST_SUBJTYPE_PE_IMAGE, localFile});
  if (trust != 0) {
    EngineTrace().Write(platform::TraceLevel::kError,
                        "ExecSectURL() %s does not verify (0x%08X), nothing started",
                        localFile.c_str(), static_cast<unsigned>(trust));
    return false;
  }
  std::string command = read("sCmd");
  if (command.empty()) command = localFile;
  std::string directory = platform::WindowsDirectory();
  if (directory.empty()) directory = "\\";
  intptr_t started = platform::ShellExecute(owner, "open", command.c_str(), read("sParams").c_str(),
                                            directory.c_str(), platform::SW_SHOWNORMAL);
  return started > 32;
}

}  // namespace engine
