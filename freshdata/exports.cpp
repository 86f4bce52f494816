/*
 * Exports flat functions over the process's one settings object. Every entry point goes through
 * WithSettings, which holds the settings lock for the whole call and turns any exception into that
 * function's failure value. WithPackage and WithEveryPackage also check that a package list is
 * loaded and, for WithPackage, that the index lies inside it. The package setters change fields in
 * memory only, and AzuFresh_SaveSettings asks the settings to save.
 */
#include "freshdata/exports.h"

#include <mutex>

#include "app/listmodel/package_state.h"
#include "freshdata/fresh_settings.h"
#include "platform/win_codes.h"

namespace freshdata {
namespace {

// Runs `body` on the process's settings under their lock; whatever escapes it answers
// `failure`, so nothing crosses the library's boundary.
template <typename Body>
int32_t WithSettings(int32_t failure, Body body) {
  try {
    // The guard also releases the lock when `body` throws, before the catch answers `failure`.
    std::lock_guard<std::mutex> guard(ProcessSettingsLock());
    return body(ProcessSettings());
  } catch (...) {
    return failure;
  }
}

// Runs `body` on the package at `index`; false without a list or for an index outside it.
template <typename Body>
int32_t WithPackage(int32_t index, Body body) {
  // Answers 1 once `body` has run, and 0 when there is no list or the index is outside it: with 3
  // packages, index 3 or -1 gives 0.
  return WithSettings(0, [&](CFreshSettings& settings) -> int32_t {
    CPackageArray* packages = settings.Packages();
    // A negative index is caught before the cast to size_t.
    if (packages == nullptr || index < 0 || static_cast<size_t>(index) >= packages->size()) {
      return 0;
    }
    body((*packages)[static_cast<size_t>(index)]);
    return 1;
  });
}

template <typename Body>
int32_t WithEveryPackage(Body body) {
  // An empty list still answers 1; only a missing list answers 0.
  return WithSettings(0, [&](CFreshSettings& settings) -> int32_t {
    CPackageArray* packages = settings.Packages();
    if (packages == nullptr) return 0;
    for (CPackage& package : *packages) body(package);
    return 1;
  });
}

}  // namespace
}  // namespace freshdata

using freshdata::CFreshSettings;
using freshdata::CPackage;
using freshdata::WithSettings;

// Answers 1 only when the settings are read and the refresh reports kRefreshed; any nonzero
// `refresh` passes true.
int32_t AzuFresh_Initialize(int32_t refresh) {
  return WithSettings(0, [&](CFreshSettings& settings) -> int32_t {
    if (settings.ReadSettings() != CFreshSettings::ReadResult::kRead) return 0;
    return settings.RefreshPackages(refresh != 0) == CFreshSettings::RefreshResult::kRefreshed;
  });
}

int32_t AzuFresh_GetBackgroundMode(void) {
  // Mode and schedule answer 0 when an exception escapes.
  return WithSettings(0, [](CFreshSettings& settings) { return settings.BackgroundMode(); });
}
int32_t AzuFresh_GetBackgroundSchedule(void) {
  return WithSettings(0, [](CFreshSettings& settings) { return settings.BackgroundSchedule(); });
}
int32_t AzuFresh_GetBackgroundNotify(void) {
  // Unlike mode and schedule, notify and remind answer 1 when an exception escapes.
  return WithSettings(1, [](CFreshSettings& settings) { return settings.BackgroundNotify(); });
}
int32_t AzuFresh_GetBackgroundRemind(void) {
  return WithSettings(1, [](CFreshSettings& settings) { return settings.BackgroundRemind(); });
}

// Each setter answers what the settings' own setter returns, or 0 when an exception escapes.
int32_t AzuFresh_SetBackgroundMode(int32_t value) {
  return WithSettings(0, [&](CFreshSettings& s) -> int32_t { return s.SetBackgroundMode(value); });
}
int32_t AzuFresh_SetBackgroundSchedule(int32_t value) {
  return WithSettings(0,
                      [&](CFreshSettings& s) -> int32_t { return s.SetBackgroundSchedule(value); });
}
int32_t AzuFresh_SetBackgroundNotify(int32_t value) {
  return WithSettings(0,
                      [&](CFreshSettings& s) -> int32_t { return s.SetBackgroundNotify(value); });
}
int32_t AzuFresh_SetBackgroundRemind(int32_t value) {
  return WithSettings(0,
                      [&](CFreshSettings& s) -> int32_t { return s.SetBackgroundRemind(value); });
}

int32_t AzuFresh_GetCompanyID(char* buffer, int32_t size) {
  // The text is copied into the caller's buffer of `size` bytes, and the answer is the copy's
  // result.
  return WithSettings(0, [&](CFreshSettings& s) { return s.CopyCompanyId(buffer, size); });
}

int32_t AzuFresh_GetDownloadAspURL(char* buffer, int32_t size) {
  return WithSettings(0, [&](CFreshSettings& s) { return s.CopyDownloadAspUrl(buffer, size); });
}

int32_t AzuFresh_GetLastUpdateTime(int32_t* month, int32_t* day, int32_t* year, int32_t* hour,
                                   int32_t* minute) {
  return WithSettings(0, [&](CFreshSettings& settings) -> int32_t {
    // A single null output pointer answers 0, and none of the five values is written.
    if (!month || !day || !year || !hour || !minute) return 0;
    const freshdata::UpTime& time = settings.LastUpdate();
    *month = time.month;
    *day = time.day;
    *year = time.year;
    *hour = time.hour;
    *minute = time.minute;
    return 1;
  });
}

int32_t AzuFresh_GetFirstConnectFlag(void) {
  return WithSettings(0, [](CFreshSettings&) -> int32_t {
    // The value is read from the registry, not from the settings; a missing value reads as 0. It
    // still runs under the lock and the exception guard.
    return static_cast<int32_t>(
        freshdata::ReadRegistryDword(freshdata::LastUpdateKeyPath(), listmodel::kFirstConnectValue)
            .value_or(0));
  });
}

int32_t AzuFresh_GetNumPackages(void) {
  return WithSettings(0, [](CFreshSettings& settings) -> int32_t {
    // Without a list it answers 0, the same as an empty list.
    return settings.Packages() ? static_cast<int32_t>(settings.Packages()->size()) : 0;
  });
}

int32_t AzuFresh_GetPackage(void* record, int32_t index) {
  // A null record answers 0 before the lock is taken.
  if (record == nullptr) return 0;
  return freshdata::WithPackage(index, [&](const CPackage& package) {
    package.FillRecord(static_cast<freshdata::PackageRecord*>(record));
  });
}

int32_t AzuFresh_SetPackageEnabled(int32_t value, int32_t index) {
  // The value is stored as given and stays in memory until the settings are saved.
  return freshdata::WithPackage(index, [&](CPackage& package) { package.m_enabled = value; });
}
int32_t AzuFresh_SetPackageDownloaded(int32_t value, int32_t index) {
  return freshdata::WithPackage(index, [&](CPackage& package) { package.m_downloaded = value; });
}
int32_t AzuFresh_SetPackageSeen(int32_t value, int32_t index) {
  return freshdata::WithPackage(index, [&](CPackage& package) { package.m_seen = value; });
}

int32_t AzuFresh_SetPackagesNotified(void) {
  // Marks every package in the list, in memory only.
  return freshdata::WithEveryPackage([](CPackage& package) { package.m_notified = 1; });
}
int32_t AzuFresh_SetPackagesSeen(void) {
  return freshdata::WithEveryPackage([](CPackage& package) { package.m_seen = 1; });
}

int32_t AzuFresh_SaveSettings(void) {
  // Answers the result of Save, or 0 when an exception escapes.
  return WithSettings(0, [](CFreshSettings& settings) -> int32_t { return settings.Save(); });
}

int32_t DllGetClassObject(const void*, const void*, void** object) {
  // The library offers no class objects; the output pointer is cleared whenever one is given.
  if (object != nullptr) *object = nullptr;
  return platform::CLASS_E_CLASSNOTAVAILABLE;
}

int32_t DllCanUnloadNow(void) {
  // No objects of the library ever exist, so it may always be unloaded.
  return platform::S_OK;
}

int32_t DllRegisterServer(void) {
  // There is nothing to register.
  return platform::S_OK;
}
