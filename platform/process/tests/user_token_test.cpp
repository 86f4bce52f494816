#include "platform/process/user_token.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process/command_line.h"
#include "platform/process/tests/helper_report.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

using testing::CopyHelper;
using testing::HelperReport;
using testing::ReadHelperReport;

class UserTokenTest : public testing::HostRootTest {
 protected:
  void TearDown() override {
    // Ending the children first keeps them from running in a root that is being removed.
    m_started.EndAll();
    HostRootTest::TearDown();
  }

  // Starts as the token's user, with its environment and directory; the id, or 0.
  uint32_t StartAs(const UserToken& token, const std::string& commandLine) {
    return m_started.StartAs(token, commandLine).dwProcessId;
  }

  testing::StartedProcesses m_started;
};

TEST_F(UserTokenTest, TokenOfAProcessHoldsItsUserAndDirectory) {
  const std::string directory = Root() + "/shell home";
  std::filesystem::create_directories(directory);
  const std::string report = Root() + "/report";
  UserToken self;
  self.uid = ::geteuid();
  self.gid = ::getegid();
  // A random session value makes the exact environment comparison below fail on any other
  // process's environment.
  self.environment = {"FRESHLINE_HELPER_REPORT=" + report, "SESSION=" + testing::RandomName()};
  self.workingDirectory = directory;
  const uint32_t shell = StartAs(self, JoinCommandLine({testing::HelperProgram(), "--wait"}));
  ASSERT_TRUE(testing::WaitForFile(report));

  HPROCESS process = OpenProcess(PROCESS_ALL_ACCESS, false, shell);
  ASSERT_NE(process, nullptr);
  UserToken token;
  // The token read from the running child gives back the user, environment and directory it was
  // started with.
  ASSERT_TRUE(OpenProcessToken(process, &token));
  CloseHandle(process);
  EXPECT_EQ(token.processId, shell);
  EXPECT_EQ(token.uid, self.uid);
  EXPECT_EQ(token.gid, self.gid);
  EXPECT_EQ(token.environment, self.environment);
  EXPECT_EQ(token.workingDirectory, directory);
}

TEST_F(UserTokenTest, SameUserStartsWithTheTokenEnvironmentAndDirectory) {
  const std::string report = Root() + "/report";
  UserToken self;
  self.uid = ::geteuid();
  self.gid = ::getegid();
  self.environment = {"FRESHLINE_HELPER_REPORT=" + report, "MARKER=x"};
  self.workingDirectory = Root() + "/temp";
  ASSERT_NE(StartAs(self, testing::HelperProgram()), 0u);
  ASSERT_TRUE(testing::WaitForFile(report));
  HelperReport child = ReadHelperReport(report);
  EXPECT_EQ(child.uid, ::geteuid());
  EXPECT_EQ(child.environment, self.environment);
  EXPECT_EQ(child.directory, Root() + "/temp");
}

TEST_F(UserTokenTest, OnlyTheStandInOfThisRootIsTheLoggedOnUser) {
  if (std::filesystem::exists("/run/systemd/system")) {
    // On a systemd host the logind session supplies the logged-on user, so the checks for no token
    // would not hold.
    GTEST_SKIP() << "logind's session is the logged-on user here";
  }
  EXPECT_EQ(LoggedOnUserToken().code(), ERROR_NO_TOKEN);
  const std::string desktop = Root() + "/desktop";
  ASSERT_TRUE(CopyHelper(desktop + "/explorer.exe"));
  UserToken self;
  self.uid = ::geteuid();
  self.gid = ::getegid();
  self.workingDirectory = desktop;
  const std::string reports = Root() + "/reports";
  std::filesystem::create_directories(reports);
  const std::string report = "FRESHLINE_HELPER_REPORT=" + reports;
  const std::string shellCommand = JoinCommandLine({desktop + "/explorer.exe", "--wait"});
  self.environment = {report, "FRESHLINE_ROOT=" + Root() + "/other"};
  const uint32_t otherRoot = StartAs(self, shellCommand);
  self.environment = {report};
  const uint32_t noRoot = StartAs(self, shellCommand);
  // Both reports mean both children have started before they are checked.
  ASSERT_TRUE(testing::WaitForReports(reports, 2));
  EXPECT_FALSE(IsDesktopShellStandIn(otherRoot));
  EXPECT_FALSE(IsDesktopShellStandIn(noRoot));
  EXPECT_EQ(LoggedOnUserToken().code(), ERROR_NO_TOKEN);

  self.environment = {report, "FRESHLINE_ROOT=" + Root()};
  const uint32_t thisRoot = StartAs(self, shellCommand);
  ASSERT_TRUE(testing::WaitForReports(reports, 3));
  EXPECT_TRUE(IsDesktopShellStandIn(thisRoot));
  Result<UserToken> token = LoggedOnUserToken();
  ASSERT_TRUE(token) << token.error().Text();
  EXPECT_EQ(token->processId, thisRoot);
}

TEST_F(UserTokenTest, DesktopShellStandInLendsItsUserToLaunchedPrograms) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting programs as another user needs root";
  passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The shell's user must reach its program, its directory and the reports.
  ASSERT_EQ(::chmod(Root().c_str(), 0755), 0);
  const std::string desktop = Root() + "/desktop";
  const std::string reports = Root() + "/reports";
  ASSERT_TRUE(CopyHelper(desktop + "/explorer.exe"));
  ASSERT_TRUE(CopyHelper(desktop + "/launched"));
  std::filesystem::create_directories(reports);
  // Mode 0777 lets the shell's user write its reports here.
  ASSERT_EQ(::chmod(reports.c_str(), 0777), 0);

  const std::string session = "SESSION=" + testing::RandomName();
  UserToken shellUser;
  shellUser.uid = nobody->pw_uid;
  shellUser.gid = nobody->pw_gid;
  // Only the primary group is given, so the launched child must report just that one group.
  shellUser.groups = {nobody->pw_gid};
  shellUser.environment = {"FRESHLINE_HELPER_REPORT=" + reports, session,
                           "FRESHLINE_ROOT=" + Root()};
  shellUser.workingDirectory = desktop;
  const uint32_t shell = StartAs(shellUser, JoinCommandLine({desktop + "/explorer.exe", "--wait"}));
  ASSERT_TRUE(testing::WaitForFile(reports + "/report-" + std::to_string(shell)));

  // The first explorer.exe stands for the desktop; another test's may come first in the
  // process list but belongs to another root.
  const uint32_t found = FindProcessByBaseName("EXPLORER.EXE");
  EXPECT_NE(found, 0u);
  // Process ids are listed in order, and the first match is returned, so it can be no later than
  // this shell.
  EXPECT_LE(found, shell);
  Result<UserToken> loggedOn = LoggedOnUserToken();
  ASSERT_TRUE(loggedOn) << loggedOn.error().Text();
  EXPECT_EQ(loggedOn->processId, shell);

  HPROCESS process = OpenProcess(PROCESS_ALL_ACCESS, false, shell);
  ASSERT_NE(process, nullptr);
  UserToken token;
  ASSERT_TRUE(OpenProcessToken(process, &token));
  CloseHandle(process);
  // The launched program runs with the user, groups, environment and directory of the shell's
  // token.
  const uint32_t launched = StartAs(token, "\"" + desktop + "/launched\" hello");
  const std::string report = reports + "/report-" + std::to_string(launched);
  ASSERT_TRUE(testing::WaitForFile(report));
  HelperReport child = ReadHelperReport(report);
  EXPECT_EQ(child.uid, nobody->pw_uid);
  EXPECT_EQ(child.gid, nobody->pw_gid);
  EXPECT_EQ(child.groups, std::to_string(nobody->pw_gid));
  EXPECT_TRUE(child.HasEnvironment(session));
  EXPECT_EQ(child.directory, desktop);
  EXPECT_EQ(child.arguments, (std::vector<std::string>{desktop + "/launched", "hello"}));
  // Started as nobody, the child has neither admin rights nor the shutdown privilege.
  EXPECT_FALSE(child.admin);
  EXPECT_FALSE(child.shutdownPrivilege);
}

TEST_F(UserTokenTest, AnotherUserNeedsRoot) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may start programs as any user";
  UserToken other;
  // Any uid other than the caller's own counts as another user, which a non-root caller may not
  // start programs as.
  other.uid = ::geteuid() + 1;
  PROCESS_INFORMATION started;
  EXPECT_EQ(CreateProcessAsUser(other, nullptr, testing::HelperProgram().c_str(), false, 0, nullptr,
                                nullptr, &started)
                .code(),
            ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace platform
