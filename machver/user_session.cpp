/*
 * Finds the logged-on user's session and starts programs as that user: FindUserToken reports the
 * session and hands over its token, Acquire keeps that token, and LaunchAsUser needs one held.
 */
#include "machver/user_session.h"

#include <vector>

namespace machver {

int FindUserToken(std::optional<platform::UserToken>* token) {
  if (token) token->reset();
  std::vector<uint32_t> processIds;
  // A list with fewer than two processes is treated as unreadable, giving -1 rather than 0.
  if (!platform::EnumProcesses(&processIds) || processIds.size() < 2) return -1;
  platform::Result<platform::UserToken> user = platform::LoggedOnUserToken();
  if (!user && user.code() == platform::ERROR_NO_TOKEN) return 0;
  // A session whose token cannot be read is still a logged-on user.
  if (user && token) *token = std::move(*user);
  return 1;
}

bool CUserToken::Acquire() {
  Release();
  std::optional<platform::UserToken> token;
  // A session whose token cannot be read answers 1 with no token, so Acquire fails then as well.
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
