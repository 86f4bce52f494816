// Internet handles of the transfer operations: closing them with their scope, choosing the
// access type, and the logged-in FTP connection of uploads and wildcard operations. Internal
// to the transfer layer. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/transfer/transfer_report.h"
#include "platform/inet/inet.h"

namespace engine {

struct InternetHandleCloser {
  void operator()(platform::HINTERNET handle) const { platform::InternetCloseHandle(handle); }
};
using ScopedInternetHandle = std::unique_ptr<platform::InternetHandle, InternetHandleCloser>;

// INTERNET_OPEN_TYPE_DIRECT when the system's proxy settings name direct access, else
// INTERNET_OPEN_TYPE_PRECONFIG (the system's proxy).
uint32_t DecideAccessType();

// A session with agent `agent` and an FTP connection to `server` (":port" allowed) logged in
// as `user` (anonymously without one), active mode: reports VRE_notifyStartSession before the
// session and VRE_notifyConnected after the login, with the stages of the end error. False
// when the session or the connection could not be opened.
bool OpenFtpConnection(CTransferReport& report, const std::string& agent, const std::string& server,
                       const std::string& user, const std::string& password,
                       ScopedInternetHandle* session, ScopedInternetHandle* connection);

}  // namespace engine
