// Shared pieces of the tests of the Qt bridge and of GUI programs (library
// platform_qt_testing): a window on the test's thread whose messages go to the test, guarded
// runs of the application, answering the next modal box from inside its loop, and where
// artifacts go. Each test binary makes its one QApplication in its main (qt_test_main.cpp:
// offscreen, FRESHLINE_UI=qt).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/msgloop/msgloop.h"
#include "platform/testing/host_root_fixture.h"

class QWidget;

namespace platform::qt::testing {

// The exit code of a run that the hang guard ended; a test that sees it failed.
constexpr int kGuardExit = -99;

// Runs the application with the platform loop attached (RunQtApplication) until it quits;
// a generous guard ends a run that hangs with kGuardExit (a hang check, never a timing one).
int RunGuarded();

// Runs the application (RunGuarded) until `done` answers true, asked every few
// milliseconds; false when the hang guard ended the run first.
bool RunUntil(std::function<bool()> done);

// Calls `act` on the GUI thread with the active modal widget as soon as one is shown.
void WhenModalShown(std::function<void(QWidget* modal)> act);

// Where a test saves an artifact: `relative` ("platform_qt/dialog.png") under the build
// tree's artifacts folder.
std::string ArtifactPath(const std::string& relative);
// Saves what the widget shows at ArtifactPath(relative) and checks that the file holds a
// picture of the widget's size.
void ExpectScreenshot(QWidget* widget, const std::string& relative);

// Runs a desktop tool (xdotool, pdftotext) to its end within a hang guard; true when it
// ended with 0.
bool RunTool(const std::string& program, const std::vector<std::string>& arguments);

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
