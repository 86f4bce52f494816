// Downloading a 200 MB file from a loopback HTTP server through the engine program
// VELTRA.EXE, driven the way its clients drive it: the automation object "VELTRA", its
// object "Sys.File", Get (dispatch id 3) of the URL into a local file, Notify (id 5) of the
// same URL with a window of this thread and a message number, and then this thread's
// messages pumped until the task's success event (0x4041) or its error event (0x4042). The
// peer is the curl program writing the same URL to a file (`curl -s -o`), in the same run;
// the two take turns at random, five times each.
//
// Printed after Google Benchmark's table, with the medians of wall time:
//   - curl / engine: the engine's speed relative to curl's (goal >= 0.5), from the Get call
//     to the success event;
//   - the same from the task's start event (0x4040) on, leaving out the 500 ms every task
//     waits before its first event so that its client can call Notify;
//   - how many of the two progress messages per 512-byte block reached the window (a queue
//     that is full drops them);
//   - the engine process's peak resident memory (VmHWM).
//   sys_file_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/loopback_download.h"
#include "bench/median_reporter.h"
#include "engine/veltra_application.h"
#include "platform/automation/automation_client.h"
#include "platform/clock/clock.h"
#include "platform/msgloop/msgloop.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"

namespace {

using bench::Clock;

constexpr int32_t kVeltraCmd = 2;
constexpr int32_t kVeltraGetObject = 3;
constexpr int32_t kSysFileGet = 3;
constexpr int32_t kSysFileNotify = 5;
constexpr int32_t kClientMessage = platform::WM_APP + 0x200;
constexpr uintptr_t kBytesRead = 0x404;
constexpr uintptr_t kGetFileStart = 0x4040;
constexpr uintptr_t kGetFileSuccess = 0x4041;
constexpr uintptr_t kGetFileError = 0x4042;
// Only a hang guard for one download.
constexpr uint32_t kDownloadGuardMilliseconds = 300000;
constexpr int kRepetitions = 5;

// What the window heard of one download.
struct DownloadEvents {
  Clock::time_point started;
  Clock::time_point ended;
  uintptr_t endEvent = 0;
  uint64_t progressMessages = 0;
};

// The client: the engine's objects and a window of this thread for the task's messages.
class EngineClient {
 public:
  bool Connect() {
    platform::Result<platform::RemoteObjectPtr> engine =
        platform::CreateObject(engine::kVeltraProgId);
    if (!engine) return false;
    m_engine = *engine;
    platform::InvokeResult file = m_engine->Invoke(kVeltraGetObject, {"Sys.File"});
    m_file = file ? file.value.Object() : nullptr;
    m_window = platform::CreateWindow(
        "SysFileBenchClient", "sys file bench client", false,
        [this](platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
          if (message == static_cast<uint32_t>(kClientMessage)) Record(wParam);
          return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
    return m_file && m_window != 0;
  }

  // One download of `url` into `file`; false when a call failed or no end event came.
  bool Download(const std::string& url, const std::string& file, DownloadEvents* events) {
    m_events = DownloadEvents{};
    if (Call(m_file, kSysFileGet, {file, url, "", ""}) != 0 ||
        Call(m_file, kSysFileNotify, {url, static_cast<int32_t>(m_window), kClientMessage}) != 0) {
      return false;
    }
    const uint64_t deadline = platform::GetTickCount64() + kDownloadGuardMilliseconds;
    while (m_events.endEvent == 0 && platform::GetTickCount64() < deadline) {
      if (platform::WaitMessage(1000) != platform::WAIT_OBJECT_0) continue;
      platform::MSG msg;
      while (platform::PeekMessage(&msg, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
    }
    *events = m_events;
    return m_events.endEvent == kGetFileSuccess;
  }

  // The engine's peak resident memory in KB, from its process's status; -1 when unknown.
  long EnginePeakKilobytes() const {
    uint32_t processId = 0;
    platform::GetWindowThreadProcessId(platform::FindWindow(engine::kEngineWindowClass, nullptr),
                                       &processId);
    std::ifstream status("/proc/" + std::to_string(processId) + "/status");
    for (std::string line; processId != 0 && std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

  // Sends "close" and lets go of the objects: the engine ends with its last top object.
  void Close() {
    if (m_engine) Call(m_engine, kVeltraCmd, {"close", ""});
    m_file.reset();
    m_engine.reset();
    if (m_window != 0) platform::DestroyWindow(m_window);
  }

 private:
  static int32_t Call(const platform::RemoteObjectPtr& object, int32_t id,
                      std::initializer_list<platform::Variant> arguments) {
    platform::InvokeResult result = object->Invoke(id, arguments);
    return result && result.value.Type() == platform::VT_I4 ? result.value.I4() : -1;
  }

  void Record(uintptr_t event) {
    if (event == kBytesRead) ++m_events.progressMessages;
    if (event == kGetFileStart) m_events.started = Clock::now();
    if (event == kGetFileSuccess || event == kGetFileError) {
      m_events.ended = Clock::now();
      m_events.endEvent = event;
    }
  }

  platform::RemoteObjectPtr m_engine;
  platform::RemoteObjectPtr m_file;
  platform::HWND m_window = 0;
  DownloadEvents m_events;
};

// Set once in main before any benchmark runs.
EngineClient* g_client = nullptr;
std::string g_url;
std::string g_directory;
// Filled by the benchmarks, one entry per download.
std::vector<double> g_curlSeconds;
std::vector<double> g_engineTransferSeconds;
std::vector<double> g_progressShare;

void CurlProgram(benchmark::State& state) {
  for (auto _ : state) {
    const std::string file = g_directory + "/curl.bin";
    const double seconds = bench::TimeCurl(g_url, file);
    std::filesystem::remove(file);
    if (seconds < 0) {
      state.SkipWithError("curl failed");
      break;
    }
    state.SetIterationTime(seconds);
    g_curlSeconds.push_back(seconds);
  }
}

void EngineSysFileGet(benchmark::State& state) {
  for (auto _ : state) {
    const std::string file = g_directory + "/engine.bin";
    const auto start = Clock::now();
    DownloadEvents events;
    const bool fetched = g_client->Download(g_url, file, &events) &&
                         std::filesystem::file_size(file) == bench::kBodySize;
    const double seconds = bench::Seconds(start);
    std::filesystem::remove(file);
    if (!fetched) {
      state.SkipWithError("the engine's download failed");
      break;
    }
    state.SetIterationTime(seconds);
    g_engineTransferSeconds.push_back(
        std::chrono::duration<double>(events.ended - events.started).count());
    const double blocks = static_cast<double>((bench::kBodySize + 511) / 512);
    g_progressShare.push_back(static_cast<double>(events.progressMessages) / blocks);
  }
}

BENCHMARK(CurlProgram)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(EngineSysFileGet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The engine needs the published firmware facts and its registration, as after setup.
bool PrepareEngine() {
  platform::RegistryKey dmi;
  if (dmi.Create(platform::HKEY_LOCAL_MACHINE, "Software\\Quorvel\\KELPA") !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  dmi.SetString("PN", "Quorvel NX 500");
  dmi.SetString("BV", "1.07");
  return bench::Succeeded(bench::Spawn({VELTRA_PROGRAM, "/RegServer"}));
}

bool WaitEngineEnded() {
  for (int attempt = 0; attempt < 500; ++attempt) {
    platform::Result<platform::SyncHandle> mutex = platform::OpenMutex(engine::kEngineMutex);
    if (!mutex) return true;
    (void)platform::CloseHandle(*mutex);
    platform::Sleep(20);
  }
  return false;
}

void PrintFigures(const MedianReporter& reporter, long enginePeakKilobytes) {
  reporter.PrintRatio("CurlProgram", "EngineSysFileGet",
                      "200 MB over loopback HTTP to disk: curl / engine, the engine's speed "
                      "relative to curl by wall time (goal >= 0.5; CPU: this client's thread)");
  if (g_curlSeconds.empty() || g_engineTransferSeconds.empty()) return;
  const double transfer = bench::Median(g_engineTransferSeconds);
  std::printf(
      "from the task's start event on (without its 500 ms wait for Notify): %.0f ms, "
      "curl / engine = %.2f\n",
      transfer * 1000, bench::Median(g_curlSeconds) / transfer);
  std::printf("progress messages that reached the window: %.1f%% (median)\n",
              100 * bench::Median(g_progressShare));
  std::printf("peak resident memory of the engine process: %ld KB\n", enginePeakKilobytes);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = bench::MakeHostRoot("sys-file-bench");
  if (root.empty() || !PrepareEngine()) {
    std::fprintf(stderr, "could not prepare the host root and the engine's registration\n");
    return 1;
  }
  bench::LoopbackBodyServer server;
  EngineClient client;
  g_directory = root + "/downloads";
  std::filesystem::create_directories(g_directory);
  if (server.Port() == 0 || !client.Connect()) {
    std::fprintf(stderr, "no server or no engine\n");
    return 1;
  }
  g_client = &client;
  g_url = server.Url();

  // The two take turns, so a change of the machine's load hits both alike.
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave.data());
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const long enginePeak = client.EnginePeakKilobytes();
  client.Close();
  const bool ended = WaitEngineEnded();
  PrintFigures(reporter, enginePeak);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return ended ? 0 : 1;
}
