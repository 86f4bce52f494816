// Finding the logged-on user's desktop shell and starting programs as that user, with a
// stand-in "explorer.exe" (a copy of the process tests' helper, run as "nobody" when the
// tests run as root) and real launched processes that report how they were started.
#include "machver/user_session.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include <filesystem>
#include <vector>

#include "platform/identity/identity.h"
#include "platform/process/command_line.h"
#include "platform/process/tests/helper_report.h"
#include "platform/testing/host_root_fixture.h"

namespace machver {
namespace {

namespace fs = std::filesystem;

using platform::testing::HelperReport;

class UserSessionTest : public platform::testing::HostRootTest {
 protected:
  void TearDown() override {
    m_started.EndAll();
    HostRootTest::TearDown();
  }

  // The user a stand-in shell runs as: "nobody" for root, else the tests' own user.
  static platform::UserToken ShellUser() {
    platform::UserToken user;
    const platform::Identity self = platform::CurrentIdentity();
    user.uid = self.uid;
    if (self.isSystem) {
      const passwd* nobody = ::getpwnam("nobody");
      EXPECT_NE(nobody, nullptr);
      if (!nobody) return user;
      user.uid = nobody->pw_uid;
      user.gid = nobody->pw_gid;
      user.groups = {nobody->pw_gid};
    }
    return user;
  }

  // Starts a stand-in desktop shell that reports into `reports`; its process id, or 0.
  uint32_t StartShell(const std::string& desktop, const std::string& reports,
                      const std::string& session) {
    platform::UserToken user = ShellUser();
    user.environment = {"FRESHLINE_HELPER_REPORT=" + reports, session, "FRESHLINE_ROOT=" + Root()};
    user.workingDirectory = desktop;
    const std::string commandLine =
        platform::JoinCommandLine({desktop + "/explorer.exe", "--wait"});
    return m_started.StartAs(user, commandLine).dwProcessId;
  }

  platform::testing::StartedProcesses m_started;
};

TEST_F(UserSessionTest, WithoutAHeldTokenNothingIsLaunched) {
  CUserToken user;
  EXPECT_FALSE(user.IsHeld());
  platform::PROCESS_INFORMATION information;
  EXPECT_EQ(user.LaunchAsUser(platform::testing::HelperProgram(), &information), -1);
  EXPECT_EQ(information.hProcess, nullptr);
  EXPECT_EQ(information.dwProcessId, 0u);
}

TEST_F(UserSessionTest, NoDesktopShellMeansNoTokenAndNoLaunch) {
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "logind's session is the user here";
  // Stand-ins of other roots (other tests') do not count.
  std::optional<platform::UserToken> token;
  EXPECT_EQ(FindUserToken(&token), 0);
  EXPECT_FALSE(token.has_value());
  CUserToken user;
  EXPECT_FALSE(user.Acquire());
  EXPECT_FALSE(user.IsHeld());
  platform::PROCESS_INFORMATION information;
  EXPECT_EQ(user.LaunchAsUser(platform::testing::HelperProgram(), &information), -1);
  EXPECT_EQ(information.dwProcessId, 0u);
}

TEST_F(UserSessionTest, DesktopShellLendsItsUserToLaunchedPrograms) {
  // The shell's user must reach its program, its directory and the reports.
  fs::permissions(Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const std::string desktop = Root() + "/Desktop Folder";
  const std::string reports = Root() + "/reports";
  ASSERT_TRUE(platform::testing::CopyHelper(desktop + "/explorer.exe"));
  ASSERT_TRUE(platform::testing::CopyHelper(desktop + "/launched"));
  fs::create_directories(reports);
  fs::permissions(reports, fs::perms::all);
  const std::string session = "SESSION=" + platform::testing::RandomName();
  const uint32_t shell = StartShell(desktop, reports, session);
  ASSERT_NE(shell, 0u);
  ASSERT_TRUE(platform::testing::WaitForFile(reports + "/report-" + std::to_string(shell)));

  std::optional<platform::UserToken> token;
  ASSERT_EQ(FindUserToken(&token), 1);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->processId, shell);
  EXPECT_EQ(token->uid, ShellUser().uid);
  EXPECT_EQ(FindUserToken(nullptr), 1);

  CUserToken user;
  ASSERT_TRUE(user.Acquire());
  platform::PROCESS_INFORMATION launched;
  ASSERT_EQ(user.LaunchAsUser("\"" + desktop + "/launched\" hello", &launched), 0);
  m_started.Keep(launched);
  const std::string report = reports + "/report-" + std::to_string(launched.dwProcessId);
  ASSERT_TRUE(platform::testing::WaitForFile(report));
  const HelperReport child = platform::testing::ReadHelperReport(report);
  EXPECT_EQ(child.uid, ShellUser().uid);
  EXPECT_TRUE(child.HasEnvironment(session));
  EXPECT_EQ(child.directory, desktop);
  EXPECT_EQ(child.arguments, (std::vector<std::string>{desktop + "/launched", "hello"}));
  EXPECT_EQ(child.processGroup, launched.dwProcessId);

  // An emptied holder launches nothing.
  user.Release();
  platform::PROCESS_INFORMATION none;
  EXPECT_EQ(user.LaunchAsUser("\"" + desktop + "/launched\"", &none), -1);
  EXPECT_EQ(none.dwProcessId, 0u);
}

}  // namespace
}  // namespace machver
