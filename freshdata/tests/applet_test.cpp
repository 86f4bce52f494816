// AzuApplet: the plug-in codes of the client "Freshline", the background-download start and
// the reminder dialog.
#include <sstream>
#include <string>
#include <vector>

#include "freshdata/tests/freshdata_fixture.h"
#include "platform/clock/clock.h"
#include "platform/clock/date_text.h"

namespace freshdata::testing {
namespace {

// Message codes passed as AzuApplet's second argument. Another code such as 9 is also answered
// with 0.
constexpr int32_t kInit = 1;
constexpr int32_t kCheck = 2;
constexpr int32_t kAction = 3;
constexpr int32_t kExit = 4;

class AppletTest : public FreshdataTest {
 protected:
  // Fact a is set and fact b is not, so the version spec of "ready" holds and that of "fresh" does
  // not.
  void WriteTwoPackages() {
    WriteVerFile({"[ready]", "sClass=upgrades", "sName=ready", "sLocalURL=a.htm",
                  "sVersion=" + InstalledWhen("a"), "sSoftwareType=bios", "[fresh]",
                  "sClass=upgrades", "sName=fresh", "sLocalURL=b.htm",
                  "sVersion=" + InstalledWhen("b"), "sSoftwareType=bios"});
    SetFact("a", 1);
  }

  // Splits the UI log into its lines. The tests read the first line as the dialog and the second
  // as any message box that followed.
  std::vector<std::string> UiLogLines() const {
    std::vector<std::string> lines;
    std::stringstream text(UiLog());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
};

// Init, then Check. Check returns 1 for unannounced news, marks each package Notified and sets
// First Connect. A second Check finds nothing new and returns 0.
TEST_F(AppletTest, CheckAnnouncesNewsOnceAndSaves) {
  WriteTwoPackages();
  ASSERT_EQ(Api().AzuApplet(0, kInit, 0, 0), 0);
  EXPECT_EQ(Api().AzuApplet(0, kCheck, 0, 0), 1);
  EXPECT_EQ(GetDword(std::string(kStateRoot) + "\\fresh", "Notified"), 1u);
  EXPECT_EQ(GetDword(std::string(kStateRoot) + "\\ready", "Notified"), 1u);
  EXPECT_EQ(GetDword(kLastUpdateKey, "First Connect"), 1u);
  // The same news is not announced twice.
  EXPECT_EQ(Api().AzuApplet(0, kCheck, 0, 0), 0);
}

// With every package seen and saved, Check reports no news (0). It still replaces the stored
// UpYear 2001 with the current year, and "fresh" stays unnotified.
TEST_F(AppletTest, CheckWithoutNewsStillStoresTheLastUpdateTime) {
  WriteTwoPackages();
  ASSERT_EQ(Api().Initialize(0), 1);
  ASSERT_EQ(Api().SetPackagesSeen(), 1);
  ASSERT_EQ(Api().SaveSettings(), 1);
  SetDword(kLastUpdateKey, "UpYear", 2001);
  EXPECT_EQ(Api().AzuApplet(0, kCheck, 0, 0), 0);
  EXPECT_EQ(GetDword(kLastUpdateKey, "UpYear"),
            static_cast<uint32_t>(platform::ToSystemTime(platform::LocalNow()).wYear));
  EXPECT_EQ(GetDword(std::string(kStateRoot) + "\\fresh", "Notified"), 0u);
}

// Once the engine is unregistered, Initialize returns 0 but the two packages built earlier stay
// listed. Check still announces them and saves Notified, while First Connect stays unset.
TEST_F(AppletTest, WithoutTheEngineTheListStaysAndCheckStillSaves) {
  WriteTwoPackages();
  ASSERT_EQ(Api().Initialize(0), 1);
  UnregisterEngine();
  EXPECT_EQ(Api().Initialize(0), 0);
  EXPECT_EQ(Api().GetNumPackages(), 2);
  EXPECT_EQ(Api().AzuApplet(0, kCheck, 0, 0), 1);
  EXPECT_EQ(GetDword(std::string(kStateRoot) + "\\fresh", "Notified"), 1u);
  // Nothing was refreshed, so the first connection is not marked.
  EXPECT_FALSE(GetDword(kLastUpdateKey, "First Connect"));
}

// Exit, then freeing and reloading the DLL, drops the list. With the engine gone, the new instance
// counts 0 packages and Check returns 0.
TEST_F(AppletTest, AfterExitAndFreeALoadStartsFromNothing) {
  WriteTwoPackages();
  ASSERT_EQ(Api().AzuApplet(0, kInit, 0, 0), 0);
  ASSERT_EQ(Api().Initialize(0), 1);
  ASSERT_EQ(Api().GetNumPackages(), 2);
  EXPECT_EQ(Api().AzuApplet(0, kExit, 0, 0), 0);
  ReloadLibrary();
  // With the engine out of reach the news question judges what the library holds: nothing,
  // as in a library that was never loaded.
  UnregisterEngine();
  EXPECT_EQ(Api().GetNumPackages(), 0);
  ASSERT_EQ(Api().AzuApplet(0, kInit, 0, 0), 0);
  EXPECT_EQ(Api().AzuApplet(0, kCheck, 0, 0), 0);
}

// Disabling package 0 and saving is enough for Check to report no news.
TEST_F(AppletTest, CheckIgnoresDisabledPackages) {
  WriteTwoPackages();
  ASSERT_EQ(Api().Initialize(0), 1);
  ASSERT_EQ(Api().SetPackageEnabled(0, 1), 1);
  ASSERT_EQ(Api().SaveSettings(), 1);
  EXPECT_EQ(Api().AzuApplet(0, kCheck, 0, 0), 0);
}

// Across these calls exactly one start is recorded, with the single argument /bkgnddnld, and the
// UI log stays empty, so none of them showed the reminder dialog.
TEST_F(AppletTest, OnlyTheBackgroundFormStartsTheApplication) {
  SetString(kClientKey, "UI Launch Path", LAUNCH_RECORDER_PROGRAM);
  ASSERT_EQ(Api().AzuApplet(0, kInit, 0, 0), 0);
  EXPECT_EQ(Api().AzuApplet(0, kAction, 30, 301), 0);
  EXPECT_EQ(Api().AzuApplet(0, kAction, 31, 302), 0);
  EXPECT_EQ(Api().AzuApplet(0, kExit, 0, 0), 0);
  EXPECT_EQ(Api().AzuApplet(0, 9, 30, 302), 0);
  EXPECT_EQ(Api().AzuApplet(0, kAction, 30, 302), 0);
  EXPECT_EQ(WaitForLaunches(1), std::vector<std::string>{"/bkgnddnld\n"});
  EXPECT_EQ(UiLog(), "");
}

// Action with 0,0 shows the ordinary reminder (dialog 129, title Freshline). Answering Yes starts
// the launch path with no arguments, which the recorder stores as an empty file.
TEST_F(AppletTest, ReminderYesOpensTheApplicationWithoutArguments) {
  SetString(kClientKey, "UI Launch Path", LAUNCH_RECORDER_PROGRAM);
  WriteUiScript({R"({"expect": "Would you like", "button": 1})"});
  EXPECT_EQ(Api().AzuApplet(0, kAction, 0, 0), 0);
  EXPECT_EQ(WaitForLaunches(1), std::vector<std::string>{""});
  const std::vector<std::string> lines = UiLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("id": 129)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"("caption": "Freshline")"), std::string::npos) << lines[0];
}

// Action with 5,301 shows the download reminder, with no "Remind me" and a centred row. Yes with
// no launch path set adds a second UI entry: the not-found message box under the download
// reminder's title.
TEST_F(AppletTest, ReminderYesWithoutALaunchPathWarnsUnderTheDialogTitle) {
  WriteUiScript({R"({"button": 1})", R"({"expect": "could not be found", "answer": 1})"});
  EXPECT_EQ(Api().AzuApplet(0, kAction, 5, 301), 0);
  const std::vector<std::string> lines = UiLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Freshline Download Reminder"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("Remind me"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"("button_row": "centred")"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(R"("kind": "messagebox")"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("The executable could not be found!"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(R"("caption": "Freshline Download Reminder")"), std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[1].find(R"("mismatch")"), std::string::npos) << lines[1];
}

// Remind me (1001) writes SystemTray and PollForRemind 1 while its three-button row is
// right-aligned. The next ordinary reminder lacks "Remind me" and centres its buttons, and
// answering No (2) starts nothing.
TEST_F(AppletTest, RemindMeTurnsRemindersOnAndIsThenNoLongerOffered) {
  WriteUiScript({R"({"button": 1001})", R"({"button": 2})"});
  EXPECT_EQ(Api().AzuApplet(0, kAction, 0, 0), 0);
  EXPECT_EQ(GetString(kClientKey, "Remind Method"), "SystemTray");
  EXPECT_EQ(GetDword(kServicesKey, "PollForRemind"), 1u);
  EXPECT_EQ(Api().AzuApplet(0, kAction, 0, 0), 0);
  const std::vector<std::string> lines = UiLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Remind me"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"("button_row": "right")"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find(R"("mismatch")"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].find("Remind me"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(R"("button_row": "centred")"), std::string::npos) << lines[1];
  EXPECT_EQ(WaitForLaunches(0), std::vector<std::string>{});
}

}  // namespace
}  // namespace freshdata::testing
