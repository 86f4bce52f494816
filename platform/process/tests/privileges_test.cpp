/*
 * Tests the restart and privilege queries. RestartTest points FRESHLINE_RESTART_LOG into the host
 * root, where each RestartMachine appends a line naming the program and process; SetRestartAction
 * swaps in another action until an empty one resets it. The last test compares group and privilege
 * answers with the identity the tests run as.
 */
#include "platform/process/privileges.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "platform/paths/paths.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

// The log is always set here: the default action without it restarts the machine.
class RestartTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    // The same file that LogLines reads back as logs/restart.log under the root.
    m_log = Root() + "/logs/restart.log";
    ::setenv("FRESHLINE_RESTART_LOG", m_log.c_str(), 1);
  }
  void TearDown() override {
    // Resetting the action here keeps a replacement made by one test from reaching the next.
    SetRestartAction({});
    HostRootTest::TearDown();
  }

  std::vector<std::string> LogLines() const {
    std::istringstream text(ReadRootFile("logs/restart.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  std::string m_log;
};

TEST_F(RestartTest, RestartIsRecordedInTheLog) {
  ASSERT_TRUE(RestartMachine());
  ASSERT_TRUE(RestartMachine());
  const std::vector<std::string> lines = LogLines();
  // Two restarts give two lines, so the log is appended to, not rewritten.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "restart requested by " + ProgramPath() + " (process " +
                          std::to_string(::getpid()) + ")");
  EXPECT_EQ(lines[1], lines[0]);
}

TEST_F(RestartTest, UnwritableLogFailsTheRestart) {
  ::setenv("FRESHLINE_RESTART_LOG", (Root() + "/missing/restart.log").c_str(), 1);
  EXPECT_FALSE(RestartMachine());
}

TEST_F(RestartTest, ReplacedActionRunsInsteadUntilReset) {
  int calls = 0;
  SetRestartAction([&calls]() -> Status {
    ++calls;
    return MakeError(ERROR_ACCESS_DENIED, "refused by the test");
  });
  EXPECT_EQ(RestartMachine().code(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(calls, 1);
  // While an action is replaced, nothing is written to the log.
  EXPECT_TRUE(LogLines().empty());
  SetRestartAction({});
  EXPECT_TRUE(RestartMachine());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST(PrivilegesTest, WindowsGroupsAndPrivilegesFollowTheIdentity) {
  // The admin group answer must match IsUserAnAdmin even with the name in other case.
  EXPECT_EQ(IsMemberOfGroup("ADMINISTRATORS"), IsUserAnAdmin());
  EXPECT_TRUE(IsMemberOfGroup("Users"));
  EXPECT_FALSE(IsMemberOfGroup("Power Users"));
  EXPECT_FALSE(HasPrivilege("SeNoSuchPrivilege"));
  // Only root is sure to hold the shutdown and environment privileges, so other users skip these
  // checks.
  if (::geteuid() == 0) {
    EXPECT_TRUE(IsUserAnAdmin());
    EXPECT_TRUE(HasPrivilege(SE_SHUTDOWN_NAME));
    EXPECT_TRUE(HasPrivilege(SE_SYSTEM_ENVIRONMENT_NAME));
  }
}

}  // namespace
}  // namespace platform
