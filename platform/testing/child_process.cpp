#include "platform/testing/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    m_pid = -1;
  }
}

ChildProcess::~ChildProcess() {
  if (m_pid > 0 && !m_reaped) {
    Kill(SIGKILL);
    Wait();
  }
}

int ChildProcess::Wait() {
  if (m_pid <= 0) return -1;
  if (!m_reaped) {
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
  return 128 + WTERMSIG(m_status);
}

void ChildProcess::Kill(int signalNumber) {
  if (m_pid > 0 && !m_reaped) ::kill(m_pid, signalNumber);
}

}  // namespace platform::testing
