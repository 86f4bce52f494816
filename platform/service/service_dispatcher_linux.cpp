// The service program's side: the dispatcher, the control handler and the reports.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/service/service.h"
#include "platform/service/service_notify.h"

namespace platform {
namespace {

// The only handle RegisterServiceCtrlHandler gives out, and the only one SetServiceStatus accepts,
// so one process serves one service at a time.
constexpr SERVICE_STATUS_HANDLE kServiceStatusHandle = 1;
// These signals get handlers for as long as the dispatcher runs. ControlOfSignal maps SIGTERM to
// stop or shutdown, SIGUSR1 to pause and SIGUSR2 to continue.
constexpr int kControlSignals[] = {SIGTERM, SIGUSR1, SIGUSR2};

// The one service of this process, guarded by g_serviceLock.
struct RunningService {
  // Set from the start of StartServiceCtrlDispatcher until its end. While it is false, registering
  // a handler and reporting a status both fail.
  bool dispatching = false;
  std::string name;
  HandlerFunction handler;
  // Its dwControlsAccepted decides which signals reach the handler. Its state decides whether the
  // dispatcher sends a final stop at the end.
  SERVICE_STATUS lastStatus;
};
std::mutex g_serviceLock;
RunningService g_service;

// The writing end of the pipe that carries control signals to the dispatcher; set before the
// signal handlers are installed and cleared after they are removed.
int g_signalPipeWriteEnd = -1;

// Runs in signal context, so it only writes the signal number as one byte to the non-blocking
// pipe. It restores errno so that the interrupted code keeps its own. If the pipe is full, the
// byte is lost.
void ForwardControlSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] ssize_t written = ::write(g_signalPipeWriteEnd, &number, 1);
  errno = savedErrno;
}

void SetControlSignalHandlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // SA_RESTART makes slow calls on the service's threads resume after a control signal instead of
  // failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kControlSignals) ::sigaction(signalNumber, &action, nullptr);
}

// The control a signal stands for, or 0 when the service does not accept it.
uint32_t ControlOfSignal(int signalNumber, uint32_t accepted) {
  // Example: with only SERVICE_ACCEPT_SHUTDOWN accepted, SIGTERM gives SERVICE_CONTROL_SHUTDOWN.
  // With nothing accepted, it gives 0 and the signal is dropped.
  if (signalNumber == SIGTERM) {
    if (accepted & SERVICE_ACCEPT_STOP) return SERVICE_CONTROL_STOP;
    return (accepted & SERVICE_ACCEPT_SHUTDOWN) ? SERVICE_CONTROL_SHUTDOWN : 0;
  }
  if (!(accepted & SERVICE_ACCEPT_PAUSE_CONTINUE)) return 0;
  return signalNumber == SIGUSR1 ? SERVICE_CONTROL_PAUSE : SERVICE_CONTROL_CONTINUE;
}

void DeliverControlSignal(int signalNumber) {
  HandlerFunction handler;
  uint32_t control = 0;
  {
    // Both values are copied under the lock and the handler is called outside it. This lets a
    // handler call SetServiceStatus, which takes the same lock.
    std::lock_guard<std::mutex> guard(g_serviceLock);
    handler = g_service.handler;
    control = ControlOfSignal(signalNumber, g_service.lastStatus.dwControlsAccepted);
  }
  if (handler && control != 0) handler(control);
}

// Delivers controls until the service main has ended (its end is written to `mainEnded`).
void DispatchControls(int signalPipe, int mainEnded) {
  while (true) {
    pollfd ready[] = {{signalPipe, POLLIN, 0}, {mainEnded, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
    // The end of the main takes precedence, so signals still queued when it returns are never
    // delivered.
    if (ready[1].revents) return;
    unsigned char signalNumber = 0;
    // The pipe is non-blocking, so once it is drained read fails and the loop goes back to poll.
    while (ready[0].revents && ::read(signalPipe, &signalNumber, 1) == 1) {
      DeliverControlSignal(signalNumber);
    }
  }
}

}  // namespace

Status StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY& service) {
  if (service.serviceName.empty() || !service.serviceMain) {
    return MakeError(ERROR_INVALID_PARAMETER, "a service needs a name and a main");
  }
  // Both systemd and the supervisor set NOTIFY_SOCKET. Without it, status reports would have
  // nowhere to go.
  const char* notifySocket = std::getenv("NOTIFY_SOCKET");
  if (!notifySocket || !*notifySocket) {
    return MakeError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "no service manager started us");
  }
  {
    std::lock_guard<std::mutex> guard(g_serviceLock);
    if (g_service.dispatching) {
      return MakeError(ERROR_SERVICE_ALREADY_RUNNING, "the dispatcher runs already");
    }
    // Clears the handler and status left over from any earlier run.
    g_service = RunningService{true, service.serviceName, {}, {}};
  }
  int signalPipe[2];
  const int mainEnded = ::eventfd(0, EFD_CLOEXEC);
  // On failure the dispatching flag is cleared again, so a later call can try once more.
  if (mainEnded < 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (mainEnded >= 0) ::close(mainEnded);
    std::lock_guard<std::mutex> guard(g_serviceLock);
    g_service.dispatching = false;
    return MakeError(ERROR_NOT_ENOUGH_MEMORY, "failed to make the dispatcher's descriptors");
  }
  // This must be set before the handlers go in, or a signal arriving in between would write to
  // descriptor -1.
  g_signalPipeWriteEnd = signalPipe[1];
  SetControlSignalHandlers(ForwardControlSignal);
  // The main runs on its own thread while this one delivers controls. Capturing `service` by
  // reference is valid because the join below comes before return. The main gets argc 1, with its
  // name as the only argument.
  std::thread serviceThread([&service, mainEnded] {
    std::string name = service.serviceName;
    std::vector<char*> argv{name.data(), nullptr};
    service.serviceMain(1, argv.data());
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(mainEnded, &one, sizeof one);
  });
  DispatchControls(signalPipe[0], mainEnded);
  serviceThread.join();
  // The handlers are restored only after the join and before the descriptors are closed. This way
  // no handler writes to a closed or reused descriptor.
  SetControlSignalHandlers(SIG_DFL);
  g_signalPipeWriteEnd = -1;
  for (int descriptor : {signalPipe[0], signalPipe[1], mainEnded}) ::close(descriptor);
  SERVICE_STATUS last;
  {
    std::lock_guard<std::mutex> guard(g_serviceLock);
    last = g_service.lastStatus;
    // Clearing the record lets another dispatcher start, and makes later registrations and status
    // reports fail.
    g_service = RunningService{};
  }
  if (last.dwCurrentState != SERVICE_STOPPED) {
    // A main that returned without saying so has stopped all the same.
    last = SERVICE_STATUS{};
    sd_notify(0, service_detail::FormatNotifyMessage(last).c_str());
  }
  return Ok{};
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char* serviceName, HandlerFunction handler) {
  std::lock_guard<std::mutex> guard(g_serviceLock);
  // Names are compared without regard to case. A null name, a different name, or no running
  // dispatcher all give 0.
  if (!g_service.dispatching || !serviceName || !EqualsIgnoreCase(serviceName, g_service.name)) {
    return 0;
  }
  g_service.handler = std::move(handler);
  return kServiceStatusHandle;
}

Status SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status) {
  {
    std::lock_guard<std::mutex> guard(g_serviceLock);
    if (handle != kServiceStatusHandle || !g_service.dispatching) {
      return MakeError(ERROR_INVALID_HANDLE, "no service reports through this handle");
    }
    // The status is recorded before sd_notify, so signal mapping follows the new accepted controls
    // even if the notification fails.
    g_service.lastStatus = status;
  }
  // sd_notify returns 0 when there is no NOTIFY_SOCKET and a negative value on error. Both are
  // treated as a lost manager.
  if (sd_notify(0, service_detail::FormatNotifyMessage(status).c_str()) <= 0) {
    return MakeError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "the service manager is gone");
  }
  return Ok{};
}

}  // namespace platform
