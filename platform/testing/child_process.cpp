#include "platform/testing/child_process.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
  Account account{entry->pw_uid, entry->pw_gid, std::vector<gid_t>(64)};
  int count = static_cast<int>(account.groups.size());
  if (::getgrouplist(login.c_str(), account.gid, account.groups.data(), &count) < 0) {
    account.groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(login.c_str(), account.gid, account.groups.data(), &count) < 0) {
      return std::nullopt;
    }
  }
  account.groups.resize(static_cast<size_t>(count));
  return account;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& asLogin) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  if (asLogin.empty()) {
    if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      m_pid = -1;
    }
    return;
  }
  const std::optional<Account> account = AccountOf(asLogin);
  if (!account) return;
  m_pid = ::fork();
  if (m_pid == 0) {
    if (::setgroups(account->groups.size(), account->groups.data()) == 0 &&
        ::setgid(account->gid) == 0 && ::setuid(account->uid) == 0) {
      ::execve(program.c_str(), argv.data(), environ);
    }
    ::_exit(127);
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
  if (WIFEXITED(m_status)) return WEXITSTATUS(m_status);
  return 128 + WTERMSIG(m_status);
}

void ChildProcess::Kill(int signalNumber) {
  if (m_pid > 0 && !m_reaped) ::kill(m_pid, signalNumber);
}

std::optional<uint32_t> UidOf(const std::string& login) {
  const passwd* entry = ::getpwnam(login.c_str());
  if (!entry) return std::nullopt;
  return entry->pw_uid;
}

std::string CrossAccountTestsUnavailable() {
  if (::geteuid() != 0) return "needs the superuser to run children as other accounts";
  for (const char* login : {kTestPlainUser, kTestAdministrator}) {
    if (!UidOf(login)) return std::string("no account ") + login + " (scripts/setup-test-accounts)";
  }
  return {};
}

}  // namespace platform::testing
