#include "freshdata/package.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include "app/listmodel/package_state.h"

namespace freshdata {
namespace {

constexpr std::array<const char*, 4> kSoftwareTypeWords{"BIOS", "DRIVER", "APPLICATION", "UTILITY"};

// Copies as much of `text` as fits the field; the rest of the field stays zero, and a text
// that fills the field has no terminating NUL.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

int32_t ReadFlag(const std::string& keyPath, const char* valueName, int32_t missing) {
  std::optional<uint32_t> value = ReadRegistryDword(keyPath, valueName);
  return value ? static_cast<int32_t>(*value) : missing;
}

}  // namespace

bool ParseSoftwareType(const std::string& word, SoftwareType* type) {
  std::string upper = word;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (size_t i = 0; i < kSoftwareTypeWords.size(); ++i) {
    if (upper == kSoftwareTypeWords[i]) {
      *type = static_cast<SoftwareType>(i);
      return true;
    }
  }
  return false;
}

void CPackage::LoadState() {
  // A package without a name has no state key: an empty name would address the key that
  // holds every package's key.
  if (m_sName.empty()) {
    m_upTime = UpTimeNow();
    return;
  }
  const std::string keyPath = PackageKeyPath(m_sName);
  const std::optional<std::string> storedVersion =
      ReadRegistryString(keyPath, listmodel::kVersionValue);
  if (storedVersion && *storedVersion == m_sVersion) {
    bool complete = false;
    m_upTime = ReadUpTime(keyPath, UpTimeNow(), &complete);
    m_downloaded = ReadFlag(keyPath, listmodel::kDownloadedValue, 0);
    m_notified = ReadFlag(keyPath, listmodel::kNotifiedValue, 0);
    m_seen = ReadFlag(keyPath, listmodel::kSeenValue, 0);
    m_enabled = ReadFlag(keyPath, listmodel::kEnabledValue, 1);
    return;
  }
  // A new version of the package is news again; the user's choice to hide it is kept.
  m_notified = 0;
  m_seen = 0;
  m_downloaded = 0;
  m_upTime = UpTimeNow();
  WriteRegistryString(keyPath, listmodel::kVersionValue, m_sVersion);
  m_enabled = storedVersion ? ReadFlag(keyPath, listmodel::kEnabledValue, 1) : 1;
}

bool CPackage::SaveState() const {
  if (m_sName.empty()) return true;
  const std::string keyPath = PackageKeyPath(m_sName);
  if (!WriteRegistryString(keyPath, listmodel::kVersionValue, m_sVersion)) return false;
  const std::array<std::pair<const char*, int32_t>, 4> flags{{
      {listmodel::kEnabledValue, m_enabled},
      {listmodel::kNotifiedValue, m_notified},
      {listmodel::kSeenValue, m_seen},
      {listmodel::kDownloadedValue, m_downloaded},
  }};
  for (const auto& [valueName, value] : flags) {
    if (!WriteRegistryDword(keyPath, valueName, static_cast<uint32_t>(value))) return false;
  }
  return WriteUpTime(keyPath, m_upTime);
}

void CPackage::FillRecord(PackageRecord* record) const {
  std::memset(record, 0, sizeof(*record));
  CopyField(record->sName, m_sName);
  CopyField(record->sDesc, m_sDesc);
  CopyField(record->sLocalURL, m_sLocalURL);
  CopyField(record->sURL, m_sURL);
  record->downloadSize = m_downloadSize;
  record->enabled = m_enabled;
  record->status = static_cast<int32_t>(m_status);
  record->softwareType = static_cast<int32_t>(m_softwareType);
  CopyField(record->reboot, m_reboot);
  record->seen = m_seen;
  record->downloaded = m_downloaded;
  record->upMonth = m_upTime.month;
  record->upDay = m_upTime.day;
  record->upYear = m_upTime.year;
  record->upHour = m_upTime.hour;
  record->upMinute = m_upTime.minute;
  record->itemIndex = m_itemIndex;
}

}  // namespace freshdata
