// PacedHttpServer: a strict loopback HTTP server that serves one file whose body flows only
// as far as the test allows, request by request, so a download can be held in the middle of
// its copy for as long as a test needs it running. Any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/test_servers.h"

namespace engine::testing {

class PacedHttpServer {
 public:
  // Serves `body` (with its full length announced) at `path`. Request n (from 0) may first
  // receive `firstBytes[n]` bytes; requests beyond the list receive the whole body.
  PacedHttpServer(std::string path, std::string body, std::vector<size_t> firstBytes);
  // Ends the responses still held (their downloads fail), so no handler stays blocked.
  ~PacedHttpServer();
  PacedHttpServer(const PacedHttpServer&) = delete;
  PacedHttpServer& operator=(const PacedHttpServer&) = delete;

  bool Start() { return m_server.Start(); }
  std::string Url() const { return m_server.Url(m_path); }
  // Lets request n receive `bytes` bytes in all.
  void Allow(size_t request, size_t bytes);
  // Lets request n receive the whole body.
  void Release(size_t request) { Allow(request, m_body.size()); }
  // The number of requests that have arrived.
  size_t Requests() const;

 private:
  // Blocks until request n may receive more than `sent` bytes: how many it may receive in
  // all; 0 once the server is closing.
  size_t WaitForAllowance(size_t request, size_t sent);

  const std::string m_path;
  const std::string m_body;
  mutable std::mutex m_paceLock;
  std::condition_variable m_paceChanged;
  std::vector<size_t> m_allowed;  // guarded by m_paceLock: bytes each request may receive
  size_t m_requests = 0;          // guarded by m_paceLock
  bool m_closing = false;         // guarded by m_paceLock
  // Last, so it stops (joining its handlers) after the destructor has woken them.
  platform::testing::TestHttpServer m_server;
};

}  // namespace engine::testing
