// The logged-on user and starting programs as that user.
//
// The first process whose program is named "explorer.exe" stands for the desktop shell of the
// logged-on user (the session's shell registers under that name). Its "token" is what a program
// started for that user takes from it: user, group, supplementary groups, environment and
// working directory. A service running as root uses it to start a program on the user's
// desktop. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/result.h"

namespace platform {

// The program name of the logged-on user's desktop shell.
constexpr const char* kDesktopShellName = "explorer.exe";

struct UserToken {
  uint32_t processId = 0;  // the process it was taken from
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;          // supplementary groups
  std::vector<std::string> environment;  // "NAME=value" entries
  std::string workingDirectory;
};

// The token of a process. Reading another user's environment needs root: without it the
// answer is ERROR_ACCESS_DENIED; a process that is gone answers ERROR_INVALID_HANDLE.
Status OpenProcessToken(HPROCESS process, UserToken* token);

// The token of the first "explorer.exe"; ERROR_NO_TOKEN when none runs (nobody is logged on).
Result<UserToken> LoggedOnUserToken();

// CreateProcess as the token's user: with its user, group and supplementary groups, and, when
// `environment` or `currentDirectory` is null, with the token's environment and working
// directory. A caller that is that user already just starts the program; another user needs
// root (else ERROR_ACCESS_DENIED).
Status CreateProcessAsUser(const UserToken& token, const char* applicationName,
                           const char* commandLine, bool inheritHandles, uint32_t creationFlags,
                           const std::vector<std::string>* environment,
                           const char* currentDirectory, PROCESS_INFORMATION* information);

}  // namespace platform
