// Reading the reports of process_test_helper, for the process and shell tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/user_token.h"

namespace platform::testing {

struct HelperReport {
  bool found = false;
  std::vector<std::string> arguments;
  std::string commandLine;
  uint32_t pid = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string groups;
  uint32_t processGroup = 0;
  std::string directory;
  std::vector<std::string> environment;
  std::vector<int> descriptors;
  bool admin = false;
  bool shutdownPrivilege = false;

  bool HasEnvironment(const std::string& entry) const;
};

// Processes a test starts as some user; EndAll (or the destructor) kills and collects them.
class StartedProcesses {
 public:
  StartedProcesses() = default;
  ~StartedProcesses() { EndAll(); }
  StartedProcesses(const StartedProcesses&) = delete;
  StartedProcesses& operator=(const StartedProcesses&) = delete;

  // CreateProcessAsUser with the token's environment and directory; a failure fails the test
  // and answers empty handles.
  PROCESS_INFORMATION StartAs(const UserToken& token, const std::string& commandLine);
  // Takes over a process started otherwise.
  void Keep(const PROCESS_INFORMATION& started) { m_started.push_back(started); }
  void EndAll();

 private:
  std::vector<PROCESS_INFORMATION> m_started;
};

// The helper program in the test binary directory.
std::string HelperProgram();

// Copies the helper to `path` (parents created, executable for everyone).
bool CopyHelper(const std::string& path);

// Reads a report; `found` is false when there is none.
HelperReport ReadHelperReport(const std::string& path);

// The complete reports of a folder, ordered by their arguments.
std::vector<HelperReport> ReadHelperReports(const std::string& directory);

// Waits (up to 30 s) until a folder holds `count` complete reports; true when it does.
bool WaitForReports(const std::string& directory, size_t count);

// Waits (up to 30 s) until a file exists; true when it does.
bool WaitForFile(const std::string& path);

// Waits (up to 30 s) until the process has the state letter from /proc ('T' stopped).
bool WaitForProcessState(pid_t pid, char state);

// Waits (up to 30 s) until the process is gone from /proc (collected, not a zombie).
bool WaitUntilCollected(pid_t pid);

}  // namespace platform::testing
