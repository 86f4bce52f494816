// Supervisor: the layer's service manager for one service where systemd does not run it
// (service.h). The program freshline-supervisor runs one, detached from its starter:
//   freshline-supervisor <name> <login or ""> <command line> <answer descriptor>
// It takes the service's lock in <root>/run/services/<name>, starts the command line (as the
// login's user when one is given) with NOTIFY_SOCKET at its "notify" socket, answers 0 or an
// error code on the answer descriptor once the program runs, and records every report of the
// program's own process in "status". Requests on "control" (root, administrators and the
// supervisor's own user) become SIGTERM, SIGUSR1 and SIGUSR2; after a stop the program is
// killed when its last wait hint (20 s of the suite's time before any) passes without a
// report. When the program ends the supervisor records it stopped and ends too.
// Single-threaded: everything happens in Run's poll loop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/process/process.h"
#include "platform/service/service.h"

namespace platform::service_detail {

struct SupervisorRequest {
  std::string name;
  std::string login;  // "" runs as the supervisor's own user
  std::string commandLine;
  int answerDescriptor = -1;
};

class Supervisor {
 public:
  explicit Supervisor(SupervisorRequest request) : m_request(std::move(request)) {}
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Starts the service and supervises it until it ends; the process's exit code.
  int Run();

 private:
  using Clock = std::chrono::steady_clock;

  int32_t Prepare();
  int32_t BindSockets();
  int32_t StartProgram();
  void Answer(int32_t code);
  void Record();
  void ReceiveReport();
  void ServeControl();
  int32_t Act(char request);
  void ExtendStopDeadline();
  void Finish();

  SupervisorRequest m_request;
  std::string m_directory;
  int m_lock = -1;
  int m_directoryFd = -1;
  int m_notify = -1;
  int m_control = -1;
  std::string m_notifyAddress;  // NOTIFY_SOCKET as the program gets it
  PROCESS_INFORMATION m_program;
  pid_t m_pid = 0;
  int m_pidFd = -1;
  SERVICE_STATUS m_status;
  bool m_stopping = false;
  std::optional<Clock::time_point> m_killDeadline;
};

}  // namespace platform::service_detail
