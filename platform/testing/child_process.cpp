/*
 * Starts test programs as child processes, optionally as another account and with stdout and
 * stderr captured through a pipe, then signals, waits for and reaps them. Start takes the fork
 * path in StartAs when a login is given, because the child must change groups and ids before exec.
 * Otherwise it uses posix_spawn. Wait, WaitFor, Kill and the destructor share m_pid, m_reaped and
 * m_status: after the child is reaped, Kill does nothing and later waits return the stored code.
 * The file also reports why cross-account tests cannot run: not superuser, a missing test account,
 * or a program path other users cannot reach.
 */
#include "platform/testing/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/paths/paths.h"

extern char** environ;

namespace platform::testing {

namespace {

// Who a child becomes, read before the fork: the child may only make system calls.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

std::optional<Account> AccountOf(const std::string& login) {
  const passwd* entry = ::getpwnam(login.c_str());
  if (!entry) return std::nullopt;
  // The group list starts with room for 64 groups. getgrouplist fails when that is too small and
  // sets count to the number needed.
  Account account{entry->pw_uid, entry->pw_gid, std::vector<gid_t>(64)};
  int count = static_cast<int>(account.groups.size());
  if (::getgrouplist(login.c_str(), account.gid, account.groups.data(), &count) < 0) {
    // With 70 groups, for example, the first call fails with count 70, the vector grows to 70, and
    // the second call fills it.
    account.groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(login.c_str(), account.gid, account.groups.data(), &count) < 0) {
      return std::nullopt;
    }
  }
  // Trims the vector to the number of groups actually found.
  account.groups.resize(static_cast<size_t>(count));
  return account;
}

// Forks a child that takes the account's groups and ids, sends its output to `outputEnd`
// when one is given, and runs the program; -1 when the fork fails.
pid_t StartAs(const Account& account, const char* program, char* const* argv, int outputEnd) {
  const pid_t pid = ::fork();
  // The parent returns the child's pid, or -1 when the fork failed; only the child goes on.
  if (pid != 0) return pid;
  // A negative outputEnd means no capture. Otherwise both stdout and stderr become the pipe's
  // write end.
  const bool outputMoved = outputEnd < 0 || (::dup2(outputEnd, STDOUT_FILENO) >= 0 &&
                                             ::dup2(outputEnd, STDERR_FILENO) >= 0);
  // Groups and gid are set before uid, because after setuid drops the superuser the process can no
  // longer change them.
  if (outputMoved && ::setgroups(account.groups.size(), account.groups.data()) == 0 &&
      ::setgid(account.gid) == 0 && ::setuid(account.uid) == 0) {
    ::execve(program, argv, environ);
  }
  ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           Output output) {
  Start(program, arguments, {}, output);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& asLogin, Output output) {
  Start(program, arguments, asLogin, output);
}

void ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& asLogin, Output output) {
  std::optional<Account> account;
  // An unknown login makes Start return before starting anything.
  if (!asLogin.empty() && !(account = AccountOf(asLogin))) return;
  std::vector<char*> argv;
  // The strings in argv point into program and arguments, which outlive the spawn. The const_cast
  // only suits the exec interfaces.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  // The pipe is close-on-exec, so the read end is not inherited. The duplicates onto stdout and
  // stderr do not carry that flag, so the child keeps them.
  if (output == Output::kCaptured && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  if (account) {
    m_pid = StartAs(*account, program.c_str(), argv.data(), pipeEnds[1]);
  } else {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (output == Output::kCaptured) {
      ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
      ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    }
    // A failed posix_spawn leaves m_pid at -1, so Wait, Kill and the destructor do nothing.
    if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      m_pid = -1;
    }
    ::posix_spawn_file_actions_destroy(&actions);
  }
  if (output == Output::kCaptured) {
    ::close(pipeEnds[1]);
    m_output = pipeEnds[0];
  }
}

ChildProcess::~ChildProcess() {
  // A child still running when the object goes away is killed and reaped, so it does not outlive
  // the test.
  if (m_pid > 0 && !m_reaped) {
    Kill(SIGKILL);
    Wait();
  }
  if (m_output >= 0) ::close(m_output);
}

std::optional<std::string> ChildProcess::ReadOutputToEnd(std::chrono::milliseconds guard) {
  if (m_output < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + guard;
  std::string text;
  for (;;) {
    // The time left is recomputed on each pass, and a negative remainder is clamped to 0 so poll
    // returns at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{m_output, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char block[4096];
    const ssize_t got = ::read(m_output, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    // End of file returns all the text read so far; a read error gives nullopt. A poll that times
    // out or fails also gives nullopt.
    if (got <= 0) return got == 0 ? std::optional<std::string>(text) : std::nullopt;
    text.append(block, static_cast<size_t>(got));
  }
}

int ChildProcess::Wait() {
  if (m_pid <= 0) return -1;
  if (!m_reaped) {
    // waitpid is retried when a signal interrupts it. A second Wait reuses the stored status.
    while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
  }
  return ExitCode();
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  if (m_pid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!m_reaped) {
    // WNOHANG returns 0 while the child runs. The loop checks every 5 ms until the deadline, then
    // gives nullopt; a real error gives -1.
    const pid_t ended = ::waitpid(m_pid, &m_status, WNOHANG);
    if (ended == m_pid) {
      m_reaped = true;
    } else if (ended < 0 && errno != EINTR) {
      return -1;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return ExitCode();
}

int ChildProcess::ExitCode() const {
  if (WIFEXITED(m_status)) return WEXITSTATUS(m_status);
  // A child killed by a signal reports 128 plus the signal number, so SIGKILL, which is 9, gives
  // 137.
  return 128 + WTERMSIG(m_status);
}

void ChildProcess::Kill(int signalNumber) {
  // No signal is sent after reaping, because the pid may already belong to another process.
  if (m_pid > 0 && !m_reaped) ::kill(m_pid, signalNumber);
}

std::optional<uint32_t> UidOf(const std::string& login) {
  const passwd* entry = ::getpwnam(login.c_str());
  if (!entry) return std::nullopt;
  return entry->pw_uid;
}

namespace {

// The first directory on the way to the running program, or the program itself, that other
// users may not pass or run; "" when there is none. The test accounts own none of them and
// belong to none of their groups, so the bits for others decide.
std::string FirstPlaceClosedToOthers() {
  const std::string program = ProgramPath();
  // Searching from index 1 skips the root directory. For "/opt/t/prog" the prefixes checked are
  // "/opt", then "/opt/t", then the whole path when end becomes npos.
  for (size_t end = program.find('/', 1);; end = program.find('/', end + 1)) {
    const std::string place = program.substr(0, end);
    struct stat info {};
    // A path that cannot be stat'ed, or lacks the others-execute bit, is reported as closed.
    if (::stat(place.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return place;
    if (end == std::string::npos) return {};
  }
}

}  // namespace

std::string CrossAccountTestsUnavailable() {
  // Changing to another account's ids needs the superuser.
  if (::geteuid() != 0) return "needs the superuser to run children as other accounts";
  for (const char* login : {kTestPlainUser, kTestAdministrator}) {
    if (!UidOf(login)) return std::string("no account ") + login + " (scripts/setup-test-accounts)";
  }
  const std::string closed = FirstPlaceClosedToOthers();
  // If any directory or the program itself is closed to others, children running as the test
  // accounts could not exec it.
  if (!closed.empty()) return "the test accounts cannot reach the test programs: " + closed;
  return {};
}

}  // namespace platform::testing
