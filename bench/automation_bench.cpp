// Automation call round trips: Invoke of a trivial integer method on a server in another
// process, against a raw Unix stream socket pair doing the same request and reply sizes with
// blocking reads (a server that does nothing but echo), measured in the same run. Each
// figure is the best of a few rounds; both servers are this program in another process.
//   automation_bench [calls per round]
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/add_object.h"
#include "platform/automation/automation_client.h"
#include "platform/automation/automation_server.h"
#include "platform/automation/com_registration.h"
#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"

// Handed to posix_spawn so the raw server inherits this process's environment, including the
// FRESHLINE_ROOT set in RunBenchmark.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;
constexpr char kProgId[] = "Freshline.AutomationBench";
constexpr char kClsid[] = "{3E9A1C57-0B2D-4F68-9A71-C4D5E6F70812}";
// The sizes of an Invoke frame with two integer arguments and of its integer reply.
constexpr size_t kRequestSize = 31;
constexpr size_t kReplySize = 25;

// ---- The raw pair.

bool ReadFull(int fd, char* buffer, size_t size) {
  // A stream recv may return fewer bytes than asked for, so this loops until `size` bytes arrive;
  // EINTR is retried, while 0 (peer closed) or an error returns false, which is how the echo loop
  // ends.
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, buffer + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field, so the zeroed address keeps its terminator; a
  // longer path is cut short.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

int RunRawServer(const std::string& path) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The socket is bound under a temporary name and renamed to `path` only after listen, so the
  // client's connect at the final path cannot succeed before the server listens.
  const sockaddr_un temporary = Address(path + ".tmp");
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<const sockaddr*>(&temporary), sizeof temporary) != 0 ||
      ::listen(listener, 1) != 0 || ::rename((path + ".tmp").c_str(), path.c_str()) != 0) {
    return 3;
  }
  // Serves a single client: each 31-byte request gets its first 25 bytes back as the reply, until
  // the client closes and ReadFull fails.
  const int fd = ::accept(listener, nullptr, nullptr);
  char request[kRequestSize];
  char reply[kReplySize] = {};
  while (ReadFull(fd, request, sizeof request)) {
    std::copy_n(request, sizeof reply, reply);
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    if (::send(fd, reply, sizeof reply, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof reply)) {
      return 4;
    }
  }
  return 0;
}

// Starts this program again with `arguments` after its own path as argv[0]; returns -1 when the
// spawn fails.
pid_t Spawn(const std::vector<std::string>& arguments) {
  const std::string program = platform::ProgramPath();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid
                                                                                           : -1;
}

double MeasureRaw(const std::string& directory, uint64_t count) {
  const std::string path = directory + "/raw.sock";
  const pid_t server = Spawn({"raw-server", path});
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = Address(path);
  // Retries every millisecond until the server has renamed its listening socket into place.
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::usleep(1000);
  }
  char request[kRequestSize] = {};
  char reply[kReplySize];
  bool ok = true;
  const Clock::time_point start = Clock::now();
  for (uint64_t i = 0; i < count && ok; ++i) {
    // Writes the loop counter into the first 8 bytes so each request differs; the rest stays zero.
    std::copy_n(reinterpret_cast<const char*>(&i), sizeof i, request);
    ok = ::send(fd, request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(kRequestSize) &&
         ReadFull(fd, reply, sizeof reply);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  int status = 0;
  ::waitpid(server, &status, 0);
  // For example, 0.05 s over 50000 calls gives 1000 ns per round trip; 0 marks a failed send or
  // read.
  return ok ? seconds * 1e9 / static_cast<double>(count) : 0.0;
}

// ---- The layer.

int RunAutomationServer() {
  platform::AutomationServer server;
  if (!server.RegisterClassObject(kClsid, [] { return std::make_shared<AddObject>(); })) return 3;
  // Ends shortly after the last client lets go.
  platform::SetTimer(0, 0, 200, [&server](platform::HWND, uint32_t, uintptr_t, uint32_t) {
    if (server.ObjectCount() == 0) platform::PostQuitMessage(0);
  });
  return platform::MessageLoop::Current().Run();
}

double MeasureAutomation(uint64_t count) {
  // Activated by ProgId through the registration made in RunBenchmark, which names this program as
  // the local server.
  platform::Result<platform::RemoteObjectPtr> object = platform::CreateObject(kProgId);
  if (!object) {
    std::printf("activation failed: %s\n", object.error().Text().c_str());
    return 0.0;
  }
  return NanosecondsPerAddRoundTrip(*object, count);
}

int RunBenchmark(uint64_t count) {
  std::string root = (std::filesystem::temp_directory_path() / "automation-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the writable string buffer is passed.
  if (!::mkdtemp(root.data())) return 1;
  ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
  if (!platform::EnsureHostLayout() ||
      platform::RegisterLocalServer({kProgId, kClsid, "bench", platform::ProgramPath()}) !=
          platform::ERROR_SUCCESS) {
    return 1;
  }
  double bestRaw = 0.0;
  double bestCall = 0.0;
  for (int round = 0; round < kRounds; ++round) {
    const double raw = MeasureRaw(root, count);
    const double call = MeasureAutomation(count);
    std::printf("round %d: raw stream pair %.0f ns, automation Invoke %.0f ns per round trip\n",
                round + 1, raw, call);
    if (raw == 0.0 || call == 0.0) return 1;
    // 0 means no best yet, so the first round seeds the minimum; a failed round has already
    // returned at 424.
    bestRaw = bestRaw == 0.0 ? raw : std::min(bestRaw, raw);
    bestCall = bestCall == 0.0 ? call : std::min(bestCall, call);
  }
  std::filesystem::remove_all(root);
  std::printf("round trips per round: %llu\n", static_cast<unsigned long long>(count));
  std::printf("best: raw stream pair %.0f ns, automation Invoke %.0f ns\n", bestRaw, bestCall);
  // For example, 1800 ns against 1000 ns prints 1.80.
  std::printf("ratio Invoke / raw pair: %.2f (target <= 2.00)\n", bestCall / bestRaw);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "raw-server" && argc == 3) return RunRawServer(argv[2]);
  if (mode == "-Embedding") return RunAutomationServer();
  // A non-numeric argument parses as 0 and is replaced by the default of 50000 below.
  const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50000;
  return RunBenchmark(count == 0 ? 50000 : count);
}
