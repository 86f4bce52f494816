/*
 * Implements CFreshSettings over the "Freshline" client key, the suite key and the "Last Update"
 * key. ReadSettings parses the stored words into held numbers and texts, getters reread single
 * values, setters only range-check and hold, and Save writes package states, words and the last
 * update time. RefreshPackages drives the "VELTRA" engine through its Sys.Cls object: it records
 * whether the class "upgrades" is active, activates it, builds the list and deactivates it. The
 * process-wide object and its mutex are function-local statics.
 */
#include "freshdata/fresh_settings.h"

#include <array>
#include <cstring>

#include "app/listmodel/package_state.h"
#include "freshdata/package_list_builder.h"
#include "svcmgr/registry_layout.h"
#include "svcmgr/settings_notice.h"
#include "svcmgr/settings_words.h"

namespace freshdata {
namespace {

// Save turns each held number back into a word by indexing these arrays, so their order must match
// what the parsers answer: MethodOf gives 0 and 1 for the two words of kMethodWords, and the mode
// and schedule orders must follow svcmgr's numbering.
constexpr std::array<const char*, 3> kModeWords{"Auto", "Full", "Demand"};
constexpr std::array<const char*, 3> kScheduleWords{"Daily", "Weekly", "Monthly"};
constexpr std::array<const char*, 2> kMethodWords{svcmgr::kNoneWord, svcmgr::kSystemTrayWord};

std::optional<std::string> ReadClientWord(const char* valueName) {
  return ReadRegistryString(FreshlineClientKeyPath(), valueName);
}

std::optional<int32_t> ModeOf(const std::string& word) {
  std::optional<svcmgr::UpdateMode> mode = svcmgr::ParseUpdateMode(word);
  if (!mode) return std::nullopt;
  return static_cast<int32_t>(*mode);
}

std::optional<int32_t> ScheduleOf(const std::string& word) {
  std::optional<svcmgr::UpdateSchedule> schedule = svcmgr::ParseUpdateSchedule(word);
  if (!schedule) return std::nullopt;
  return static_cast<int32_t>(*schedule);
}

std::optional<int32_t> MethodOf(const std::string& word) {
  if (word == svcmgr::kNoneWord) return 0;
  if (word == svcmgr::kSystemTrayWord) return 1;
  return std::nullopt;
}

// Rereads a word into `held` when the registry holds a recognised one.
int32_t Reread(const char* valueName, std::optional<int32_t> (*parse)(const std::string&),
               int32_t* held) {
  // A missing value or an unrecognised word leaves the held number as it was; the held number is
  // answered either way.
  std::optional<std::string> word = ReadClientWord(valueName);
  if (word) {
    if (std::optional<int32_t> number = parse(*word)) *held = *number;
  }
  return *held;
}

bool HoldInRange(int32_t value, int32_t count, int32_t* held) {
  // Accepts 0 to count - 1: with count 3, a value of 3 or -1 answers false and leaves the held
  // number unchanged.
  if (value < 0 || value >= count) return false;
  *held = value;
  return true;
}

std::string Trimmed(const std::string& text) {
  // Only spaces and tabs count as blank: "  ab  " has first 2 and last 3, giving "ab"; an
  // all-blank text gives an empty string.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int32_t CopyHeld(const char* valueName, const std::string& keyPath, std::string* held, char* buffer,
                 int32_t size) {
  if (std::optional<std::string> text = ReadRegistryString(keyPath, valueName)) {
    *held = Trimmed(*text);
  }
  const int32_t length = static_cast<int32_t>(held->size());
  // The copy needs length + 1 bytes for the NUL: a held "abc" needs size 4, and size 3 answers 0;
  // an empty held text also answers 0, the same as a failure.
  if (buffer == nullptr || length >= size) return 0;
  std::memcpy(buffer, held->c_str(), held->size() + 1);
  return length;
}

}  // namespace

CFreshSettings::ReadResult CFreshSettings::ReadSettings() {
  // Every value is read before anything is assigned, missing ones taking the defaults shown, so
  // the held state changes only once mode and schedule have both parsed.
  const std::string companyId = ReadClientWord(svcmgr::kCompanyIdValue).value_or("");
  const std::string downloadAspUrl =
      ReadRegistryString(svcmgr::kSuiteKeyPath, svcmgr::kDownloadAspUrlValue).value_or("");
  const std::string remind = ReadClientWord(svcmgr::kRemindMethodValue).value_or("SystemTray");
  const std::string mode = ReadClientWord(svcmgr::kUpdateModeValue).value_or("Auto");
  const std::string schedule = ReadClientWord(svcmgr::kUpdateScheduleValue).value_or("Daily");
  const std::string notify = ReadClientWord(svcmgr::kNotifyMethodValue).value_or("SystemTray");
  bool complete = false;
  const UpTime lastUpdate = ReadUpTime(LastUpdateKeyPath(), UpTimeNow(), &complete);

  const std::optional<int32_t> modeNumber = ModeOf(mode);
  const std::optional<int32_t> scheduleNumber = ScheduleOf(schedule);
  if (!modeNumber || !scheduleNumber) return ReadResult::kUnknownWord;
  m_companyId = companyId;
  m_downloadAspUrl = downloadAspUrl;
  m_mode = *modeNumber;
  m_schedule = *scheduleNumber;
  // An unrecognised notify or remind word falls back to 1, the index of the system-tray word,
  // instead of failing the read.
  m_notify = MethodOf(notify).value_or(1);
  m_remind = MethodOf(remind).value_or(1);
  // A partly stored time is not mixed with now: unless all five values were present, the whole
  // time becomes now.
  m_lastUpdate = complete ? lastUpdate : UpTimeNow();
  return ReadResult::kRead;
}

CFreshSettings::RefreshResult CFreshSettings::RefreshPackages(bool markConnected) {
  platform::Result<platform::RemoteObjectPtr> engine = platform::CreateObject("VELTRA");
  if (!engine) return RefreshResult::kNoEngine;
  platform::InvokeResult sysCls = (*engine)->Invoke(kVeltraGetObject, {"Sys.Cls"});
  if (!sysCls || !sysCls.value.Object()) return RefreshResult::kNoEngine;
  platform::RemoteObject& cls = *sysCls.value.Object();

  // The class's state before the refresh, which a failed refresh leaves as it found it.
  const platform::InvokeResult active = cls.Invoke(kSysClsGetActive, {kUpgradesClass});
  if (!active) return RefreshResult::kAutomationError;
  // An answer of 0 is held as 1 and any other answer as 0; this is the argument SetActive gets
  // when the class is restored after a failure.
  const int32_t activeBefore = active.value.I4() == 0 ? 1 : 0;
  if (!cls.Invoke(kSysClsSetActive, {kUpgradesClass, 1})) return RefreshResult::kAutomationError;
  // These happen before the build, so the new time and the stored flag stay even when the refresh
  // then fails.
  if (markConnected) {
    m_lastUpdate = UpTimeNow();
    WriteRegistryDword(LastUpdateKeyPath(), listmodel::kFirstConnectValue, 1);
  }
  CPackageArray packages;
  // Turning the class inactive again is part of success: when that call fails, the built list is
  // dropped too.
  if (BuildPackageList(cls, &packages) != BuildResult::kBuilt ||
      !cls.Invoke(kSysClsSetActive, {kUpgradesClass, 0})) {
    // Best effort: the engine that failed a call may be gone.
    (void)cls.Invoke(kSysClsSetActive, {kUpgradesClass, activeBefore});
    return RefreshResult::kAutomationError;
  }
  // Only a refresh that completed replaces the list.
  if (packages.empty()) {
    // An empty result resets the optional, so Packages answers nullptr rather than an empty array.
    m_packages.reset();
  } else {
    m_packages = std::move(packages);
  }
  return RefreshResult::kRefreshed;
}

int32_t CFreshSettings::BackgroundMode() {
  return Reread(svcmgr::kUpdateModeValue, ModeOf, &m_mode);
}
int32_t CFreshSettings::BackgroundSchedule() {
  return Reread(svcmgr::kUpdateScheduleValue, ScheduleOf, &m_schedule);
}
int32_t CFreshSettings::BackgroundNotify() {
  return Reread(svcmgr::kNotifyMethodValue, MethodOf, &m_notify);
}
int32_t CFreshSettings::BackgroundRemind() {
  return Reread(svcmgr::kRemindMethodValue, MethodOf, &m_remind);
}

bool CFreshSettings::SetBackgroundMode(int32_t value) {
  return HoldInRange(value, static_cast<int32_t>(kModeWords.size()), &m_mode);
}
bool CFreshSettings::SetBackgroundSchedule(int32_t value) {
  return HoldInRange(value, static_cast<int32_t>(kScheduleWords.size()), &m_schedule);
}
bool CFreshSettings::SetBackgroundNotify(int32_t value) {
  return HoldInRange(value, static_cast<int32_t>(kMethodWords.size()), &m_notify);
}
bool CFreshSettings::SetBackgroundRemind(int32_t value) {
  return HoldInRange(value, static_cast<int32_t>(kMethodWords.size()), &m_remind);
}

int32_t CFreshSettings::CopyCompanyId(char* buffer, int32_t size) {
  return CopyHeld(svcmgr::kCompanyIdValue, FreshlineClientKeyPath(), &m_companyId, buffer, size);
}

int32_t CFreshSettings::CopyDownloadAspUrl(char* buffer, int32_t size) {
  return CopyHeld(svcmgr::kDownloadAspUrlValue, svcmgr::kSuiteKeyPath, &m_downloadAspUrl, buffer,
                  size);
}

bool CFreshSettings::Save() const {
  if (m_packages) {
    for (const CPackage& package : *m_packages) {
      if (!package.SaveState()) return false;
    }
  }
  const std::string clientKey = FreshlineClientKeyPath();
  const std::array<std::pair<const char*, const char*>, 4> words{{
      {svcmgr::kRemindMethodValue, kMethodWords[m_remind]},
      {svcmgr::kUpdateModeValue, kModeWords[m_mode]},
      {svcmgr::kUpdateScheduleValue, kScheduleWords[m_schedule]},
      {svcmgr::kNotifyMethodValue, kMethodWords[m_notify]},
  }};
  for (const auto& [valueName, word] : words) {
    if (!WriteRegistryString(clientKey, valueName, word)) return false;
  }
  // Posted only after all four words are written; a failing up-time write still answers false
  // after the notice has gone out.
  svcmgr::PostSettingsChanged();
  return WriteUpTime(LastUpdateKeyPath(), m_lastUpdate);
}

CFreshSettings& ProcessSettings() {
  // One settings object per process, from load to unload; guarded by ProcessSettingsLock.
  static CFreshSettings settings;
  return settings;
}

std::mutex& ProcessSettingsLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace freshdata
