// CMachVer: the upgrades application's and the service manager's own reading of the machine
// version file: one CPkgInfo per package key, with whether each package applies to this
// operating system, is installed, and has its dependencies installed; and the upkeep of the
// per-package state keys in the registry (package_state.h).
//
// A successful Load replaces the whole content; a failed one leaves the previous content in
// place (only a file of another format version sets the bad format flag). Packages live only
// in the model, which owns them. Not thread-safe: each program keeps its model on its main
// thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/listmodel/pkg_info.h"

namespace listmodel {

// The only format version of the machine version file that the model reads.
inline constexpr char kMachVerFormatVersion[] = "2.0";
// The section names of a file are read into this many bytes; a list that does not fit fails
// the load.
inline constexpr uint32_t kSectionNamesBufferSize = 32000;

class CMachVer {
 public:
  using PackageMap = std::map<std::string, std::unique_ptr<CPkgInfo>>;

  // Iterates the packages in key order.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CPkgInfo;
    using difference_type = std::ptrdiff_t;
    using pointer = const CPkgInfo*;
    using reference = const CPkgInfo&;

    Iterator() = default;
    explicit Iterator(PackageMap::const_iterator position) : m_position(position) {}
    reference operator*() const { return *m_position->second; }
    pointer operator->() const { return m_position->second.get(); }
    Iterator& operator++() {
      ++m_position;
      return *this;
    }
    Iterator operator++(int) { return Iterator(m_position++); }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    PackageMap::const_iterator m_position;
  };

  // Reads the machine version file at `filePath` (a full path):
  // 1. The file's status must be readable (a missing file fails and changes nothing).
  // 2. "sVersion" of section "MachVerFile" must be exactly "2.0"; else the bad format flag is
  //    set and the load fails.
  // 3. The section names must fit 32000 bytes; else the load fails. The profile functions
  //    answer 31998 for a list that does not fit (one that would end on the buffer's last
  //    byte included), and a list of exactly 31998 bytes reads the same, so the largest list
  //    that loads takes 31997 bytes with its NULs.
  // 4. The model is cleared and takes the format version and the file time text; each
  //    section, in file order and lower-cased, goes to the package of its key (a package
  //    that refuses a section is dropped).
  // 5. A package "errors" sets the errors flag and drops every package of class "upgrades"
  //    (any letter case): a file that reports errors lists no upgrades.
  // 6. The dependency lists are tested once all sections are read, so a package may depend
  //    on one that comes later in the file.
  bool Load(const std::string& filePath);

  // Drops every package, empties the format version and resets both flags.
  void Clear();

  // The first package in key order whose `sName` is exactly `name` (letter case counts).
  const CPkgInfo* FindByName(std::string_view name) const;

  // Deletes each sub-key of the package state root that names neither a package of the
  // model nor "Last Update" (names compare ignoring case, like the registry's own names);
  // keys with sub-keys of their own stay. Registry failures are ignored.
  void RemoveStalePackageKeys() const;

  // False when a package of class "upgrades" (any letter case) applies, is enabled, has both
  // dependency lists met and is not installed; true otherwise.
  bool IsUpToDate() const;

  Iterator begin() const { return Iterator(m_packages.begin()); }
  Iterator end() const { return Iterator(m_packages.end()); }
  size_t Count() const { return m_packages.size(); }

  // The loaded file's modification time (file_time_text.h); empty before the first load.
  const std::string& GetFileTimeText() const { return m_fileTimeText; }
  // "sVersion" of "MachVerFile" of the loaded file; empty when nothing is loaded.
  const std::string& GetFormatVersion() const { return m_formatVersion; }
  // A file was rejected because its format version is not "2.0".
  bool IsBadFormat() const { return m_badFormat; }
  // The loaded file has a package "errors".
  bool HasErrors() const { return m_errors; }

 private:
  void LoadSections(const char* sectionNames, const std::string& filePath);
  void DropUpgradesForErrors();
  bool DependenciesMet(std::string_view dependencyList) const;

  PackageMap m_packages;
  std::string m_fileTimeText;
  std::string m_formatVersion;
  bool m_badFormat = false;
  bool m_errors = false;
};

}  // namespace listmodel
