/*
 * Implements the AutomationTest fixture. SetUp prepares a host root, scales the servers' fixed
 * waits through the environment and registers the test server. The helpers then create objects,
 * make calls that fail the test on automation errors, and read the server's event list and the pid
 * files under the root. TearDown kills every listed server before the base fixture ends the root,
 * so that order matters. WaitUntil polls a condition every 5 ms under a 60-second guard.
 */
#include "platform/automation/tests/automation_fixture.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/automation/com_registration.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"

namespace platform::testing {
namespace {

// Only a guard against a hang; WaitUntil returns as soon as its condition holds.
constexpr auto kGuard = std::chrono::seconds(60);
// The servers' fixed waits (idle grace, slow methods) run four times faster.
constexpr char kTimeScale[] = "0.25";

}  // namespace

void AutomationTest::SetUp() {
  // The base fixture runs first so that the root exists. The variables set after it are inherited
  // by every server this test starts, and clearing the hold-for-loser variable keeps one test's
  // race setup from reaching the next test.
  HostRootTest::SetUp();
  ::setenv("FRESHLINE_TIME_SCALE", kTimeScale, 1);
  ::unsetenv(kHoldForLoserVariable);
  RegisterTestServer(ServerProgram());
}

void AutomationTest::TearDown() {
  // A pid is killed only while its process still has the test server's base name, so a pid reused
  // by an unrelated process after a server ended is left alone.
  for (uint32_t processId : PidsIn(kServerPidsFile)) {
    if (GetProcessBaseName(processId) == "automation_test_server") ::kill(processId, SIGKILL);
  }
  HostRootTest::TearDown();
}

void AutomationTest::RegisterTestServer(const std::string& serverPath) {
  // ASSERT_EQ in a void helper returns only from this helper, so a caller that must stop on
  // failure has to check for a fatal failure itself.
  ASSERT_EQ(RegisterLocalServer({kTestProgId, kTestClsid, "Automation test", serverPath}),
            ERROR_SUCCESS);
}

RemoteObjectPtr AutomationTest::CreateTop() {
  Result<RemoteObjectPtr> top = CreateObject(kTestProgId);
  // On failure the test is marked failed with the error text and null is returned, so callers
  // assert on the pointer before using it.
  EXPECT_TRUE(top.ok()) << (top.ok() ? "" : top.error().Text());
  return top.ok() ? *top : nullptr;
}

int32_t AutomationTest::CallInt(const RemoteObjectPtr& object, int32_t dispatchId,
                                std::initializer_list<Variant> arguments) {
  const InvokeResult result = object->Invoke(dispatchId, arguments);
  // These expectations only report; they do not stop the call, so the value is read even after a
  // failed check.
  EXPECT_EQ(result.hresult, S_OK) << AutomationErrorName(result.hresult);
  EXPECT_EQ(result.value.Type(), VT_I4);
  return result.value.I4();
}

std::string AutomationTest::Events(const RemoteObjectPtr& top) {
  // The single argument is an out parameter that the server fills with its events joined by single
  // spaces; the method's own result, the count, is ignored.
  std::vector<Variant> arguments{Variant::Out()};
  const InvokeResult result = top->Invoke(kEvents, arguments);
  EXPECT_EQ(result.hresult, S_OK) << AutomationErrorName(result.hresult);
  return arguments[0].String().Text();
}

std::vector<uint32_t> AutomationTest::PidsIn(const std::string& relative) const {
  std::ifstream lines(HostRoot() + "/" + relative);
  std::vector<uint32_t> processIds;
  // Reading stops at end of file or at the first token that is not a number; a missing file gives
  // an empty list.
  uint32_t processId = 0;
  while (lines >> processId) processIds.push_back(processId);
  return processIds;
}

bool AutomationTest::ProcessRuns(uint32_t processId) {
  // A failed enumeration counts as not running.
  std::vector<uint32_t> running;
  return EnumProcesses(&running) &&
         std::find(running.begin(), running.end(), processId) != running.end();
}

std::string AutomationTest::ServerProgram() { return AUTOMATION_TEST_SERVER; }
std::string AutomationTest::ClientProgram() { return AUTOMATION_TEST_CLIENT; }

bool WaitUntil(const std::function<bool()>& done) {
  // The deadline is checked only after a false poll, so a condition that holds at once returns
  // true without sleeping.
  const auto guard = std::chrono::steady_clock::now() + kGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace platform::testing
