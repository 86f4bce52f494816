#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/process/process_internal.h"
#include "platform/process/user_token.h"

namespace platform {
namespace {

// The numbers after "<label>:" in /proc/<pid>/status.
std::vector<uint32_t> StatusNumbers(const std::string& status, const std::string& label) {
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
  if (uids.size() < 2 || gids.size() < 2) return MakeError(ERROR_INVALID_HANDLE, context);
  std::string environment;
  if (!process_detail::ReadProcFile(directory + "/environ", &environment)) {
    return MakeError(ERROR_ACCESS_DENIED, context);
  }
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::read_symlink(directory + "/cwd", error);
  if (error) return MakeError(ERROR_ACCESS_DENIED, context);
  token->processId = processId;
  token->uid = uids[1];
  token->gid = gids[1];
  token->groups = StatusNumbers(status, "Groups");
  token->environment = process_detail::SplitNulTerminated(environment);
  token->workingDirectory = cwd.string();
  return Ok{};
}

Result<UserToken> LoggedOnUserToken() {
  const uint32_t processId = FindProcessByBaseName(kDesktopShellName);
  HPROCESS shell = processId ? OpenProcess(PROCESS_ALL_ACCESS, false, processId) : nullptr;
  if (!shell) return MakeError(ERROR_NO_TOKEN, "no desktop shell runs");
  UserToken token;
  Status opened = OpenProcessToken(shell, &token);
  CloseHandle(shell);
  if (!opened) return opened.error();
  return token;
}

Status CreateProcessAsUser(const UserToken& token, const char* applicationName,
                           const char* commandLine, bool inheritHandles, uint32_t creationFlags,
                           const std::vector<std::string>* environment,
                           const char* currentDirectory, PROCESS_INFORMATION* information) {
  const bool sameUser = ::geteuid() == token.uid;
  if (!sameUser && ::geteuid() != 0) {
    return MakeError(ERROR_ACCESS_DENIED, "starting a program as another user needs root");
  }
  process_detail::Credentials credentials{token.uid, token.gid, {}};
  credentials.groups.assign(token.groups.begin(), token.groups.end());
  const char* directory = currentDirectory;
  if (!directory && !token.workingDirectory.empty()) directory = token.workingDirectory.c_str();
  return process_detail::CreateProcessWithCredentials(
      applicationName, commandLine, inheritHandles, creationFlags,
      environment ? environment : &token.environment, directory, sameUser ? nullptr : &credentials,
      information);
}

}  // namespace platform
