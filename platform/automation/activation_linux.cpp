#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/automation/automation_client.h"
#include "platform/automation/class_socket.h"
#include "platform/automation/client_connection.h"
#include "platform/automation/com_registration.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"

namespace platform {
namespace {

// How long a started server may take until it listens, in the suite's milliseconds.
constexpr uint32_t kServerStartTimeoutMs = 20000;
// Looks at the socket this often while a server starts (real time: the wait is short).
constexpr auto kFirstPollInterval = std::chrono::milliseconds(1);
constexpr auto kLongestPollInterval = std::chrono::milliseconds(50);

// The file name of the program a command line starts.
std::string ProgramBaseName(const std::string& commandLine) {
  const std::vector<std::string> arguments = SplitCommandLine(commandLine);
  if (arguments.empty()) return {};
  const std::string& program = arguments.front();
  const size_t separator = FindLastSeparator(program);
  return separator == std::string::npos ? program : program.substr(separator + 1);
}

// True when a process of that program, other than this one, runs: a server that may still
// start listening.
bool OtherServerRuns(const std::string& baseName) {
  std::vector<uint32_t> processIds;
  if (!EnumProcesses(&processIds)) return false;
  const uint32_t self = static_cast<uint32_t>(::getpid());
  return std::any_of(processIds.begin(), processIds.end(), [&](uint32_t processId) {
    return processId != self && EqualsIgnoreCase(GetProcessBaseName(processId), baseName);
  });
}

class ProcessHandle {
 public:
  explicit ProcessHandle(HPROCESS process) : m_process(process) {}
  ~ProcessHandle() { CloseHandle(m_process); }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  bool Ended() const { return WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0; }
  // True once the process has ended with a non-zero exit code: it failed to start. A server
  // that gives way to another instance of itself ends with 0.
  bool Failed() const {
    uint32_t exitCode = 0;
    return Ended() && GetExitCodeProcess(m_process, &exitCode) && exitCode != 0;
  }

 private:
  HPROCESS m_process;
};

// Starts the class's server and creates the instance once it listens.
Result<RemoteObjectPtr> StartServerAndCreate(const std::string& clsid, const std::string& command) {
  const std::string commandLine = command + " -Embedding";
  PROCESS_INFORMATION started;
  // Detached: a session of its own, so a signal to the client's group (an interrupted script)
  // spares it, and none of the client's standard streams, so a caller that reads the client's
  // output to its end does not wait for the server as well.
  const Status run = CreateProcess(nullptr, commandLine.c_str(), false, DETACHED_PROCESS, nullptr,
                                   nullptr, &started);
  if (!run) {
    return MakeError(CO_E_SERVER_EXEC_FAILURE,
                     "cannot start " + command + ": " + run.error().Text());
  }
  CloseHandle(started.hThread);
  const ProcessHandle server(started.hProcess);
  const std::string baseName = ProgramBaseName(command);
  const auto deadline = std::chrono::steady_clock::now() + RealDuration(kServerStartTimeoutMs);
  auto interval =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFirstPollInterval);
  for (;;) {
    Result<RemoteObjectPtr> created = CreateObjectFromRunningServer(clsid);
    if (created || created.code() != ERROR_FILE_NOT_FOUND) return created;
    // Our server may have ended because another instance runs (its single-instance rule):
    // that one is waited for while it lives. A server that failed waits for nobody.
    if (server.Failed() || (server.Ended() && !OtherServerRuns(baseName))) {
      return MakeError(CO_E_SERVER_EXEC_FAILURE, command + " ended without serving " + clsid);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return MakeError(CO_E_SERVER_EXEC_FAILURE, command + " did not serve " + clsid + " in time");
    }
    std::this_thread::sleep_for(interval);
    interval = std::min<std::chrono::steady_clock::duration>(interval * 2, kLongestPollInterval);
  }
}

}  // namespace

Result<RemoteObjectPtr> CreateObjectFromRunningServer(const std::string& clsid) {
  Result<int> fd = ConnectClassSocket(HostRoot(), clsid);
  if (!fd) return fd.error();
  auto connection = std::make_shared<ClientConnection>(*fd);
  Frame request;
  request.kind = FrameKind::kCreate;
  Result<Frame> reply = connection->Call(std::move(request));
  if (!reply) return reply.error();
  if (reply->hresult != S_OK) {
    return MakeError(reply->hresult, "the server of " + clsid + " made no instance");
  }
  if (reply->values.size() != 1 || reply->values[0].Type() != VT_DISPATCH ||
      reply->values[0].Object() == 0) {
    return MakeError(RPC_E_SERVER_DIED, "the server of " + clsid + " answered out of protocol");
  }
  return std::make_shared<RemoteObject>(connection, reply->values[0].Object());
}

Result<RemoteObjectPtr> CreateObject(std::string_view progId) {
  Result<std::string> clsid = ClsidFromProgId(progId);
  if (!clsid) return clsid.error();
  Result<RemoteObjectPtr> running = CreateObjectFromRunningServer(*clsid);
  if (running || running.code() != ERROR_FILE_NOT_FOUND) return running;
  Result<std::string> command = LocalServerCommand(*clsid);
  if (!command) return command.error();
  return StartServerAndCreate(*clsid, *command);
}

}  // namespace platform
