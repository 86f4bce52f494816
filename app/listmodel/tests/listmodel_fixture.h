// ListModelTest: a fresh host root per test with the real registry store, real machine version
// files in its Windows directory, and helpers that lay out the per-package state keys, the
// machine's emulated operating system and registry facts for version specifications.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/listmodel/mach_ver.h"
#include "platform/testing/host_root_fixture.h"

namespace listmodel::testing {

class ListModelTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override;

  // Writes "machine.ver" in the Windows directory: a "MachVerFile" section with `sVersion`
  // followed by `sections`. Answers the path the way the programs build it (the Windows
  // directory, a backslash, "machine.ver").
  std::string WriteMachVer(const std::string& sections, const std::string& formatVersion = "2.0");
  // Writes the file with exactly this content.
  std::string WriteRawMachVer(const std::string& content);

  // Creates the state key of a package (and the root of all state keys).
  static void CreatePackageKey(const std::string& name);
  static void SetPackageDword(const std::string& name, const std::string& value, uint32_t number);
  // Stores raw bytes of a type in the package's state key, which must exist.
  static void SetPackageRawValue(const std::string& name, const std::string& value, uint32_t type,
                                 const std::string& bytes);
  // A REG_DWORD value of a package key (nothing when missing or of another type).
  static std::optional<uint32_t> PackageDword(const std::string& name, const std::string& value);
  static bool PackageKeyExists(const std::string& name);
  // Leaves the package key readable by everyone and writable by nobody, root included.
  static void DenyPackageKeyWrites(const std::string& name);

  // The emulated operating system: the NT version key ("5.1", "2600"), the Windows 9x key
  // ("4.10.2222"), or the override values of the machine identity.
  static void SetNtVersion(const std::string& version, const std::string& build);
  static void SetWin9xVersion(const std::string& versionNumber);
  static void SetOverride(const std::string& name, const std::string& text);

  // A registry fact (REG_DWORD under HKLM "Software\QUORVEL\ListModelFacts") and the version
  // specification that holds when that fact is 1.
  static void SetFact(const std::string& name, uint32_t number);
  static std::string InstalledWhen(const std::string& factName);

  // The model's package of `key`, or nullptr.
  static const CPkgInfo* PackageOf(const CMachVer& model, const std::string& key);
  // The package keys of the model in iteration order, joined with blanks.
  static std::string Keys(const CMachVer& model);
};

}  // namespace listmodel::testing
