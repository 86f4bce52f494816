// The logged-on user and starting programs as that user.
//
// On a desktop where systemd runs, the logged-on user is logind's active graphical session of
// seat0 (sd-login): its "token" is taken from a process of that session whose environment
// names the display (DISPLAY or WAYLAND_DISPLAY), with XDG_RUNTIME_DIR and
// DBUS_SESSION_BUS_ADDRESS added at logind's and the bus's places when that process lacks
// them, so a program started for the user appears on the user's screen and reaches the
// session's bus. Where logind has no such session (containers, tests), the first process
// whose program is named "explorer.exe" and that belongs to this host root (its FRESHLINE_ROOT
// is this process's; neither having one counts as the same) stands for the user's desktop
// shell, so tests on their own roots do not see each other's stand-ins. A token is what a
// program started for that user takes: user, group, supplementary groups, environment and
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

// True when the process is a desktop shell stand-in of this host root (its environment must be
// readable: the caller's own process or root).
bool IsDesktopShellStandIn(uint32_t processId);

// The token of the logged-on user as above; ERROR_NO_TOKEN when nobody is logged on.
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
