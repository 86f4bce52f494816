// The service facility on its supervisor backend, with a real service program (service_peer)
// and the real registry; the unit files are checked by systemd's own verifier.
#include "platform/service/service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process/command_line.h"
#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"

// environ is passed to posix_spawnp so that systemd-analyze runs with this test's environment.
extern char** environ;

namespace platform {
namespace {

// This bounds each wait for a state in real time, since WaitForState reads steady_clock directly
// and not the scaled clock.
constexpr auto kGuard = std::chrono::seconds(60);
// The service's name is appended to reach its key under HKEY_LOCAL_MACHINE.
constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

// Runs `systemd-analyze verify <unit>` and answers its exit code and everything it printed.
std::pair<int, std::string> VerifyUnit(const std::string& unitPath, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout goes to the output file, truncated first, and stderr is duplicated onto it, so the
  // printed text holds both streams.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> words = {"systemd-analyze", "verify", unitPath};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  // If spawning fails, status stays -1, which WIFEXITED rejects, so the answered code is -1.
  if (::posix_spawnp(&pid, "systemd-analyze", &actions, nullptr, argv.data(), environ) == 0) {
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(output);
  std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

class ServiceTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    // Before the fixture's first use of the clock, which reads the scale once.
    ::setenv("FRESHLINE_TIME_SCALE", "0.01", 1);
    HostRootTest::SetUp();
    // A random name keeps the services of separate tests and runs apart in the registry and the
    // run directory.
    m_name = "svc-" + testing::RandomName(8);
    // The peer's release file is this path plus ".release", which is the "controls.release" that
    // the tests and TearDown write.
    m_report = Root() + "/controls";
    Result<SC_HANDLE> manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(manager);
    m_manager = *manager;
  }

  void TearDown() override {
    // A service left running by a failed test is stopped and, if it ignores that, killed.
    if (m_service) {
      SERVICE_STATUS status;
      (void)ControlService(m_service, SERVICE_CONTROL_STOP, &status);
      // This releases a "stop"-mode peer held in stop-pending. An "ignore" peer is left to be
      // ended after its wait hint.
      WriteRootFile("controls.release", "");
      WaitForState(SERVICE_STOPPED);
      CloseServiceHandle(m_service);
    }
    CloseServiceHandle(m_manager);
    HostRootTest::TearDown();
  }

  // The words are the peer binary, the service name, the mode and the report file, which are the
  // three arguments service_peer requires after its own path.
  std::string PeerCommandLine(const std::string& mode) const {
    return JoinCommandLine(
        {testing::TestBinaryDirectory() + "/service_peer", m_name, mode, m_report});
  }

  // Registers the peer in `mode` and keeps the handle for the test.
  void Install(const std::string& mode, uint32_t startType = SERVICE_DEMAND_START) {
    Result<SC_HANDLE> service = CreateService(
        m_manager, m_name.c_str(), "Test service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
        startType, SERVICE_ERROR_IGNORE, PeerCommandLine(mode).c_str(), nullptr);
    ASSERT_TRUE(service) << service.error().Text();
    m_service = *service;
  }

  void InstallAndStart(const std::string& mode) {
    Install(mode);
    Status started = StartService(m_service);
    ASSERT_TRUE(started) << started.error().Text();
    // StartService returns before the peer reports running, so the test waits for SERVICE_RUNNING
    // before going on.
    ASSERT_EQ(WaitForState(SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  }

  // Queries until the service is in `state`; the last status read (a guard ends a hang).
  SERVICE_STATUS WaitForState(uint32_t state) const {
    SERVICE_STATUS status;
    const auto guard = std::chrono::steady_clock::now() + kGuard;
    // Polling stops on a failed query, on reaching the state, or at the guard, so callers must
    // check dwCurrentState of the returned status.
    while (QueryServiceStatus(m_service, &status) && status.dwCurrentState != state &&
           std::chrono::steady_clock::now() < guard) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
  }

  std::string m_name;
  std::string m_report;
  SC_HANDLE m_manager = nullptr;
  SC_HANDLE m_service = nullptr;
};

TEST_F(ServiceTest, RegistrationWritesTheRegistryAndAUnitThatSystemdAccepts) {
  // A program path with a blank and unit syntax characters, and arguments that need quoting.
  const std::string program = Root() + "/program files/peer%i$HOME.exe";
  // Copying the peer there makes the odd path name a real file in the unit the verifier checks.
  std::filesystem::create_directories(Root() + "/program files");
  std::filesystem::copy_file(testing::TestBinaryDirectory() + "/service_peer", program);
  struct Case {
    std::string name;
    std::string commandLine;
    uint32_t startType;
    const char* login;
  };
  // The auto case is there to check WantedBy=. The odd case carries a login and arguments with
  // quotes, percent signs, dollar signs and backslashes.
  const Case cases[] = {
      {m_name + "-auto", PeerCommandLine("stop"), SERVICE_AUTO_START, nullptr},
      {m_name + "-odd", JoinCommandLine({program, "a \"quoted\" %n $HOME", "back\\slash"}),
       SERVICE_DEMAND_START, "daemon"},
  };
  for (const Case& c : cases) {
    Result<SC_HANDLE> service =
        CreateService(m_manager, c.name.c_str(), "Shown name", SERVICE_ALL_ACCESS,
                      SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, c.startType,
                      SERVICE_ERROR_IGNORE, c.commandLine.c_str(), c.login);
    ASSERT_TRUE(service) << service.error().Text();
    CloseServiceHandle(*service);

    RegistryKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kServicesKey + c.name), ERROR_SUCCESS);
    std::string imagePath, displayName, objectName;
    uint32_t start = 0, type = 0;
    EXPECT_EQ(key.QueryString("ImagePath", &imagePath), ERROR_SUCCESS);
    EXPECT_EQ(imagePath, c.commandLine);
    EXPECT_EQ(key.QueryString("DisplayName", &displayName), ERROR_SUCCESS);
    EXPECT_EQ(displayName, "Shown name");
    EXPECT_EQ(key.QueryString("ObjectName", &objectName), ERROR_SUCCESS);
    // A null login is recorded as "LocalSystem".
    EXPECT_EQ(objectName, c.login ? c.login : "LocalSystem");
    EXPECT_EQ(key.QueryDword("Start", &start), ERROR_SUCCESS);
    EXPECT_EQ(start, c.startType);
    EXPECT_EQ(key.QueryDword("Type", &type), ERROR_SUCCESS);
    EXPECT_EQ(type, SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS);

    // The supervisor backend's unit files live under the host root's run/services, not in
    // /etc/systemd/system.
    const std::string unit = PathOf("run/services/" + c.name + ".service");
    ASSERT_TRUE(std::filesystem::exists(unit));
    const auto [exitCode, printed] = VerifyUnit(unit, Root() + "/verify.txt");
    // The verifier must exit 0 and print nothing; any warning fails the test and shows the unit's
    // text.
    EXPECT_EQ(exitCode, 0) << printed;
    EXPECT_EQ(printed, "") << ReadRootFile("run/services/" + c.name + ".service");
    // Only auto-start units carry WantedBy=.
    EXPECT_EQ(
        ReadRootFile("run/services/" + c.name + ".service").find("WantedBy=") != std::string::npos,
        c.startType == SERVICE_AUTO_START);
  }
}

TEST_F(ServiceTest, StartedServiceRunsUntilStoppedThroughStopPending) {
  InstallAndStart("stop");
  SERVICE_STATUS status;
  ASSERT_TRUE(QueryServiceStatus(m_service, &status));
  // The accepted controls are the peer's own, without SERVICE_ACCEPT_SHUTDOWN.
  EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE);
  // Starting a running service again is refused with ERROR_SERVICE_ALREADY_RUNNING.
  EXPECT_EQ(StartService(m_service).code(), ERROR_SERVICE_ALREADY_RUNNING);

  ASSERT_TRUE(ControlService(m_service, SERVICE_CONTROL_STOP, &status));
  // The control answers stop-pending at once, before the peer's own report has arrived.
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  // The service's own report carries its wait hint; it stays there until its work is done.
  status = WaitForState(SERVICE_STOP_PENDING);
  // Spinning continues until the peer's report, with its kLongStopHint of 600000, replaces the
  // earlier stop-pending that had no hint.
  while (status.dwWaitHint == 0 && QueryServiceStatus(m_service, &status)) {
  }
  EXPECT_EQ(status.dwWaitHint, 600000u);
  // While stop is pending, a repeated stop is refused.
  EXPECT_EQ(ControlService(m_service, SERVICE_CONTROL_STOP, &status).code(),
            ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  WriteRootFile("controls.release", "");
  status = WaitForState(SERVICE_STOPPED);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  // Only the stop, control 1, reached the peer; neither the queries nor the refused second stop
  // were delivered.
  EXPECT_EQ(ReadRootFile("controls"), "1\n");
  // Once stopped, a stop request answers ERROR_SERVICE_NOT_ACTIVE.
  EXPECT_EQ(ControlService(m_service, SERVICE_CONTROL_STOP, &status).code(),
            ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(ServiceTest, PauseAndContinueReachTheServiceAndItsReportedState) {
  InstallAndStart("stop");
  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(m_service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(WaitForState(SERVICE_PAUSED).dwCurrentState, SERVICE_PAUSED);
  ASSERT_TRUE(ControlService(m_service, SERVICE_CONTROL_CONTINUE, &status));
  EXPECT_EQ(WaitForState(SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // Pause (2) and continue (3) are appended in the order they were sent.
  EXPECT_EQ(ReadRootFile("controls"), "2\n3\n");
  // 77 names no control, so the request is refused with ERROR_INVALID_SERVICE_CONTROL.
  EXPECT_EQ(ControlService(m_service, 77, &status).code(), ERROR_INVALID_SERVICE_CONTROL);
}

TEST_F(ServiceTest, ServiceThatIgnoresStopIsKilledAfterItsWaitHint) {
  InstallAndStart("ignore");
  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(m_service, SERVICE_CONTROL_STOP, &status));
  // An "ignore" peer never reports stopped. The exit code ERROR_PROCESS_ABORTED tells this end
  // apart from a peer's own stop, which reports 0.
  status = WaitForState(SERVICE_STOPPED);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<uint32_t>(ERROR_PROCESS_ABORTED));
  EXPECT_EQ(ReadRootFile("controls"), "1\n");
}

TEST_F(ServiceTest, DeletedServiceIsGoneFromTheRegistryAndTheUnits) {
  Install("stop");
  // Registering the same name again fails while the first registration exists.
  EXPECT_EQ(CreateService(m_manager, m_name.c_str(), nullptr, SERVICE_ALL_ACCESS,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                          PeerCommandLine("stop").c_str(), nullptr)
                .code(),
            ERROR_SERVICE_EXISTS);
  ASSERT_TRUE(DeleteService(m_service));
  CloseServiceHandle(m_service);
  // The handle is cleared so that TearDown neither stops nor closes it again.
  m_service = nullptr;
  EXPECT_EQ(OpenService(m_manager, m_name.c_str(), SERVICE_ALL_ACCESS).code(),
            ERROR_SERVICE_DOES_NOT_EXIST);
  RegistryKey key;
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, kServicesKey + m_name), ERROR_FILE_NOT_FOUND);
  // Deletion removes both the registry key and the unit file.
  EXPECT_FALSE(std::filesystem::exists(PathOf("run/services/" + m_name + ".service")));
}

TEST_F(ServiceTest, RegistrationRefusesNamesAndProgramsItCannotKeep) {
  struct Case {
    std::string name;
    std::string commandLine;
    int32_t code;
  };
  const std::string peer = PeerCommandLine("stop");
  // An empty name, a slash, a blank and 201 characters are refused as names. A relative program
  // and a newline inside an argument are refused as parameters.
  const Case cases[] = {
      {"", peer, ERROR_INVALID_NAME},
      {"a/b", peer, ERROR_INVALID_NAME},
      {"two words", peer, ERROR_INVALID_NAME},
      {std::string(201, 'x'), peer, ERROR_INVALID_NAME},
      {m_name, "relative.exe", ERROR_INVALID_PARAMETER},
      {m_name, peer + " \"line\nend\"", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateService(m_manager, c.name.c_str(), nullptr, SERVICE_ALL_ACCESS,
                            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                            c.commandLine.c_str(), nullptr)
                  .code(),
              c.code)
        << c.name << " " << c.commandLine;
  }
  // None of the refused cases left a registration behind under m_name.
  EXPECT_EQ(OpenService(m_manager, m_name.c_str(), SERVICE_ALL_ACCESS).code(),
            ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(ServiceDispatcherTest, ProgramNotStartedByAManagerCannotDispatch) {
  ::unsetenv("NOTIFY_SOCKET");
  bool ran = false;
  EXPECT_EQ(StartServiceCtrlDispatcher({"name", [&ran](uint32_t, char**) { ran = true; }}).code(),
            ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform
