// Cross-process posted messages per second: the layer's PostMessage to a window of another
// process, against a raw pair of Unix datagram sockets (one 24-byte datagram per message,
// blocking send) measured in the same run. Each figure is the best of a few rounds; the
// receivers are this program itself, started in another process.
//   msgloop_bench [messages per round]
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"

// posix_spawn passes environ, so the FRESHLINE_ROOT set in RunBenchmark reaches the receiver
// processes.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The receiver counts only messages with this id and passes every other message to DefWindowProc.
constexpr uint32_t kBenchMessage = platform::WM_APP + 1;
// The first 8 bytes carry the message index; the rest stay zero.
constexpr size_t kRawMessageSize = 24;  // what one posted message carries on the wire
constexpr int kRounds = 3;

// Starts this same program, with arguments naming a receiver mode. Returns -1 when the spawn
// fails.
pid_t Spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  const std::string program = platform::ProgramPath();
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Retries when a signal interrupts the wait. A signal death is reported as 128 plus the signal
// number, so it never reads as success.
int WaitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most sizeof sun_path - 1 bytes are copied, and the zero-initialized address keeps the
  // terminator.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

// ---- The raw pair.

int RunRawReceiver(const std::string& path, uint64_t count) {
  // Binds under a temporary name, so the final path never names a socket that is not yet bound.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = Address(path + ".tmp");
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return 3;
  }
  // Appears under its real name only once bound, so the sender connects to a ready socket.
  if (::rename((path + ".tmp").c_str(), path.c_str()) != 0) return 3;
  char buffer[kRawMessageSize];
  for (uint64_t i = 0; i < count; ++i) {
    // Every datagram must be exactly 24 bytes; otherwise the receiver exits with 4 and the round's
    // rate becomes 0.
    if (::recv(fd, buffer, sizeof buffer, 0) != static_cast<ssize_t>(kRawMessageSize)) return 4;
  }
  return 0;
}

// Returns messages per second, or 0 when the receiver exited with a nonzero code.
double MeasureRaw(const std::string& directory, uint64_t count) {
  const std::string path = directory + "/raw.sock";
  ::unlink(path.c_str());
  const pid_t receiver = Spawn({"raw-receiver", path, std::to_string(count)});
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = Address(path);
  // Yields and retries until the receiver's socket appears under the final name.
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::sched_yield();
  }
  char message[kRawMessageSize] = {};
  // Timing starts after connecting, so it excludes the receiver's startup.
  const Clock::time_point start = Clock::now();
  for (uint64_t i = 0; i < count; ++i) {
    // For example, message 5 carries the eight bytes of the uint64_t 5.
    std::copy_n(reinterpret_cast<const char*>(&i), sizeof i, message);
    while (::send(fd, message, sizeof message, 0) < 0 && errno == EINTR) {
    }
  }
  // Waiting for the receiver to read every datagram and exit puts delivery, not just sending,
  // inside the timed span.
  const int code = WaitExit(receiver);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return code == 0 ? static_cast<double>(count) / seconds : 0.0;
}

// ---- The layer.

int RunLoopReceiver(const std::string& className, uint64_t count) {
  // The index the next benchmark message must carry.
  uint64_t next = 0;
  bool inOrder = true;
  const platform::HWND hwnd = platform::CreateWindow(
      className, "bench", false,
      [&](platform::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        if (message != kBenchMessage)
          return platform::DefWindowProc(window, message, wParam, lParam);
        // Once any message arrives out of order, inOrder stays false.
        inOrder = inOrder && wParam == next;
        // The last message ends the Run loop below.
        if (++next == count) platform::PostQuitMessage(0);
        return 0;
      });
  if (hwnd == 0) return 3;
  platform::MessageLoop::Current().Run();
  // Exit code 4 means the messages arrived out of order.
  return inOrder ? 0 : 4;
}

// The refused count accumulates across rounds through the shared pointer.
double MeasureLoop(uint64_t count, uint64_t* refused) {
  // The process id and a clock reading make each round's class name new, so FindWindow cannot
  // return an earlier round's window.
  const std::string className = "Bench" + std::to_string(::getpid()) + "_" +
                                std::to_string(Clock::now().time_since_epoch().count());
  const pid_t receiver = Spawn({"loop-receiver", className, std::to_string(count)});
  platform::HWND hwnd = 0;
  while ((hwnd = platform::FindWindow(className.c_str(), nullptr)) == 0) ::sched_yield();
  const Clock::time_point start = Clock::now();
  for (uint64_t i = 0; i < count; ++i) {
    // A full queue refuses the post; the benchmark wants every message through.
    while (!platform::PostMessage(hwnd, kBenchMessage, i, 0)) {
      ++*refused;
      ::sched_yield();
    }
  }
  // The timed span ends only after the receiver has handled all count messages and exited.
  const int code = WaitExit(receiver);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return code == 0 ? static_cast<double>(count) / seconds : 0.0;
}

int RunBenchmark(uint64_t count) {
  std::string root = (std::filesystem::temp_directory_path() / "msgloop-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) return 1;
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  if (!platform::EnsureHostLayout()) return 1;

  double bestRaw = 0.0;
  double bestLoop = 0.0;
  uint64_t refused = 0;
  // Raw and PostMessage measurements alternate within each round, so both see similar machine
  // load.
  for (int round = 0; round < kRounds; ++round) {
    const double raw = MeasureRaw(root, count);
    const double loop = MeasureLoop(count, &refused);
    std::printf("round %d: raw datagram pair %.0f msg/s, PostMessage %.0f msg/s\n", round + 1, raw,
                loop);
    // The best round counts; a failed round contributes 0.
    bestRaw = std::max(bestRaw, raw);
    bestLoop = std::max(bestLoop, loop);
  }
  std::filesystem::remove_all(root);
  // This is reached only when every round of one kind failed.
  if (bestRaw == 0.0 || bestLoop == 0.0) {
    std::printf("a receiver failed\n");
    return 1;
  }
  std::printf("messages per round: %llu; posts refused and retried: %llu\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(refused));
  std::printf("best: raw datagram pair %.0f msg/s, PostMessage across processes %.0f msg/s\n",
              bestRaw, bestLoop);
  std::printf("ratio PostMessage / raw pair: %.2f (target >= 0.50)\n", bestLoop / bestRaw);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "raw-receiver" && argc == 4) {
    return RunRawReceiver(argv[2], std::strtoull(argv[3], nullptr, 10));
  }
  if (mode == "loop-receiver" && argc == 4) {
    return RunLoopReceiver(argv[2], std::strtoull(argv[3], nullptr, 10));
  }
  // Defaults to 500,000 messages; strtoull gives 0 for text that is not a number, which also falls
  // back to 500,000.
  const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500000;
  return RunBenchmark(count == 0 ? 500000 : count);
}
