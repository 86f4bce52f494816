/*
 * Implements the supervisor program that manages one service. Run calls Prepare to take the
 * exclusive lock, clear the old status record, bind the notify and control sockets, and start the
 * program with a pidfd. It answers the starter with the resulting code, then polls the notify
 * socket, the control socket and the pidfd. Reports from the program's process update m_status,
 * which is then written to the status file. Control requests become signals, and a stop arms a
 * kill deadline that each reported wait hint pushes back. When the pidfd reports the exit, Finish
 * records the service stopped and removes its sockets.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stddef.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/identity/identity.h"
#include "platform/msgloop/local_socket.h"
#include "platform/paths/paths.h"
#include "platform/process/process_internal.h"
#include "platform/process/user_token.h"
#include "platform/service/service_backend.h"
#include "platform/service/service_notify.h"
#include "platform/service/supervisor.h"
#include "platform/service/supervisor_protocol.h"

extern char** environ;

namespace platform::service_detail {
namespace {

// The stop time of a service before it has reported a wait hint, in the suite's milliseconds.
constexpr uint32_t kDefaultStopTime = 20000;
constexpr size_t kLargestReport = 4096;

// Translates the current errno, so it must be called right after the failing call.
int32_t LastError() { return process_detail::WinErrorFromErrno(errno); }

// This process's environment with NOTIFY_SOCKET pointing at the supervisor.
std::vector<std::string> ProgramEnvironment(const std::string& notifyAddress) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    // Any inherited NOTIFY_SOCKET is dropped, so the program reports only to this supervisor.
    if (!std::string_view(*entry).starts_with("NOTIFY_SOCKET=")) environment.push_back(*entry);
  }
  environment.push_back("NOTIFY_SOCKET=" + notifyAddress);
  return environment;
}

// The user a service of `login` runs as, or ERROR_INVALID_PARAMETER for an unknown login.
Result<UserToken> TokenOfLogin(const std::string& login) {
  passwd* user = ::getpwnam(login.c_str());
  if (!user) return MakeError(ERROR_INVALID_PARAMETER, "no user " + login);
  UserToken token;
  token.uid = user->pw_uid;
  token.gid = user->pw_gid;
  // Room is made for 64 groups. If the user has more, getgrouplist fails and no supplementary
  // groups are assigned, leaving only the primary gid.
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(login.c_str(), user->pw_gid, groups.data(), &count) >= 0) {
    token.groups.assign(groups.begin(), groups.begin() + count);
  }
  token.workingDirectory = "/";
  return token;
}

bool MayControl(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  // The peer's credentials come from the kernel. Root, this process's effective user and
  // administrators may control.
  return peer.uid == 0 || peer.uid == ::geteuid() || IdentityOfUser(peer.uid).isAdministrator;
}

}  // namespace

Supervisor::~Supervisor() {
  // Descriptors still at -1 after an early failure in Prepare are skipped.
  for (int descriptor : {m_pidFd, m_control, m_notify, m_directoryFd, m_lock}) {
    if (descriptor >= 0) ::close(descriptor);
  }
  if (m_program.hThread) CloseHandle(m_program.hThread);
  if (m_program.hProcess) CloseHandle(m_program.hProcess);
}

int Supervisor::Run() {
  const int32_t prepared = Prepare();
  // The answer is sent on both failure and success. The starter blocks on it in the backend's
  // Start.
  Answer(prepared);
  if (prepared != ERROR_SUCCESS) return 1;
  while (true) {
    pollfd ready[] = {{m_notify, POLLIN, 0}, {m_control, POLLIN, 0}, {m_pidFd, POLLIN, 0}};
    int timeout = -1;
    // While a stop is pending, poll also wakes at the kill deadline. ceil keeps it from waking
    // just before the deadline (0.3 ms left waits 1 ms), and a deadline already passed gives 0.
    if (m_killDeadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*m_killDeadline - Clock::now());
      timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    if (::poll(ready, 3, timeout) < 0 && errno != EINTR) return 1;
    // The program's exit ends the loop at once, before any reports from the same wakeup are read.
    if (ready[2].revents) break;
    if (ready[0].revents) ReceiveReport();
    if (ready[1].revents) ServeControl();
    // SIGKILL is sent once per deadline. The deadline is then cleared, and the pidfd reports the
    // exit.
    if (m_killDeadline && Clock::now() >= *m_killDeadline) {
      ::kill(m_pid, SIGKILL);
      m_killDeadline.reset();
    }
  }
  Finish();
  return 0;
}

int32_t Supervisor::Prepare() {
  m_directory = SupervisorDirectory(m_request.name);
  if (!EnsureDirectory(m_directory)) return ERROR_ACCESS_DENIED;
  m_lock = ::open((m_directory + "/" + kLockFileName).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (m_lock < 0) return LastError();
  // A second supervisor for the same service fails here with ERROR_SERVICE_ALREADY_RUNNING.
  // Readers test the lock with a shared lock in SupervisorRuns, and it is held as long as m_lock
  // stays open.
  if (::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? ERROR_SERVICE_ALREADY_RUNNING : LastError();
  }
  // No record means "starting" to the readers until the program runs.
  std::remove((m_directory + "/" + kStatusFileName).c_str());
  // Socket addresses are built and stale sockets removed relative to this descriptor.
  m_directoryFd = ::open(m_directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (m_directoryFd < 0) return LastError();
  const int32_t bound = BindSockets();
  // The sockets are bound before the program starts, so its first report and the first control
  // request can reach them.
  return bound != ERROR_SUCCESS ? bound : StartProgram();
}

int32_t Supervisor::BindSockets() {
  m_notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  m_control = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_notify < 0 || m_control < 0) return LastError();
  const int on = 1;
  ::setsockopt(m_notify, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  const std::string notifyPath = m_directory + "/" + kNotifySocketName;
  sockaddr_un notifyAddress{};
  socklen_t notifySize = sizeof notifyAddress;
  // A path that fits in sun_path is bound as a file, after removing any stale socket from an
  // earlier run.
  if (notifyPath.size() < sizeof notifyAddress.sun_path) {
    ::unlinkat(m_directoryFd, kNotifySocketName, 0);
    notifyAddress = LocalSocketAddress(m_directoryFd, kNotifySocketName);
    m_notifyAddress = notifyPath;
  } else {
    // The program must reach the socket by its address alone; a deep root gets an abstract
    // one, which is safe because only the program's own process is listened to.
    const std::string name = "freshline-supervisor/" + std::to_string(::getpid());
    notifyAddress.sun_family = AF_UNIX;
    // sun_path[0] stays zero from the value initialization, which makes the address abstract. The
    // length counts the family, that zero and the name, with no terminator. The leading '@' of
    // m_notifyAddress is sd_notify's way of writing that zero.
    name.copy(notifyAddress.sun_path + 1, sizeof notifyAddress.sun_path - 2);
    notifySize = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    m_notifyAddress = "@" + name;
  }
  ::unlinkat(m_directoryFd, kControlSocketName, 0);
  const sockaddr_un controlAddress = LocalSocketAddress(m_directoryFd, kControlSocketName);
  if (::bind(m_notify, reinterpret_cast<const sockaddr*>(&notifyAddress), notifySize) != 0 ||
      ::bind(m_control, reinterpret_cast<const sockaddr*>(&controlAddress),
             sizeof controlAddress) != 0 ||
      ::listen(m_control, 8) != 0) {
    // Any bind or listen failure aborts Prepare with this code.
    return LastError();
  }
  // A service of another user reports, and administrators control; the checks are by
  // credentials, so the sockets may be reached by anyone.
  ::fchmodat(m_directoryFd, kControlSocketName, 0666, 0);
  // An abstract socket has no file whose mode could be set.
  if (m_notifyAddress.front() == '/') ::fchmodat(m_directoryFd, kNotifySocketName, 0666, 0);
  return ERROR_SUCCESS;
}

int32_t Supervisor::StartProgram() {
  const std::vector<std::string> environment = ProgramEnvironment(m_notifyAddress);
  const char* commandLine = m_request.commandLine.c_str();
  Status started = Ok{};
  if (m_request.login.empty()) {
    // Without a login the program runs as the supervisor's own user. Either way it inherits no
    // handles, starts in "/" and gets the adjusted environment.
    started = CreateProcess(nullptr, commandLine, false, 0, &environment, "/", &m_program);
  } else {
    Result<UserToken> token = TokenOfLogin(m_request.login);
    if (!token) return token.code();
    started =
        CreateProcessAsUser(*token, nullptr, commandLine, false, 0, &environment, "/", &m_program);
  }
  if (!started) return started.code();
  m_pid = static_cast<pid_t>(m_program.dwProcessId);
  // The pidfd becomes readable when the program ends, which is how the poll loop notices the exit.
  m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
  if (m_pidFd < 0) return LastError();
  // Start pending is recorded only once the program runs. Until then there is no record, which the
  // backend's Query also reads as starting.
  m_status.dwCurrentState = SERVICE_START_PENDING;
  Record();
  return ERROR_SUCCESS;
}

void Supervisor::Answer(int32_t code) {
  // The answer is sent only once: the descriptor is closed and cleared, so later calls do nothing.
  if (m_request.answerDescriptor < 0) return;
  [[maybe_unused]] ssize_t written = ::write(m_request.answerDescriptor, &code, sizeof code);
  ::close(m_request.answerDescriptor);
  m_request.answerDescriptor = -1;
}

void Supervisor::Record() {
  const std::string path = m_directory + "/" + kStatusFileName;
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << FormatNotifyMessage(m_status);
  }
  // The stream is closed by its scope before this rename, which replaces the record in one step so
  // readers never see a partial file.
  std::rename(temporary.c_str(), path.c_str());
}

void Supervisor::ReceiveReport() {
  char text[kLargestReport];
  // The buffer holds one SCM_CREDENTIALS control message, aligned as cmsghdr requires.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  // Drains every queued datagram and returns once the non-blocking receive fails. A report longer
  // than kLargestReport bytes is cut off at that size.
  while (true) {
    iovec part{text, sizeof text};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(m_notify, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0) return;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_type != SCM_CREDENTIALS) continue;
    ucred sender{};
    std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
    // Only the program's own process speaks for the service (NotifyAccess=main).
    if (sender.pid != m_pid) continue;
    // A malformed message is dropped whole and leaves m_status unchanged.
    if (!ApplyNotifyMessage(std::string_view(text, static_cast<size_t>(got)), &m_status)) continue;
    // A program that reports stopping on its own is treated as stopping. Later stop requests are
    // refused, and each nonzero wait hint it reports moves the kill deadline.
    if (m_status.dwCurrentState == SERVICE_STOP_PENDING) m_stopping = true;
    if (m_stopping && m_status.dwWaitHint > 0) ExtendStopDeadline();
    Record();
  }
}

void Supervisor::ServeControl() {
  // One connection is served per wakeup. Level-triggered poll wakes again for any that are still
  // waiting.
  const int connection = ::accept4(m_control, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  char request = 0;
  int32_t code = ERROR_ACCESS_DENIED;
  // An unauthorized peer gets ERROR_ACCESS_DENIED without its request being read. The four-byte
  // code is what the backend's ReadAnswer reads.
  if (MayControl(connection) && ::recv(connection, &request, 1, 0) == 1) code = Act(request);
  ::send(connection, &code, sizeof code, MSG_NOSIGNAL);
  ::close(connection);
}

int32_t Supervisor::Act(char request) {
  // Pause and continue are only forwarded as signals. The state changes when the program reports
  // it.
  if (request == kPauseRequest) return ::kill(m_pid, SIGUSR1) == 0 ? 0 : LastError();
  if (request == kContinueRequest) return ::kill(m_pid, SIGUSR2) == 0 ? 0 : LastError();
  if (request != kStopRequest) return ERROR_INVALID_SERVICE_CONTROL;
  // A second stop while stopping is refused, the same answer ControlService gives for a service in
  // stop pending.
  if (m_stopping) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  if (::kill(m_pid, SIGTERM) != 0) return LastError();
  m_stopping = true;
  // The hint is cleared so the deadline starts at kDefaultStopTime. Example: a later report with a
  // 5000 ms hint moves the deadline to 5 s of suite time from that report.
  m_status.dwCurrentState = SERVICE_STOP_PENDING;
  m_status.dwWaitHint = 0;
  ExtendStopDeadline();
  Record();
  return ERROR_SUCCESS;
}

void Supervisor::ExtendStopDeadline() {
  const uint32_t stopTime = m_status.dwWaitHint > 0 ? m_status.dwWaitHint : kDefaultStopTime;
  // Each extension counts from now, not from the previous deadline.
  m_killDeadline = Clock::now() + RealDuration(stopTime);
}

void Supervisor::Finish() {
  // The pidfd has already reported the exit; this waits on the process handle before the final
  // record.
  WaitForSingleObject(m_program.hProcess, INFINITE);
  // A program that ended without reporting stopped ended abnormally (killed or crashed).
  if (m_status.dwCurrentState != SERVICE_STOPPED) m_status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
  // The final record clears controls, checkpoint and hint. Exit codes the program reported are
  // kept, unless it ended without reporting stopped.
  m_status.dwCurrentState = SERVICE_STOPPED;
  m_status.dwControlsAccepted = 0;
  m_status.dwCheckPoint = 0;
  m_status.dwWaitHint = 0;
  Record();
  ::unlinkat(m_directoryFd, kControlSocketName, 0);
  // Only a notify socket bound to a path has a file to remove. The lock file and directory remain.
  if (m_notifyAddress.front() == '/') ::unlinkat(m_directoryFd, kNotifySocketName, 0);
}

}  // namespace platform::service_detail
