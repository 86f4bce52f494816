/*
 * Emulates Windows process handles on Linux. CreateProcess turns a command line into a spawn
 * request, starts the child through Spawn and registers a shared ProcessState, while OpenProcess
 * finds or makes a state for a running pid. Both process and thread handle objects hold a
 * shared_ptr to that state, and g_states maps each pid to a weak pointer so that handles to one
 * process share it. Waiting, exit codes, termination and suspension go through the state's pidfd
 * when the kernel gave one, else through kill and waitid.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/process_internal.h"

// Copied by CurrentEnvironment when CreateProcess is given no environment.
extern char** environ;

namespace platform {

// What every handle to one process shares. A child started here is collected when the last
// handle goes; until then it stays a zombie after its end, which keeps its exit code readable.
struct ProcessState {
  pid_t pid = 0;
  int pidfd = -1;              // -1 on kernels without process descriptors
  bool isChild = false;        // a child of this process: its exit code can be read
  bool collectsChild = false;  // started by CreateProcess here: collected by this state
  std::mutex lock;             // guards the fields below
  // Counts SuspendThread calls not yet matched by ResumeThread; only the step from 0 to 1 sends
  // SIGSTOP and only the step from 1 to 0 sends SIGCONT.
  uint32_t suspendCount = 0;
  // Set by TerminateProcess once its SIGKILL went out, so GetExitCodeProcess reports
  // terminationCode instead of 128 + 9 for that death.
  bool terminatedHere = false;
  uint32_t terminationCode = 0;

  ~ProcessState();
};

// What an HPROCESS points to; CloseHandle deletes it, which drops one reference to the shared
// state.
struct ProcessObject {
  std::shared_ptr<ProcessState> state;
};

// The thread handle has no state of its own: it shares the process's state, and its id equals the
// process id.
struct ThreadObject {
  std::shared_ptr<ProcessState> state;
};

namespace {

// What SuspendThread and ResumeThread answer when the handle is null or the signal cannot be sent.
constexpr uint32_t kFailedCount = 0xFFFFFFFF;

// A slash or backslash anywhere, or a colon as second character as in "C:x", makes the name a path
// that is not searched.
bool HasDirectoryPart(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos ||
         (name.size() >= 2 && name[1] == ':');
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The program for a name: a path when it has a directory part (or when `search` is false),
// else the first file of that name in the program directory or a directory of PATH.
Result<std::string> LocateProgram(std::string_view name, bool search) {
  if (name.empty()) return MakeError(ERROR_FILE_NOT_FOUND, "no program named");
  if (!search || HasDirectoryPart(name)) {
    std::string path = ResolvePath(name);
    if (::access(path.c_str(), F_OK) == 0) return path;
    const size_t slash = path.rfind('/');
    // The part up to and including the last slash, e.g. "/opt/app/" for "/opt/app/run", or the
    // current directory without a slash; an existing parent gives ERROR_FILE_NOT_FOUND, a missing
    // one ERROR_PATH_NOT_FOUND.
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return MakeError(IsDirectory(parent) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND,
                     "program not found: " + std::string(name));
  }
  // The program directory is searched before every PATH entry.
  std::vector<std::string> directories = {ProgramDirectory()};
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    // For PATH "/bin::/usr/bin" this yields "/bin", skips the empty entry, then takes "/usr/bin"
    // when no colon is left; a trailing colon ends the loop.
    const size_t colon = rest.find(':');
    // An empty entry would mean the current directory, which is not searched.
    if (colon != 0) directories.emplace_back(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  for (const std::string& directory : directories) {
    std::string candidate = ResolvePath(directory + "/" + std::string(name));
    // Unlike the path case, existence alone is not enough here: only a regular file counts, and
    // execute permission is not checked.
    if (IsRegularFile(candidate)) return candidate;
  }
  return MakeError(ERROR_FILE_NOT_FOUND, "program not found: " + std::string(name));
}

// A program file without any execute permission that starts like a program, and belongs to
// the caller, gets the owner's execute permission: Windows runs such a file as it is.
void GrantOwnerExecute(const std::string& program) {
  struct stat info {};
  if (::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 && info.st_uid == ::geteuid() &&
      StartsLikeProgram(program)) {
    ::chmod(program.c_str(), info.st_mode | S_IXUSR);
  }
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  // A null environ yields an empty list.
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

// A pidfd reaches the very process the state was made for even if its id is later reused; without
// one, kill goes by id.
bool SendSignal(const ProcessState& state, int signalNumber) {
  if (state.pidfd >= 0) {
    return ::syscall(SYS_pidfd_send_signal, state.pidfd, signalNumber, nullptr, 0) == 0;
  }
  return ::kill(state.pid, signalNumber) == 0;
}

// A pidfd turns readable when the process ends. For a child, waitid with WNOWAIT peeks at its end
// without collecting it, so the exit code stays readable; a failing waitid also counts as ended.
bool HasEnded(const ProcessState& state) {
  if (state.pidfd >= 0) {
    pollfd readable{state.pidfd, POLLIN, 0};
    return ::poll(&readable, 1, 0) > 0;
  }
  if (state.isChild) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(state.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
  }
  return ::kill(state.pid, 0) != 0 && errno == ESRCH;
}

// Guards the table of the states that handles hold, so that every handle to one process
// (from CreateProcess or OpenProcess) shares one state, as it shares one process object on
// Windows: exit code, termination code and suspend count.
std::mutex g_statesLock;
// Weak pointers never keep a state alive; the destructor erases an entry once it has expired.
std::map<pid_t, std::weak_ptr<ProcessState>> g_states;

// Reuses a live state only for OpenProcess; with startedHere a fresh state always replaces any
// entry for that id.
std::shared_ptr<ProcessState> StateOf(pid_t pid, bool startedHere) {
  std::lock_guard<std::mutex> guard(g_statesLock);
  if (!startedHere) {
    auto known = g_states.find(pid);
    std::shared_ptr<ProcessState> shared = known == g_states.end() ? nullptr : known->second.lock();
    // An ended process that this one did not start may have left its id to a new one.
    if (shared && (shared->isChild || !HasEnded(*shared))) return shared;
  }
  auto state = std::make_shared<ProcessState>();
  state->pid = pid;
  // Called directly: the C library of some systems declares these without C linkage.
  state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  char letter = 0;
  pid_t parent = 0;
  // An opened process whose parent in /proc is this process counts as a child, so waitid can read
  // its exit code, but only a state from CreateProcess collects it.
  state->isChild = startedHere || (process_detail::ReadProcessState(pid, &letter, &parent) &&
                                   parent == ::getpid());
  state->collectsChild = startedHere;
  g_states[pid] = state;
  return state;
}

// Ownership passes to the caller; CloseHandle takes it back into a unique_ptr and deletes it.
HPROCESS NewProcessHandle(std::shared_ptr<ProcessState> state) {
  return std::make_unique<ProcessObject>(ProcessObject{std::move(state)}).release();
}

HTHREAD NewThreadHandle(std::shared_ptr<ProcessState> state) {
  return std::make_unique<ThreadObject>(ThreadObject{std::move(state)}).release();
}

}  // namespace

// Runs when the last handle to the process goes.
ProcessState::~ProcessState() {
  if (collectsChild) {
    const pid_t child = pid;
    // An ended child is reaped at once without blocking; a running one gets a detached thread that
    // blocks in waitpid until it ends.
    if (HasEnded(*this)) {
      ::waitpid(child, nullptr, WNOHANG);
    } else {
      // Windows lets a child run on after its handles close; here someone must collect it.
      std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  // Erased only when expired: a newer state for a reused id may already stand in this entry.
  std::lock_guard<std::mutex> guard(g_statesLock);
  auto entry = g_states.find(pid);
  if (entry != g_states.end() && entry->second.expired()) g_states.erase(entry);
}

namespace process_detail {

// The command line's words become argv; the program is searched for by argv[0] unless
// applicationName names it, which is then taken as a path without searching.
Status CreateProcessWithCredentials(const char* applicationName, const char* commandLine,
                                    bool inheritHandles, uint32_t creationFlags,
                                    const std::vector<std::string>* environment,
                                    const char* currentDirectory, const Credentials* credentials,
                                    PROCESS_INFORMATION* information) {
  if (!information || (!applicationName && !commandLine)) {
    return MakeError(ERROR_INVALID_PARAMETER, "CreateProcess needs a program and a result");
  }
  SpawnRequest request;
  if (commandLine) request.arguments = SplitCommandLine(commandLine);
  if (request.arguments.empty()) {
    if (!applicationName) return MakeError(ERROR_INVALID_PARAMETER, "empty command line");
    request.arguments.emplace_back(applicationName);
  }
  // For commandLine "tool -x" and no application name, argv is {"tool", "-x"} and "tool" is looked
  // for in the program directory, then PATH.
  Result<std::string> program = applicationName ? LocateProgram(applicationName, false)
                                                : LocateProgram(request.arguments[0], true);
  if (!program) return program.error();
  request.program = std::move(*program);
  GrantOwnerExecute(request.program);
  // A null environment gives the child a copy of this process's current environment.
  request.environment = environment ? *environment : CurrentEnvironment();
  if (currentDirectory) request.directory = ResolvePath(currentDirectory);
  request.inheritHandles = inheritHandles;
  request.newProcessGroup = (creationFlags & CREATE_NEW_PROCESS_GROUP) != 0;
  request.detached = (creationFlags & DETACHED_PROCESS) != 0;
  request.suspended = (creationFlags & CREATE_SUSPENDED) != 0;
  request.credentials = credentials;
  Result<pid_t> pid = Spawn(request);
  if (!pid) return pid.error();
  // A new state marked for collection, replacing any entry left by an earlier process with the
  // same id.
  std::shared_ptr<ProcessState> state = StateOf(*pid, true);
  // Spawn has already waited until a suspended child stopped before exec, so the count starts at 1
  // and one ResumeThread sends SIGCONT.
  state->suspendCount = request.suspended ? 1 : 0;
  information->dwProcessId = static_cast<uint32_t>(*pid);
  information->dwThreadId = static_cast<uint32_t>(*pid);
  information->hThread = NewThreadHandle(state);
  information->hProcess = NewProcessHandle(std::move(state));
  return Ok{};
}

}  // namespace process_detail

Status CreateProcess(const char* applicationName, const char* commandLine, bool inheritHandles,
                     uint32_t creationFlags, const std::vector<std::string>* environment,
                     const char* currentDirectory, PROCESS_INFORMATION* information) {
  return process_detail::CreateProcessWithCredentials(applicationName, commandLine, inheritHandles,
                                                      creationFlags, environment, currentDirectory,
                                                      nullptr, information);
}

// True for a file starting with the four ELF magic bytes or with "#!"; an unreadable or shorter
// file is false.
bool StartsLikeProgram(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  char start[4] = {};
  const ssize_t got = ::read(descriptor, start, sizeof start);
  ::close(descriptor);
  return (got == 4 && std::string_view(start, 4) == "\177ELF") ||
         (got >= 2 && start[0] == '#' && start[1] == '!');
}

// Empty when no program of that name is found.
std::string FindProgram(std::string_view name) {
  Result<std::string> program = LocateProgram(name, true);
  return program ? *program : std::string();
}

// The directory goes before the old PATH, or becomes the whole PATH when that is unset or empty;
// later children see it through CurrentEnvironment.
bool PrependToPath(std::string_view directory) {
  std::string path = ToHostPath(directory);
  const char* old = std::getenv("PATH");
  if (old && *old) path += std::string(":") + old;
  return ::setenv("PATH", path.c_str(), 1) == 0;
}

// Access and inheritance arguments are ignored. Null for a pid of zero or below, which kill would
// take as a group, or when kill reports no such process; an EPERM from kill still gives a handle.
HPROCESS OpenProcess(uint32_t /*desiredAccess*/, bool /*inheritHandle*/, uint32_t processId) {
  const pid_t pid = static_cast<pid_t>(processId);
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return nullptr;
  return NewProcessHandle(StateOf(pid, false));
}

// False only for null; the shared state, and the collection of a child, go with the last handle.
bool CloseHandle(HPROCESS process) {
  std::unique_ptr<ProcessObject> owned(process);
  return owned != nullptr;
}

bool CloseHandle(HTHREAD thread) {
  std::unique_ptr<ThreadObject> owned(thread);
  return owned != nullptr;
}

uint32_t GetProcessId(HPROCESS process) {
  return process ? static_cast<uint32_t>(process->state->pid) : 0;
}

// WAIT_OBJECT_0 once the process ended, WAIT_TIMEOUT once the deadline passed, WAIT_FAILED for a
// null handle.
uint32_t WaitForSingleObject(HPROCESS process, uint32_t milliseconds) {
  if (!process) return WAIT_FAILED;
  const ProcessState& state = *process->state;
  using Clock = std::chrono::steady_clock;
  const bool forever = milliseconds == INFINITE;
  const Clock::time_point deadline = Clock::now() + RealDuration(forever ? 0 : milliseconds);
  // Without a process descriptor the end is polled every 10 ms.
  const int step = state.pidfd >= 0 ? INT_MAX : 10;
  pollfd readable{state.pidfd, POLLIN, 0};
  while (true) {
    if (HasEnded(state)) return WAIT_OBJECT_0;
    int timeout = step;
    if (!forever) {
      // Rounding up keeps the wait from ending early: 2.3 ms left gives a 3 ms poll, capped at 10
      // ms without a pidfd.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return WAIT_TIMEOUT;
      timeout = static_cast<int>(std::min<int64_t>(left.count(), step));
    } else if (state.pidfd >= 0) {
      // Forever with a pidfd: poll blocks until the pidfd turns readable; without one, a poll of
      // no descriptors just sleeps.
      timeout = -1;
    }
    ::poll(state.pidfd >= 0 ? &readable : nullptr, state.pidfd >= 0 ? 1 : 0, timeout);
  }
}

// A process that is not a child reports STILL_ACTIVE while it runs and false once it ended,
// because its code cannot be read.
bool GetExitCodeProcess(HPROCESS process, uint32_t* exitCode) {
  if (!process || !exitCode) return false;
  ProcessState& state = *process->state;
  if (!state.isChild) {
    if (HasEnded(state)) return false;
    *exitCode = STILL_ACTIVE;
    return true;
  }
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(state.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  std::lock_guard<std::mutex> guard(state.lock);
  // A signal death gives 128 plus the signal number, e.g. 143 for SIGTERM (15), unless
  // TerminateProcess sent the SIGKILL, which reports the code given to it.
  if (info.si_pid == 0) {
    *exitCode = STILL_ACTIVE;
  } else if (info.si_code == CLD_EXITED) {
    *exitCode = static_cast<uint32_t>(info.si_status);
  } else if (state.terminatedHere && info.si_status == SIGKILL) {
    *exitCode = state.terminationCode;
  } else {
    *exitCode = 128 + static_cast<uint32_t>(info.si_status);
  }
  return true;
}

// An ended process gives ERROR_ACCESS_DENIED; the code is stored only after the signal went out,
// under the lock GetExitCodeProcess also takes.
Status TerminateProcess(HPROCESS process, uint32_t exitCode) {
  if (!process) return MakeError(ERROR_INVALID_HANDLE, "TerminateProcess without a process");
  ProcessState& state = *process->state;
  const std::string context = "failed to end process " + std::to_string(state.pid);
  if (HasEnded(state)) return MakeError(ERROR_ACCESS_DENIED, context + ": it has ended");
  std::lock_guard<std::mutex> guard(state.lock);
  if (!SendSignal(state, SIGKILL)) {
    return MakeError(process_detail::WinErrorFromErrno(errno), context);
  }
  state.terminatedHere = true;
  state.terminationCode = exitCode;
  return Ok{};
}

// Returns the count before the call: going 0 to 1 stops the process, 1 to 2 only counts.
uint32_t SuspendThread(HTHREAD thread) {
  if (!thread) return kFailedCount;
  ProcessState& state = *thread->state;
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.suspendCount == 0 && !SendSignal(state, SIGSTOP)) return kFailedCount;
  return state.suspendCount++;
}

// Returns the previous count; a count of 0 stays 0 and returns 0 without a signal.
uint32_t ResumeThread(HTHREAD thread) {
  if (!thread) return kFailedCount;
  ProcessState& state = *thread->state;
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.suspendCount == 1 && !SendSignal(state, SIGCONT)) return kFailedCount;
  const uint32_t previous = state.suspendCount;
  if (state.suspendCount > 0) --state.suspendCount;
  return previous;
}

}  // namespace platform

namespace platform::process_detail {

// Waits without limit; an unreadable exit code fails like a non-zero one. Closing the process
// handle drops the last reference, whose destructor reaps the ended child.
Status RunToCompletion(const std::string& commandLine) {
  PROCESS_INFORMATION information;
  Status started =
      CreateProcess(nullptr, commandLine.c_str(), false, 0, nullptr, nullptr, &information);
  if (!started) return started;
  WaitForSingleObject(information.hProcess, INFINITE);
  uint32_t exitCode = 0;
  const bool known = GetExitCodeProcess(information.hProcess, &exitCode);
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  if (!known || exitCode != 0) {
    return MakeError(ERROR_INVALID_FUNCTION,
                     commandLine + " ended with " + std::to_string(exitCode));
  }
  return Ok{};
}

}  // namespace platform::process_detail
