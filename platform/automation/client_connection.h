// ClientConnection: one client's stream socket to a server, shared by the proxies made
// through it. Internal to the automation facility. Thread-safe: one request at a time, the
// others wait for the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/automation/automation_wire.h"
#include "platform/result.h"

namespace platform {

class ClientConnection {
 public:
  // Takes the connected socket (blocking mode).
  explicit ClientConnection(int fd) : m_fd(fd) {}
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Sends a request (its number is set here) and waits for its reply. A kRefused answer
  // (which may come even though the request could not be sent) is its result code as an error;
  // RPC_E_SERVER_DIED when the connection ends (or the server breaks the protocol) before the
  // reply, RPC_E_DISCONNECTED when it had ended before, E_INVALIDARG (nothing sent) for a
  // request beyond the frame caps.
  Result<Frame> Call(Frame request);
  // Sends a release, which has no reply; nothing happens on a broken connection.
  void Release(uint32_t objectId);

 private:
  // Under m_lock.
  bool SendLocked(const std::vector<uint8_t>& bytes);
  Result<Frame> ReceiveLocked();

  std::mutex m_lock;  // guards everything below and the socket
  int m_fd;
  bool m_broken = false;
  uint32_t m_nextRequestId = 1;
  FrameReader m_reader;
};

}  // namespace platform
