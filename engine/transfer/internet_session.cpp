/*
 * Picks the session's access type from the system's proxy settings and opens an Internet session
 * plus a logged-in FTP connection into handles the caller owns. OpenFtpConnection runs
 * DecideAccessType, the session, the server split and the connection in that order. It sets the
 * report's stage before each step that can fail, so a false return leaves the matching end-error
 * stage recorded. Whatever was opened before a failure stays in the caller's ScopedInternetHandle
 * and is closed with it.
 */
#include "engine/transfer/internet_session.h"

#include <cstring>
#include <vector>

#include "engine/transfer/transfer_urls.h"

namespace engine {

uint32_t DecideAccessType() {
  // The system answers its proxy settings into a 16 KB buffer: the structure, then its texts.
  std::vector<char> answer(16 * 1024);
  uint32_t length = static_cast<uint32_t>(answer.size());
  platform::INTERNET_PROXY_INFO proxy{};
  // A failed query or an answer shorter than the structure falls through to PRECONFIG.
  if (platform::InternetQueryOption(nullptr, platform::INTERNET_OPTION_PROXY, answer.data(),
                                    &length) &&
      length >= sizeof proxy) {
    // The structure is copied out rather than cast, because the char buffer gives it no alignment.
    std::memcpy(&proxy, answer.data(), sizeof proxy);
    if (proxy.dwAccessType == platform::INTERNET_OPEN_TYPE_DIRECT) {
      return platform::INTERNET_OPEN_TYPE_DIRECT;
    }
  }
  return platform::INTERNET_OPEN_TYPE_PRECONFIG;
}

bool OpenFtpConnection(CTransferReport& report, const std::string& agent, const std::string& server,
                       const std::string& user, const std::string& password,
                       ScopedInternetHandle* session, ScopedInternetHandle* connection) {
  const uint32_t accessType = DecideAccessType();
  report.Notify(VRE_notifyStartSession);
  report.SetStage(kEndErrorSession);
  session->reset(platform::InternetOpen(agent.c_str(), accessType, nullptr, nullptr,
                                        platform::INTERNET_FLAG_NO_CACHE_WRITE));
  if (!*session) return false;
  report.SetStage(kEndErrorConnecting);
  std::string host;
  uint16_t port = 0;
  if (!SplitServer(server, platform::INTERNET_DEFAULT_FTP_PORT, &host, &port)) return false;
  connection->reset(platform::InternetConnect(session->get(), host.c_str(), port, user.c_str(),
                                              password.c_str(), platform::INTERNET_SERVICE_FTP, 0,
                                              1));
  if (!*connection) return false;
  report.Notify(VRE_notifyConnected);
  return true;
}

}  // namespace engine
