// ChildProcess: starts a helper program for multi-process tests (no shell), waits for it,
// kills it. Used by the layer's own tests before and beside platform/process. The child may
// run as another account (the test must be the superuser): it takes that user's id, primary
// group and groups before the program starts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

class ChildProcess {
 public:
  // Where the child's standard output and error go: the test's own, or one pipe that the
  // test reads (ReadOutputToEnd).
  enum class Output { kInherited, kCaptured };

  // Starts `program` with `arguments` (argv[0] is the program) and the test's environment.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               Output output = Output::kInherited);
  // The same as the user `asLogin` (the test must be the superuser).
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& asLogin, Output output = Output::kInherited);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // Waits for the end; the exit code, or 128 + signal number when a signal ended it.
  int Wait();
  // Waits at most `limit` (a hang guard); the exit code as Wait, or nullopt when the child
  // still runs.
  std::optional<int> WaitFor(std::chrono::milliseconds limit);
  void Kill(int signalNumber);
  // With captured output: everything the child and whoever shares its output wrote, once the
  // last writer has closed it; nothing when `guard` passed first (a writer kept it open).
  std::optional<std::string> ReadOutputToEnd(
      std::chrono::milliseconds guard = std::chrono::seconds(60));

 private:
  void Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& asLogin, Output output);
  int ExitCode() const;  // of a reaped child

  pid_t m_pid = -1;
  int m_output = -1;  // the reading end of the captured output
  bool m_reaped = false;
  int m_status = 0;
};

// The accounts the cross-account tests run their children as, made by
// scripts/setup-test-accounts: a plain user and a member of the administrators group.
inline constexpr const char* kTestPlainUser = "freshline-user";
inline constexpr const char* kTestAdministrator = "freshline-admin";

// The uid of a login; none when the account does not exist.
std::optional<uint32_t> UidOf(const std::string& login);

// Why a cross-account test cannot run here, or "" when it can: it must be the superuser, the
// test accounts must exist, and they must be able to run the test's own programs (a build in a
// directory closed to other users, such as a home directory of mode 0700, is out of their
// reach).
std::string CrossAccountTestsUnavailable();

}  // namespace platform::testing
