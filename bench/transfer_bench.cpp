// Downloading a 200 MB file from a loopback HTTP server through the engine's GetHTTP (512-byte
// blocks, two events per block, a temporary file replaced at the end), against the curl
// program writing the same URL to disk in the same run.
//
// "GetHTTP+window": the hook posts every 0x404 and 0x405 event to a window owned by another
// process (the msgloop tests' peer program), as the engine's task hook does for its clients.
// "GetHTTP": no hook. The peer is `curl -s -o <file> <url>`. Each is run five times in turn;
// printed are the medians' throughputs and their ratios to curl's median. Goals: 0.5 with the
// window, 0.8 without. Also printed: this process's peak resident memory (ru_maxrss).
#include <httplib.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/transfer/notify_codes.h"
#include "engine/transfer/transfer_layer.h"
#include "platform/clock/clock.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"
#include "platform/win_codes.h"

extern char** environ;

namespace {

constexpr size_t kBodySize = 200u * 1024 * 1024;
constexpr int kRounds = 5;
constexpr uint32_t kProgressMessage = platform::WM_APP + 40;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts a program with arguments; its process id, or 0.
pid_t Spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

// The peer: the curl program writing the body to a file. Seconds, or -1 when it failed.
double TimeCurl(const std::string& url, const std::string& file) {
  const auto start = Clock::now();
  const pid_t pid = Spawn({"/usr/bin/curl", "-s", "-o", file, url});
  int status = 0;
  if (pid == 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  const double seconds = Seconds(start);
  return std::filesystem::file_size(file) == kBodySize ? seconds : -1;
}

// The engine task's view for the transfer: the client's window and message.
class CPostingTask : public engine::CTaskNotifyTarget {
 public:
  explicit CPostingTask(platform::HWND window) : m_window(window) {}
  void SetError(int32_t) override {}

  static int32_t Hook(engine::CTaskNotifyTarget* task, uint32_t code, int32_t value) {
    auto* posting = static_cast<CPostingTask*>(task);
    if (code == engine::VRE_notifyBytesRead || code == engine::VRE_notifyBytesReadTotal) {
      ++posting->m_posted;
      if (!platform::PostMessage(posting->m_window, kProgressMessage, code, value)) {
        ++posting->m_refused;
      }
    }
    return 1;
  }

  uint64_t m_posted = 0;
  uint64_t m_refused = 0;

 private:
  const platform::HWND m_window;
};

double TimeGetHttp(engine::CTransferLayer& layer, int port, const std::string& file,
                   CPostingTask* task) {
  const auto start = Clock::now();
  const bool fetched = layer.GetHTTP(false, file, "127.0.0.1:" + std::to_string(port), "/body", "",
                                     "", "", task ? &CPostingTask::Hook : nullptr, task);
  const double seconds = Seconds(start);
  return fetched && std::filesystem::file_size(file) == kBodySize ? seconds : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A host root of its own, so the peer's window is listed where this process looks.
std::string MakeHostRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "transfer-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return "";
  ::setenv("FRESHLINE_ROOT", pattern.c_str(), 1);
  return platform::EnsureHostLayout() ? pattern : "";
}

// Starts the peer program with a window and waits until the window is listed.
platform::HWND StartReceiver(const std::string& className, pid_t* pid) {
  *pid = Spawn({FRESHLINE_MSGLOOP_PEER, "window", "0", className, "transfer bench receiver"});
  for (int attempt = 0; *pid != 0 && attempt < 500; ++attempt) {
    if (const platform::HWND window = platform::FindWindow(className.c_str(), nullptr)) {
      return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

}  // namespace

int main() {
  const std::string root = MakeHostRoot();
  if (root.empty()) return 1;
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

  pid_t receiverPid = 0;
  const platform::HWND receiver = StartReceiver("TransferBenchReceiver", &receiverPid);
  engine::CTransferLayer layer(nullptr, "Veltra");
  CPostingTask task(receiver);
  std::vector<double> curl, withWindow, withoutHook;
  const std::string directory = root + "/downloads";
  std::filesystem::create_directories(directory);
  for (int round = 0; round < kRounds && receiver != 0; ++round) {
    curl.push_back(TimeCurl(url, directory + "/curl.bin"));
    withWindow.push_back(TimeGetHttp(layer, port, directory + "/window.bin", &task));
    withoutHook.push_back(TimeGetHttp(layer, port, directory + "/plain.bin", nullptr));
    for (const char* name : {"/curl.bin", "/window.bin", "/plain.bin"}) {
      std::filesystem::remove(directory + name);
    }
  }
  server.stop();
  serving.join();
  if (receiverPid != 0) {
    platform::PostMessage(receiver, platform::WM_CLOSE, 0, 0);
    waitpid(receiverPid, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  for (const auto* times : {&curl, &withWindow, &withoutHook}) {
    if (times->empty() ||
        std::any_of(times->begin(), times->end(), [](double t) { return t < 0; })) {
      std::fprintf(stderr, "a download failed (receiver window %u)\n", receiver);
      return 1;
    }
  }

  const double megabytes = static_cast<double>(kBodySize) / (1024 * 1024);
  const double curlMedian = Median(curl);
  std::printf("200 MB over loopback HTTP to disk, median of %d rounds\n", kRounds);
  std::printf("%-16s %8.1f MB/s\n", "curl program", megabytes / curlMedian);
  std::printf("%-16s %8.1f MB/s  ratio %.2f (goal >= 0.5); %llu posts, %llu refused\n",
              "GetHTTP+window", megabytes / Median(withWindow), curlMedian / Median(withWindow),
              static_cast<unsigned long long>(task.m_posted),
              static_cast<unsigned long long>(task.m_refused));
  std::printf("%-16s %8.1f MB/s  ratio %.2f (goal >= 0.8)\n", "GetHTTP",
              megabytes / Median(withoutHook), curlMedian / Median(withoutHook));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory of this process: %ld KB\n", usage.ru_maxrss);
  return 0;
}
