// AutomationTest: a host root with the test server registered (LocalServer32 = the
// automation_test_server program), time scaled for the servers it starts, and every server
// that ran in the root ended afterwards.
#pragma once

#include <functional>
#include <string>

#include "platform/automation/automation_client.h"
#include "platform/automation/tests/test_server_protocol.h"
#include "platform/testing/host_root_fixture.h"

namespace platform::testing {

class AutomationTest : public HostRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the test class with `serverPath` as its server.
  void RegisterTestServer(const std::string& serverPath);
  // Creates the test object by ProgID; fails the test when that fails.
  RemoteObjectPtr CreateTop();
  // Calls a method that answers an integer; fails the test on an automation error.
  int32_t CallInt(const RemoteObjectPtr& object, int32_t dispatchId,
                  std::initializer_list<Variant> arguments = {});
  // The server's list of handled calls and messages.
  std::string Events(const RemoteObjectPtr& top);

  // The process ids listed in a file under the current host root, one per line.
  std::vector<uint32_t> PidsIn(const std::string& relative) const;
  static bool ProcessRuns(uint32_t processId);

  static std::string ServerProgram();
  static std::string ClientProgram();
};

// Polls `done` until it holds; false after a generous guard (a hang, never a timing check).
bool WaitUntil(const std::function<bool()>& done);

}  // namespace platform::testing
