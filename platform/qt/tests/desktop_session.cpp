/*
 * Builds a private desktop for the tests. The constructor goes step by step: a temporary run-time
 * directory, then Xvfb, then dbus-daemon, then trayer. Each step exports what the next one and the
 * application need into the environment, and the first failure is recorded in m_failure and stops
 * the steps after it. Xvfb and dbus-daemon announce their display number and bus address through a
 * pipe that StartAndReadLine hands them and ReadLine reads within the hang guard. The destructor
 * ends the programs in reverse order and removes the directory.
 */
#include "platform/qt/tests/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <chrono>
#include <filesystem>
#include <thread>

namespace platform::qt::testing {
namespace {

using platform::testing::ChildProcess;

// A hang guard: a healthy desktop starts in well under a second.
constexpr std::chrono::seconds kStartGuard(30);

// Reads one line from `descriptor` within the start guard; "" when none comes.
std::string ReadLine(int descriptor) {
  // Reads one byte at a time so nothing past the first newline is consumed. The remaining wait is
  // recomputed for each byte, so the whole line shares one deadline.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kStartGuard;
  while (line.empty() || line.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wanted{descriptor, POLLIN, 0};
    // A timeout, a poll error or an interrupted poll all end with an empty answer.
    if (left.count() <= 0 || ::poll(&wanted, 1, static_cast<int>(left.count())) <= 0) return "";
    char c = 0;
    // End of file (the program exited) or a read error gives up the partial line.
    if (::read(descriptor, &c, 1) != 1) return "";
    line.push_back(c);
  }
  line.pop_back();
  return line;
}

}  // namespace

DesktopSession::DesktopSession() {
  // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/freshline-desktop-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    m_failure = "no run-time directory";
    return;
  }
  // Remembered so the destructor removes the directory even if a later step fails.
  m_runtimeDirectory = pattern;
  ::setenv("XDG_RUNTIME_DIR", pattern, 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);

  // Xvfb writes its chosen display number; DISPLAY is that number after a colon.
  const std::string display = StartAndReadLine(
      "/usr/bin/Xvfb",
      {"-displayfd", "{fd}", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
      &m_display);
  if (display.empty()) {
    m_failure = "Xvfb did not start";
    return;
  }
  ::setenv("DISPLAY", (":" + display).c_str(), 1);
  const std::string bus =
      StartAndReadLine("/usr/bin/dbus-daemon",
                       {"--session", "--nofork", "--nopidfile", "--print-address={fd}"}, &m_bus);
  if (bus.empty()) {
    m_failure = "dbus-daemon did not start";
    return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  m_tray = std::make_unique<ChildProcess>(
      "/usr/bin/trayer", std::vector<std::string>{
                             "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "32", "--transparent", "false", "--SetDockType", "true"});
  // The last step, so there is nothing after it to skip.
  if (!m_tray->Started()) m_failure = "trayer did not start";
}

DesktopSession::~DesktopSession() {
  // The tray and the bus first, while the display they use is still there.
  m_tray.reset();
  m_bus.reset();
  m_display.reset();
  // Empty only when mkdtemp failed; the error code keeps remove_all from throwing.
  if (!m_runtimeDirectory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_runtimeDirectory, ignored);
  }
}

std::string DesktopSession::StartAndReadLine(const std::string& program,
                                             std::vector<std::string> arguments,
                                             std::unique_ptr<ChildProcess>* child) {
  int ends[2];
  if (::pipe(ends) != 0) return "";
  // Only the writing end reaches the program.
  ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  for (std::string& argument : arguments) {
    const size_t at = argument.find("{fd}");
    // Replaces only the first "{fd}" in each argument with the write end's descriptor number.
    if (at != std::string::npos) argument.replace(at, 4, std::to_string(ends[1]));
  }
  *child = std::make_unique<ChildProcess>(program, arguments);
  ::close(ends[1]);
  // The parent closed its own write end just before, so if the program exits without writing,
  // ReadLine sees end of file instead of waiting out the guard.
  const std::string line = (*child)->Started() ? ReadLine(ends[0]) : "";
  ::close(ends[0]);
  return line;
}

bool DesktopSession::WaitForTray() {
  const auto deadline = std::chrono::steady_clock::now() + kStartGuard;
  // processEvents lets Qt see the selection change; the 10 ms sleep keeps the loop from spinning.
  while (!QSystemTrayIcon::isSystemTrayAvailable()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace platform::qt::testing
