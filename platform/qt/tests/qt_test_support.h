// Shared pieces of the tests of Qt programs and of the Qt bridge (the library
// platform_qt_testing): one QApplication for the binary (qt_test_main.cpp, offscreen,
// FRESHLINE_UI=qt), a window on the test's thread whose messages go to the test, a guarded
// run of the application, and answering the next modal box from inside its loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/msgloop/msgloop.h"
#include "platform/testing/host_root_fixture.h"

class QWidget;

namespace platform::qt::testing {

// The exit code of a run that the hang guard ended; a test that sees it failed.
constexpr int kGuardExit = -99;

// Runs the application with the platform loop attached (RunQtApplication) until it quits;
// a generous guard ends a run that hangs with kGuardExit (a hang check, never a timing one).
int RunGuarded();

// Calls `act` on the GUI thread with the active modal widget as soon as one is shown.
void WhenModalShown(std::function<void(QWidget* modal)> act);

// Where a test saves an artifact: `name` (a file name under a folder named after the tests,
// "platform_qt/dialog.png") under the build tree's artifacts folder.
std::string ArtifactPath(const std::string& name);

// A host root and a window of the test's thread whose messages reach `OnMessage`.
class QtLoopTest : public platform::testing::HostRootTest {
 protected:
  using Handler = std::function<void(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

  void SetUp() override;
  void TearDown() override;

  HWND Window() const { return m_window; }
  void OnMessage(Handler handler) { m_handler = std::move(handler); }

 private:
  HWND m_window = 0;
  Handler m_handler;
};

}  // namespace platform::qt::testing
