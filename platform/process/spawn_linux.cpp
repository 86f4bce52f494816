// Starting a child with fork and exec. Everything the child needs is prepared before the
// fork, because a child of a threaded process may only make async-signal-safe calls until it
// runs its program. A pipe that closes on exec tells the parent whether the program started.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/process/process_internal.h"

namespace platform::process_detail {
namespace {

// The step of the child that failed, sent with its errno through the report pipe.
enum class ChildStep : int32_t {
  kProcessGroup = 1,
  kCredentials = 2,
  kDirectory = 3,
  kExec = 4,
  kDetach = 5,
};

struct ChildReport {
  ChildStep step;
  int32_t error;
};

// What the child uses, as plain pointers made before the fork.
struct ChildPlan {
  const SpawnRequest* request;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int highestDescriptor;
  int nullDescriptor = -1;  // /dev/null, opened before the fork for a detached child
};

// Held from the creation of a report pipe until the parent has closed its writing end, so that
// no other child started meanwhile by this process holds that end open (a child stopped by
// CREATE_SUSPENDED would hold it until it runs, and the parent would wait for it).
std::mutex g_forkLock;

std::vector<char*> PointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

[[noreturn]] void FailChild(int reportDescriptor, ChildStep step) {
  const ChildReport report{step, errno};
  // The parent may have stopped reading (a suspended start); that must not kill the child.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  [[maybe_unused]] ssize_t written = ::write(reportDescriptor, &report, sizeof report);
  ::_exit(127);
}

void ResetSignals() {
  // Handlers end with exec anyway, but ignored signals and the blocked set would be inherited.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (signalNumber != SIGKILL && signalNumber != SIGSTOP) {
      ::sigaction(signalNumber, &standard, nullptr);
    }
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Leaves standard input, output and error (and the report pipe until exec) to the program.
void CloseOtherDescriptors(const ChildPlan& plan, int reportDescriptor) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int descriptor = 3; descriptor <= plan.highestDescriptor; ++descriptor) {
    if (descriptor != reportDescriptor) ::close(descriptor);
  }
}

// Gives the child /dev/null for its standard streams and a session of its own (which also
// makes it lead a new process group); false when a step failed.
bool Detach(int nullDescriptor) {
  for (int stream = 0; stream <= 2; ++stream) {
    // dup2 onto itself (a caller without that stream got it for /dev/null) keeps close-on-exec.
    const bool moved = stream == nullDescriptor ? ::fcntl(stream, F_SETFD, 0) == 0
                                                : ::dup2(nullDescriptor, stream) >= 0;
    if (!moved) return false;
  }
  return ::setsid() >= 0;
}

[[noreturn]] void RunChild(const ChildPlan& plan, int reportDescriptor) {
  const SpawnRequest& request = *plan.request;
  ResetSignals();
  if (request.detached) {
    if (!Detach(plan.nullDescriptor)) FailChild(reportDescriptor, ChildStep::kDetach);
  } else if (request.newProcessGroup && ::setpgid(0, 0) != 0) {
    FailChild(reportDescriptor, ChildStep::kProcessGroup);
  }
  if (const Credentials* credentials = request.credentials) {
    if (::setgroups(credentials->groups.size(), credentials->groups.data()) != 0 ||
        ::setgid(credentials->gid) != 0 || ::setuid(credentials->uid) != 0) {
      FailChild(reportDescriptor, ChildStep::kCredentials);
    }
  }
  // After the change of user, so that the directory is checked with the user's rights.
  if (!request.directory.empty() && ::chdir(request.directory.c_str()) != 0) {
    FailChild(reportDescriptor, ChildStep::kDirectory);
  }
  if (!request.inheritHandles) CloseOtherDescriptors(plan, reportDescriptor);
  if (request.suspended) ::raise(SIGSTOP);
  ::execve(request.program.c_str(), plan.argv.data(), plan.envp.data());
  FailChild(reportDescriptor, ChildStep::kExec);
}

int HighestDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65535;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) - 1;
}

Error ErrorOfStep(const ChildReport& report, const std::string& program) {
  int32_t code = WinErrorFromErrno(report.error);
  if (report.step == ChildStep::kDirectory && (report.error == ENOENT || report.error == ENOTDIR)) {
    code = ERROR_PATH_NOT_FOUND;
  }
  return MakeError(code, "failed to start " + program + " (step " +
                             std::to_string(static_cast<int>(report.step)) + ", errno " +
                             std::to_string(report.error) + ")");
}

// Reads the child's report; true when the child sent one (it failed and has been collected).
bool ReadReport(int descriptor, pid_t pid, ChildReport* report) {
  ssize_t got = 0;
  do {
    got = ::read(descriptor, report, sizeof *report);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof *report)) return false;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return true;
}

// Waits until a suspended child has stopped; true when it did, false when it ended first.
bool WaitUntilStopped(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED) < 0) {
    if (errno != EINTR) return false;
  }
  return info.si_code == CLD_STOPPED;
}

// The descriptor of /dev/null for a detached child, closed when the start is over.
class NullDescriptor {
 public:
  explicit NullDescriptor(bool wanted)
      : m_descriptor(wanted ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1) {}
  ~NullDescriptor() {
    if (m_descriptor >= 0) ::close(m_descriptor);
  }
  NullDescriptor(const NullDescriptor&) = delete;
  NullDescriptor& operator=(const NullDescriptor&) = delete;
  int Get() const { return m_descriptor; }

 private:
  const int m_descriptor;
};

}  // namespace

Result<pid_t> Spawn(const SpawnRequest& request) {
  const NullDescriptor devNull(request.detached);
  if (request.detached && devNull.Get() < 0) {
    return MakeError(WinErrorFromErrno(errno), "failed to open /dev/null for a detached child");
  }
  ChildPlan plan{&request, PointersTo(request.arguments), PointersTo(request.environment),
                 HighestDescriptorLimit(), devNull.Get()};
  int pipeEnds[2];
  std::unique_lock<std::mutex> forkGuard(g_forkLock);
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    return MakeError(WinErrorFromErrno(errno), "failed to create the start report pipe");
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    RunChild(plan, pipeEnds[1]);
  }
  const int forkError = errno;
  ::close(pipeEnds[1]);
  forkGuard.unlock();
  if (pid < 0) {
    ::close(pipeEnds[0]);
    return MakeError(WinErrorFromErrno(forkError), "failed to fork for " + request.program);
  }
  ChildReport report{};
  bool failed = false;
  if (request.suspended) {
    // A stopped child has not run its program yet, so there is nothing to read until it ends.
    failed = !WaitUntilStopped(pid);
    if (failed && !ReadReport(pipeEnds[0], pid, &report)) report = {ChildStep::kExec, ENOEXEC};
  } else {
    failed = ReadReport(pipeEnds[0], pid, &report);
  }
  ::close(pipeEnds[0]);
  if (failed) return ErrorOfStep(report, request.program);
  return pid;
}

int32_t WinErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
      return ERROR_BAD_FORMAT;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ESRCH:
      return ERROR_INVALID_HANDLE;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

}  // namespace platform::process_detail
