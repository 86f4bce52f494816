// DesktopSession: a private desktop for the tests that drive the desktop pieces as a person
// would: an X display (Xvfb), a session bus (dbus-daemon) and an XEmbed tray (trayer), each a
// real program started by the test and ended by its process id. The display and the bus are
// found free by the programs themselves (-displayfd, --print-address), so sessions of tests
// running at once never meet.
//
// Made in a test binary's main before its QApplication: it sets DISPLAY,
// DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR (a private directory) and QT_QPA_PLATFORM=xcb in
// the process's environment, which the application and every program the tests start
// (xdotool, peers) inherit. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"

namespace platform::qt::testing {

class DesktopSession {
 public:
  DesktopSession();
  ~DesktopSession();  // ends the programs it started
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Empty when every program started; otherwise what failed.
  const std::string& Failure() const { return m_failure; }

  // Once the QApplication exists: waits (a hang guard) until the tray owns the display's
  // notification-area selection, so icons added afterwards dock at once. False when it never
  // does.
  static bool WaitForTray();

 private:
  // Starts `program` with an inherited pipe whose descriptor number replaces "{fd}" in the
  // arguments, and answers the first line the program writes into it ("" on failure).
  std::string StartAndReadLine(const std::string& program, std::vector<std::string> arguments,
                               std::unique_ptr<platform::testing::ChildProcess>* child);

  std::unique_ptr<platform::testing::ChildProcess> m_display;
  std::unique_ptr<platform::testing::ChildProcess> m_bus;
  std::unique_ptr<platform::testing::ChildProcess> m_tray;
  std::string m_runtimeDirectory;
  std::string m_failure;
};

}  // namespace platform::qt::testing
