#include "platform/testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace platform::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           Output output) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (output == Output::kCaptured) {
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  }
  if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    m_pid = -1;
  }
  ::posix_spawn_file_actions_destroy(&actions);
  if (output == Output::kCaptured) {
    ::close(pipeEnds[1]);
    m_output = pipeEnds[0];
  }
}

ChildProcess::~ChildProcess() {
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{m_output, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char block[4096];
    const ssize_t got = ::read(m_output, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0 ? std::optional<std::string>(text) : std::nullopt;
    text.append(block, static_cast<size_t>(got));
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
