/*
 * Turns a section of the machine version file into a download and, possibly, a program start.
 * ExecSect asks ChooseSectionAddress for one address and passes it to ExecSectURL. ExecSectURL
 * checks the address, reads the credentials from the section, and fetches through the view's
 * transfer object either every match of an ftp wildcard or one file. Only a single file goes on to
 * AutoRunSection. Results are 1 or 0, and each refusal by ExecSectURL is first written to the
 * error trace.
 */
#include "engine/section_execution.h"

#include <cstdio>
#include <cstdlib>

#include "engine/e7_view.h"
#include "engine/engine_trace.h"
#include "engine/transfer/url_parser.h"
#include "machver/path_macros.h"
#include "machver/ver_spec.h"
#include "platform/paths/paths.h"
#include "platform/shell/shell_execute.h"
#include "platform/trust/trust.h"
#include "platform/win_codes.h"

namespace engine {
namespace {

// Numbered keys run from 00 to 99; the scan also stops at the first empty "sURLnn".
constexpr int kNumberedAddresses = 100;

// Only ftp, http, https and file pass; any other scheme is refused before credentials are read.
bool IsSupportedService(platform::INTERNET_SCHEME service) {
  return service == platform::INTERNET_SCHEME_FTP || service == platform::INTERNET_SCHEME_HTTP ||
         service == platform::INTERNET_SCHEME_HTTPS || service == platform::INTERNET_SCHEME_FILE;
}

// Writes why the address is refused; answers the failure result.
int32_t Refuse(const char* why, const std::string& section, const std::string& address) {
  EngineTrace().Write(platform::TraceLevel::kError, "ExecSectURL() %s, section=%s, url=%s", why,
                      section.c_str(), address.c_str());
  return 0;
}

std::string NumberedKey(const char* prefix, int number) {
  char key[16];
  // %02d pads to two digits, e.g. ("sVER", 7) gives "sVER07".
  std::snprintf(key, sizeof key, "%s%02d", prefix, number);
  return key;
}

}  // namespace

std::optional<std::string> ChooseSectionAddress(const std::string& verFilePath,
                                                const std::string& section) {
  auto read = [&](const std::string& key) {
    return machver::ReadVerFileValue(section, key, verFilePath);
  };
  // A set "sURL00" selects the numbered keys; otherwise "sURL" is returned even when empty, which
  // ExecSectURL then refuses.
  if (read("sURL00").empty()) return read("sURL");
  for (int number = 0; number < kNumberedAddresses; ++number) {
    std::string url = read(NumberedKey("sURL", number));
    if (url.empty()) break;
    // An address without its specification is taken as soon as it is reached.
    if (machver::CheckAtLeast(read(NumberedKey("sVER", number)))) {
      return url;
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
  // Any non-zero trust result stops the start.
  if (trust != 0) {
    EngineTrace().Write(platform::TraceLevel::kError,
                        "ExecSectURL() %s does not verify (0x%08X), nothing started",
                        localFile.c_str(), static_cast<unsigned>(trust));
    return false;
  }
  std::string command = read("sCmd");
  // Without "sCmd", the downloaded file itself is opened.
  if (command.empty()) command = localFile;
  std::string directory = platform::WindowsDirectory();
  // When no Windows directory comes back, the program starts in the root of the current drive.
  if (directory.empty()) directory = "\\";
  intptr_t started = platform::ShellExecute(owner, "open", command.c_str(), read("sParams").c_str(),
                                            directory.c_str(), platform::SW_SHOWNORMAL);
  // ShellExecute returns a value above 32 on success; smaller values are error codes.
  return started > 32;
}

int32_t ExecSectURL(CE7View& view, const std::string& section, const std::string& address,
                    PFN_NOTIFY hook, CTaskNotifyTarget* task) {
  CParsedUrl url;
  // Checks run in order: empty, unparsable, unsupported service; the first that fails decides the
  // trace text.
  if (address.empty()) return Refuse("empty address", section, address);
  if (!ParseUrl(address, &url)) return Refuse("address does not parse", section, address);
  if (!IsSupportedService(url.service)) return Refuse("unsupported service", section, address);
  const std::string& file = view.VerFilePath();
  auto read = [&](const char* key) { return machver::ReadVerFileValue(section, key, file); };
  const std::string user = read("sUser");
  const std::string password = read("sPasswd");
  // A wildcard gets the caller's hook and task and never reaches AutoRunSection.
  if (IsWildcard(url)) {
    if (url.service != platform::INTERNET_SCHEME_FTP) {
      return Refuse("wildcard on a service other than ftp", section, address);
    }
    return view.Transfer().GetFiles(read("sDirLocal"), address, user, password, hook, task) ? 1 : 0;
  }
  const std::string local = SectionLocalFile(file, section);
  // The same "sFile.sTimeDate" value goes to each single-file transfer together with the
  // credentials.
  const std::string timeDate = read("sFile.sTimeDate");
  // A single-file execution sends no transfer events: no hook, so a cancel cannot stop it.
  bool fetched = false;
  switch (url.service) {
    case platform::INTERNET_SCHEME_FTP:
      fetched = view.Transfer().GetFTP(local, url.server, url.object, user, password, timeDate,
                                       nullptr, nullptr);
      break;
    case platform::INTERNET_SCHEME_FILE:
      fetched = view.Transfer().GetLocalFile(local, url.server, url.object, user, password,
                                             timeDate, nullptr, nullptr);
      break;
    // http and https both go through GetHTTP; the first argument selects https.
    default:
      fetched =
          view.Transfer().GetHTTP(url.service == platform::INTERNET_SCHEME_HTTPS, local, url.server,
                                  url.object, user, password, timeDate, nullptr, nullptr);
  }
  // Nothing fetched for a task that was cancelled meanwhile is started.
  if (fetched && !(task != nullptr && task->IsCancelled())) {
    AutoRunSection(file, section, local, view.ViewWindow());
  }
  // The result reflects only the transfer; a start that is refused or fails still returns 1.
  return fetched ? 1 : 0;
}

int32_t ExecSect(CE7View& view, const std::string& section, PFN_NOTIFY hook,
                 CTaskNotifyTarget* task) {
  std::optional<std::string> address = ChooseSectionAddress(view.VerFilePath(), section);
  // When no address is chosen, the result is 0 and no trace line is written.
  if (!address) return 0;
  // A numbered address is judged by its transfer too: a client must not take files that
  // never arrived for a successful execution.
  return ExecSectURL(view, section, *address, hook, task);
}

}  // namespace engine
