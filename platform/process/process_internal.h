// What the process facility's files share among themselves; not for callers.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/result.h"

namespace platform::process_detail {

// The user and groups a child takes before it runs its program.
struct Credentials {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// One child to start: the program file, its arguments (argv[0] first), its environment, and
// how it starts.
struct SpawnRequest {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string directory;  // "" keeps the caller's
  bool inheritHandles = false;
  bool newProcessGroup = false;
  bool detached = false;  // standard streams on /dev/null, a session of its own
  bool suspended = false;
  const Credentials* credentials = nullptr;  // null keeps the caller's
};

// Starts the child and answers its process id once it runs its program (or, when suspended,
// once it has stopped before running it); a step that fails in the child is reported here.
Result<pid_t> Spawn(const SpawnRequest& request);

// CreateProcess with an optional change of user (null keeps the caller's).
Status CreateProcessWithCredentials(const char* applicationName, const char* commandLine,
                                    bool inheritHandles, uint32_t creationFlags,
                                    const std::vector<std::string>* environment,
                                    const char* currentDirectory, const Credentials* credentials,
                                    PROCESS_INFORMATION* information);

// Runs a command line (no shell) and waits for its end; fails unless it ends with 0.
Status RunToCompletion(const std::string& commandLine);

// The Windows error code for an errno value.
int32_t WinErrorFromErrno(int error);

// A whole file of /proc; false when it cannot be opened or read (another user's environment).
bool ReadProcFile(const std::string& path, std::string* content);

// The entries of a /proc list in which each entry ends with a NUL (command lines, environments).
std::vector<std::string> SplitNulTerminated(const std::string& text);

// The state letter ('R', 'S', 'T', 'Z'...) and the parent of a process from /proc; false when
// the process does not exist.
bool ReadProcessState(pid_t pid, char* state, pid_t* parent);

}  // namespace platform::process_detail
