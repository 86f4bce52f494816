#include "machver/user_session.h"

#include <vector>

#include "platform/paths/paths.h"

namespace machver {

int FindUserToken(std::optional<platform::UserToken>* token) {
  if (token) token->reset();
  std::vector<uint32_t> processIds;
  // The whole list is searched: a busy machine runs far more processes than a fixed-size
  // list would hold, and the shell may come late in it.
  if (!platform::EnumProcesses(&processIds) || processIds.size() < 2) return -1;
  for (uint32_t processId : processIds) {
    platform::HPROCESS process =
        platform::OpenProcess(platform::PROCESS_ALL_ACCESS, false, processId);
    if (!process) continue;
    const bool isShell = platform::EqualsIgnoreCase(platform::GetProcessBaseName(processId),
                                                    platform::kDesktopShellName);
    if (isShell && token) {
      platform::UserToken shellToken;
      if (platform::OpenProcessToken(process, &shellToken)) *token = std::move(shellToken);
    }
    platform::CloseHandle(process);
    if (isShell) return 1;
  }
  return 0;
}

bool CUserToken::Acquire() {
  Release();
  std::optional<platform::UserToken> token;
  if (FindUserToken(&token) != 1 || !token) return false;
  m_token = std::move(token);
  return true;
}

int CUserToken::LaunchAsUser(const std::string& commandLine,
                             platform::PROCESS_INFORMATION* information) {
  if (!m_token || !information) return -1;
  const platform::Status created = platform::CreateProcessAsUser(
      *m_token, nullptr, commandLine.c_str(), false,
      platform::CREATE_NEW_PROCESS_GROUP | platform::NORMAL_PRIORITY_CLASS, nullptr, nullptr,
      information);
  return created ? 0 : -1;
}

}  // namespace machver
