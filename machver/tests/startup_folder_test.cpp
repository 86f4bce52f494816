// The Startup folder from the user's "Shell Folders" key in the real registry store, the
// fixed folders by operating system kind, and shortcuts found in it.
#include "machver/startup_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"

namespace machver {
namespace {

constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// These fixed folders are the answers when no "Shell Folders" value matches. The NT folder is used
// once an NT version is registered, and the Windows folder is used otherwise.
constexpr const char* kNtFolder =
    "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup";
constexpr const char* kWindowsFolder = "C:\\WINDOWS\\Start Menu\\Programs\\Startup";

using Values = std::vector<std::pair<std::string, std::string>>;

// Each SetString stores REG_SZ with its NUL, as the shell does. Values go in the order given,
// which the first-match cases depend on.
class StartupFolderTest : public platform::testing::HostRootTest {
 protected:
  // Writes the values, in order, as the shell does (REG_SZ with the NUL).
  void WriteShellFolders(const Values& values) {
    platform::RegistryKey key;
    ASSERT_EQ(key.Create(platform::HKEY_CURRENT_USER, kShellFolders), platform::ERROR_SUCCESS);
    for (const auto& [name, data] : values) {
      ASSERT_EQ(key.SetString(name, data), platform::ERROR_SUCCESS);
    }
  }

  void SetNtVersion(const char* version) {
    platform::RegistryKey key;
    ASSERT_EQ(
        key.Create(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
        platform::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("CurrentVersion", version), platform::ERROR_SUCCESS);
  }
};

TEST_F(StartupFolderTest, FirstValueWhoseNameContainsStartupWins) {
  struct Case {
    const char* name;
    Values values;
    std::string folder;
  };
  const std::string longText(260, 'x');
  // A value is matched when its name contains "startup" in any case. The first match in write
  // order wins. A match whose name or data runs to 260 characters or more is passed over for a
  // later one. With no match and no NT key, the Windows fixed folder comes back.
  const Case cases[] = {
      {"plain", {{"Desktop", "C:\\Desk"}, {"Startup", "C:\\Start"}}, "C:\\Start"},
      {"first of two", {{"Common Startup", "C:\\Common"}, {"Startup", "C:\\Mine"}}, "C:\\Common"},
      {"any case", {{"My STARTUP Items", "D:\\Items"}}, "D:\\Items"},
      {"long name passed over",
       {{longText + " startup", "C:\\Hidden"}, {"Startup", "C:\\Seen"}},
       "C:\\Seen"},
      {"long data passed over",
       {{"Startup Old", "C:\\" + longText}, {"Startup", "C:\\Short"}},
       "C:\\Short"},
      {"none", {{"Desktop", "C:\\Desk"}, {"Start Menu", "C:\\Menu"}}, kWindowsFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Deleting the key first stops values from an earlier case from lingering and matching ahead
    // of this case's own values.
    platform::RegDeleteKey(platform::HKEY_CURRENT_USER, kShellFolders);
    WriteShellFolders(c.values);
    EXPECT_EQ(GetStartupFolderPath(), c.folder);
  }
}

TEST_F(StartupFolderTest, WithoutTheKeyTheFolderFollowsTheOperatingSystemKind) {
  EXPECT_EQ(GetStartupFolderPath(), kWindowsFolder);
  // Both NT 4.0 and 5.1 give the same NT folder, so every NT version shown here shares one fixed
  // folder.
  SetNtVersion("4.0");
  EXPECT_EQ(GetStartupFolderPath(), kNtFolder);
  SetNtVersion("5.1");
  EXPECT_EQ(GetStartupFolderPath(), kNtFolder);
}

TEST_F(StartupFolderTest, ShortcutIsFoundInTheRegisteredFolderIgnoringCase) {
  // The registered folder is a host path under the root. The shortcut written as "StageRun.lnk" is
  // then found by the lower-case name "stagerun.lnk".
  WriteShellFolders({{"Startup", Root() + "/home/Start Menu/Startup"}});
  EXPECT_FALSE(IsStartupShortcutPresent("stagerun.lnk"));
  WriteRootFile("home/Start Menu/Startup/StageRun.lnk", "link");
  EXPECT_TRUE(IsStartupShortcutPresent("stagerun.lnk"));
  EXPECT_FALSE(IsStartupShortcutPresent("other.lnk"));
}

TEST_F(StartupFolderTest, ShortcutInTheFixedFolderLivesUnderTheRootsDrive) {
  SetNtVersion("5.1");
  // The fixed "C:\\…" folder is looked up under the root's "drives/c" directory, so the drive
  // letter becomes a lower-case directory name.
  WriteRootFile(
      "drives/c/Documents and Settings/All Users/Start Menu/Programs/Startup/"
      "stagerun.lnk",
      "link");
  EXPECT_TRUE(IsStartupShortcutPresent("stagerun.lnk"));
}

}  // namespace
}  // namespace machver
