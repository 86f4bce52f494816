// CFreshSettings: the background-update settings of the client "Freshline" and the package
// list of the last refresh, held once per process for the exports of the library.
//
// Reads take the registry as it is now; setters change only what is held; Save writes it all.
// Not thread-safe by itself: the exports serialise every use through one lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "freshdata/package.h"

namespace freshdata {

class CFreshSettings {
 public:
  enum class ReadResult { kRead, kUnknownWord };
  enum class RefreshResult { kRefreshed, kNoEngine, kAutomationError };

  // Reads every setting; an unknown "Update Mode" or "Update Schedule" word fails the whole
  // read and leaves what is held unchanged.
  ReadResult ReadSettings();
  // Rebuilds the package list from the engine. With `markConnected` the last update time
  // becomes now and "First Connect" = 1 is stored. The list stays as it was when the engine
  // cannot be reached or any of its calls fails; the engine's class "upgrades" is then set
  // back to what it was before the refresh, as far as the engine still answers.
  RefreshResult RefreshPackages(bool markConnected);

  // The getters reread their value; a recognised word replaces the held number.
  int32_t BackgroundMode();
  int32_t BackgroundSchedule();
  int32_t BackgroundNotify();
  int32_t BackgroundRemind();
  // The setters hold a value of the setting's range (false for any other value).
  bool SetBackgroundMode(int32_t value);
  bool SetBackgroundSchedule(int32_t value);
  bool SetBackgroundNotify(int32_t value);
  bool SetBackgroundRemind(int32_t value);

  // Rereads "Company ID" (or "DownloadAsp.URL"), keeps it trimmed when present and copies the
  // held text with its NUL into `buffer` when it fits: its length, else 0 and nothing copied.
  int32_t CopyCompanyId(char* buffer, int32_t size);
  int32_t CopyDownloadAspUrl(char* buffer, int32_t size);

  const UpTime& LastUpdate() const { return m_lastUpdate; }
  CPackageArray* Packages() { return m_packages ? &*m_packages : nullptr; }

  // Writes the package states, the words, tells the outside settings window and writes the
  // last update time, in this order; false at the first failing write.
  bool Save() const;

 private:
  std::string m_companyId;
  std::string m_downloadAspUrl;
  int32_t m_mode = 0;
  int32_t m_schedule = 0;
  int32_t m_notify = 1;
  int32_t m_remind = 1;
  UpTime m_lastUpdate = UpTimeNow();
  std::optional<CPackageArray> m_packages;
};

// The process's settings object and the lock every export holds while it uses it.
CFreshSettings& ProcessSettings();
std::mutex& ProcessSettingsLock();

}  // namespace freshdata
