// The logon agent at the "login" of a stand-in session: a desktop shell stand-in of the root
// lends its session, the agent starts in it and opens the Startup folder's links, whose real
// program leaves its report.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/identity/identity.h"
#include "platform/process/command_line.h"
#include "platform/process/tests/helper_report.h"
#include "platform/process/user_token.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell_link.h"
#include "platform/testing/host_root_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::HelperReport;

// Gives each test a reports directory, a Startup folder that HKCU "Shell Folders" points at, and a
// helper program copied to programs/marker. Links saved in that folder are the ones the agent
// finds at login.
class FreshlogonTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    m_reports = Root() + "/reports";
    m_startup = Root() + "/Start Menu/Startup";
    fs::create_directories(m_reports);
    fs::create_directories(m_startup);
    platform::RegistryKey folders;
    ASSERT_EQ(folders.Create(platform::HKEY_CURRENT_USER,
                             "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell "
                             "Folders"),
              platform::ERROR_SUCCESS);
    // The agent takes the Startup folder's path from this value; if the value is missing, the
    // links saved below are never reached.
    ASSERT_EQ(folders.SetString("Startup", m_startup), platform::ERROR_SUCCESS);
    m_program = Root() + "/programs/marker";
    ASSERT_TRUE(platform::testing::CopyHelper(m_program));
  }

  void TearDown() override {
    // Processes started by a test are ended first, while the root they run in still exists.
    m_started.EndAll();
    HostRootTest::TearDown();
  }

  // "Logs in": starts this root's desktop shell stand-in with a session marker, then the agent
  // with the token the layer finds for the logged-on user. The agent's exit code.
  uint32_t LogIn() {
    platform::UserToken shell;
    shell.uid = ::geteuid();
    shell.gid = ::getegid();
    // FRESHLINE_ROOT points the processes at this root, and the report variable tells the helper
    // where to write. m_session is a marker that must reappear in the environment of programs the
    // agent opens.
    shell.environment = {"FRESHLINE_ROOT=" + Root(), "FRESHLINE_HELPER_REPORT=" + m_reports,
                         m_session};
    shell.workingDirectory = Root();
    EXPECT_TRUE(platform::testing::CopyHelper(Root() + "/desktop/explorer.exe"));
    const platform::PROCESS_INFORMATION started = m_started.StartAs(
        shell, platform::JoinCommandLine({Root() + "/desktop/explorer.exe", "--wait"}));
    // Waiting for report-<pid> makes sure the shell process is running before LoggedOnUserToken
    // looks for the user's session.
    EXPECT_TRUE(platform::testing::WaitForFile(m_reports + "/report-" +
                                               std::to_string(started.dwProcessId)));
    platform::Result<platform::UserToken> session = platform::LoggedOnUserToken();
    EXPECT_TRUE(session) << (session ? "" : session.error().Text());
    // 0xFFFF cannot be mistaken for any of the agent's own exit codes, which are 0, 1 and 2.
    if (!session) return 0xFFFF;
    const platform::PROCESS_INFORMATION agent = m_started.StartAs(*session, FRESHLOGON_PROGRAM);
    // Blocks until the agent has opened every link and exited.
    platform::WaitForSingleObject(agent.hProcess, platform::INFINITE);
    uint32_t exitCode = 0xFFFF;
    platform::GetExitCodeProcess(agent.hProcess, &exitCode);
    return exitCode;
  }

  std::string m_reports;
  std::string m_startup;
  std::string m_program;
  // The marker is random for each fixture, so only a process that really inherited this session
  // can carry it.
  std::string m_session = "SESSION=" + platform::testing::RandomName();
  platform::testing::StartedProcesses m_started;
};

TEST_F(FreshlogonTest, LoginOpensTheStartupLinksInTheSession) {
  ASSERT_TRUE(platform::SaveShellLink(m_startup + "/marker.lnk",
                                      {m_program, "from-startup \"two words\"", Root(), "", 1}));
  ASSERT_EQ(LogIn(), 0u);
  // The stand-in's report and the marker's.
  ASSERT_TRUE(platform::testing::WaitForReports(m_reports, 2));
  std::vector<HelperReport> reports = platform::testing::ReadHelperReports(m_reports);
  ASSERT_EQ(reports.size(), 2u);
  const HelperReport& marker = reports[0].arguments[0] == m_program ? reports[0] : reports[1];
  EXPECT_EQ(marker.arguments, (std::vector<std::string>{m_program, "from-startup", "two words"}));
  EXPECT_TRUE(marker.HasEnvironment(m_session));
  // The user's hive file shows that the agent registered the session.
  EXPECT_TRUE(fs::exists(PathOf("registry/user-" + platform::CurrentIdentity().login + ".db")));
}

TEST_F(FreshlogonTest, ALinkThatFailsLeavesTheOthersOpenedAndIsReported) {
  // The "a-" prefix sorts first, so the failing link is opened before the working one; that shows
  // later links are still opened after a failure.
  ASSERT_TRUE(platform::SaveShellLink(m_startup + "/a-missing.lnk",
                                      {Root() + "/programs/missing", "", "", "", 1}));
  ASSERT_TRUE(platform::SaveShellLink(m_startup + "/b-marker.lnk", {m_program, "b", "", "", 1}));
  EXPECT_EQ(LogIn(), 1u);
  ASSERT_TRUE(platform::testing::WaitForReports(m_reports, 2));
  const std::string log = ReadRootFile("logs/freshlogon.log");
  // The agent logs each link as "path: result" and counts any result up to 32 as a failure; the
  // missing program gives 2.
  EXPECT_NE(log.find("a-missing.lnk: 2"), std::string::npos) << log;
}

}  // namespace
