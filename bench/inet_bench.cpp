// Downloading a 200 MB body from a loopback HTTP server through the transfer layer in 512-byte
// blocks, against the curl program fetching the same URL in the same run.
//
// "layer" opens the URL with InternetOpenUrl and reads it with InternetReadFile, 512 bytes at
// a time, as the engine's HTTP downloads do. "layer+work" also does what the engine does per
// block: two calls through a notification hook and a write of the block to a buffered file.
// The peer is `curl -s -o /dev/null <url>`, started as a process. Each is run seven times in
// turn. Printed are the medians' throughputs by wall time and the ratios of the medians, by
// wall time and by the client's CPU time (the curl process's, the reading thread's), which
// holds steadier on a busy machine. Goals: 0.8 for "layer", 0.5 for "layer+work".
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/inet/inet.h"

extern char** environ;

namespace {

constexpr size_t kBodySize = 200u * 1024 * 1024;
constexpr uint32_t kBlock = 512;
constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Wall and CPU seconds of one download; negative when it failed.
struct Timing {
  double wall = -1;
  double cpu = -1;
};

// The peer: the curl program, its output thrown away.
Timing TimeCurl(const std::string& url) {
  const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, "/usr/bin/curl", nullptr, nullptr, const_cast<char**>(argv), environ) !=
      0) {
    return {};
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {Seconds(start), Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

// What the engine's hook does per notification: look at the task and answer "continue".
struct Task {
  uint64_t total = 0;
  uint32_t notifications = 0;
};
using Hook = int (*)(Task*, uint32_t code, uint64_t value);
int EngineLikeHook(Task* task, uint32_t, uint64_t value) {
  task->total = value;
  ++task->notifications;
  return 1;
}

Timing TimeLayer(const std::string& url, bool perBlockWork, Hook hook) {
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuSeconds();
  platform::HINTERNET session =
      platform::InternetOpen("Fresh", platform::INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  platform::HINTERNET file = platform::InternetOpenUrl(session, url.c_str(), nullptr, 0, 0, 1);
  if (!file) return {};
  std::FILE* out = perBlockWork ? std::fopen("/dev/null", "wb") : nullptr;
  Task task;
  char block[kBlock];
  uint32_t read = 0;
  uint64_t total = 0;
  while (platform::InternetReadFile(file, block, kBlock, &read) && read > 0) {
    total += read;
    if (perBlockWork) {
      std::fwrite(block, 1, read, out);
      if (!hook(&task, 1029, total) || !hook(&task, 1028, read)) break;
    }
  }
  if (out) std::fclose(out);
  platform::InternetCloseHandle(file);
  platform::InternetCloseHandle(session);
  if (total != kBodySize) return {};
  return {Seconds(start), ThreadCpuSeconds() - cpuStart};
}

double Median(const std::vector<Timing>& timings, double Timing::*field) {
  std::vector<double> values;
  for (const Timing& timing : timings) values.push_back(timing.*field);
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Report(const char* name, const std::vector<Timing>& timings, const std::vector<Timing>& peer,
            const char* goal) {
  const double megabytes = static_cast<double>(kBodySize) / (1024 * 1024);
  const double wall = Median(timings, &Timing::wall);
  std::printf("%-12s %8.1f MB/s", name, megabytes / wall);
  if (&timings != &peer) {
    std::printf("  ratio %.2f by wall time, %.2f by CPU time (goal >= %s)",
                Median(peer, &Timing::wall) / wall,
                Median(peer, &Timing::cpu) / Median(timings, &Timing::cpu), goal);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  static const std::string chunk = [] {
    std::string text(64 * 1024, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 31 + i / 97);
    return text;
  }();
  httplib::Server server;
  server.Get("/body", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(kBodySize, "application/octet-stream",
                                  [](size_t offset, size_t length, httplib::DataSink& sink) {
                                    const size_t start = offset % chunk.size();
                                    return sink.write(chunk.data() + start,
                                                      std::min(length, chunk.size() - start));
                                  });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread serving([&server] { server.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/body";

  std::vector<Timing> curl, layer, layerWork;
  Hook hook = &EngineLikeHook;  // through a pointer, as the engine calls its hook
  for (int round = 0; round < kRounds; ++round) {
    curl.push_back(TimeCurl(url));
    layer.push_back(TimeLayer(url, false, hook));
    layerWork.push_back(TimeLayer(url, true, hook));
  }
  server.stop();
  serving.join();
  for (const auto* times : {&curl, &layer, &layerWork}) {
    if (std::any_of(times->begin(), times->end(), [](const Timing& t) { return t.wall < 0; })) {
      std::fprintf(stderr, "a download failed\n");
      return 1;
    }
  }

  std::printf("200 MB over loopback HTTP, %u-byte blocks, median of %d rounds\n", kBlock, kRounds);
  Report("curl program", curl, curl, "");
  Report("layer", layer, curl, "0.8");
  Report("layer+work", layerWork, curl, "0.5");
  return 0;
}
