// AzuFresh_SaveSettings: what it writes, in which order, and where the first failure stops it.
#include <algorithm>
#include <string>
#include <vector>

#include "freshdata/tests/freshdata_fixture.h"
#include "platform/msgloop/msgloop.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/message_pump.h"
#include "svcmgr/tests/settings_window_peer.h"

namespace freshdata::testing {
namespace {

// Two upgrade packages, "first" and "second", are listed before "second" in the version file, so
// each test can make the second one's state key fail after the first one's writes have gone
// through.
class SaveSettingsTest : public FreshdataTest {
 protected:
  void SetUp() override {
    FreshdataTest::SetUp();
    WriteVerFile({"[first]", "sClass=upgrades", "sName=first", "sLocalURL=a.htm",
                  "sVersion=" + InstalledWhen("a"), "sSoftwareType=bios", "[second]",
                  "sClass=upgrades", "sName=second", "sLocalURL=b.htm",
                  "sVersion=" + InstalledWhen("b"), "sSoftwareType=bios"});
  }

  // Replaces the access list of a package state key; the owner may always do so.
  void SetKeyAccess(const std::string& name, const std::string& sddl) {
    // The key is opened with WRITE_DAC alone, which is enough to replace its access list without
    // holding any read or write right on it.
    platform::RegistryKey key;
    ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, std::string(kStateRoot) + "\\" + name,
                       platform::WRITE_DAC),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegSetKeySecurity(key.Get(), sddl), platform::ERROR_SUCCESS);
  }
};

// A failed save stops at its first failing write. It keeps what it already wrote and does not
// touch anything that comes later.
TEST_F(SaveSettingsTest, FirstFailingWriteEndsTheSaveAndKeepsEarlierWrites) {
  ASSERT_EQ(Api().Initialize(0), 1);
  ASSERT_EQ(Api().GetNumPackages(), 2);
  // This is a protected list that grants everyone read access only, so the save can no longer
  // write to "second".
  SetKeyAccess("second", "D:P(A;;KR;;;WD)");

  // The first package's Enabled and UpMin are written, but "second" is not. The client words and
  // the last-update month never come, so package state is written before them.
  EXPECT_EQ(Api().SaveSettings(), 0);
  const std::string first = std::string(kStateRoot) + "\\first";
  EXPECT_EQ(GetDword(first, "Enabled"), 1u);
  EXPECT_EQ(GetDword(first, "UpMin").has_value(), true);
  EXPECT_FALSE(GetDword(std::string(kStateRoot) + "\\second", "Enabled"));
  EXPECT_FALSE(GetString(kClientKey, "Remind Method"));
  EXPECT_FALSE(GetDword(kLastUpdateKey, "UpMonth"));

  // Full access is granted with inheritance and the save is run again. This time it reaches every
  // write, and the client words come out at their defaults.
  SetKeyAccess("second", "D:P(A;OICI;KA;;;WD)");
  EXPECT_EQ(Api().SaveSettings(), 1);
  EXPECT_EQ(GetDword(std::string(kStateRoot) + "\\second", "Enabled"), 1u);
  EXPECT_EQ(GetString(kClientKey, "Remind Method"), "SystemTray");
  EXPECT_EQ(GetString(kClientKey, "Update Mode"), "Auto");
  EXPECT_EQ(GetString(kClientKey, "Update Schedule"), "Daily");
  EXPECT_EQ(GetString(kClientKey, "Notify Method"), "SystemTray");
  EXPECT_TRUE(GetDword(kLastUpdateKey, "UpMonth"));
}

// The setters take the value first and the package index second. For example, SetPackageEnabled(0,
// 1) clears Enabled on "second".
TEST_F(SaveSettingsTest, PackageFlagsReachTheirStateKeys) {
  ASSERT_EQ(Api().Initialize(0), 1);
  ASSERT_EQ(Api().SetPackageEnabled(0, 1), 1);
  ASSERT_EQ(Api().SetPackageDownloaded(1, 0), 1);
  ASSERT_EQ(Api().SetPackageSeen(1, 2), 0);  // no third package
  // SetPackagesSeen marks every listed package as seen. Notified stays at 0.
  ASSERT_EQ(Api().SetPackagesSeen(), 1);
  ASSERT_EQ(Api().SaveSettings(), 1);
  const std::string second = std::string(kStateRoot) + "\\second";
  EXPECT_EQ(GetDword(second, "Enabled"), 0u);
  EXPECT_EQ(GetDword(std::string(kStateRoot) + "\\first", "Downloaded"), 1u);
  EXPECT_EQ(GetDword(second, "Seen"), 1u);
  EXPECT_EQ(GetDword(second, "Notified"), 0u);
  EXPECT_EQ(GetString(second, "Version"), InstalledWhen("b"));
}

// A package with an empty name would have no subkey of its own, so nothing may land in the state
// root itself. The save still succeeds and still writes the last-update time.
TEST_F(SaveSettingsTest, APackageWithoutANameWritesNoState) {
  WriteVerFile({"[nameless]", "sClass=upgrades", "sName=", "sLocalURL=a.htm",
                "sVersion=" + InstalledWhen("a"), "sSoftwareType=bios"});
  ASSERT_EQ(Api().Initialize(0), 1);
  ASSERT_EQ(Api().GetNumPackages(), 1);
  ASSERT_EQ(Api().SaveSettings(), 1);
  EXPECT_FALSE(GetString(kStateRoot, "Version"));
  EXPECT_FALSE(GetDword(kStateRoot, "Enabled"));
  EXPECT_TRUE(GetDword(kLastUpdateKey, "UpMonth"));
}

// Every message that reaches the recorder is kept in `received`.
TEST_F(SaveSettingsTest, SaveTellsTheOutsideSettingsWindow) {
  std::vector<uint32_t> received;
  const platform::HWND recorder = platform::CreateWindow(
      "FreshdataNoticeRecorder" + platform::testing::RandomName(), "recorder", false,
      [&](platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        received.push_back(message);
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
      });
  ASSERT_NE(recorder, 0u);
  // The peer is given the recorder's handle and a window name.
  platform::testing::ChildProcess peer(
      SETTINGS_WINDOW_PEER_PROGRAM,
      std::vector<std::string>{std::to_string(recorder), "QuorDTNotifyWnd"});
  auto pumpUntil = [&](uint32_t message) {
    return platform::testing::PumpMessagesUntil(
        [&] { return std::find(received.begin(), received.end(), message) != received.end(); });
  };
  // The test waits for the peer to report that it is ready before saving, so the peer is in place
  // when the save sends its notice. After the save, message 1059 is expected at the recorder.
  ASSERT_TRUE(pumpUntil(svcmgr::testing::kSettingsPeerReady));
  ASSERT_EQ(Api().SaveSettings(), 1);
  EXPECT_TRUE(pumpUntil(1059));
  platform::DestroyWindow(recorder);
}

}  // namespace
}  // namespace freshdata::testing
