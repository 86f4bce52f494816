/*
 * Serves one body at a fixed path and lets each response grow only as far as that request's entry
 * in m_allowed. Each arriving request takes the next index from m_requests. Its content provider
 * then blocks in WaitForAllowance until Allow raises that entry or the destructor sets m_closing.
 * m_paceLock guards the list, the counter and the flag, and m_paceChanged wakes every waiting
 * provider after each change.
 */
#include "engine/tests/paced_http_server.h"

#include <algorithm>
#include <utility>

namespace engine::testing {

PacedHttpServer::PacedHttpServer(std::string path, std::string body, std::vector<size_t> firstBytes)
    : m_path(std::move(path)), m_body(std::move(body)), m_allowed(std::move(firstBytes)) {
  m_server.Routes().Get(m_path, [this](const httplib::Request&, httplib::Response& response) {
    size_t request = 0;
    {
      std::lock_guard<std::mutex> lock(m_paceLock);
      // Indexes follow arrival order, so the first request is 0.
      request = m_requests++;
      // A request beyond the list gets the whole body by default. Resizing here keeps
      // m_allowed[request] in range for WaitForAllowance. A value that Allow stored earlier stays
      // as it is.
      if (request >= m_allowed.size()) m_allowed.resize(request + 1, m_body.size());
    }
    response.set_content_provider(m_body.size(), "application/octet-stream",
                                  [this, request](size_t offset, size_t, httplib::DataSink& sink) {
                                    // The provider is called again with a growing offset. For
                                    // example, with a 10-byte body and an allowance of 4, the
                                    // first call writes bytes 0 to 3. The next call, at offset 4,
                                    // blocks until the allowance exceeds 4.
                                    const size_t allowed = WaitForAllowance(request, offset);
                                    // Only reached on closing, when 0 comes back; returning false
                                    // aborts the response short of its announced length.
                                    if (allowed <= offset) return false;
                                    return sink.write(m_body.data() + offset, allowed - offset);
                                  });
  });
}

PacedHttpServer::~PacedHttpServer() {
  // Setting the flag under the lock and notifying frees every blocked provider before m_server,
  // declared last, stops.
  std::lock_guard<std::mutex> lock(m_paceLock);
  m_closing = true;
  m_paceChanged.notify_all();
}

void PacedHttpServer::Allow(size_t request, size_t bytes) {
  std::lock_guard<std::mutex> lock(m_paceLock);
  if (request >= m_allowed.size()) m_allowed.resize(request + 1, m_body.size());
  m_allowed[request] = bytes;
  m_paceChanged.notify_all();
}

size_t PacedHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_paceLock);
  return m_requests;
}

size_t PacedHttpServer::WaitForAllowance(size_t request, size_t sent) {
  std::unique_lock<std::mutex> lock(m_paceLock);
  // The wait needs strictly more than `sent`, so an allowance equal to what has gone out keeps the
  // provider blocked.
  m_paceChanged.wait(lock, [&] { return m_closing || m_allowed[request] > sent; });
  // The cap at the body size keeps an allowance above the body length from reading past m_body.
  return m_closing ? 0 : std::min(m_allowed[request], m_body.size());
}

}  // namespace engine::testing
