// The engine data read from the local machine version file: the section map (address "class.index"
// to section name), the class list and the active map, and the item lines the engine window shows.
// ScanVer rebuilds them; one lock, the engine data lock, guards them, so the main thread and a
// machine-task thread may scan and look up at once.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class CVerFileData {
 public:
  CVerFileData();

  // Reads the file's sections (the list of names in 8192 bytes) and their "sClass" and
  // "sDesc", numbers each class in file order, and reloads the active flags of the classes
  // found from profile section "Active" (default "0"). A missing file scans as empty.
  void ScanVer(const std::string& path);

  // The section of class.index; none when there is no such item.
  std::optional<std::string> FindSection(const std::string& className, int index) const;
  // The address ("class.index") of the section named exactly `section`; none when absent.
  std::optional<std::string> FindAddress(const std::string& section) const;
  // The index-th entry of the class list.
  std::optional<std::string> ClassAt(int index) const;
  // The class list: the presets "update", "auto", "run", "price", "html", then the classes of
  // the last scan in file order.
  std::vector<std::string> Classes() const;

  void SetActive(const std::string& className, bool active);
  // The active flag text of the class; none when the class is not in the map.
  std::optional<std::string> GetActive(const std::string& className) const;
  std::map<std::string, std::string> ActiveMap() const;

  // The lines "%s:[%s] - %s" (class, section, "sDesc") of the scans since the last clear.
  std::vector<std::string> ItemLines() const;
  void ClearItemLines();

 private:
  mutable std::mutex m_dataLock;
  std::map<std::string, std::string> m_sectionMap;  // guarded by m_dataLock
  std::vector<std::string> m_classes;               // guarded by m_dataLock
  std::map<std::string, std::string> m_activeMap;   // guarded by m_dataLock
  std::vector<std::string> m_itemLines;             // guarded by m_dataLock
};

// The address text of an item: "%s.%d" of class and index.
std::string ItemAddress(const std::string& className, int index);

}  // namespace engine
