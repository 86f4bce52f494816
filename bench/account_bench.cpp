// What the account checks cost: posted messages to a window of another process and
// automation round trips to a server in another process, each with the peer running under
// another account (a plain user) against the peer running under the same account, measured
// in the same run. The sender and the client are this process, as root; the peers are this
// program started as the account. Each figure is the best of a few rounds. Needs the
// superuser and the test accounts (scripts/setup-test-accounts).
//   account_bench [messages per round] [calls per round]
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/add_object.h"
#include "platform/automation/automation_client.h"
#include "platform/automation/automation_server.h"
#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"
#include "platform/testing/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::testing::ChildProcess;
constexpr uint32_t kBenchMessage = platform::WM_APP + 1;
constexpr char kClsid[] = "{7C21D0A4-5E36-4B8F-8D19-A2B3C4D5E6F7}";
constexpr int kRounds = 3;
const std::string kSameAccount;  // the peer runs as this process's own account

// ---- Peers.

// A window that counts the messages it gets and ends after the last one.
int RunReceiver(const std::string& className, uint64_t count) {
  uint64_t received = 0;
  const platform::HWND hwnd = platform::CreateWindow(
      className, "bench", false,
      [&](platform::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        if (message == kBenchMessage && ++received == count) platform::PostQuitMessage(0);
        return platform::DefWindowProc(window, message, wParam, lParam);
      });
  return hwnd == 0 ? 3 : platform::MessageLoop::Current().Run();
}

// Serves the class until it is killed.
int RunServer() {
  platform::AutomationServer server;
  if (!server.RegisterClassObject(kClsid, [] { return std::make_shared<AddObject>(); })) return 3;
  return platform::MessageLoop::Current().Run();
}

std::unique_ptr<ChildProcess> StartPeer(const std::vector<std::string>& arguments,
                                        const std::string& login) {
  return std::make_unique<ChildProcess>(platform::ProgramPath(), arguments, login);
}

// ---- Measurements.

// Messages per second posted to a window of a receiver running as `login`.
double MeasurePosts(const std::string& login, uint64_t count) {
  const std::string className = "Bench" + std::to_string(Clock::now().time_since_epoch().count());
  std::unique_ptr<ChildProcess> receiver =
      StartPeer({"receiver", className, std::to_string(count)}, login);
  platform::HWND hwnd = 0;
  while ((hwnd = platform::FindWindow(className.c_str(), nullptr)) == 0) ::sched_yield();
  const Clock::time_point start = Clock::now();
  for (uint64_t i = 0; i < count; ++i) {
    // A full queue refuses the post; the benchmark wants every message through.
    while (!platform::PostMessage(hwnd, kBenchMessage, i, 0)) ::sched_yield();
  }
  const int code = receiver->Wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return code == 0 ? static_cast<double>(count) / seconds : 0.0;
}

// Nanoseconds per Invoke round trip to a server running as `login`.
double MeasureCalls(const std::string& login, uint64_t count) {
  std::unique_ptr<ChildProcess> server = StartPeer({"server"}, login);
  platform::Result<platform::RemoteObjectPtr> object =
      platform::CreateObjectFromRunningServer(kClsid);
  while (!object && server->Started()) {
    ::sched_yield();
    object = platform::CreateObjectFromRunningServer(kClsid);
  }
  return object ? NanosecondsPerAddRoundTrip(*object, count) : 0.0;
}

int RunBenchmark(uint64_t messages, uint64_t calls) {
  const std::string unavailable = platform::testing::CrossAccountTestsUnavailable();
  if (!unavailable.empty()) {
    std::printf("account_bench: %s\n", unavailable.c_str());
    return 1;
  }
  std::string root = (std::filesystem::temp_directory_path() / "account-bench-XXXXXX").string();
  if (!::mkdtemp(root.data()) || ::chmod(root.c_str(), 0755) != 0) return 1;
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  if (!platform::EnsureHostLayout()) return 1;

  const std::string other = platform::testing::kTestPlainUser;
  double posts[2] = {0.0, 0.0};  // same account, other account: best messages per second
  double trips[2] = {0.0, 0.0};  // best nanoseconds per round trip
  for (int round = 0; round < kRounds; ++round) {
    for (int which = 0; which < 2; ++which) {
      const std::string& login = which == 0 ? kSameAccount : other;
      const double rate = MeasurePosts(login, messages);
      const double trip = MeasureCalls(login, calls);
      if (rate == 0.0 || trip == 0.0) {
        std::printf("a peer failed\n");
        return 1;
      }
      std::printf("round %d, %s: PostMessage %.0f msg/s, Invoke %.0f ns per round trip\n",
                  round + 1, which == 0 ? "same account" : "other account", rate, trip);
      posts[which] = std::max(posts[which], rate);
      trips[which] = trips[which] == 0.0 ? trip : std::min(trips[which], trip);
    }
  }
  std::filesystem::remove_all(root);
  std::printf("messages per round: %llu; round trips per round: %llu\n",
              static_cast<unsigned long long>(messages), static_cast<unsigned long long>(calls));
  std::printf("best PostMessage: same account %.0f msg/s, other account %.0f msg/s\n", posts[0],
              posts[1]);
  std::printf("best Invoke: same account %.0f ns, other account %.0f ns\n", trips[0], trips[1]);
  std::printf("cost of the account check: posts %.1f %%, round trips %.1f %% (target <= 10 %%)\n",
              (posts[0] / posts[1] - 1.0) * 100.0, (trips[1] / trips[0] - 1.0) * 100.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "receiver" && argc == 4)
    return RunReceiver(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (mode == "server") return RunServer();
  const uint64_t messages = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  const uint64_t calls = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000;
  return RunBenchmark(messages == 0 ? 200000 : messages, calls == 0 ? 20000 : calls);
}
