// RemoveStalePackageKeys against the real registry store.
#include <algorithm>
#include <string>
#include <vector>

#include "app/listmodel/mach_ver.h"
#include "app/listmodel/package_state.h"
#include "app/listmodel/tests/listmodel_fixture.h"
#include "platform/registry/registry.h"

namespace listmodel::testing {
namespace {

class StaleKeysTest : public ListModelTest {
 protected:
  // Returns the subkey names of the package-state root in enumeration order, or an empty list when
  // the root cannot be opened; the loop stops at the first nonzero result, whether that is the end
  // of the list or an error.
  static std::vector<std::string> PackageKeyNames() {
    std::vector<std::string> names;
    platform::RegistryKey root;
    if (root.Open(platform::HKEY_LOCAL_MACHINE, kPackageStateKeyPath) != 0) return names;
    for (uint32_t index = 0;; ++index) {
      char name[256];
      // Reset on each pass because the call overwrites it with the length of the name it wrote;
      // 256 bytes hold the 255-character name of LongestKeyNamesAreCleanedToo plus its terminator.
      uint32_t size = sizeof name;
      if (platform::RegEnumKeyEx(root.Get(), index, name, &size, nullptr, nullptr, nullptr,
                                 nullptr) != 0) {
        return names;
      }
      names.emplace_back(name, size);
    }
  }

  // Gives each name a "<name>.update" section of class upgrades, so the model holds exactly these
  // packages; a failed load is recorded, but the model is still returned.
  CMachVer LoadNames(const std::vector<std::string>& names) {
    std::string sections;
    for (const std::string& name : names) {
      sections += "[" + name + ".update]\r\nsClass=upgrades\r\nsName=" + name + "\r\n";
    }
    CMachVer model;
    EXPECT_TRUE(model.Load(WriteMachVer(sections)));
    return model;
  }
};

TEST_F(StaleKeysTest, KeysOfPackagesNoLongerInTheFileAreDeleted) {
  // Consecutive stale keys: deleting one must not hide the next from the cleanup.
  for (const char* name : {"Alpha", "Gone1", "Gone2", "Gone3", "Last Update", "Omega", "Zed"}) {
    CreatePackageKey(name);
  }
  // The value is checked at the end to show that "Last Update" keeps its contents and is not
  // removed.
  SetPackageDword("Last Update", kFirstConnectValue, 1);
  LoadNames({"Alpha", "Omega"}).RemoveStalePackageKeys();
  EXPECT_EQ(PackageKeyNames(), (std::vector<std::string>{"Alpha", "Last Update", "Omega"}));
  EXPECT_EQ(PackageDword("Last Update", kFirstConnectValue), 1u);
}

// Registry names ignore case: the key of a package whose name changed only in case is the
// package's own key, not a stale one.
TEST_F(StaleKeysTest, NamesCompareIgnoringCase) {
  // Both kept keys differ in case from the names they are compared with, and each keeps its own
  // spelling.
  for (const char* name : {"pkg one", "LAST UPDATE", "Stale"}) CreatePackageKey(name);
  LoadNames({"Pkg One"}).RemoveStalePackageKeys();
  EXPECT_EQ(PackageKeyNames(), (std::vector<std::string>{"LAST UPDATE", "pkg one"}));
}

TEST_F(StaleKeysTest, KeyWithSubKeysStays) {
  // Creates "Parent" with a subkey; "Parent" is not in the model either, yet it and its child
  // remain while "Stale" goes.
  CreatePackageKey("Parent\\Child");
  CreatePackageKey("Stale");
  LoadNames({"Other"}).RemoveStalePackageKeys();
  EXPECT_EQ(PackageKeyNames(), (std::vector<std::string>{"Parent"}));
  EXPECT_TRUE(PackageKeyExists("Parent\\Child"));
}

TEST_F(StaleKeysTest, EmptyModelKeepsOnlyLastUpdate) {
  for (const char* name : {"Last Update", "A", "B"}) CreatePackageKey(name);
  // Never loaded, so no package matches, and every key but "Last Update" is removed.
  CMachVer model;
  model.RemoveStalePackageKeys();
  EXPECT_EQ(PackageKeyNames(), (std::vector<std::string>{"Last Update"}));
}

TEST_F(StaleKeysTest, LongestKeyNamesAreCleanedToo) {
  const std::string longest(255, 'k');
  CreatePackageKey(longest);
  CreatePackageKey("Kept");
  LoadNames({"Kept"}).RemoveStalePackageKeys();
  EXPECT_EQ(PackageKeyNames(), (std::vector<std::string>{"Kept"}));
}

// No key is created here, so the cleanup runs without the root and must not create it.
TEST_F(StaleKeysTest, MissingRootIsLeftMissing) {
  LoadNames({"Alpha"}).RemoveStalePackageKeys();
  platform::RegistryKey root;
  EXPECT_NE(root.Open(platform::HKEY_LOCAL_MACHINE, kPackageStateKeyPath), 0);
}

}  // namespace
}  // namespace listmodel::testing
