// A small real service for the service tests:
//   service_peer <name> <mode> <report file>
// It accepts stop, pause and continue, reports start-pending and then running, and appends
// every control it receives to the report file, one number a line. Pause and continue pass
// through their pending states. On stop, mode "stop" reports stop-pending with a long wait
// hint until a file "<report file>.release" exists and then reports stopped with exit code
// 0; mode "ignore" reports stop-pending with a short wait hint and never ends.
#include <atomic>
#include <cstdio>
#include <string>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/service/service.h"
#include "platform/sync/sync.h"

namespace {

constexpr uint32_t kLongStopHint = 600000;
constexpr uint32_t kShortStopHint = 3000;

std::string g_mode;
std::string g_report;
platform::SERVICE_STATUS_HANDLE g_statusHandle = 0;
platform::SyncHandle g_stopEvent;
// Written by the handler (dispatcher thread), read by the main.
std::atomic<uint32_t> g_accepted{platform::SERVICE_ACCEPT_STOP |
                                 platform::SERVICE_ACCEPT_PAUSE_CONTINUE};

void Report(uint32_t state, uint32_t waitHint = 0, uint32_t exitCode = 0) {
  platform::SERVICE_STATUS status;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == platform::SERVICE_STOPPED ? 0 : g_accepted.load();
  status.dwWaitHint = waitHint;
  status.dwWin32ExitCode = exitCode;
  (void)platform::SetServiceStatus(g_statusHandle, status);
}

void AppendControl(uint32_t control) {
  if (FILE* out = std::fopen(g_report.c_str(), "a")) {
    std::fprintf(out, "%u\n", control);
    std::fclose(out);
  }
}

void Handle(uint32_t control) {
  AppendControl(control);
  switch (control) {
    case platform::SERVICE_CONTROL_PAUSE:
      Report(platform::SERVICE_PAUSE_PENDING, 1000);
      Report(platform::SERVICE_PAUSED);
      break;
    case platform::SERVICE_CONTROL_CONTINUE:
      Report(platform::SERVICE_CONTINUE_PENDING, 1000);
      Report(platform::SERVICE_RUNNING);
      break;
    case platform::SERVICE_CONTROL_STOP:
      Report(platform::SERVICE_STOP_PENDING, g_mode == "ignore" ? kShortStopHint : kLongStopHint);
      (void)platform::SetEvent(g_stopEvent);
      break;
  }
}

void ServiceMain(uint32_t, char** argv) {
  g_statusHandle = platform::RegisterServiceCtrlHandler(argv[0], Handle);
  if (!g_statusHandle) return;
  Report(platform::SERVICE_START_PENDING, 3000);
  Report(platform::SERVICE_RUNNING);
  platform::WaitForSingleObject(g_stopEvent, platform::INFINITE);
  if (g_mode == "ignore") {
    while (true) platform::Sleep(1000);
  }
  while (!platform::PathExists(g_report + ".release")) platform::Sleep(100);
  Report(platform::SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  g_mode = argv[2];
  g_report = argv[3];
  g_stopEvent = *platform::CreateEvent(true, false);
  const platform::Status dispatched = platform::StartServiceCtrlDispatcher({argv[1], ServiceMain});
  return dispatched ? 0 : 3;
}
