/*
 * Holds what a scan of a version file yields: item addresses ("class.index") mapped to section
 * names, the class list (presets first, then scanned classes in order of first appearance), each
 * class's Active flag and the description lines. ScanVer reads the file and profile without the
 * lock, then swaps the results in under m_dataLock. Every accessor takes the same lock and returns
 * a copy, never a reference into the data.
 */
#include "engine/ver_file_data.h"

#include <algorithm>
#include <array>

#include "engine/engine_profile.h"
#include "machver/path_macros.h"
#include "platform/profile/profile.h"

namespace engine {
namespace {

// The class box's presets, held before the first scan and after every scan.
const std::array<const char*, 5> kPresetClasses = {"update", "auto", "run", "price", "html"};
// Section names that do not fit into this many characters are not seen by a scan.
constexpr uint32_t kSectionNamesBuffer = 8192;

// The names come back NUL-separated and end with an empty name. The loop stops at `length` or at
// that empty name; for example "a\0bc\0\0" with length 5 gives "a" and "bc".
std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<char> buffer(kSectionNamesBuffer, '\0');
  uint32_t length =
      platform::GetPrivateProfileSectionNames(buffer.data(), kSectionNamesBuffer, path.c_str());
  std::vector<std::string> names;
  size_t at = 0;
  while (at < length && buffer[at] != '\0') {
    std::string name(buffer.data() + at);
    at += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

void AddUnique(std::vector<std::string>* list, const std::string& name) {
  if (std::find(list->begin(), list->end(), name) == list->end()) list->push_back(name);
}

}  // namespace

// For example ("run", 2) gives "run.2", and an empty class gives ".0".
std::string ItemAddress(const std::string& className, int index) {
  return className + "." + std::to_string(index);
}

CVerFileData::CVerFileData() : m_classes(kPresetClasses.begin(), kPresetClasses.end()) {}

void CVerFileData::ScanVer(const std::string& path) {
  // The file is read before the lock is taken; the lock covers the exchange of the data.
  std::vector<std::string> sections = SectionNames(path);
  std::map<std::string, std::string> sectionMap;
  std::vector<std::pair<std::string, int>> classCounts;  // in order of first appearance
  std::vector<std::string> itemLines;
  for (const std::string& section : sections) {
    // A section without sClass gets the empty class. It is still numbered under "" and so gets an
    // address, but it gets no item line.
    std::string className = machver::ReadVerFileValue(section, "sClass", path);
    auto counted = std::find_if(classCounts.begin(), classCounts.end(),
                                [&](const auto& entry) { return entry.first == className; });
    if (counted == classCounts.end()) {
      classCounts.emplace_back(className, 0);
      counted = std::prev(classCounts.end());
    }
    // Indexes count from 0 per class in file order. For example, sections A(run), B(auto), C(run)
    // give run.0=A, auto.0=B and run.1=C.
    sectionMap[ItemAddress(className, counted->second++)] = section;
    if (!className.empty()) {
      itemLines.push_back(className + ":[" + section + "] - " +
                          machver::ReadVerFileValue(section, "sDesc", path));
    }
  }
  std::map<std::string, std::string> activeFlags;
  for (const auto& [className, count] : classCounts) {
    // Each class seen reads its flag from the Active section of the profile, with "0" as the
    // default, before the lock is taken.
    activeFlags[className] = GetProfileString("Active", className, "0");
  }

  std::lock_guard<std::mutex> lock(m_dataLock);
  m_sectionMap = std::move(sectionMap);
  // The list is reset to the presets, and scanned classes are appended unless one is already
  // there. Scanned "run" and "x" therefore add only "x"; an empty class from unclassed sections is
  // appended too.
  m_classes.assign(kPresetClasses.begin(), kPresetClasses.end());
  for (const auto& [className, count] : classCounts) AddUnique(&m_classes, className);
  // Flags are merged, not replaced: classes absent from this scan keep their earlier values,
  // including ones set through SetActive.
  for (auto& [className, flag] : activeFlags) m_activeMap[className] = std::move(flag);
  // Item lines are appended, so they build up across scans until ClearItemLines.
  m_itemLines.insert(m_itemLines.end(), itemLines.begin(), itemLines.end());
}

std::optional<std::string> CVerFileData::FindSection(const std::string& className,
                                                     int index) const {
  std::lock_guard<std::mutex> lock(m_dataLock);
  auto found = m_sectionMap.find(ItemAddress(className, index));
  if (found == m_sectionMap.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> CVerFileData::FindAddress(const std::string& section) const {
  std::lock_guard<std::mutex> lock(m_dataLock);
  // A linear search in sorted address order; the first address holding the section wins.
  for (const auto& [address, name] : m_sectionMap) {
    if (name == section) return address;
  }
  return std::nullopt;
}

std::optional<std::string> CVerFileData::ClassAt(int index) const {
  std::lock_guard<std::mutex> lock(m_dataLock);
  // A negative index or one past the end gives no value instead of indexing.
  if (index < 0 || static_cast<size_t>(index) >= m_classes.size()) return std::nullopt;
  return m_classes[static_cast<size_t>(index)];
}

std::vector<std::string> CVerFileData::Classes() const {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_classes;
}

void CVerFileData::SetActive(const std::string& className, bool active) {
  std::lock_guard<std::mutex> lock(m_dataLock);
  // Stored as "1" or "0", the same text form that ScanVer reads from the profile.
  m_activeMap[className] = active ? "1" : "0";
}

std::optional<std::string> CVerFileData::GetActive(const std::string& className) const {
  std::lock_guard<std::mutex> lock(m_dataLock);
  auto found = m_activeMap.find(className);
  if (found == m_activeMap.end()) return std::nullopt;
  return found->second;
}

std::map<std::string, std::string> CVerFileData::ActiveMap() const {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_activeMap;
}

std::vector<std::string> CVerFileData::ItemLines() const {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_itemLines;
}

void CVerFileData::ClearItemLines() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_itemLines.clear();
}

}  // namespace engine
