// The sample catalog's version specifications judged by the suite's own evaluator on the demo
// machine: what it needs, what it has, and how running an installer changes that.
#include <gtest/gtest.h>

#include <string>

#include "machver/ver_spec.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/win_codes.h"
#include "site/tests/site_peers.h"

namespace freshsite::testing {
namespace {

const std::string kAero = "/MachineVer/Quorvel_Aero_14/WinNT/5/machine.ver";
const std::string kKestrel = "/KESTREL/MachineVer/Quorvel_Aero_14/WinNT/5/machine.ver";

class CatalogVerdictsTest : public platform::testing::HostRootTest {
 protected:
  // The demo machine: BIOS V1.20, audio driver 2.0.5, touchpad utility 3.0.2.
  void SetUp() override {
    HostRootTest::SetUp();
    SetValue("Software\\QUORVEL\\AZU", "OverrideMachineBiosVersion", "V1.20");
    SetValue("Software\\Quorvel\\Aero\\AudioDriver", "Version", "2.0.5");
    SetValue("Software\\Quorvel\\Aero\\Touchpad", "Version", "3.0.2");
  }

  static void SetValue(const std::string& key, const std::string& name, const std::string& data) {
    platform::RegistryKey opened;
    ASSERT_EQ(opened.Create(platform::HKEY_LOCAL_MACHINE, key), platform::ERROR_SUCCESS);
    ASSERT_EQ(opened.SetString(name, data), platform::ERROR_SUCCESS);
  }

  static bool Installed(const std::string& catalog, const std::string& section) {
    const std::string specification =
        platform::ReadProfileString(section, "sVersion", "", SampleCatalog() + catalog);
    EXPECT_FALSE(specification.empty()) << section;
    return machver::CheckUpToDate(specification);
  }
};

TEST_F(CatalogVerdictsTest, DemoMachineNeedsSomeUpgradesAndHasOthers) {
  const struct {
    std::string section;
    bool installed;
  } cases[] = {
      {"bios130.update", false}, {"audiodrv.update", false}, {"touchpad.update", true},
      {"hotkeys.update", false}, {"vistagfx.update", false}, {"dockmgr.update", false},
      {"hotfix.update", false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Installed(kAero, test.section), test.installed) << test.section;
  }
  EXPECT_FALSE(Installed(kKestrel, "kestrelvpn.update"));
  // A machine whose firmware is newer has the BIOS upgrade.
  SetValue("Software\\QUORVEL\\AZU", "OverrideMachineBiosVersion", "V1.31");
  EXPECT_TRUE(Installed(kAero, "bios130.update"));
}

TEST_F(CatalogVerdictsTest, RunningAnInstallerMakesItsItemInstalled) {
  const struct {
    std::string file;
    std::string catalog;
    std::string section;
  } cases[] = {
      {"files/qa14/audio21.exe", kAero, "audiodrv.update"},
      {"files/qa14/dock15.exe", kAero, "dockmgr.update"},
      {"files/qa14/qa14fix.exe", kAero, "hotfix.update"},
      {"files/kestrel/vpn20.exe", kKestrel, "kestrelvpn.update"},
  };
  for (const auto& test : cases) {
    ASSERT_FALSE(Installed(test.catalog, test.section)) << test.section;
    ASSERT_EQ(RunInstaller(test.file, "/quiet"), 0) << test.file;
    EXPECT_TRUE(Installed(test.catalog, test.section)) << test.section;
  }
  // The BIOS comes from the firmware, which its installer does not change.
  ASSERT_EQ(RunInstaller("files/qa14/bios130.exe", ""), 0);
  EXPECT_FALSE(Installed(kAero, "bios130.update"));
}

}  // namespace
}  // namespace freshsite::testing
