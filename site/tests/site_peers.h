// Real peers for the site's tests: the freshsite program started on a free loopback port, and
// pyftpdlib's FTP server over a directory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace freshsite::testing {

// The sample catalog and the root certificate of its test publisher, as the build wrote them.
std::string SampleCatalog();
std::string SampleTrustDirectory();

// Runs a catalog installer the way a client does: copied into the temporary directory under a
// name ending in ".exe" and started with `arguments` through the suite's process layer. Its
// exit code, or -1 when it could not be run.
int RunInstaller(const std::string& catalogFile, const std::string& arguments);

// freshsite started with `arguments` (after --listen 127.0.0.1 --port 0) on a free port; its
// standard output and error (the request log) go to files in `directory`. Stopped with
// SIGTERM when destroyed.
class RunningSite {
 public:
  RunningSite(const std::string& directory, const std::vector<std::string>& arguments);
  ~RunningSite();
  RunningSite(const RunningSite&) = delete;
  RunningSite& operator=(const RunningSite&) = delete;

  // True once the site printed where it listens.
  bool Ready() const { return m_port > 0; }
  int Port() const { return m_port; }
  // "http://127.0.0.1:<port>", as the site fills it into catalogs.
  const std::string& Url() const { return m_url; }
  // What the site printed: its standard output and its request log.
  std::string Output() const;
  std::string RequestLog() const;
  // Sends SIGTERM and waits; the exit code.
  int Stop();

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_url;
  std::string m_outPath;
  std::string m_errPath;
};

// pyftpdlib's command-line server serving `directory` read-only to anonymous users on a free
// loopback port.
class RunningFtpServer {
 public:
  explicit RunningFtpServer(const std::string& directory);
  ~RunningFtpServer();
  RunningFtpServer(const RunningFtpServer&) = delete;
  RunningFtpServer& operator=(const RunningFtpServer&) = delete;

  bool Ready() const { return m_ready; }
  uint16_t Port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  uint16_t m_port = 0;
  bool m_ready = false;
};

// Reads an http, ftp or file address to its end through the suite's transfer layer (FTP in
// passive mode, as the engine fetches); nullopt when the address cannot be read. `status`,
// when given, receives the HTTP status (0 for other schemes).
std::optional<std::string> FetchWithInet(const std::string& url, uint32_t* status = nullptr);

}  // namespace freshsite::testing
