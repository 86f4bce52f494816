// CPackage: one upgrade package offered by the engine in the class "upgrades", joined with its
// persistent state from the package's state key; CPackageArray: the packages of one refresh in
// item order. Plain data; they live on the thread that uses the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "freshdata/fresh_registry.h"
#include "freshdata/package_record.h"

namespace freshdata {

// Status of a package: what the engine's test of its version answered.
enum class PackageStatus : int32_t { kNeeded = 0, kUpToDate = 1, kNoVersion = 2 };

enum class SoftwareType : int32_t { kBios = 0, kDriver = 1, kApplication = 2, kUtility = 3 };

class CPackage {
 public:
  int32_t m_itemIndex = 0;
  std::string m_sName;
  std::string m_sDesc;
  std::string m_sURL;
  std::string m_sVersion;
  std::string m_sLocalURL;
  int32_t m_downloadSize = -1;
  SoftwareType m_softwareType = SoftwareType::kBios;
  std::string m_reboot = "No";
  PackageStatus m_status = PackageStatus::kNeeded;
  int32_t m_enabled = 1;
  int32_t m_notified = 0;
  int32_t m_seen = 0;
  int32_t m_downloaded = 0;
  UpTime m_upTime;

  // Joins the package with its state key: a new or changed "Version" starts the state afresh
  // (and stores the version at once), an unchanged one reads the stored state. A package
  // without a name has no state key: it starts afresh and saves nothing.
  void LoadState();
  // Writes "Version", the four flags and the up time; false at the first failing write.
  bool SaveState() const;
  // The record's bytes for this package.
  void FillRecord(PackageRecord* record) const;
};

using CPackageArray = std::vector<CPackage>;

// The type of an "sSoftwareType" word, compared after upper-casing; false for other words.
bool ParseSoftwareType(const std::string& word, SoftwareType* type);

}  // namespace freshdata
