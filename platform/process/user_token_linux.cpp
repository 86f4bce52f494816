#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/paths/paths.h"
#include "platform/process/process_internal.h"
#include "platform/process/user_token.h"

// The process's own environment, walked by CurrentEnvironment to learn this process's
// FRESHLINE_ROOT.
extern char** environ;

namespace platform {
namespace {

// The numbers after "<label>:" in /proc/<pid>/status.
std::vector<uint32_t> StatusNumbers(const std::string& status, const std::string& label) {
  // Only the first line with the label is read, and parsing stops at the first field that is not
  // an unsigned number; e.g. "Uid:\t1000\t1001\t1000\t1000" gives {1000, 1001, 1000, 1000}, while
  // a label followed by nothing, such as Groups of a process without supplementary groups, gives
  // an empty vector.
  std::vector<uint32_t> numbers;
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with(label + ":")) continue;
    std::istringstream fields(line.substr(label.size() + 1));
    uint32_t number = 0;
    while (fields >> number) numbers.push_back(number);
    break;
  }
  return numbers;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

// The value of FRESHLINE_ROOT in an environment, "" without one.
std::string RootOfEnvironment(const std::vector<std::string>& environment) {
  constexpr std::string_view kRootEntry = "FRESHLINE_ROOT=";
  for (const std::string& entry : environment) {
    // Only the first entry counts; an absent entry and an empty value both give "", so a process
    // with "FRESHLINE_ROOT=" and one without the entry compare as the same root.
    if (entry.starts_with(kRootEntry)) return entry.substr(kRootEntry.size());
  }
  return "";
}

bool HasDisplay(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")) return true;
  }
  return false;
}

// A process of logind's active graphical session on seat0 whose environment names its
// display; nullopt when there is no such session or process.
std::optional<uint32_t> GraphicalSessionProcess() {
  char* session = nullptr;
  // sd_seat_get_active hands back an allocated session id, which is copied and freed at once; a
  // failure or a seat0 with no active session ends the search.
  if (sd_seat_get_active("seat0", &session, nullptr) < 0 || !session) return {};
  const std::string activeSession = session;
  free(session);
  char* type = nullptr;
  // Only x11 and wayland sessions count; a tty or any other session type yields nullopt before any
  // process is scanned.
  const bool graphical = sd_session_get_type(activeSession.c_str(), &type) >= 0 && type &&
                         (std::string_view(type) == "x11" || std::string_view(type) == "wayland");
  free(type);
  if (!graphical) return {};
  std::vector<uint32_t> processIds;
  EnumProcesses(&processIds);
  for (uint32_t processId : processIds) {
    char* processSession = nullptr;
    // Processes outside every logind session make sd_pid_get_session fail and are skipped; the
    // returned id is freed right after the comparison.
    if (sd_pid_get_session(static_cast<pid_t>(processId), &processSession) < 0) continue;
    const bool inSession = activeSession == processSession;
    free(processSession);
    std::string environment;
    // An environment the caller may not read (another user's process without root) fails
    // ReadProcFile and the process is passed over; the first process in EnumProcesses order that
    // passes all three tests wins.
    if (inSession &&
        process_detail::ReadProcFile("/proc/" + std::to_string(processId) + "/environ",
                                     &environment) &&
        HasDisplay(process_detail::SplitNulTerminated(environment))) {
      return processId;
    }
  }
  return {};
}

// A program started for the user also reaches the user's run-time directory and session bus,
// at the places logind and the bus give them when the process did not name them.
void AddSessionDefaults(UserToken* token) {
  // Example: uid 1000 adds XDG_RUNTIME_DIR=/run/user/1000 and
  // DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus, each only when no entry of that name
  // exists; entries already present are kept as they are.
  const std::string runtimeDirectory = "/run/user/" + std::to_string(token->uid);
  bool hasRuntimeDirectory = false;
  bool hasBus = false;
  for (const std::string& entry : token->environment) {
    hasRuntimeDirectory = hasRuntimeDirectory || entry.starts_with("XDG_RUNTIME_DIR=");
    hasBus = hasBus || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=");
  }
  if (!hasRuntimeDirectory) token->environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory);
  if (!hasBus) {
    token->environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeDirectory + "/bus");
  }
}

Result<UserToken> TokenOfProcess(uint32_t processId) {
  // A process that ended between enumeration and this call reports ERROR_NO_TOKEN; the handle is
  // closed before the result is checked, so both outcomes release it, and OpenProcessToken's own
  // error is passed on unchanged.
  HPROCESS process = OpenProcess(PROCESS_ALL_ACCESS, false, processId);
  if (!process) return MakeError(ERROR_NO_TOKEN, "the logged-on user's process has ended");
  UserToken token;
  Status opened = OpenProcessToken(process, &token);
  CloseHandle(process);
  if (!opened) return opened.error();
  return token;
}

}  // namespace

Status OpenProcessToken(HPROCESS process, UserToken* token) {
  const uint32_t processId = GetProcessId(process);
  if (processId == 0 || !token) return MakeError(ERROR_INVALID_PARAMETER, "no process");
  const std::string directory = "/proc/" + std::to_string(processId);
  const std::string context = "failed to read the token of process " + std::to_string(processId);
  std::string status;
  if (!process_detail::ReadProcFile(directory + "/status", &status)) {
    return MakeError(ERROR_INVALID_HANDLE, context);
  }
  // Uid and Gid list the real, effective, saved and file-system ids; the effective one counts.
  const std::vector<uint32_t> uids = StatusNumbers(status, "Uid");
  const std::vector<uint32_t> gids = StatusNumbers(status, "Gid");
  // uids[1] and gids[1] are read below, so fewer than two numbers count as an unreadable process.
  if (uids.size() < 2 || gids.size() < 2) return MakeError(ERROR_INVALID_HANDLE, context);
  std::string environment;
  if (!process_detail::ReadProcFile(directory + "/environ", &environment)) {
    return MakeError(ERROR_ACCESS_DENIED, context);
  }
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::read_symlink(directory + "/cwd", error);
  if (error) return MakeError(ERROR_ACCESS_DENIED, context);
  // Every field is assigned only here, after all three reads succeeded, so a failed call leaves
  // *token as it was.
  token->processId = processId;
  token->uid = uids[1];
  token->gid = gids[1];
  token->groups = StatusNumbers(status, "Groups");
  token->environment = process_detail::SplitNulTerminated(environment);
  token->workingDirectory = cwd.string();
  return Ok{};
}

bool IsDesktopShellStandIn(uint32_t processId) {
  // The name test comes first, so the environment is read only for processes named like the shell;
  // the comparison ignores case.
  if (!EqualsIgnoreCase(GetProcessBaseName(processId), kDesktopShellName)) return false;
  std::string environment;
  if (!process_detail::ReadProcFile("/proc/" + std::to_string(processId) + "/environ",
                                    &environment)) {
    return false;
  }
  return RootOfEnvironment(process_detail::SplitNulTerminated(environment)) ==
         RootOfEnvironment(CurrentEnvironment());
}

Result<UserToken> LoggedOnUserToken() {
  if (::sd_booted() > 0) {
    if (std::optional<uint32_t> sessionProcess = GraphicalSessionProcess()) {
      Result<UserToken> token = TokenOfProcess(*sessionProcess);
      if (token) AddSessionDefaults(&*token);
      return token;
    }
  }
  std::vector<uint32_t> processIds;
  EnumProcesses(&processIds);
  for (uint32_t processId : processIds) {
    if (IsDesktopShellStandIn(processId)) return TokenOfProcess(processId);
  }
  return MakeError(ERROR_NO_TOKEN, "nobody is logged on");
}

Status CreateProcessAsUser(const UserToken& token, const char* applicationName,
                           const char* commandLine, bool inheritHandles, uint32_t creationFlags,
                           const std::vector<std::string>* environment,
                           const char* currentDirectory, PROCESS_INFORMATION* information) {
  // The effective uid decides: the same user (root starting a root token included) runs the
  // program with no credentials switch, so the token's gid and groups are then not applied; any
  // other caller must be root.
  const bool sameUser = ::geteuid() == token.uid;
  if (!sameUser && ::geteuid() != 0) {
    return MakeError(ERROR_ACCESS_DENIED, "starting a program as another user needs root");
  }
  process_detail::Credentials credentials{token.uid, token.gid, {}};
  credentials.groups.assign(token.groups.begin(), token.groups.end());
  const char* directory = currentDirectory;
  // An explicit directory wins; otherwise the token's working directory is used, and when that is
  // empty the null is passed on.
  if (!directory && !token.workingDirectory.empty()) directory = token.workingDirectory.c_str();
  return process_detail::CreateProcessWithCredentials(
      applicationName, commandLine, inheritHandles, creationFlags,
      environment ? environment : &token.environment, directory, sameUser ? nullptr : &credentials,
      information);
}

}  // namespace platform
