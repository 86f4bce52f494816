/*
 * Test fixture that builds each list-model test's machine state on top of the host root of
 * HostRootTest. One part writes the machine version file into the root's Windows directory.
 * Another part writes registry values under HKEY_LOCAL_MACHINE: package state keys, the emulated
 * Windows version keys, override values and fact values. Every registry write goes through
 * CreateKeyWith, which creates the key if needed and stores raw bytes. The read-side helpers
 * PackageDword, PackageKeyExists, PackageOf and Keys let tests check what a CMachVer load left
 * behind.
 */
#include "app/listmodel/tests/listmodel_fixture.h"

#include "app/listmodel/package_state.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace listmodel::testing {
namespace {

// Facts live here so that a version specification from InstalledWhen can read them back through an
// HKLM path.
constexpr char kFactsKeyPath[] = "Software\\QUORVEL\\ListModelFacts";

// For example, the name "Pkg" becomes kPackageStateKeyPath, a backslash, then "Pkg".
std::string PackageKeyPath(const std::string& name) {
  return std::string(kPackageStateKeyPath) + "\\" + name;
}

// A failed ASSERT here returns only from this helper, so the calling test keeps running unless it
// checks for fatal failures.
void CreateKeyWith(const std::string& path, const std::string& value, uint32_t type,
                   const std::string& bytes) {
  platform::RegistryKey key;
  ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, path), platform::ERROR_SUCCESS) << path;
  ASSERT_EQ(platform::RegSetValueEx(key.Get(), value.c_str(), 0, type,
                                    reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<uint32_t>(bytes.size())),
            platform::ERROR_SUCCESS);
}

// Gives the four bytes of the number in host byte order, which is the layout that a REG_DWORD
// value holds.
std::string DwordBytes(uint32_t number) {
  return std::string(reinterpret_cast<const char*>(&number), sizeof number);
}

}  // namespace

void ListModelTest::SetUp() {
  // The base setup must run first because it makes the fresh root that later registry and file
  // writes go into.
  HostRootTest::SetUp();
  // Windows XP unless a test says otherwise.
  SetNtVersion("5.1", "2600");
}

std::string ListModelTest::WriteMachVer(const std::string& sections,
                                        const std::string& formatVersion) {
  // For example, sections "[a]\r\n" yield "[MachVerFile]\r\nsVersion=2.0\r\n[a]\r\n".
  return WriteRawMachVer("[MachVerFile]\r\nsVersion=" + formatVersion + "\r\n" + sections);
}

std::string ListModelTest::WriteRawMachVer(const std::string& content) {
  WriteProfileFile("windows/machine.ver", content);
  return platform::WindowsDirectory() + "\\machine.ver";
}

void ListModelTest::CreatePackageKey(const std::string& name) {
  platform::RegistryKey key;
  ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, PackageKeyPath(name)),
            platform::ERROR_SUCCESS);
}

void ListModelTest::SetPackageDword(const std::string& name, const std::string& value,
                                    uint32_t number) {
  // CreateKeyWith creates the key, so this needs no earlier CreatePackageKey, unlike
  // SetPackageRawValue.
  CreateKeyWith(PackageKeyPath(name), value, platform::REG_DWORD, DwordBytes(number));
}

void ListModelTest::SetPackageRawValue(const std::string& name, const std::string& value,
                                       uint32_t type, const std::string& bytes) {
  // The value is only stored when the key is already there, so a test that forgets
  // CreatePackageKey fails here.
  ASSERT_TRUE(PackageKeyExists(name));
  CreateKeyWith(PackageKeyPath(name), value, type, bytes);
}

std::optional<uint32_t> ListModelTest::PackageDword(const std::string& name,
                                                    const std::string& value) {
  platform::RegistryKey key;
  uint32_t number = 0;
  // Short-circuit order means a missing key skips the query, and either failure gives nullopt.
  if (key.Open(platform::HKEY_LOCAL_MACHINE, PackageKeyPath(name)) != platform::ERROR_SUCCESS ||
      key.QueryDword(value, &number) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  return number;
}

bool ListModelTest::PackageKeyExists(const std::string& name) {
  platform::RegistryKey key;
  return key.Open(platform::HKEY_LOCAL_MACHINE, PackageKeyPath(name)) == platform::ERROR_SUCCESS;
}

void ListModelTest::DenyPackageKeyWrites(const std::string& name) {
  platform::RegistryKey key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, PackageKeyPath(name), platform::WRITE_DAC),
            platform::ERROR_SUCCESS);
  // The key is opened with only WRITE_DAC, the right needed to replace its access list.
  ASSERT_EQ(platform::RegSetKeySecurity(key.Get(), "D:P(D;;KW;;;WD)(A;;KR;;;WD)"),
            platform::ERROR_SUCCESS);
}

void ListModelTest::SetNtVersion(const std::string& version, const std::string& build) {
  const std::string path = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  // REG_SZ data carries its terminating NUL, so "5.1" is stored as four bytes.
  CreateKeyWith(path, "CurrentVersion", platform::REG_SZ, version + '\0');
  CreateKeyWith(path, "CurrentBuildNumber", platform::REG_SZ, build + '\0');
}

void ListModelTest::SetWin9xVersion(const std::string& versionNumber) {
  // The 9x key counts only while the NT key holds no version.
  platform::RegDeleteKey(platform::HKEY_LOCAL_MACHINE,
                         "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  CreateKeyWith("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "VersionNumber", platform::REG_SZ,
                versionNumber + '\0');
}

void ListModelTest::SetOverride(const std::string& name, const std::string& text) {
  CreateKeyWith("Software\\QUORVEL\\AZU", name, platform::REG_SZ, text + '\0');
}

void ListModelTest::SetFact(const std::string& name, uint32_t number) {
  CreateKeyWith(kFactsKeyPath, name, platform::REG_DWORD, DwordBytes(number));
}

std::string ListModelTest::InstalledWhen(const std::string& factName) {
  // For example, "pkg" yields "-reg == 1 'HKLM\Software\QUORVEL\ListModelFacts\pkg'".
  return "-reg == 1 'HKLM\\" + std::string(kFactsKeyPath) + "\\" + factName + "'";
}

const CPkgInfo* ListModelTest::PackageOf(const CMachVer& model, const std::string& key) {
  // A linear scan in the model's iteration order returns the first package whose key matches.
  for (const CPkgInfo& package : model) {
    if (package.sKey == key) return &package;
  }
  return nullptr;
}

std::string ListModelTest::Keys(const CMachVer& model) {
  std::string keys;
  // The blank goes only between keys, so an empty model gives "".
  for (const CPkgInfo& package : model) keys += (keys.empty() ? "" : " ") + package.sKey;
  return keys;
}

}  // namespace listmodel::testing
