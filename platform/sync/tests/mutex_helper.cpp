// A second process for the mutex tests. Usage: mutex_helper <report fd> <command> <name> ...
//   hold <name> [<gate>]   creates the mutex owned (or waits for it when it existed) and
//                          reports "owned <wait result>"; with a gate, waits for the gate
//                          mutex, releases <name>, reports "released <error code>" and
//                          ends; without one, keeps it until killed
//   open <name>            creates the mutex unowned, reports "existed <0|1>", keeps the
//                          handle until killed
//   wait <name> <ms>       creates the mutex unowned, reports "existed <0|1>", waits for
//                          the mutex that long and reports "waited <wait result>"
//   release <name>         releases the mutex without owning it, reports "release <code>"
// Failures report "error <code>". Reports are lines written to the inherited descriptor.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sync/sync.h"

namespace {

int g_reportFd = -1;  // set once in main before any report

void Report(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(g_reportFd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::_Exit(3);
  }
}

[[noreturn]] void KeepUntilKilled() {
  for (;;) ::pause();
}

int Hold(const char* name, const char* gate) {
  bool existed = false;
  platform::Result<platform::SyncHandle> mutex = platform::CreateMutex(true, name, &existed);
  if (!mutex) {
    Report("error " + std::to_string(mutex.code()));
    return 1;
  }
  const uint32_t result =
      existed ? platform::WaitForSingleObject(*mutex, platform::INFINITE) : platform::WAIT_OBJECT_0;
  Report("owned " + std::to_string(result));
  if (!gate) KeepUntilKilled();
  platform::Result<platform::SyncHandle> gateMutex = platform::OpenMutex(gate);
  if (!gateMutex ||
      platform::WaitForSingleObject(*gateMutex, platform::INFINITE) == platform::WAIT_FAILED) {
    Report("error gate");
    return 1;
  }
  Report("released " + std::to_string(platform::ReleaseMutex(*mutex).code()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  g_reportFd = std::atoi(argv[1]);
  const std::string command = argv[2];
  const char* name = argv[3];
  if (command == "hold") return Hold(name, argc > 4 ? argv[4] : nullptr);
  bool existed = false;
  platform::Result<platform::SyncHandle> mutex = platform::CreateMutex(false, name, &existed);
  if (!mutex) {
    Report("error " + std::to_string(mutex.code()));
    return 1;
  }
  if (command == "open" || command == "wait")
    Report(std::string("existed ") + (existed ? "1" : "0"));
  if (command == "open") KeepUntilKilled();
  if (command == "wait" && argc > 4) {
    const auto timeout = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    Report("waited " + std::to_string(platform::WaitForSingleObject(*mutex, timeout)));
    return 0;
  }
  if (command == "release") {
    Report("release " + std::to_string(platform::ReleaseMutex(*mutex).code()));
    return 0;
  }
  return 2;
}
