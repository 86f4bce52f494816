// Downloading a 200 MB file from a loopback HTTP server through the engine's GetHTTP (512-byte
// blocks, two events per block, a temporary file replaced at the end), against the curl
// program writing the same URL to disk in the same run.
//
// "GetHTTP+window": the hook posts every 0x404 and 0x405 event to a window owned by another
// process (the msgloop tests' peer program), as the engine's task hook does for its clients.
// "GetHTTP": no hook. The peer is `curl -s -o <file> <url>`. Each is run five times in turn;
// printed are the medians' throughputs and their ratios to curl's median. Goals: 0.5 with the
// window, 0.8 without. Also printed: this process's peak resident memory (ru_maxrss).
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_download.h"
#include "engine/transfer/notify_codes.h"
#include "engine/transfer/transfer_layer.h"
#include "platform/msgloop/msgloop.h"
#include "platform/win_codes.h"

namespace {

using bench::Clock;
using bench::kBodySize;
using bench::Median;
using bench::Seconds;

constexpr int kRounds = 5;
constexpr uint32_t kProgressMessage = platform::WM_APP + 40;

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

// Starts the peer program with a window and waits until the window is listed.
platform::HWND StartReceiver(const std::string& className, pid_t* pid) {
  *pid =
      bench::Spawn({FRESHLINE_MSGLOOP_PEER, "window", "0", className, "transfer bench receiver"});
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
  const std::string root = bench::MakeHostRoot("transfer-bench");
  if (root.empty()) return 1;
  auto server = std::make_unique<bench::LoopbackBodyServer>();
  const int port = server->Port();
  if (port == 0) return 1;
  const std::string url = server->Url();

  pid_t receiverPid = 0;
  const platform::HWND receiver = StartReceiver("TransferBenchReceiver", &receiverPid);
  engine::CTransferLayer layer(nullptr, "Veltra");
  CPostingTask task(receiver);
  std::vector<double> curl, withWindow, withoutHook;
  const std::string directory = root + "/downloads";
  std::filesystem::create_directories(directory);
  for (int round = 0; round < kRounds && receiver != 0; ++round) {
    curl.push_back(bench::TimeCurl(url, directory + "/curl.bin"));
    withWindow.push_back(TimeGetHttp(layer, port, directory + "/window.bin", &task));
    withoutHook.push_back(TimeGetHttp(layer, port, directory + "/plain.bin", nullptr));
    for (const char* name : {"/curl.bin", "/window.bin", "/plain.bin"}) {
      std::filesystem::remove(directory + name);
    }
  }
  server.reset();
  if (receiverPid != 0) {
    // The receiver may still be behind with the last download's messages: its queue
    // refuses posts until it has caught up.
    while (platform::IsWindow(receiver) &&
           !platform::PostMessage(receiver, platform::WM_CLOSE, 0, 0)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
