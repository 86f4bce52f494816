// What the download benchmarks share: a host root of their own, a loopback HTTP server that
// serves a 200 MB body, and the peer they are measured against, the curl program writing
// that body to a file. Header-only; each benchmark is one program.
#pragma once

#include <httplib.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"

extern char** environ;

namespace bench {

constexpr size_t kBodySize = 200u * 1024 * 1024;

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Starts a program (the first argument, a path) with arguments; its process id, or 0.
inline pid_t Spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

// Waits for a started program; true when it exited with 0.
inline bool Succeeded(pid_t pid) {
  int status = 0;
  return pid != 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The peer: the curl program writing the body to `file`. Seconds, or -1 when it failed.
inline double TimeCurl(const std::string& url, const std::string& file) {
  const auto start = Clock::now();
  if (!Succeeded(Spawn({"/usr/bin/curl", "-s", "-o", file, url}))) return -1;
  const double seconds = Seconds(start);
  return std::filesystem::file_size(file) == kBodySize ? seconds : -1;
}

// A fresh host root under the temporary directory, made the process's FRESHLINE_ROOT (so
// the programs it starts share it); empty on failure.
inline std::string MakeHostRoot(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return "";
  ::setenv("FRESHLINE_ROOT", pattern.c_str(), 1);
  return platform::EnsureHostLayout() ? pattern : "";
}

// Serves the 200 MB body at /body on a free loopback port while it lives.
class LoopbackBodyServer {
 public:
  LoopbackBodyServer() {
    m_server.Get("/body", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(kBodySize, "application/octet-stream",
                                    [](size_t offset, size_t length, httplib::DataSink& sink) {
                                      const std::string& chunk = Chunk();
                                      const size_t start = offset % chunk.size();
                                      return sink.write(chunk.data() + start,
                                                        std::min(length, chunk.size() - start));
                                    });
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port > 0) m_serving = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~LoopbackBodyServer() {
    m_server.stop();
    if (m_serving.joinable()) m_serving.join();
  }
  LoopbackBodyServer(const LoopbackBodyServer&) = delete;
  LoopbackBodyServer& operator=(const LoopbackBodyServer&) = delete;

  // The port, or 0 when the server could not listen.
  int Port() const { return m_port > 0 ? m_port : 0; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/body"; }

 private:
  // 64 KiB of a fixed pattern that does not repeat within a block of the downloads.
  static const std::string& Chunk() {
    static const std::string chunk = [] {
      std::string text(64 * 1024, '\0');
      for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 31 + i / 97);
      return text;
    }();
    return chunk;
  }

  httplib::Server m_server;
  int m_port = 0;
  std::thread m_serving;
};

}  // namespace bench
