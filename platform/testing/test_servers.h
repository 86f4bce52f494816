// Real peers for the transfer tests: a strict HTTP(S) server, an FTP server process, a test
// certificate authority and free loopback ports.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/inet/inet.h"
#include "platform/testing/child_process.h"

namespace platform::testing {

// A cpp-httplib server on an ephemeral loopback port. Tests add the routes they expect, then
// Start(); any other request is answered with 500 and recorded, and the destructor fails the
// test when there was one.
class TestHttpServer {
 public:
  TestHttpServer();                                                                // plain HTTP
  TestHttpServer(const std::string& certificatePath, const std::string& keyPath);  // HTTPS
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  httplib::Server& Routes() { return *m_server; }
  // Adds the catch-all route and starts serving; false when no port could be bound.
  bool Start();
  int Port() const { return m_port; }
  // "http://127.0.0.1:<port>" + path (or https).
  std::string Url(const std::string& path) const;
  std::vector<std::string> Unexpected() const;

 private:
  std::unique_ptr<httplib::Server> m_server;
  std::string m_scheme;
  int m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_unexpectedLock;
  std::vector<std::string> m_unexpected;
};

// A loopback HTTP server whose answers wait until the test releases them: every GET of a path
// matching `pattern` (a cpp-httplib route) is held, then answered with `body`, so a transfer
// stays running for as long as a test needs it. Counts the requests.
class HeldHttpServer {
 public:
  // What waits for the release: the whole answer, or only its body (the status and headers of
  // a chunked answer go out at once, so the client has connected and waits for the data).
  enum class Held { kAnswer, kBody };

  HeldHttpServer(const std::string& pattern, std::string body, Held held = Held::kAnswer);
  // Releases what is still held, so no handler stays blocked.
  ~HeldHttpServer() { Release(); }
  HeldHttpServer(const HeldHttpServer&) = delete;
  HeldHttpServer& operator=(const HeldHttpServer&) = delete;

  bool Start() { return m_server.Start(); }
  std::string Url(const std::string& path) const { return m_server.Url(path); }
  int Requests() const { return m_requests.load(); }
  // Lets the held requests and every later one be answered.
  void Release();

 private:
  const std::string m_body;
  std::promise<void> m_release;
  std::shared_future<void> m_released;
  std::atomic<bool> m_releasedOnce{false};
  std::atomic<int> m_requests{0};
  // Last, so it stops (joining its handlers) after the destructor has released them.
  TestHttpServer m_server;
};

// pyftpdlib's command-line server (`/usr/bin/python3 -m pyftpdlib`) serving `directory` on a free
// loopback port: anonymous and read-only without a user; with one, only that user, who may write.
// Without `knowsMlsd` the server answers MLSD as an unknown command, like older servers.
class TestFtpServer {
 public:
  explicit TestFtpServer(const std::string& directory, const std::string& user = "",
                         const std::string& password = "", bool knowsMlsd = true);
  // True once the server greets on its port.
  bool Ready() const { return m_ready; }
  uint16_t Port() const { return m_port; }

 private:
  uint16_t m_port = 0;
  std::unique_ptr<ChildProcess> m_process;
  bool m_ready = false;
};

// A loopback port that nothing listens on (bound once, then released).
uint16_t FreeLoopbackPort();

// Writes a CA certificate ("ca.pem") and a server certificate for `names` (subject
// alternative names) signed by it ("server.pem", key "server.key") into `directory`.
bool MakeTestCertificates(const std::string& directory,
                          const char* names = "IP:127.0.0.1,DNS:localhost");

// Reads `file` to its end in blocks of `blockSize`; returns every count InternetReadFile gave,
// the final 0 included, or stops at a failed read (then `failure` holds its error).
struct BlockRead {
  std::vector<uint32_t> counts;
  std::string body;
  uint32_t failure = 0;
};
BlockRead ReadInBlocks(HINTERNET file, uint32_t blockSize);

// A body of `size` bytes that differs at every position, so lost or doubled blocks show.
std::string PatternBody(size_t size);

}  // namespace platform::testing
