// The supervisor backend's side in the controlling process: it starts a supervisor program per
// service, talks to it through <dir>/control and reads the state it records in <dir>/status.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/msgloop/local_socket.h"
#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/service/service_backend.h"
#include "platform/service/service_notify.h"
#include "platform/service/supervisor_protocol.h"

namespace platform::service_detail {
namespace {

// The supervisor program lies beside the layer's library, in the build tree as installed.
std::string SupervisorProgram() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&MakeSupervisorBackend), &info) == 0 || !info.dli_fname) {
    return "";
  }
  const std::string library = info.dli_fname;
  return library.substr(0, library.rfind('/') + 1) + kSupervisorProgramName;
}

// Reads the supervisor's answer: an error code, 0 for success. A supervisor that ended
// without one could not start the service.
int32_t ReadAnswer(int descriptor) {
  int32_t code = ERROR_PROCESS_ABORTED;
  ssize_t got = 0;
  do {
    got = ::read(descriptor, &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  return got == sizeof code ? code : ERROR_PROCESS_ABORTED;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// True while a supervisor holds the service's lock.
bool SupervisorRuns(const std::string& directory) {
  const int lock = ::open((directory + "/" + kLockFileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (lock < 0) return false;
  const bool held = ::flock(lock, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(lock);
  return held;
}

class SupervisorBackend : public ServiceBackend {
 public:
  std::string UnitPath(const std::string& name) const override {
    return RunDirectory() + "/services/" + name + ".service";
  }
  Status AfterInstall(const ServiceConfig&) override { return Ok{}; }
  Status BeforeUninstall(const ServiceConfig&) override { return Ok{}; }

  Status Start(const ServiceConfig& config) override {
    const std::string program = SupervisorProgram();
    int answer[2];
    if (program.empty() || ::pipe2(answer, O_CLOEXEC) != 0) {
      return MakeError(ERROR_FILE_NOT_FOUND, "no supervisor for service " + config.name);
    }
    // Only the supervisor inherits the answer's writing end: children started without
    // inherited handles close everything but the standard descriptors.
    ::fcntl(answer[1], F_SETFD, 0);
    const std::string commandLine = JoinCommandLine(
        {program, config.name, ServiceLogin(config), config.imagePath, std::to_string(answer[1])});
    PROCESS_INFORMATION information;
    Status started = CreateProcess(nullptr, commandLine.c_str(), true, CREATE_NEW_PROCESS_GROUP,
                                   nullptr, nullptr, &information);
    ::close(answer[1]);
    if (!started) {
      ::close(answer[0]);
      return started;
    }
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    const int32_t code = ReadAnswer(answer[0]);
    ::close(answer[0]);
    if (code != ERROR_SUCCESS) return MakeError(code, "failed to start service " + config.name);
    return Ok{};
  }

  Status Control(const ServiceConfig& config, uint32_t control) override {
    const std::string directory = SupervisorDirectory(config.name);
    const int directoryFd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int socketFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    int32_t code = ERROR_SERVICE_NOT_ACTIVE;
    if (directoryFd >= 0 && socketFd >= 0) {
      const sockaddr_un address = LocalSocketAddress(directoryFd, kControlSocketName);
      const char request = RequestOfControl(control);
      if (::connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
          ::send(socketFd, &request, 1, MSG_NOSIGNAL) == 1) {
        code = ReadAnswer(socketFd);
      }
    }
    if (socketFd >= 0) ::close(socketFd);
    if (directoryFd >= 0) ::close(directoryFd);
    if (code != ERROR_SUCCESS) return MakeError(code, "failed to control service " + config.name);
    return Ok{};
  }

  Result<SERVICE_STATUS> Query(const ServiceConfig& config) override {
    const std::string directory = SupervisorDirectory(config.name);
    const bool runs = SupervisorRuns(directory);
    const std::string record = ReadText(directory + "/" + kStatusFileName);
    SERVICE_STATUS status;
    ApplyNotifyMessage(record, &status);
    if (runs && record.empty()) {
      // The supervisor removes the last run's record before it starts the program.
      status.dwCurrentState = SERVICE_START_PENDING;
    } else if (!runs && status.dwCurrentState != SERVICE_STOPPED) {
      // The supervisor itself was killed.
      status = SERVICE_STATUS{};
      status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    }
    return status;
  }
};

}  // namespace

std::string SupervisorDirectory(const std::string& name) {
  return RunDirectory() + "/services/" + name;
}

std::unique_ptr<ServiceBackend> MakeSupervisorBackend() {
  return std::make_unique<SupervisorBackend>();
}

}  // namespace platform::service_detail
