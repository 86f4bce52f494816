/*
 * Loads the machine version file into a map of packages by package key, and keeps the registry's
 * package state keys in step with it. Load checks the file time and format version and reads the
 * section name list, then hands each section to the CPkgInfo of its key. Only after every section
 * is in does it drop upgrades for a file with errors and set each package's dependency flags,
 * which look packages up in the same map. RemoveStalePackageKeys and IsUpToDate only read the
 * loaded map.
 */
#include "app/listmodel/mach_ver.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "app/listmodel/blank_words.h"
#include "app/listmodel/file_time_text.h"
#include "app/listmodel/package_key.h"
#include "app/listmodel/package_state.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

namespace listmodel {
namespace {

constexpr uint32_t kFormatVersionBufferSize = 255;
// A dependency list is tested on at most this many words.
constexpr size_t kMostDependencyWords = 99;
// Sub-key names are enumerated into this many characters, the NUL included: every name the
// registry allows (255 characters) fits.
constexpr uint32_t kSubKeyNameBufferSize = 256;

std::string ReadFormatVersion(const std::string& filePath) {
  char buffer[kFormatVersionBufferSize];
  const uint32_t length = platform::GetPrivateProfileString(
      "MachVerFile", "sVersion", "0", buffer, kFormatVersionBufferSize, filePath.c_str());
  // `length` excludes the NUL; a missing key yields the default "0", which never equals the
  // required format version.
  return std::string(buffer, length);
}

// The names of the sub-keys of `key`, read before anything is deleted, so deleting cannot
// shift a name past the enumeration.
std::vector<std::string> SubKeyNames(platform::HKEY key) {
  std::vector<std::string> names;
  for (uint32_t index = 0;; ++index) {
    char name[kSubKeyNameBufferSize];
    uint32_t size = kSubKeyNameBufferSize;
    const int32_t outcome =
        platform::RegEnumKeyEx(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    // A name too long for the buffer gives ERROR_MORE_DATA and is skipped; any other outcome ends
    // the enumeration.
    if (outcome == platform::ERROR_SUCCESS) {
      names.emplace_back(name, size);
    } else if (outcome != platform::ERROR_MORE_DATA) {
      return names;
    }
  }
}

}  // namespace

bool CMachVer::Load(const std::string& filePath) {
  std::optional<std::string> fileTimeText = FileTimeText(filePath);
  if (!fileTimeText) return false;
  std::string formatVersion = ReadFormatVersion(filePath);
  if (formatVersion != kMachVerFormatVersion) {
    m_badFormat = true;
    return false;
  }
  std::vector<char> sectionNames(kSectionNamesBufferSize);
  const uint32_t length = platform::GetPrivateProfileSectionNames(
      sectionNames.data(), kSectionNamesBufferSize, filePath.c_str());
  // The profile functions answer size - 2 for a list that did not fit.
  if (length == kSectionNamesBufferSize - 2) return false;

  // Clearing waits until every check has passed; Clear leaves the file time text, which the next
  // line replaces.
  Clear();
  m_formatVersion = std::move(formatVersion);
  m_fileTimeText = std::move(*fileTimeText);
  LoadSections(sectionNames.data(), filePath);
  // Dropping the upgrades before the dependency pass makes a list that names a dropped upgrade
  // unmet.
  if (m_packages.count("errors") != 0) DropUpgradesForErrors();
  for (auto& [key, package] : m_packages) {
    package->fShowDepsMet = DependenciesMet(package->sDependsShow);
    package->fDownloadDepsMet = DependenciesMet(package->sDependsDownload);
  }
  return true;
}

void CMachVer::LoadSections(const char* sectionNames, const std::string& filePath) {
  // The buffer holds NUL-terminated names followed by an empty one; advancing by length plus one
  // steps over each NUL.
  for (const char* name = sectionNames; *name != '\0'; name += std::strlen(name) + 1) {
    const std::string sectionName = platform::ToLowerAscii(name);
    const std::string key = PackageKey(sectionName);
    try {
      // operator[] inserts an empty slot for a new key, so every section of one key reaches the
      // same CPkgInfo.
      std::unique_ptr<CPkgInfo>& package = m_packages[key];
      if (!package) package = std::make_unique<CPkgInfo>();
      // Erasing removes the whole package, with whatever earlier sections gave it.
      if (!package->LoadSection(sectionName, filePath)) m_packages.erase(key);
    } catch (const std::bad_alloc&) {
      // Without memory for a new package its section is skipped; the next may still fit.
      if (auto found = m_packages.find(key); found != m_packages.end() && !found->second) {
        m_packages.erase(found);
      }
    }
  }
}

void CMachVer::DropUpgradesForErrors() {
  m_errors = true;
  std::erase_if(m_packages, [](const PackageMap::value_type& entry) {
    return platform::EqualsIgnoreCase(entry.second->sClass, "upgrades");
  });
}

bool CMachVer::DependenciesMet(std::string_view dependencyList) const {
  // Only the first 99 words are looked up: in a list of 100 words the hundredth is never tested.
  for (std::string_view word : BlankSeparatedWords(dependencyList, kMostDependencyWords)) {
    const auto found = m_packages.find(PackageKey(word));
    // A word that names no package fails the list just as an uninstalled one does; an empty list
    // is met.
    if (found == m_packages.end() || !found->second->fInstalled) return false;
  }
  return true;
}

void CMachVer::Clear() {
  m_packages.clear();
  m_formatVersion.clear();
  m_badFormat = false;
  m_errors = false;
}

const CPkgInfo* CMachVer::FindByName(std::string_view name) const {
  for (const auto& [key, package] : m_packages) {
    if (package->sName == name) return package.get();
  }
  return nullptr;
}

void CMachVer::RemoveStalePackageKeys() const {
  // Unnamed packages add nothing, as they have no state key; "Last Update" is always kept.
  std::vector<std::string> keptNames = {kLastUpdateKeyName};
  for (const auto& [key, package] : m_packages) {
    if (!package->sName.empty()) keptNames.push_back(package->sName);
  }
  platform::RegistryKey root;
  if (root.Open(platform::HKEY_LOCAL_MACHINE, kPackageStateKeyPath, platform::KEY_READ) !=
      platform::ERROR_SUCCESS) {
    return;
  }
  uint32_t subKeys = 0;
  uint32_t longestName = 0;
  // Nothing is done for a root without sub-keys, or when some name is too long for the
  // 256-character enumeration buffer.
  if (platform::RegQueryInfoKey(root.Get(), nullptr, nullptr, nullptr, &subKeys, &longestName,
                                nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr) != platform::ERROR_SUCCESS ||
      subKeys == 0 || longestName >= kSubKeyNameBufferSize) {
    return;
  }
  for (const std::string& name : SubKeyNames(root.Get())) {
    // Each sub-key is compared with every kept name ignoring case, so a package named "Foo" keeps
    // the key "FOO".
    const bool kept = std::any_of(keptNames.begin(), keptNames.end(), [&name](const auto& kept) {
      return platform::EqualsIgnoreCase(kept, name);
    });
    // A key with sub-keys of its own refuses deletion and stays.
    if (!kept) platform::RegDeleteKey(root.Get(), name.c_str());
  }
  platform::RegFlushKey(root.Get());
}

bool CMachVer::IsUpToDate() const {
  return std::none_of(m_packages.begin(), m_packages.end(), [](const auto& entry) {
    const CPkgInfo& package = *entry.second;
    return package.fOSApplies && package.fEnabled && package.fDownloadDepsMet &&
           package.fShowDepsMet && !package.fInstalled &&
           platform::EqualsIgnoreCase(package.sClass, "upgrades");
  });
}

}  // namespace listmodel
