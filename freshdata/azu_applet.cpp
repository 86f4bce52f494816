// The plug-in entry of the client "Freshline" in the service manager.
#include <algorithm>
#include <mutex>
#include <new>

#include "freshdata/exports.h"
#include "freshdata/fresh_settings.h"
#include "freshdata/reminder_dialog.h"

namespace freshdata {
namespace {

enum AppletCode : int32_t { kInit = 1, kCheck = 2, kAction = 3, kExit = 4 };

// Results of the initialisation.
constexpr int32_t kInitOk = 0;
constexpr int32_t kInitNoMemory = 1;
constexpr int32_t kInitAutomationError = 2;
constexpr int32_t kInitUnknownWord = 4;

// Forms of the action code.
constexpr int32_t kActionNothing = 31;
constexpr int32_t kActionBackground = 30;
constexpr int32_t kBackgroundDownload = 302;
constexpr int32_t kDownloadReminder = 301;

int32_t Initialise() {
  try {
    std::lock_guard<std::mutex> guard(ProcessSettingsLock());
    return ProcessSettings().ReadSettings() == CFreshSettings::ReadResult::kRead ? kInitOk
                                                                                 : kInitUnknownWord;
  } catch (const std::bad_alloc&) {
    return kInitNoMemory;
  } catch (...) {
    return kInitAutomationError;
  }
}

bool HasNews(const CPackageArray& packages) {
  return std::any_of(packages.begin(), packages.end(), [](const CPackage& package) {
    return package.m_status != PackageStatus::kUpToDate && package.m_notified == 0 &&
           package.m_seen == 0 && package.m_enabled != 0;
  });
}

// The check question after an automatic session: 1 when there is news for the user. The
// settings are saved in every case except an engine failure in the middle of the refresh.
int32_t CheckForNews() {
  try {
    std::lock_guard<std::mutex> guard(ProcessSettingsLock());
    CFreshSettings& settings = ProcessSettings();
    if (settings.RefreshPackages(true) == CFreshSettings::RefreshResult::kAutomationError) {
      return 0;
    }
    CPackageArray* packages = settings.Packages();
    const bool news = packages != nullptr && HasNews(*packages);
    if (news) {
      for (CPackage& package : *packages) package.m_notified = 1;
    }
    settings.Save();
    return news ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void Act(uint32_t window, int32_t wParam, int32_t lParam) {
  try {
    if (wParam == kActionNothing) return;
    if (wParam == kActionBackground) {
      if (lParam == kBackgroundDownload) OpenUpgradesApplication("/bkgnddnld");
      return;
    }
    ShowReminderDialog(window, lParam == kDownloadReminder);
  } catch (...) {
    // The caller looks at no result of this code.
  }
}

}  // namespace
}  // namespace freshdata

int32_t AzuApplet(uint32_t window, int32_t code, int32_t wParam, int32_t lParam) {
  switch (code) {
    case freshdata::kInit:
      return freshdata::Initialise();
    case freshdata::kCheck:
      return freshdata::CheckForNews();
    case freshdata::kAction:
      freshdata::Act(window, wParam, lParam);
      return 0;
    default:
      // The settings live until the library is unloaded; the exit code releases nothing.
      return 0;
  }
}
