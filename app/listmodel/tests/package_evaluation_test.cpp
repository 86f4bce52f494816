// What the model finds out about each package: the operating-system test, the version
// evaluation with its writes into the package's state key, the enabled state, the dependency
// lists and IsUpToDate.
#include <functional>
#include <string>

#include "app/listmodel/mach_ver.h"
#include "app/listmodel/package_state.h"
#include "app/listmodel/tests/listmodel_fixture.h"
#include "platform/registry/registry.h"

namespace listmodel::testing {
namespace {

class PackageEvaluationTest : public ListModelTest {
 protected:
  // Loads a file of one package "pkg" (sName "Pkg", class upgrades) with these extra lines.
  const CPkgInfo* LoadPackage(const std::string& lines) {
    EXPECT_TRUE(
        m_model.Load(WriteMachVer("[pkg.update]\r\nsClass=upgrades\r\nsName=Pkg\r\n" + lines)));
    return PackageOf(m_model, "pkg");
  }

  CMachVer m_model;
};

// A slot names the lowest version of one platform on which the package may be installed.
TEST_F(PackageEvaluationTest, OperatingSystemSlotsCompareAgainstTheMachine) {
  struct Case {
    const char* machine;
    std::function<void()> setMachine;
    const char* slots;  // "sOperatingSystem%d" lines
    bool applies;
  };
  const auto nt = [](const char* version, const char* build) {
    return [=] { SetNtVersion(version, build); };
  };
  const Case cases[] = {
      {"2000", nt("5.0", "2195"), "sOperatingSystem0=WinNT 5 1 0\r\n", false},
      {"XP", nt("5.1", "0"), "sOperatingSystem0=WinNT 5 1 0\r\n", true},
      {"XP SP2", nt("5.1", "2600"), "sOperatingSystem0=WinNT 5 1 0\r\n", true},
      {"Vista", nt("6.0", "6000"), "sOperatingSystem0=WinNT 5 1 0\r\n", true},
      {"98", [] { SetWin9xVersion("4.10.2222"); }, "sOperatingSystem0=WinNT 5 1 0\r\n", false},
      {"98", [] { SetWin9xVersion("4.10.2222"); }, "sOperatingSystem0=Win9x 4 10 0\r\n", true},
      {"XP", nt("5.1", "2600"), "sOperatingSystem0=winnt 5 1 2600\r\n", true},
      {"XP", nt("5.1", "2600"), "sOperatingSystem0=WinNT 5 1 2601\r\n", false},
      {"XP", nt("5.1", "2600"), "sOperatingSystem0=WinNT  5   1\r\n", true},
      {"XP", nt("5.1", "2600"), "sOperatingSystem0=WinNT 5\r\n", true},
      {"XP", nt("5.1", "2600"), "sOperatingSystem0=WinNT\r\n", true},
      {"XP", nt("5.1", "2600"), "sOperatingSystem0=WinNT -1\r\n", false},
      {"XP", nt("5.1", "2600"), "sOperatingSystem0=WinNT 4294967295\r\n", false},
      {"XP", nt("5.1", "2600"), "sOperatingSystem0=Win9x 4 0 0\r\nsOperatingSystem1=WinNT 6 0\r\n",
       false},
      // Every slot counts, also after an empty one.
      {"XP", nt("5.1", "2600"), "sOperatingSystem0=Win9x 4 0 0\r\nsOperatingSystem7=WinNT 5 0\r\n",
       true},
      {"XP", nt("5.1", "2600"), "sOperatingSystem9=WinNT 5 1 0\r\n", true},
      {"XP", nt("5.1", "2600"), "sOperatingSystem10=Win9x 9 0 0\r\n", true},
      {"overridden to 5.0", [] { SetOverride("OverrideMachineOSVersion", "5.0.2195"); },
       "sOperatingSystem0=WinNT 5 1 0\r\n", false},
      {"overridden to Win9x", [] { SetOverride("OverrideMachineOSPlatform", "Win9x"); },
       "sOperatingSystem0=Win9x 5 1 0\r\n", true},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.machine) + ": " + testCase.slots);
    TearDown();
    SetUp();
    testCase.setMachine();
    const CPkgInfo* package = LoadPackage(testCase.slots);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->fOSApplies, testCase.applies);
  }
}

TEST_F(PackageEvaluationTest, MachineWithoutAKnownSystemMatchesNoSlot) {
  platform::RegDeleteKey(platform::HKEY_LOCAL_MACHINE,
                         "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  EXPECT_FALSE(LoadPackage("sOperatingSystem0=WinNT 5 1 0\r\n")->fOSApplies);
  EXPECT_TRUE(LoadPackage("")->fOSApplies);
}

TEST_F(PackageEvaluationTest, ExcludedPackageIsNotEvaluated) {
  CreatePackageKey("Pkg");
  SetFact("pkg", 1);
  const CPkgInfo* package =
      LoadPackage("sOperatingSystem0=WinNT 6 0 0\r\nsVersion=" + InstalledWhen("pkg") + "\r\n");
  EXPECT_FALSE(package->fOSApplies);
  EXPECT_FALSE(package->fInstalled);
  EXPECT_EQ(package->sVersionDetail, "");
  EXPECT_EQ(PackageDword("Pkg", kDownloadedValue), std::nullopt);
}

// An installed package is never announced: its state key says downloaded, notified and seen.
TEST_F(PackageEvaluationTest, InstalledPackageIsMarkedDownloadedNotifiedAndSeen) {
  CreatePackageKey("Pkg");
  SetFact("pkg", 1);
  const CPkgInfo* package = LoadPackage("sVersion=" + InstalledWhen("pkg") + "\r\n");
  EXPECT_TRUE(package->fInstalled);
  EXPECT_EQ(package->sVersionDetail, "0000000001");
  EXPECT_EQ(PackageDword("Pkg", kDownloadedValue), 1u);
  EXPECT_EQ(PackageDword("Pkg", kNotifiedValue), 1u);
  EXPECT_EQ(PackageDword("Pkg", kSeenValue), 1u);
}

// "Downloaded" follows the verdict at every load; "Notified" and "Seen" stay as they were.
TEST_F(PackageEvaluationTest, PackageNotInstalledRewritesOnlyDownloaded) {
  SetPackageDword("Pkg", kDownloadedValue, 1);
  SetPackageDword("Pkg", kNotifiedValue, 0);
  SetPackageDword("Pkg", kSeenValue, 1);
  SetFact("pkg", 2);
  const CPkgInfo* package = LoadPackage("sVersion=" + InstalledWhen("pkg") + "\r\n");
  EXPECT_FALSE(package->fInstalled);
  EXPECT_EQ(package->sVersionDetail, "0000000002");
  EXPECT_EQ(PackageDword("Pkg", kDownloadedValue), 0u);
  EXPECT_EQ(PackageDword("Pkg", kNotifiedValue), 0u);
  EXPECT_EQ(PackageDword("Pkg", kSeenValue), 1u);
}

TEST_F(PackageEvaluationTest, UnreadableFactLeavesTheDetailEmpty) {
  CreatePackageKey("Pkg");
  const CPkgInfo* package = LoadPackage("sVersion=" + InstalledWhen("absent") + "\r\n");
  EXPECT_FALSE(package->fInstalled);
  EXPECT_EQ(package->sVersionDetail, "");
  EXPECT_EQ(PackageDword("Pkg", kDownloadedValue), 0u);
}

// The model writes only into keys that exist: creating them is the data library's business.
TEST_F(PackageEvaluationTest, MissingStateKeyIsNotCreated) {
  SetFact("pkg", 1);
  EXPECT_TRUE(LoadPackage("sVersion=" + InstalledWhen("pkg") + "\r\n")->fInstalled);
  EXPECT_FALSE(PackageKeyExists("Pkg"));
}

// A package without a name has no state key; the root of all state keys gets nothing (the
// "MachVerFile" section itself is such a package, with "2.0" as its version).
TEST_F(PackageEvaluationTest, PackageWithoutNameWritesNoState) {
  CreatePackageKey("Pkg");
  SetFact("nameless", 1);
  CMachVer model;
  ASSERT_TRUE(model.Load(WriteMachVer("[nameless]\r\nsVersion=" + InstalledWhen("nameless"))));
  EXPECT_TRUE(PackageOf(model, "nameless")->fInstalled);
  EXPECT_FALSE(PackageOf(model, "machverfile")->fInstalled);
  platform::RegistryKey root;
  ASSERT_EQ(root.Open(platform::HKEY_LOCAL_MACHINE, kPackageStateKeyPath), 0);
  uint32_t values = 0;
  ASSERT_EQ(platform::RegQueryInfoKey(root.Get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, &values, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(values, 0u);
}

// Every registry failure is ignored: the verdict stands, the refused key is unchanged.
TEST_F(PackageEvaluationTest, RefusedStateKeyKeepsItsValuesAndTheVerdict) {
  SetPackageDword("Pkg", kDownloadedValue, 0);
  DenyPackageKeyWrites("Pkg");
  SetFact("pkg", 1);
  EXPECT_TRUE(LoadPackage("sVersion=" + InstalledWhen("pkg") + "\r\n")->fInstalled);
  EXPECT_EQ(PackageDword("Pkg", kDownloadedValue), 0u);
  EXPECT_EQ(PackageDword("Pkg", kSeenValue), std::nullopt);
}

TEST_F(PackageEvaluationTest, EnabledIsTakenOnlyFromAFourByteDword) {
  struct Case {
    const char* stored;
    std::function<void()> store;
    bool enabled;
  };
  const auto raw = [](uint32_t type, std::string bytes) {
    return [=] {
      CreatePackageKey("Pkg");
      SetPackageRawValue("Pkg", kEnabledValue, type, bytes);
    };
  };
  const Case cases[] = {
      {"no key", [] {}, true},
      {"no value", [] { CreatePackageKey("Pkg"); }, true},
      {"DWORD 0", [] { SetPackageDword("Pkg", kEnabledValue, 0); }, false},
      {"DWORD 1", [] { SetPackageDword("Pkg", kEnabledValue, 1); }, true},
      {"DWORD 7", [] { SetPackageDword("Pkg", kEnabledValue, 7); }, true},
      {"string 0", raw(platform::REG_SZ, std::string("0\0", 2)), true},
      {"binary zeros", raw(platform::REG_BINARY, std::string(4, '\0')), true},
      {"two-byte DWORD", raw(platform::REG_DWORD, std::string(2, '\0')), true},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.stored);
    TearDown();
    SetUp();
    testCase.store();
    EXPECT_EQ(LoadPackage("")->fEnabled, testCase.enabled);
  }
}

}  // namespace
}  // namespace listmodel::testing
